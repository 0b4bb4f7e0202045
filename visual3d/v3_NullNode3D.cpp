/*
 * Answers the bounds queries with constants, so the node's transform never enters them; radius_sq
 * is 10000 squared, written out, and must follow radius.
 */
#include "visual3d/v3_NullNode3D.h"

#include "Core/core_HString.h"

const HString& NullNode3D::type_name() const
{
  static const HString name("Null");
  return name;
}

void NullNode3D::get_bounding_sphere(Sphere* out) const
{
  out->centre = Vector3{0.0f, 0.0f, 0.0f};
  out->radius = 10000.0f;
  out->radius_sq = 100000000.0f;
}

void NullNode3D::get_world_bounds(AABB* out) const
{
  out->min_pt = Vector3{-5000.0f, -5000.0f, -5000.0f};
  out->max_pt = Vector3{5000.0f, 5000.0f, 5000.0f};
}
