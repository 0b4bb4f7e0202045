#include "Engine/Game/g_Entity.h"

#include <cmath>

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

// Compacts the lifetime list's three parallel arrays to the entries the test keeps, in order.
template <class Keep>
void keep_lifetimes_if(EntitySpawnState& s, Keep&& keep)
{
  Array<Entity*>& list = s.lifetimes;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.count(); ++i) {
    if (!keep(i)) continue;
    list[kept] = list[i];
    s.lifetime_handles[kept] = s.lifetime_handles[i];
    s.lives[kept] = s.lives[i];
    ++kept;
  }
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

EntityPool& Entity::pool()
{
  static EntityPool entities(PoolCapacity);
  return entities;
}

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
  for (uint32_t i = 0; i < n; ++i) {
    lives[i] -= seconds;
    if (lives[i] < 0.0f) expired.add(1, &handles[i]);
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
  // The entries of the entities just destroyed go; the others keep their order.
  destroy_batched([&] {
    for (Handle h : expired) destroy(h);
  });
}

Handle Entity::spawn(Handle* out, const FixedName& type, const Matrix4& xform)
{
  SpawnParams params;
  params.type = type;
  params.xform = xform;
  params.vars = nullptr;
  return spawn_with_params(out, params);
}

Handle Entity::spawn_with_params(Handle* out, const SpawnParams& params)
{
  Handle dummy;
  if (!out) out = &dummy;
  *out = InvalidHandle;
  const EntityPrototype* proto = find_prototype(params.type.hash());
  if (!proto) {
    Log::error("game.Entity", "can't spawn entity of unknown type \"%s\"\n", params.type.c_str());
    return InvalidHandle;
  }
  // A full pool has logged why; nothing else is touched.
  Handle h = pool().alloc();
  if (h == InvalidHandle) return InvalidHandle;
  Entity* e = pool().get(h);
  *out = h;
  viz3::Scene* scene = part_scene();

  e->_self = h;
  e->_type = params.type;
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
  if (params.vars) set_entity_vars(index, *params.vars);

  e->_node.set_local_xform(params.xform);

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

  e->_node.set_local_xform(params.xform);
  for (uint32_t j = 0; j < e->_part_count; ++j) classes[j]->on_entity_xform(e->_parts[j].part, params.xform);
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
