#include "Engine/Game/g_Entity.h"

#include <cmath>
#include <cstring>

#include "Core/core_Hash.h"
#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_EntityVarTable.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PartRegistry.h"
#include "Engine/Game/g_PositionTree.h"
#include "Engine/Game/g_PropSet.h"
#include "Engine/Game/g_World.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace game {

PartOwnerTable Entity::_part_owner;
PositionTree* Entity::_position_tree = nullptr;

namespace {
// Lives for the whole run once made; freed with the other static state at exit.
struct PositionTreeOwner {
  // The allocator is made first, so it outlives the tree at exit.
  PositionTreeOwner() { mem::tmp_mem(); }
  ~PositionTreeOwner()
  {
    if (Entity::_position_tree) mem::tmp_mem().destroy(Entity::_position_tree);
  }
} g_position_tree_owner;

struct EntitySpawnState {
  // In step: the entity, its handle and the seconds it has left.
  Array<Entity*> lifetimes{&mem::tmp_mem()};
  Array<Handle> lifetime_handles{&mem::tmp_mem()};
  Array<float> lives{&mem::tmp_mem()};
  viz3::Scene* scene = nullptr;
  // While the update destroys the expired entities, the list is compacted once afterwards instead of
  // once per entity; the handles of the entities with a lifetime destroyed meanwhile, in that order.
  bool batch_lifetimes = false;
  Array<Handle> batch_gone{&mem::tmp_mem()};
};

EntitySpawnState& spawn_state()
{
  static EntitySpawnState state;
  return state;
}

void remove_from_lifetimes(Entity* e)
{
  EntitySpawnState& s = spawn_state();
  Array<Entity*>& list = s.lifetimes;
  for (uint32_t i = 0; i < list.count(); ++i) {
    if (list[i] == e) {
      list.remove(i);
      s.lifetime_handles.remove(i);
      s.lives.remove(i);
      return;
    }
  }
}

// Compacts the lifetime list's three parallel arrays to the entries the test keeps, in order. The test
// is asked once per entry, in order; the kept runs between dropped entries move as blocks (the expired
// entities are the oldest, so a frame's list mostly loses a front run and moves once).
template <class Keep>
void keep_lifetimes_if(EntitySpawnState& s, Keep&& keep)
{
  Array<Entity*>& list = s.lifetimes;
  Entity** entities = list.begin();
  Handle* handles = s.lifetime_handles.begin();
  float* lives = s.lives.begin();
  const uint32_t n = list.count();
  uint32_t kept = 0, run = 0; // [run, i) is kept and not yet moved down to kept
  auto move_run = [&](uint32_t end) {
    const uint32_t len = end - run;
    if (len && kept != run) {
      std::memmove(entities + kept, entities + run, len * sizeof(*entities));
      std::memmove(handles + kept, handles + run, len * sizeof(*handles));
      std::memmove(lives + kept, lives + run, len * sizeof(*lives));
    }
    kept += len;
  };
  for (uint32_t i = 0; i < n; ++i) {
    if (keep(i)) continue;
    move_run(i);
    run = i + 1;
  }
  move_run(n);
  list.resize(kept);
  s.lifetime_handles.resize(kept);
  s.lives.resize(kept);
}

// Destroys what the walk picks and drops the destroyed entities from the lifetime list in one pass
// afterwards, instead of one search of the list per entity.
template <class F>
void destroy_batched(F&& walk)
{
  EntitySpawnState& s = spawn_state();
  const bool outer = s.batch_lifetimes;
  s.batch_lifetimes = true;
  walk();
  s.batch_lifetimes = outer;
  if (outer) return;
  // The update destroys in list order: the gone handles then come up as the list is walked, and no
  // entity needs to be looked at.
  uint32_t matched = 0;
  const uint32_t gone = s.batch_gone.count();
  keep_lifetimes_if(s, [&](uint32_t i) {
    if (matched < gone && s.lifetime_handles[i] == s.batch_gone[matched]) {
      ++matched;
      return false;
    }
    return true;
  });
  s.batch_gone.resize(0);
  if (matched == gone) return;
  // Destroyed in another order (a walk of the pool, a destroy that led to another): each entry is
  // checked.
  keep_lifetimes_if(s, [&](uint32_t i) { return Entity::pool().is_valid(s.lifetime_handles[i]); });
}

// The lines of an entity's entry a destroy reads: its parts, its count, its node's links, its flags and
// the pool's header word behind the object.
void prefetch_for_destroy(Handle h)
{
  const Entity* e = Entity::pool().address_of(h);
  if (!e) return;
  __builtin_prefetch(&e->_parts[0]);
  __builtin_prefetch(&e->_parts[2]);
  __builtin_prefetch(&e->_part_count);
  __builtin_prefetch(&e->_node._parent);
  __builtin_prefetch(&e->_node._children);
  __builtin_prefetch(&e->_flags);
  __builtin_prefetch(reinterpret_cast<const char*>(e) + sizeof(Entity));
}

// The lines of an entry a spawn writes.
void prefetch_for_spawn(const Entity* e)
{
  __builtin_prefetch(&e->_parts[0], 1);
  __builtin_prefetch(&e->_parts[2], 1);
  __builtin_prefetch(&e->_part_count, 1);
  __builtin_prefetch(&e->_type.c_str()[16], 1);
  __builtin_prefetch(&e->_node._flags, 1);
  __builtin_prefetch(&e->_node._local_xform, 1);
  __builtin_prefetch(&e->_node._children, 1);
  __builtin_prefetch(&e->_tags, 1);
  __builtin_prefetch(&e->_flags, 1);
  __builtin_prefetch(reinterpret_cast<const char*>(e) + sizeof(Entity), 1);
}

void prefetch_part_owners(Handle h)
{
  const Entity* e = Entity::pool().address_of(h);
  if (!e) return;
  const uint32_t n = e->_part_count < Entity::MaxParts ? e->_part_count : Entity::MaxParts;
  for (uint32_t j = 0; j < n; ++j) Entity::_part_owner.prefetch(e->_parts[j].part);
}

void set_entity_vars(uint32_t index, const PropSet& set)
{
  if (!set.count()) return;
  Array<uint32_t> keys, types;
  uint32_t n = set.get_keys_and_types(keys, types);
  EntityVarTable& vars = EntityVarTable::instance();
  for (uint32_t i = 0; i < n; ++i) {
    switch (types[i]) {
    case propFloat: vars.set_number(index, keys[i], set.get_float(keys[i])); break;
    case propInt: vars.set_number(index, keys[i], float(set.get_int(keys[i]))); break;
    case propString: vars.set_string(index, keys[i], set.get_string(keys[i])); break;
    default: break;
    }
  }
}
} // namespace

