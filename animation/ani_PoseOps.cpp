/*
 * Clip and tree blending rests on two ways of mixing rotations: a spherical step for single parts
 * and a cheaper normalised-linear one for whole poses. Both clamp the weight and flip one
 * quaternion when needed to take the short way round.
 */
#include "animation/ani_PoseOps.h"

#include <cmath>
#include <cstring>

#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"

namespace ani2 {

float clamp_blend_weight(float w)
{
  // So 1.0005 passes through unchanged, while 1.002 becomes 1.
  if (w <= -0.001f) return 0.0f;
  if (w - 1.0f >= 0.001f) return 1.0f;
  return w;
}

Quaternion blend_rotation_slerp(const Quaternion& a, const Quaternion& b, float w)
{
  w = clamp_blend_weight(w);
  Quaternion q1 = a.length() > Mathf::Epsilon ? a.normalized() : a;
  Quaternion q2 = b.length() > Mathf::Epsilon ? b.normalized() : b;
  float dot = q1.dot(q2);
  if (dot < 0.0f) {
    q2 = {-q2.x, -q2.y, -q2.z, -q2.w};
    dot = -dot;
  }
  float w1 = 1.0f - w, w2 = w;
  // Nearly equal rotations keep the plain linear weights, since the sine below would approach
  // zero. At dot 0.5 the angle is 60 degrees, and w = 0.25 gives weights of about 0.816 and 0.299.
  if (1.0f - dot > Mathf::Epsilon) {
    float angle = Mathf::acos(dot);
    if (angle < Mathf::Epsilon) angle = Mathf::Epsilon;
    float sn = std::sin(angle);
    w1 = std::sin((1.0f - w) * angle) / sn;
    w2 = std::sin(w * angle) / sn;
  }
  return {w1 * q1.x + w2 * q2.x, w1 * q1.y + w2 * q2.y, w1 * q1.z + w2 * q2.z, w1 * q1.w + w2 * q2.w};
}

bool blend_poses(const Pose& from, const Pose& to, float x, Pose* out)
{
  if (from.part_count() != to.part_count() || out->part_count() != from.part_count()) {
    TASSERT(from.part_count() == to.part_count());
    TASSERT(out->part_count() == from.part_count());
    return false;
  }
  x = clamp_blend_weight(x);
  for (uint32_t i = 0; i < from.part_count(); ++i) {
    const Quaternion& a = from.rotation(i);
    Quaternion b = to.rotation(i);
    if (a.dot(b) <= 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
    Quaternion r{a.x + (b.x - a.x) * x, a.y + (b.y - a.y) * x, a.z + (b.z - a.z) * x, a.w + (b.w - a.w) * x};
    float len_sq = r.dot(r);
    if (len_sq <= -Mathf::Epsilon) TASSERT(len_sq > -Mathf::Epsilon);
    float len = Mathf::sqrt(len_sq);
    // Interpolating shortens the quaternion: two perpendicular unit ones at x = 0.5 give length
    // 0.707, scaled back to 1. A near-zero length is left alone to avoid the division.
    if (len > Mathf::Epsilon) r = {r.x / len, r.y / len, r.z / len, r.w / len};
    const Vector3& ta = from.translation(i);
    out->set_part(i, r, ta + (to.translation(i) - ta) * x);
  }
  return true;
}

void copy_pose(const Pose& src, Pose* out)
{
  // Resizing comes first so that the block has room for the copy.
  out->resize(src.part_count());
  if (!src.part_count()) return;
  // One block copy: the layout of both blocks is the same for the same count.
  std::memcpy(const_cast<void*>(out->block()), src.block(), Pose::block_size(src.part_count()));
}

} // namespace ani2
