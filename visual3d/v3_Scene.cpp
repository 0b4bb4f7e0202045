#include "visual3d/v3_Scene.h"

namespace viz3 {

void Scene::add_node(Node3D* node)
{
  for (Node3D* n : _nodes)
    if (n == node) return;
  _nodes.add(1, &node);
}

void Scene::remove_node(Node3D* node)
{
  for (uint32_t i = 0; i < _nodes.count(); ++i) {
    if (_nodes[i] == node) {
      _nodes.remove(i);
      return;
    }
  }
}

} // namespace viz3
