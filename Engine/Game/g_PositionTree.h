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
  uint32_t find_nearest(float cx, float cy, float cz, float radius, uint32_t max, Result* out);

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

} // namespace game