Entity::Entity() : _tags(calc_hash(EntityTagSet)) {}

viz3::Scene* Entity::part_scene()
{
  EntitySpawnState& s = spawn_state();
  // The visual world may have dropped its scenes since (a restart, a test's tear-down): a pointer it no
  // longer lists is never used again.
  VisualWorld3D* world = VisualWorld3D::instance();
  if (s.scene) {
    bool listed = false;
    for (uint32_t i = 0; i < world->scenes().count() && !listed; ++i) listed = world->scenes()[i] == s.scene;
    if (!listed) s.scene = nullptr;
  }
  if (!s.scene) s.scene = world->create_scene("game.Entity");
  return s.scene;
}

const Array<Entity*>& Entity::lifetime_list() { return spawn_state().lifetimes; }

void Entity::count_down_lifetimes(float seconds, Array<Handle>& expired)
{
  EntitySpawnState& s = spawn_state();
  float* lives = s.lives.begin();
  const Handle* handles = s.lifetime_handles.begin();
  const uint32_t n = s.lives.count();
  // Growth by the list's length: one allocation instead of one per eight expiries.
  for (uint32_t i = 0; i < n; ++i) {
    lives[i] -= seconds;
    if (lives[i] < 0.0f) expired.add(1, &handles[i], n);
  }
}

