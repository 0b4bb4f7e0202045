/*
 * Keeps a fixed table of behaviour classes and runs one behaviour object for a part. Classes are
 * registered under a hashed name; construct looks the name up and creates the object, on_spawned
 * starts it, and update and send_action forward to it. Teardown only queues the object, and
 * purge_zombies deletes it later. Inside EntityPart the plain name Behaviour is the part class,
 * while game::Behaviour is the object it drives.
 */
#include "Engine/Game/g_EntityPart_Behaviour.h"

#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"

namespace game {

namespace {

constexpr const char* BehaviourChannel = "game.Behaviour";

class DummyBehaviour final : public Behaviour {
public:
  const char* class_name() const override { return "{Dummy}"; }
};

Behaviour::ClassEntry* behaviour_classes()
{
  static Behaviour::ClassEntry table[Behaviour::MaxClasses];
  return table;
}

// From the home entry to the end, then from the start up to the home entry.
template <class F>
Behaviour::ClassEntry* probe_behaviour_classes(uint32_t key, F&& stop)
{
  Behaviour::ClassEntry* table = behaviour_classes();
  // Masking gives a valid index only if MaxClasses is a power of two. A home at the last entry
  // continues at entry 0, and the loop count ends the search after one full round.
  const uint32_t home = key & (Behaviour::MaxClasses - 1);
  for (uint32_t k = 0; k < Behaviour::MaxClasses; ++k) {
    Behaviour::ClassEntry& e = table[(home + k) & (Behaviour::MaxClasses - 1)];
    if (stop(e)) return &e;
  }
  return nullptr;
}

} // namespace

void Behaviour::register_class(const char* name, CreateFn create, DestroyFn destroy)
{
  if (!name) name = "";
  const uint32_t key = calc_hash(name);
  // Key 0 marks a free entry, so a name hashing to 0 could not be told from an empty place.
  if (!GAME_POOL_CHECK(key != 0, "key != 0")) return;
  // Stops at a free entry or at the same key, so registering a name again replaces its functions
  // and does not use up a second entry.
  ClassEntry* e = probe_behaviour_classes(key, [key](const ClassEntry& c) { return c.key == 0 || c.key == key; });
  if (!e) {
    Log::error(BehaviourChannel, "can't register class \"%s\", all %u entries are taken\n", name, MaxClasses);
    return;
  }
  e->key = key;
  e->hash = key;
  uint32_t n = 0;
  while (n < FixedName::Capacity && name[n]) {
    e->name[n] = name[n];
    ++n;
  }
  e->name[n] = 0;
  e->create = create;
  e->destroy = destroy;
  Log::trace(BehaviourChannel, "registered class \"%s\"\n", name);
}

const Behaviour::ClassEntry* Behaviour::find_class(uint32_t key)
{
  // Free entries do not end the search: a name never registered visits every entry.
  if (key == 0) return nullptr;
  return probe_behaviour_classes(key, [key](const ClassEntry& c) { return c.key == key; });
}

Behaviour* Behaviour::dummy()
{
  // One object shared by the parts that have no behaviour of their own. It is static, so it must
  // never reach a delete.
  static DummyBehaviour the_dummy;
  return &the_dummy;
}

void Behaviour::reset_classes()
{
  ClassEntry* table = behaviour_classes();
  for (uint32_t i = 0; i < MaxClasses; ++i) table[i] = ClassEntry();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void BehaviourPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("class_id", DA_OFFSET(BehaviourPartDesc, class_id), "");
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(BehaviourPartDesc, "part_Behaviour", "game.EntityPart.Behaviour.Desc")

namespace EntityPart {

Behaviour::~Behaviour()
{
  // Deletes objects that ended after the last purge.
  for (game::Behaviour* b : _ended) delete b;
}

Behaviour* Behaviour::get_class()
{
  static Behaviour the_class;
  return &the_class;
}

uint32_t Behaviour::send_action(Handle part, const FixedName* action)
{
  return get_class()->with_part(part, 0u, [action](BehaviourPart& p) {
    return p.object ? p.object->on_action(action) : 0u;
  });
}

// Leaves the part with a non-null object: an unknown class, a class without a create function and
// a create that returns null all lead to the Dummy.
void Behaviour::construct(BehaviourPart& p, const BehaviourPartDesc& d, const PartContext&)
{
  p.object = nullptr;
  const game::Behaviour::ClassEntry* cls = game::Behaviour::find_class(d.class_id.hash());
  if (!cls) {
    Log::error(BehaviourChannel, "can't create behaviour of unknown class \"%s\"\n", d.class_id.c_str());
    GAME_POOL_CHECK(false, "cls");
  } else if (cls->create) {
    p.object = cls->create();
    if (!p.object)
      Log::error(BehaviourChannel, "class \"%s\" made no behaviour object, using the Dummy\n", cls->name);
  }
  if (!p.object) p.object = game::Behaviour::dummy();
}

void Behaviour::teardown(BehaviourPart& p, Handle, viz3::Scene*)
{
  game::Behaviour* object = p.object;
  // Cleared before despawn runs, so a call that comes back to this part meanwhile finds no object
  // and does nothing.
  p.object = nullptr;
  if (!object) return;
  object->despawn();
  // The object may be the one whose update or action destroyed its entity: it is still running.
  if (object != game::Behaviour::dummy() && _ended.add(1, &object) == ArrayFailed) {
    Log::error(BehaviourChannel, "out of memory, behaviour \"%s\" is never deleted\n", object->class_name());
  }
}

void Behaviour::update(float dt)
{
  for_each_live([dt](Handle, BehaviourPart* p) {
    // The pointer can be null here if an earlier object's update tore this part down.
    if (p->object) p->object->update(dt);
  });
}

void Behaviour::on_spawned(Handle entity, Handle part)
{
  BehaviourPart* p = get(part);
  if (!p || !p->object) return;
  // The shared Dummy belongs to no part.
  if (p->object != game::Behaviour::dummy()) p->object->part = part;
  p->object->spawn(entity);
}

void Behaviour::dump(Handle part, uint32_t indent)
{
  BehaviourPart* p = get(part);
  if (!p) return;
  char spaces[64];
  // Indents of 64 and more are cut to 63, leaving room for the terminating zero.
  const uint32_t n = indent < sizeof spaces ? indent : uint32_t(sizeof spaces - 1);
  for (uint32_t i = 0; i < n; ++i) spaces[i] = ' ';
  spaces[n] = 0;
  Log::printf("%sclass_id = \"%s\"\n", spaces, p->object ? p->object->class_name() : "");
}

void Behaviour::purge_zombies()
{
  // Taken out first: a destructor may end further parts.
  while (_ended.count()) {
    // The count is read again on each pass, so objects queued by a destructor are deleted in this
    // same call. Call this only while no behaviour object is running, since a queued one may be
    // the caller.
    game::Behaviour* b = _ended[_ended.count() - 1];
    _ended.remove(_ended.count() - 1);
    delete b;
  }
  PartClassImpl::purge_zombies();
}

} // namespace EntityPart
} // namespace game
