#pragma once
// A point k-d tree over entity world positions (axes x, y, z by depth), built by inserting points one
// at a time into storage reserved up front, searched for the nearest points strictly inside a sphere.
#include <cstdint>

#include "Core/core_Array.h"

namespace game {

class PositionTree {
public:
  struct Node {
    void* payload;
    float x, y, z;
    Node* low;  // coordinate on this node's axis less than or equal to the node's
    Node* high;
  };
  struct Result {
    const Node* node;
    float distance_sq;
  };

  PositionTree() = default;
  PositionTree(const PositionTree&) = delete;
  PositionTree& operator=(const PositionTree&) = delete;

  // Empties the tree and makes room for n points, so that inserting up to n never moves a node.
  void reset(uint32_t n);
  // False (nothing inserted) when the reserved room is used up or memory cannot be had.
  bool insert(float x, float y, float z, void* payload);
  // Up to max nodes with distance strictly below the radius, nearest first (equal distances in the
  // order the search met them); the result array must hold max entries.
  uint32_t find_nearest(float cx, float cy, float cz, float radius, uint32_t max, Result* out)
  {
    return find_nearest(cx, cy, cz, radius, max, out, [](const Node&) { return true; });
  }
  // The same among the nodes that accept(node) takes: passed-over nodes do not count towards max.
  template <class Accept>
  uint32_t find_nearest(float cx, float cy, float cz, float radius, uint32_t max, Result* out, Accept&& accept);
  // The node's place in insertion order since the reset.
  uint32_t index_of(const Node* n) const { return uint32_t(n - _nodes.begin()); }
  // Room left before insert refuses.
  uint32_t room() const { return _reserved - _nodes.count(); }

  uint32_t count() const { return _nodes.count(); }
  const Node* root() const { return _root; }

private:
  struct Visit {
    Node* node;
    uint32_t axis;
  };

  Array<Node> _nodes{&mem::tmp_mem()};
  Node* _root = nullptr;
  uint32_t _reserved = 0;
  Array<Visit> _stack{&mem::tmp_mem()};
};

template <class Accept>
uint32_t PositionTree::find_nearest(float cx, float cy, float cz, float radius, uint32_t max, Result* out, Accept&& accept)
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
    if (r2 > q && accept(n)) {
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