bool Entity::life_left(const Entity* e, float* out)
{
  if (!e || !e->has_lifetime()) return false;
  const EntitySpawnState& s = spawn_state();
  for (uint32_t i = 0; i < s.lifetimes.count(); ++i)
    if (s.lifetimes[i] == e) {
      *out = s.lives[i];
      return true;
    }
  return false;
}

void Entity::destroy_expired(const Array<Handle>& expired)
{
  // An entity that expires was last touched at its spawn, so its entry is out of the cache: the lines a
  // destroy reads are asked for a few entities ahead, and their misses overlap instead of queueing.
  // Half way there, the entity's part list has arrived and the parts' owner pairs are asked for.
  constexpr uint32_t Ahead = 8, PartsAhead = 4;
  const Handle* handles = expired.begin();
  const uint32_t n = expired.count();
  for (uint32_t i = 0; i < n && i < Ahead; ++i) prefetch_for_destroy(handles[i]);
  for (uint32_t i = 0; i < n && i < PartsAhead; ++i) prefetch_part_owners(handles[i]);
  // The entries of the entities just destroyed go; the others keep their order.
  destroy_batched([&] {
    for (uint32_t i = 0; i < n; ++i) {
      if (i + Ahead < n) prefetch_for_destroy(handles[i + Ahead]);
      if (i + PartsAhead < n) prefetch_part_owners(handles[i + PartsAhead]);
      destroy(handles[i]);
    }
  });
}

Handle Entity::spawn(Handle* out, const FixedName& type, const Matrix4& xform)
{
  // The spawn of a request without overrides, read where the caller keeps it.
  return spawn_from(out, type, xform, nullptr);
}

Handle Entity::spawn_with_params(Handle* out, const SpawnParams& params)
{
  return spawn_from(out, params.type, params.xform, params.vars);
}

Handle Entity::spawn_from(Handle* out, const FixedName& type, const Matrix4& xform, const PropSet* vars)
{
  Handle dummy;
  if (!out) out = &dummy;
  *out = InvalidHandle;
  const EntityPrototype* proto = find_prototype(type.hash());
  if (!proto) {
    Log::error("game.Entity", "can't spawn entity of unknown type \"%s\"\n", type.c_str());
    return InvalidHandle;
  }
  // A full pool has logged why; nothing else is touched.
  const Entity* next = nullptr;
  Handle h = pool().alloc(&next);
  if (h == InvalidHandle) return InvalidHandle;
  // The entry the next spawn gets was last touched by its destroy, or long ago: its lines are asked for
  // now, while this spawn runs.
  if (next) prefetch_for_spawn(next);
  Entity* e = pool().get(h);
  *out = h;
  viz3::Scene* scene = part_scene();

  e->_self = h;
  e->_type = type;
  e->_tags.copy(proto->tags);
  e->_part_count = 0;
  e->_flags = FlagBeingCreated;
  if (proto->life_duration > 1e-6f) {
    e->_flags |= FlagHasLifetime;
    EntitySpawnState& s = spawn_state();
    s.lifetimes.add(1, &e);
    s.lifetime_handles.add(1, &h);
    s.lives.add(1, &proto->life_duration);
  }

  uint32_t index = handle_index(h);
  set_entity_vars(index, proto->vars);
  if (vars) set_entity_vars(index, *vars);

  e->_node.set_local_xform(xform);

  // Only parts that really exist are kept, so every class hears only of its own live parts. Each class
  // is looked up once for the whole spawn.
  PartClass* classes[MaxParts];
  for (uint32_t j = 0; j < proto->part_count && j < MaxParts; ++j) {
    const PrototypePart& pp = proto->parts[j];
    PartClassEntry* pc = find_part_class(pp.part_class.hash());
    GAME_POOL_CHECK(pc != nullptr, "pc");
    if (!pc) continue;
    Handle part = InvalidHandle;
    pc->part_class->create(&part, h, pp.desc_uid, &e->_node, scene);
    if (part == InvalidHandle) continue;
    classes[e->_part_count] = pc->part_class;
    EntityPartRef& ref = e->_parts[e->_part_count++];
    ref.class_hash = pp.part_class.hash();
    ref.part = part;
    ref.id_hash = pp.id.c_str()[0] ? pp.id.hash() : 0;
    ref.id_text = pp.id.c_str()[0] ? pp.id.c_str() : nullptr;
  }

  e->_node.set_local_xform(xform);
  for (uint32_t j = 0; j < e->_part_count; ++j) classes[j]->on_entity_xform(e->_parts[j].part, xform);
  position_moved(e);

  for (uint32_t j = 0; j < e->_part_count; ++j) classes[j]->on_spawned(h, e->_parts[j].part);

  if (proto->spawn_event.c_str()[0]) {
    Event ev(proto->spawn_event.c_str());
    ev.params.set_handle(calc_hash("entity"), "entity", h);
    World::instance()->send_event(ev);
  }

  e->_flags &= uint8_t(~FlagBeingCreated);
  position_moved(e);
  return h;
}

