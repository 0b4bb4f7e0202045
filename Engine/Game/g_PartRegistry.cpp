/*
 * Keeps the process-wide table of part classes and settles each class's pool size, update priority
 * and profiler counter. Entity::initialize reads the configured pool sizes first and registers the
 * engine's classes after, because registration looks the size up once and hands it to the class.
 * Lookups try the hint array and fall back to the registry here. Registrations and priority
 * changes both raise the flag that asks for a new sort.
 */
#include "Engine/Game/g_PartRegistry.h"

#include <cmath>

#include "Core/core_Format.h"
#include "Core/core_HashTab.h"
#include "Core/core_ProfilerEx.h"
#include "Core/da_DataTree.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PositionTree.h"

namespace game {

namespace {

struct PartRegistryState {
  PartClassRegistry registry;
  HashTab<uint32_t> pool_sizes;
  uint32_t default_pool_size = DefaultPartPoolSize;
  // One below the first part-class counter because registration increments before use: 22 becomes
  // 23 for the first class.
  uint32_t counter = FirstPartClassCounter - 1;
  bool need_sort = true;
};

PartRegistryState& part_state()
{
  static PartRegistryState state;
  return state;
}

// Numbers of the configuration become counts: the fraction is dropped, a negative count is none.
uint32_t pool_size_of(float v)
{
  // The negated test also catches NaN, for which every comparison is false; testing v <= 0 would
  // let it through to the cast.
  if (!(v > 0.0f)) return 0;
  // This is the largest float below 2^32. Casting a float of 2^32 or more to uint32_t is
  // undefined, so the result saturates from here on.
  if (v >= 4294967040.0f) return 0xFFFFFFFFu;
  return uint32_t(v);
}

} // namespace

PartClassRegistry& part_class_registry() { return part_state().registry; }

PartClassEntry* find_part_class_slow(uint32_t type_hash)
{
  if (type_hash == 0) return nullptr;
  auto* e = part_state().registry.find(type_hash);
  if (!e) return nullptr;
  // The next lookup of this hash is answered inline. Two classes that share a hint slot merely
  // displace each other, since the key is compared before a hint is used.
  part_class_hint(type_hash) = e;
  return &e->value;
}

uint32_t part_pool_size(uint32_t type_hash)
{
  PartRegistryState& s = part_state();
  // The presence of an entry counts, not its value: a class configured with 0 gets 0, not the
  // default.
  auto* e = type_hash ? s.pool_sizes.find(type_hash) : nullptr;
  return e ? e->value : s.default_pool_size;
}

bool part_classes_need_sort() { return part_state().need_sort; }
void clear_part_classes_need_sort() { part_state().need_sort = false; }
uint32_t last_part_class_counter() { return part_state().counter; }

void reset_part_classes()
{
  PartRegistryState& s = part_state();
  s.registry = PartClassRegistry();
  // The hints point at slots inside the registry, so they are dropped along with its contents.
  for (PartClassRegistry::Entry*& hint : part_class_hints) hint = nullptr;
  for (uint32_t i = 0; i < s.pool_sizes.slot_count(); ++i) s.pool_sizes.remove_entry(i);
  s.default_pool_size = DefaultPartPoolSize;
  s.counter = FirstPartClassCounter - 1;
  s.need_sort = true;
}

void Entity::register_part_class(PartClass* part_class, int32_t priority)
{
  TASSERT(part_class);
  if (!part_class) return;
  PartRegistryState& s = part_state();
  const FixedName* name = part_class->type_name();
  uint32_t hash = name->hash();
  // Configured sizes must be in place by now; the class is given this number below.
  uint32_t pool_size = part_pool_size(hash);
  ++s.counter;
  ProfilerEx::set_name(s.counter, name->c_str());
  part_class->set_pool_size(pool_size);
  s.registry.insert(hash, PartClassEntry{part_class, priority, s.counter});
  s.need_sort = true;
  Log::trace("game.Entity", "added \"%s\" part-class (pool-sz= %s)\n", name->c_str(),
             format_number(int64_t(pool_size), "'").c_str());
}

void SetPartClassUpdatePriority(PartClass* part_class, int32_t priority)
{
  TASSERT(part_class);
  if (!part_class) return;
  const FixedName* name = part_class->type_name();
  PartClassEntry* e = find_part_class(name->hash());
  if (!e) {
    Log::error("game.Entity", "unknown part-class \"%s\", ignoring SetPartClassUpdatePriority\n", name->c_str());
    return;
  }
  e->priority = priority;
  part_state().need_sort = true;
}

void Entity::initialize(const DataNode* config)
{
  ProfilerEx::set_name(EntityCounter, "Entity");
  ProfilerEx::set_name(EntityLifeTimeCounter, "Entity-LifeTime");

  PartRegistryState& s = part_state();
  if (const DataNode* sizes = config ? config->find_child("part_pool_size") : nullptr) {
    // A default of another type is passed over here and reported by the loop below, which visits
    // this attribute too.
    if (const da::Attribute* d = sizes->find_attribute("default")) {
      if (d->type() == da::typeNumber || d->type() == da::typeBinaryFloat)
        s.default_pool_size = pool_size_of(d->get_number());
    }
    for (uint32_t i = 0; i < sizes->attribute_count(); ++i) {
      const da::Attribute* a = sizes->attribute(i);
      // A size that is not a number is reported and leaves that class at the default.
      if (a->type() != da::typeNumber && a->type() != da::typeBinaryFloat) {
        if (assert_failed("_type == typeNumber || _type == typeBinaryFloat", "", __FILE__, __LINE__, false))
          TARNIS_BREAK();
        continue;
      }
      if (a->hash() != 0) s.pool_sizes.insert(a->hash(), pool_size_of(a->get_number()));
    }
  }

  // The check lets initialize run again without registering the tag set twice.
  if (!da::TagSet::is_registered(EntityTagSet)) da::TagSet::register_set(EntityTagSet);

  const EnginePartClass* engine = engine_part_classes();
  for (uint32_t i = 0; i < EnginePartClassCount; ++i) {
    PartClass* c = engine[i].get ? engine[i].get() : nullptr;
    if (!c) continue;
    register_part_class(c, DefaultUpdatePriority);
    // Finds the entry just inserted, by type-name hash, and moves it from the default priority by
    // the class's offset.
    SetPartClassUpdatePriority(c, DefaultUpdatePriority + engine[i].priority_offset);
  }

  if (!_position_tree) _position_tree = mem::tmp_mem().make<PositionTree>();

  enter_empty_prototype();
}

} // namespace game
