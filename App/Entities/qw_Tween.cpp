/*
 * Advances timed values by adding the frame time to elapsed and deriving the result from the share
 * of the duration that has passed. The float and direction tweens take their present value as the
 * new start when a target is set, so a change midway causes no jump. The fade envelope has no
 * target and compares elapsed with sums of its phase lengths.
 */
#include "App/Entities/qw_Tween.h"

#include "Core/core_Quaternion.h"

#include <cmath>

namespace qw {

namespace {

constexpr float tween_tiny = 1e-6f;

// The shortest-arc turn of (0, 0, 1) onto w; along -z the fixed half turn about -y.
Quaternion arc_from_forward(const Vector3& w)
{
  float len = w.length();
  // Near -z the sum below approaches zero and gives no usable axis, hence the fixed turn.
  if (w.z + len < tween_tiny * len)
    return {0.0f, -1.0f, 0.0f, 0.0f};
  // The cross product and the dot product plus length give the half-angle turn without
  // trigonometry: w = (1, 0, 0) gives (0, 1, 0, 1), a quarter turn about y once normalised.
  Quaternion q(-w.y, w.x, 0.0f, w.z + len);
  float qlen = q.length();
  if (qlen > tween_tiny)
    q = {q.x / qlen, q.y / qlen, q.z / qlen, q.w / qlen};
  return q;
}

// (0, 0, 1) turned by q: the third column of q's rotation matrix.
Vector3 turn_forward(const Quaternion& q)
{
  return {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

} // namespace

void FloatTween::set_target(float target, float new_duration)
{
  from = value;
  to = target;
  elapsed = 0.0f;
  if (new_duration > tween_tiny)
    duration = new_duration;
}

bool FloatTween::advance(float dt)
{
  float e0 = elapsed;
  elapsed += dt;
  if (elapsed < duration) {
    float s = elapsed / duration;
    if (kind == Linear)
      value = from + (to - from) * s;
    else if (kind == Smooth)
      value = from + (3.0f - 2.0f * s) * s * s * (to - from);
  } else {
    value = to;
  }
  // With a duration of 0 this is never true, though the value still lands on the target.
  return e0 < duration && duration <= elapsed;
}

bool FadeEnvelope::advance(float dt)
{
  if (elapsed > fade_in - tween_tiny + hold + fade_out + tail)
    return false;
  elapsed += dt;
  if (elapsed >= fade_in + hold + fade_out) {
    weight = 0.0f;
  } else if (elapsed < fade_in) {
    weight = elapsed / fade_in;
  } else if (elapsed < fade_in + hold) {
    // A weight still below 1 marks the first step in the hold; a dt that jumps over the whole hold
    // reports nothing.
    bool entered = weight < 1.0f;
    weight = 1.0f;
    return entered;
  } else {
    weight = 1.0f - (elapsed - fade_in - hold) / fade_out;
  }
  return false;
}

bool FadeEnvelope::is_done() const
{
  return elapsed > fade_in + hold + fade_out + tail - tween_tiny;
}

void DirectionBlend::set_target(float x, float y, float z, float new_duration)
{
  from = current;
  to = {x, y, z};
  elapsed = 0.0f;
  if (new_duration > tween_tiny)
    duration = new_duration;
}

void DirectionBlend::advance(float dt)
{
  elapsed += dt;
  if (elapsed >= duration) {
    current = to;
    return;
  }
  float t = elapsed / duration;
  // The slerp clamps t with its tolerance.
  Quaternion q = Quaternion::slerp(arc_from_forward(from), arc_from_forward(to), t);
  Vector3 v = turn_forward(q);
  float len = v.length();
  current = len > tween_tiny ? v * (1.0f / len) : v;
}

} // namespace qw
