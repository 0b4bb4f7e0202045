/*
 * Converts transforms between the engine's Matrix4 and Bullet's btTransform, multiplying the
 * translation by world_scale on the way in and dividing by it on the way out.
 */
#include "Engine/Physics20/phys_WorldScale.h"

#include "Core/core_Math.h"

namespace phys {

float world_scale = 1.0f;

btTransform to_bt_transform(const Matrix4& m)
{
  Vector3 col[3];
  for (int c = 0; c < 3; ++c) {
    col[c] = m.column(c);
    float len = Mathf::sqrt(col[c].length_sq());
    // A column of near zero length is left as it is, since dividing by it would put infinities in
    // the basis.
    if (len > 1e-6f) col[c] = col[c] * (1.0f / len);
  }
  btMatrix3x3 basis(col[0].x, col[1].x, col[2].x, col[0].y, col[1].y, col[2].y, col[0].z, col[1].z, col[2].z);
  return btTransform(basis, btVector3(m.m[3], m.m[7], m.m[11]) * world_scale);
}

Matrix4 to_matrix4(const btTransform& t)
{
  Matrix4 out;
  const btMatrix3x3& b = t.getBasis();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out(r, c) = b[r][c];
  const btVector3& o = t.getOrigin();
  out.m[3] = o.x() / world_scale;
  out.m[7] = o.y() / world_scale;
  out.m[11] = o.z() / world_scale;
  out.m[12] = out.m[13] = out.m[14] = 0.0f;
  out.m[15] = 1.0f;
  return out;
}

} // namespace phys
