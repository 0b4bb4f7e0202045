#pragma once
// The one factor from engine units to physics units, and the conversions of points and transforms
// across it. Lengths are multiplied on the way into Bullet and divided on the way out; rotations and
// normals pass unchanged.
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "Core/core_Matrix.h"
#include "Core/core_Vector.h"

namespace phys {

// Physics units = engine units x world_scale. Only the world's configuration changes it.
extern float world_scale;

// Basis columns normalised (scale dropped), the block row by row, translation x world_scale.
btTransform to_bt_transform(const Matrix4& m);
// Basis rows into the 3x3 block, origin / world_scale into the translation column.
Matrix4 to_matrix4(const btTransform& t);

inline btVector3 to_bt_point(const Vector3& v)
{
  return btVector3(v.x * world_scale, v.y * world_scale, v.z * world_scale);
}
inline Vector3 from_bt_point(const btVector3& v)
{
  return Vector3(v.x() / world_scale, v.y() / world_scale, v.z() / world_scale);
}
inline btVector3 to_bt_dir(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 from_bt_dir(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }

} // namespace phys
