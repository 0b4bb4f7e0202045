#include "visual3d/v3_Scene.h"

#include <cstring>
#include <new>

#include "Core/core_Frustum.h"
#include "Core/core_Matrix.h"
#include "Core/dbg_Log.h"
#include "visual3d/v3_Node3D.h"

namespace viz3 {

Scene::Scene(const char* name) : _name(name), _objects(&mem::tmp_mem()) {}

Scene::~Scene() { clear(); }

void Scene::add(Node3D* node)
{
  if (retired()) {
    Log::error("v3.VisualWorld3D", "scene \"%s\" outlived its world, node not added\n", _name.c_str());
    return;
  }
  // The node's own short list of scenes says whether it is here, without a walk over this one.
  if (!node || !node->enter_scene(this)) return;
  _objects.add(1, &node);
}

// A node is here at most once (add asks the node), so it is looked for from the newest end: nodes
// made last often go first.
void Scene::remove(Node3D* node)
{
  for (uint32_t i = _objects.count(); i-- > 0;) {
    if (_objects[i] == node) {
      _objects.remove(i);
      node->leave_scene(this);
      return;
    }
  }
}

void Scene::forget(Node3D* node)
{
  for (uint32_t i = _objects.count(); i-- > 0;) {
    if (_objects[i] == node) {
      _objects.remove(i);
      return;
    }
  }
}

void Scene::clear()
{
  for (Node3D* n : _objects) n->leave_scene(this);
  // The array only frees its block when it goes, so a fresh one takes its place.
  _objects.~Array();
  new (&_objects) Array<Node3D*>(&mem::tmp_mem());
}

void Scene::retire()
{
  clear();
  _flags = uint8_t((_flags | FlagRetired) & ~FlagEnabled);
}

void Scene::update(float dt)
{
  // By index: a node's update may add nodes to the scene, which can move the storage.
  for (uint32_t i = 0; i < _objects.count(); ++i) _objects[i]->update(dt);
}

void Scene::collect(const Matrix4& view, const Frustum& frustum, uint32_t layer, Array<CollectedNode>* out)
{
  if (!enabled()) return;
  const Vector3 eye = frustum.origin();
  const bool planes = frustum.valid();
  const float* z = view.m + 8; // the third row: depth along the camera's forward axis
  const uint32_t count = _objects.count();
  for (uint32_t k = 0; k < count; ++k) {
    Node3D* n = _objects[k];
    // The nodes are apart in memory: the ones a few steps ahead are asked for early.
    if (k + 8 < count) {
      const Node3D* ahead = _objects[k + 8];
      __builtin_prefetch(ahead);
      __builtin_prefetch(&ahead->_world_pos);
      __builtin_prefetch(&ahead->_layer_mask);
    }
    if (n->is_hidden() || !(n->_layer_mask & (1u << layer))) continue;
    const Vector3 p = n->get_world_pos();
    const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
    if (!(n->_max_distance * n->_max_distance > dx * dx + dy * dy + dz * dz)) continue;
    if (planes) {
      // Written back only when it changed: a still scene's nodes then stay clean lines in the cache.
      Sphere sphere = n->_bsphere;
      n->get_bounding_sphere(&sphere);
      if (std::memcmp(&sphere, &n->_bsphere, sizeof sphere) != 0) n->_bsphere = sphere;
      if (!(n->_flags & Node3D::FlagSphereCached)) n->_flags = uint16_t(n->_flags | Node3D::FlagSphereCached);
      if (frustum.test_sphere(sphere) == Frustum::Outside) continue;
    }
    CollectedNode c{n, z[0] * p.x + z[1] * p.y + z[2] * p.z + z[3], uint32_t(n->_priority)};
    out->add(1, &c);
  }
}

} // namespace viz3
