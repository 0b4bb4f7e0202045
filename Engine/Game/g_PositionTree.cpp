/*
 * Builds the tree by walking each new point down from the root to a free link, with no
 * rebalancing.
 */
#include "Engine/Game/g_PositionTree.h"

namespace game {

namespace {
float position_axis(const PositionTree::Node& n, uint32_t axis) { return axis == 0 ? n.x : axis == 1 ? n.y : n.z; }
} // namespace

void PositionTree::reset(uint32_t n)
{
  _nodes.clear();
  _root = nullptr;
  if (_nodes.capacity() < n) {
    _nodes.resize(n);
    _nodes.clear();
  }
  _reserved = _nodes.capacity();
}

bool PositionTree::insert(float x, float y, float z, void* payload)
{
  // Links are plain pointers: growing past the reservation would move every node.
  if (_nodes.count() >= _reserved) return false;
  Node fresh{payload, x, y, z, nullptr, nullptr};
  _nodes.add(1, &fresh);
  Node* n = _nodes.last();
  if (!_root) {
    _root = n;
    return true;
  }
  Node* at = _root;
  for (uint32_t axis = 0;; axis = (axis + 1) % 3) {
    // Ties go low: with x = 2 at the root, another point with x = 2 goes to its low side, the side
    // find_nearest visits first when the difference is 0.
    Node*& link = position_axis(*n, axis) <= position_axis(*at, axis) ? at->low : at->high;
    if (!link) {
      link = n;
      return true;
    }
    at = link;
  }
}

} // namespace game
