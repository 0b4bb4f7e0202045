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
    Node*& link = position_axis(*n, axis) <= position_axis(*at, axis) ? at->low : at->high;
    if (!link) {
      link = n;
      return true;
    }
    at = link;
  }
}

uint32_t PositionTree::find_nearest(float cx, float cy, float cz, float radius, uint32_t max, Result* out)
{
  if (!_root || !max || !out) return 0;
  uint32_t count = 0;
  const float r2 = radius * radius;
  _stack.clear();
  Visit first{_root, 0};
  _stack.add(1, &first);
  // Depth first, near side before far side, without recursion: an unbalanced tree can be deep.
  while (_stack.count()) {
    Visit v = *_stack.last();
    _stack.remove(_stack.count() - 1);
    const Node& n = *v.node;
    const float dx = cx - n.x, dy = cy - n.y, dz = cz - n.z;
    const float s = v.axis == 0 ? dx : v.axis == 1 ? dy : dz;
    Node* near_side;
    Node* far_side;
    if (s <= 0.0f) {
      near_side = n.low;
      far_side = radius > -s ? n.high : nullptr;
    } else {
      near_side = n.high;
      far_side = radius > s ? n.low : nullptr;
    }
    const float q = dx * dx + dy * dy + dz * dz;
    if (r2 > q) {
      uint32_t i = 0;
      while (i < count && !(out[i].distance_sq > q)) ++i;
      if (i < count) {
        uint32_t last = count < max ? count : max - 1;
        for (uint32_t j = last; j > i; --j) out[j] = out[j - 1];
        out[i] = Result{v.node, q};
      } else if (count < max) {
        out[count] = Result{v.node, q};
      }
      count = count + 1 < max ? count + 1 : max;
    }
    const uint32_t next = (v.axis + 1) % 3;
    if (far_side) {
      Visit f{far_side, next};
      _stack.add(1, &f);
    }
    if (near_side) {
      Visit nv{near_side, next};
      _stack.add(1, &nv);
    }
  }
  return count;
}

} // namespace game