void Entity::destroy(Handle h)
{
  if (h == InvalidHandle) return;
  Entity* e = pool().get(h);
  if (!e) return;
  if (e->has_lifetime()) {
    EntitySpawnState& s = spawn_state();
    if (s.batch_lifetimes) s.batch_gone.add(1, &h);
    else remove_from_lifetimes(e);
  }
  viz3::Scene* scene = part_scene();
  for (uint32_t j = 0; j < e->_part_count; ++j) {
    PartClassEntry* pc = find_part_class(e->_parts[j].class_hash);
    GAME_POOL_CHECK(pc != nullptr, "pcls");
    if (pc) pc->part_class->destroy(e->_parts[j].part, scene);
  }
  EntityVarTable::instance().remove_all(handle_index(h));
  // Before the children go: entities hanging below move with their release.
  position_moved(e);
  e->_node.detach();
  e->_node.release_children();
  pool().release(h);
}


void Entity::destroy_all()
{
  destroy_batched([] { pool().for_each_live([](Handle h, Entity*) { destroy(h); }); });
}

void Entity::destroy_behind_plane(float nx, float ny, float nz, float px, float py, float pz,
                                  float default_kill_distance)
{
  float len_sq = nx * nx + ny * ny + nz * nz;
  float len = Mathf::sqrt(len_sq);
  if (len > 1e-6f) {
    nx /= len;
    ny /= len;
    nz /= len;
  }
  const uint32_t kill_hash = calc_hash("kill_distance");
  destroy_batched([&] { pool().for_each_live([&](Handle h, Entity* e) {
    Vector3 p = e->_node.get_world_pos();
    float d = (p.x - px) * nx + (p.y - py) * ny + (p.z - pz) * nz;
    float kill = default_kill_distance;
    EntityVarTable::instance().get_number(handle_index(h), kill_hash, &kill);
    if (d < 0.0f && -d > kill) destroy(h);
  }); });
}

void Entity::apply_xform(Entity* e, const Matrix4& xform)
{
  if (!e) return;
  e->_node.set_local_xform(xform);
  for (uint32_t j = 0; j < e->_part_count; ++j) {
    PartClassEntry* pc = find_part_class(e->_parts[j].class_hash);
    GAME_POOL_CHECK(pc != nullptr, "pclass");
    if (pc) pc->part_class->on_entity_xform(e->_parts[j].part, xform);
  }
  position_moved(e);
}


} // namespace game
