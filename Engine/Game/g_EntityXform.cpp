/*
 * Moves entities and answers where they are, resolving handles through the pool and then working
 * on the entity's node. New transforms go in through apply_xform, while the attach functions link
 * nodes directly and then invalidate positions. A handle that does not resolve leaves setters
 * without effect and gives getters identity, zeros or null.
 */
#include <cmath>

#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"
#include "Engine/Game/g_Entity.h"

namespace game {

namespace {
void attach_nodes(Entity* parent, Entity* child)
{
  parent->_node.attach(&child->_node);
  Entity::invalidate_positions();
}
} // namespace

void Entity::set_xform(Handle h, const Matrix4& xform)
{
  Entity* e = pool().get(h);
  if (!e) return;
  apply_xform(e, xform);
}

Matrix4* Entity::get_world_xform(Matrix4* out, Handle h)
{
  Entity* e = pool().get(h);
  if (!e) {
    out->set_identity();
    return out;
  }
  *out = e->_node.get_world_xform();
  return out;
}

Vector3* Entity::get_position(Vector3* out, Handle h)
{
  Entity* e = pool().get(h);
  *out = e ? e->_node.get_world_xform().translation() : Vector3{0.0f, 0.0f, 0.0f};
  return out;
}

void Entity::set_position(Handle h, float x, float y, float z)
{
  Entity* e = pool().get(h);
  if (!e) return;
  // Starting from the current world matrix keeps rotation and scale; only the translation is
  // replaced.
  Matrix4 m = e->_node.get_world_xform();
  m.set_translation(Vector3{x, y, z});
  apply_xform(e, m);
}

void Entity::get_bounds(Handle h, float* out6)
{
  Entity* e = pool().get(h);
  if (!e) {
    for (int i = 0; i < 6; ++i) out6[i] = 0.0f;
    return;
  }
  AABB box;
  e->_node.get_world_bounds(&box);
  // The box is also stored in the node and flagged as cached, so this getter changes the node.
  e->_node._world_aabb = box;
  e->_node._flags = uint16_t(e->_node._flags | Node3D::FlagBoundsCached);
  out6[0] = box.min_pt.x;
  out6[1] = box.min_pt.y;
  out6[2] = box.min_pt.z;
  out6[3] = box.max_pt.x;
  out6[4] = box.max_pt.y;
  out6[5] = box.max_pt.z;
}

Node3D* Entity::get_node(Handle h)
{
  if (!GAME_POOL_CHECK(h != InvalidHandle, "h != InvalidHandle")) return nullptr;
  if (!GAME_POOL_CHECK(handle_type(h) == EntityPool::object_type(),
                       "((h & handleTypeMask) >> handleTypeShift) == OT"))
    return nullptr;
  // Asked before get, which would report a handle whose object is gone; is_valid just answers
  // false.
  if (!pool().is_valid(h)) return nullptr;
  return &pool().get(h)->_node;
}

void Entity::attach(Handle parent, Handle child)
{
  Entity* p = pool().get(parent);
  GAME_POOL_CHECK(p != nullptr, "parent");
  Entity* c = pool().get(child);
  GAME_POOL_CHECK(c != nullptr, "child");
  if (!p || !c || p == c) return;
  attach_nodes(p, c);
}

void Entity::attach_keep_world(Handle parent, Handle child)
{
  Entity* p = pool().get(parent);
  GAME_POOL_CHECK(p != nullptr, "parent");
  Entity* c = pool().get(child);
  GAME_POOL_CHECK(c != nullptr, "child");
  if (!p || !c || p == c) return;
  const Matrix4& pw = p->_node.get_world_xform();
  bool singular = std::fabs(pw.determinant()) < 1e-6f;
  GAME_POOL_CHECK(!singular, "!is_singular( &det )");
  // Under a singular parent no local transform keeps the child in place: it stays where it is.
  if (singular) return;
  Matrix4 inv;
  if (!pw.invert(&inv)) return;
  // Takes the child's world transform through the parent's inverse: with unrotated, unscaled
  // nodes, parent at x = 10 and child at x = 12, the local x becomes 2.
  Matrix4 local = c->_node.get_world_xform();
  Matrix4::premultiply(local, inv);
  c->_node.set_local_xform(local);
  attach_nodes(p, c);
}

} // namespace game
