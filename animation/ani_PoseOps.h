#pragma once
// The pose arithmetic that clip players, motion trees and the mixer share: the weight clamp of every
// blend, the unnormalised spherical step used to blend clips into poses, and whole-pose copies and
// normalised-linear blends.
#include "Core/core_Quaternion.h"
#include "visual3d/v3_MultiPartObject3D.h"

namespace ani2 {

using Pose = MultiPartObject3D::Pose;

// 0..1, snapping only values 0.001 or more outside the range, so rounding near the ends is kept.
float clamp_blend_weight(float w);

// From a to b by w (clamped), the short way; both normalised first. The result is not normalised, so
// repeated blends of one part drift as the stored data always has.
Quaternion blend_rotation_slerp(const Quaternion& a, const Quaternion& b, float w);

// Rotations by normalised linear interpolation, translations linearly, x clamped. All three poses must
// have one part count; a mismatch is reported and out is left as it was.
bool blend_poses(const Pose& from, const Pose& to, float x, Pose* out);

// Matrices, rotations and translations; out is resized to the source's count.
void copy_pose(const Pose& src, Pose* out);

} // namespace ani2
