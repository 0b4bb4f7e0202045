#include <algorithm>
#include <cmath>

#include "Core/core_StringPool.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_EntityVarTable.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PartRegistry.h"
#include "Engine/Game/g_PositionTree.h"

namespace game {

namespace {

// Searches use a tree of entity positions. An entity that moved (spawned, ended) since its last copy
// went in is listed; the next search inserts its position now as a new copy, and only the newest copy
// of a live entity counts. The tree is built anew when its room runs out, when an entity that carries
// others moves, or on invalidate_positions(). An entity that hangs on a bone or socket (here or above
// it) moves with the pose, which tells nobody: such riders stay out of the tree and every search looks
// at where they are now.
struct EntitySearchState {
  uint32_t epoch = 1; // an entity's stamp equal to it: listed in moved
  Array<uint32_t> stamps{&mem::tmp_mem()}; // by pool index
  Array<uint32_t> copy{&mem::tmp_mem()};   // by pool index: 1 + the tree index of the newest copy, 0 none
  Array<Entity*> moved{&mem::tmp_mem()};
  Array<Handle> riders{&mem::tmp_mem()};
  PositionTree::Result found[32];
};


// Outside the state, so that the spawns and destroys of a frame without searches test it without
// reaching the state.
bool g_positions_valid = false;

EntitySearchState& search_state()
{
  static EntitySearchState state;
  return state;
}

StringPool& entity_tag_strings()
{
  static StringPool pool(1024);
  return pool;
}

// The entity that may change its part list: live and not in the middle of its spawn.
Entity* entity_for_part_change(Handle h)
{
  if (h == InvalidHandle) return nullptr;
  Entity* e = Entity::pool().get(h);
  if (!e) return nullptr;
  if (!GAME_POOL_CHECK(!e->is_being_created(), "!e->is_being_created")) return nullptr;
  return e;
}

} // namespace

uint32_t Entity::part_count(Handle h)
{
  Entity* e = pool().get(h);
  return e ? e->_part_count : 0;
}

Handle Entity::part_at(Handle* out, Handle h, uint32_t index)
{
  Entity* e = pool().get(h);
  *out = e && index < e->_part_count ? e->_parts[index].part : InvalidHandle;
  return *out;
}

uint32_t Entity::part_class_at(Handle h, uint32_t index)
{
  Entity* e = pool().get(h);
  return e && index < e->_part_count ? e->_parts[index].class_hash : 0;
}

Handle Entity::find_part(Handle* out, Handle h, const FixedName& id)
{
  *out = InvalidHandle;
  Entity* e = pool().get(h);
  if (!e) return *out;
  for (uint32_t i = 0; i < e->_part_count; ++i) {
    if (e->_parts[i].id_hash == id.hash()) {
      *out = e->_parts[i].part;
      return *out;
    }
  }
  Log::error("game.Entity", "entity {%s} has no part with id \"%s\"\n", HandleText(h).c_str(), id.c_str());
  return *out;
}

Handle Entity::find_part_by_class(Handle* out, Handle h, const FixedName& part_class)
{
  *out = InvalidHandle;
  if (h == InvalidHandle) return *out;
  Entity* e = pool().get(h);
  if (!e) return *out;
  for (uint32_t i = 0; i < e->_part_count; ++i) {
    if (e->_parts[i].class_hash == part_class.hash()) {
      *out = e->_parts[i].part;
      break;
    }
  }
  return *out;
}

bool PartClass::holds_live(Handle part) const
{
  return part != InvalidHandle && part != 0 && Entity::_part_owner.find(part) != nullptr;
}

Handle Entity::from_part(Handle* out, Handle part)
{
  auto* entry = part != InvalidHandle && part != 0 ? _part_owner.find(part) : nullptr;
  *out = entry ? entry->value : InvalidHandle;
  return *out;
}

// The part's entry in its owner's list, or null when no live entity lists it.
static const EntityPartRef* owned_part_ref(Handle part)
{
  Handle owner;
  if (Entity::from_part(&owner, part) == InvalidHandle) return nullptr;
  const Entity* e = Entity::pool().get(owner);
  if (!e) return nullptr;
  for (uint32_t i = 0; i < e->_part_count; ++i)
    if (e->_parts[i].part == part) return &e->_parts[i];
  return nullptr;
}

PartClass* Entity::part_class_of(Handle part)
{
  const EntityPartRef* ref = owned_part_ref(part);
  PartClassEntry* pc = ref ? find_part_class(ref->class_hash) : nullptr;
  return pc ? pc->part_class : nullptr;
}

void* Entity::get_part_object(Handle part, PartQuery* query)
{
  if (const EntityPartRef* ref = owned_part_ref(part)) {
    PartClassEntry* pc = find_part_class(ref->class_hash);
    if (!GAME_POOL_CHECK(pc != nullptr, "pclass")) return nullptr;
    return pc->part_class->query(part, query);
  }
  return nullptr;
}

Handle AddPart(Handle* out, Handle entity, const FixedName& part_class, int32_t desc_uid)
{
  *out = InvalidHandle;
  Entity* e = entity_for_part_change(entity);
  if (!e) return *out;
  if (e->_part_count >= Entity::MaxParts) {
    Log::error("game.Entity", "entity can't have more than %u parts, ignoring AddPart\n", Entity::MaxParts);
    return *out;
  }
  PartClassEntry* pc = find_part_class(part_class.hash());
  if (!pc) {
    Log::error("game.Entity", "can't create part of unknown class \"%s\"\n", part_class.c_str());
    return *out;
  }
  Handle part = InvalidHandle;
  pc->part_class->create(&part, entity, desc_uid, &e->_node, Entity::part_scene());
  if (part == InvalidHandle) return *out;
  EntityPartRef& ref = e->_parts[e->_part_count++];
  ref.class_hash = part_class.hash();
  ref.part = part;
  ref.id_hash = 0;
  ref.id_text = nullptr;
  *out = part;
  pc->part_class->on_spawned(entity, part);
  return *out;
}

bool Entity::remove_part(Handle h, Handle part)
{
  Entity* e = entity_for_part_change(h);
  if (!e) return false;
  for (uint32_t i = 0; i < e->_part_count; ++i) {
    if (e->_parts[i].part != part) continue;
    PartClassEntry* pc = find_part_class(e->_parts[i].class_hash);
    if (GAME_POOL_CHECK(pc != nullptr, "pcls")) pc->part_class->destroy(part, part_scene());
    for (uint32_t j = i + 1; j < e->_part_count; ++j) e->_parts[j - 1] = e->_parts[j];
    --e->_part_count;
    e->_parts[e->_part_count] = EntityPartRef();
    return true;
  }
  return false;
}

void Entity::remove_parts_of_class(Handle h, const FixedName& part_class)
{
  Entity* e = entity_for_part_change(h);
  if (!e) return;
  for (;;) {
    Handle found = InvalidHandle;
    for (uint32_t i = 0; i < e->_part_count; ++i) {
      if (e->_parts[i].class_hash == part_class.hash()) {
        found = e->_parts[i].part;
        break;
      }
    }
    if (found == InvalidHandle || !remove_part(h, found)) return;
  }
}

void Entity::clear_tags()
{
  if (da::TagSet::is_registered(EntityTagSet)) da::TagSet::unregister_tags(EntityTagSet);
}

bool Entity::add_tag(const char* text)
{
  if (!da::TagSet::is_registered(EntityTagSet)) da::TagSet::register_set(EntityTagSet);
  const char* copy = entity_tag_strings().add(text ? text : "");
  if (copy) da::TagSet::register_tag(EntityTagSet, copy);
  return true;
}

uint32_t Entity::parse_tags(const char* text) { return da::TagSet::parse(EntityTagSet, text); }

void Entity::add_tags(Handle h, uint32_t mask)
{
  if (Entity* e = pool().get(h)) e->_tags.set_mask(mask);
}

bool Entity::has_tags(Handle h, uint32_t mask)
{
  Entity* e = pool().get(h);
  return e && e->_tags.has(mask);
}

uint32_t Entity::find_by_tags(uint32_t mask, Array<Handle>& out)
{
  out.clear();
  pool().for_each_live([&](Handle h, Entity* e) {
    if (e->_tags.has(mask)) out.add(1, &h);
  });
  return out.count();
}

bool Entity::get_number_var(Handle h, uint32_t name_hash, float* out)
{
  return EntityVarTable::instance().get_number(handle_index(h), name_hash, out);
}

bool Entity::get_int_var(Handle h, uint32_t name_hash, uint32_t* out)
{
  float v = 0.0f;
  if (!EntityVarTable::instance().get_number(handle_index(h), name_hash, &v)) {
    *out = 0;
    return false;
  }
  // Through 64 bits, so negative values wrap as integers do instead of being undefined.
  if (!(v == v)) *out = 0;
  else if (v >= 18446744073709551616.0f || v <= -9223372036854775808.0f) *out = 0;
  else *out = v >= 0.0f ? uint32_t(uint64_t(v)) : uint32_t(int64_t(v));
  return true;
}

void Entity::set_string_var(Handle h, uint32_t name_hash, const char* text)
{
  EntityVarTable::instance().set_string(handle_index(h), name_hash, text);
}

bool Entity::get_string_var(Handle h, uint32_t name_hash, const char** out)
{
  return EntityVarTable::instance().get_string(handle_index(h), name_hash, out);
}

bool Entity::is_valid(Handle h) { return pool().is_valid(h); }

void Entity::invalidate_positions() { g_positions_valid = false; }

namespace {

// An entity node with another entity's node somewhere below it: moving it moves them.
bool carries_entities(const Node3D& n)
{
  for (const Node3D* c : n._children)
    if (Entity::pool().holds(c) || carries_entities(*c)) return true;
  return false;
}

// The node, or a node above it, hangs on a part (bone) of a multi-part object: a pose moves it.
bool rides_a_pose(const Node3D* n)
{
  for (; n; n = n->_parent)
    if (n->_attach_obj && n->_attach_part != -1) return true;
  return false;
}

} // namespace

void Entity::node_rehung(const Node3D* node)
{
  if (node && (pool().holds(node) || carries_entities(*node))) g_positions_valid = false;
}

void Entity::position_moved(Entity* e)
{
  if (!g_positions_valid || !e) return; // the tree is built anew at the next search anyway
  EntitySearchState& s = search_state();
  const uint32_t index = handle_index(e->_self);
  if (index >= s.stamps.count() || carries_entities(e->_node)) {
    g_positions_valid = false;
    return;
  }
  if (s.stamps[index] == s.epoch) return;
  s.stamps[index] = s.epoch;
  s.moved.add(1, &e);
}

namespace {

void rebuild_position_tree(EntitySearchState& s, PositionTree& tree)
{
  // Room for as many moves again before the next build.
  tree.reset(Entity::pool().used() * 2 + 64);
  if (s.stamps.count() != Entity::pool().capacity()) {
    s.stamps.resize(Entity::pool().capacity());
    s.copy.resize(Entity::pool().capacity());
    for (uint32_t& v : s.stamps) v = 0;
  }
  for (uint32_t& v : s.copy) v = 0;
  s.riders.clear();
  Entity::pool().for_each_live([&](Handle h, Entity* e) {
    if (rides_a_pose(&e->_node)) {
      s.riders.add(1, &h);
      return;
    }
    const Vector3 p = e->_node.get_world_pos();
    if (tree.insert(p.x, p.y, p.z, e)) s.copy[handle_index(h)] = tree.count();
  });
  s.moved.clear();
  g_positions_valid = true;
}

// The moved entities' positions go in as new copies; false when the tree has no room for them.
bool insert_moved_positions(EntitySearchState& s, PositionTree& tree)
{
  if (tree.room() < s.moved.count()) return false;
  for (Entity* e : s.moved) {
    if (!Entity::pool().is_valid(e->_self)) continue;
    if (rides_a_pose(&e->_node)) {
      s.copy[handle_index(e->_self)] = 0; // an older copy no longer counts
      array_add_unique(s.riders, e->_self);
      continue;
    }
    array_remove_first(s.riders, e->_self);
    const Vector3 p = e->_node.get_world_pos();
    if (!tree.insert(p.x, p.y, p.z, e)) return false;
    s.copy[handle_index(e->_self)] = tree.count();
  }
  s.moved.clear();
  return true;
}

} // namespace

uint32_t Entity::find_in_radius(float x, float y, float z, float radius, uint32_t mask, Array<Handle>& out)
{
  EntitySearchState& s = search_state();
  out.clear();
  if (!_position_tree) _position_tree = mem::tmp_mem().make<PositionTree>();
  PositionTree& tree = *_position_tree;
  if (!g_positions_valid) rebuild_position_tree(s, tree);
  else if (s.moved.count() && !insert_moved_positions(s, tree)) rebuild_position_tree(s, tree);
  if (++s.epoch == 0) { // after four billion searches: no stamp may look current
    for (uint32_t& v : s.stamps) v = 0;
    s.epoch = 1;
  }
  const uint32_t n = tree.find_nearest(x, y, z, radius, 32, s.found, [&](const PositionTree::Node& node) {
    const Entity* e = static_cast<const Entity*>(node.payload);
    // The slot may have been destroyed or reused, or the entity moved on, since this copy went in.
    return pool().is_valid(e->_self) && s.copy[handle_index(e->_self)] == tree.index_of(&node) + 1;
  });
  // The riders where they are now, merged by distance behind the tree's nearest (ties keep the tree's).
  struct Hit {
    Entity* e;
    float distance_sq;
  };
  Hit hits[32]; // the tree's hits and the riders', the nearest 32
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) hits[count++] = Hit{static_cast<Entity*>(s.found[i].node->payload), s.found[i].distance_sq};
  const float r2 = radius * radius;
  for (uint32_t i = 0; i < s.riders.count();) {
    Entity* e = pool().is_valid(s.riders[i]) ? pool().get(s.riders[i]) : nullptr;
    if (!e) {
      s.riders.remove(i); // gone since: its slot's next entity is listed by its own spawn
      continue;
    }
    ++i;
    const Vector3 p = e->_node.get_world_pos();
    const float dx = x - p.x, dy = y - p.y, dz = z - p.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (!(d2 < r2)) continue;
    uint32_t at = count < 32 ? count : 32;
    while (at > 0 && hits[at - 1].distance_sq > d2) --at;
    if (at >= 32) continue;
    const uint32_t last = count < 32 ? count : 31;
    for (uint32_t k = last; k > at; --k) hits[k] = hits[k - 1];
    hits[at] = Hit{e, d2};
    if (count < 32) ++count;
  }
  for (uint32_t i = 0; i < count; ++i) {
    Entity* e = hits[i].e;
    if (e->_tags.has(mask)) out.add(1, &e->_self);
  }
  return out.count();
}

} // namespace game
