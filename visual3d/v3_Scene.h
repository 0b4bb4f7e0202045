#pragma once
// A named scene of the visual world: the nodes drawn together.
#include "Core/core_Array.h"
#include "Core/core_FixedName.h"

class Node3D;

namespace viz3 {

class Scene {
public:
  explicit Scene(const char* name) : _name(name), _nodes(&mem::tmp_mem()) {}
  const FixedName& name() const { return _name; }
  void add_node(Node3D* node);
  void remove_node(Node3D* node);
  const Array<Node3D*>& nodes() const { return _nodes; }

private:
  FixedName _name;
  Array<Node3D*> _nodes;
};

} // namespace viz3
