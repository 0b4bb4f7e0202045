#pragma once
// The node with no visual of its own, wherever only a transform is needed.
#include "visual3d/v3_Node3D.h"

class NullNode3D : public Node3D {
public:
  const HString& type_name() const override;
  // A fixed sphere about the world origin, wherever the node is.
  void get_bounding_sphere(Sphere* out) const override;
  void get_world_bounds(AABB* out) const override;
};
