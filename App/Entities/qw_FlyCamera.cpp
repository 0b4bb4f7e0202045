/*
 * Keeps a camera behind and above one followed node, working from Config records that can be
 * blended. Each on_update first mixes the Configs of a transition, then has compute_pose turn the
 * node's transform into an eye, a look point and an eased orientation. It then sums the active
 * animations, advances the jitter, and hands over to compose, which writes the result to the
 * engine camera. While _following is set the pose comes from _state; once a transition has begun
 * it comes from _from and _to. A step does nothing unless the controller is active and has both a
 * target and a camera.
 */
#include "App/Entities/qw_FlyCamera.h"

#include <cmath>

#include "App/Entities/vexil_Game.h"
#include "Core/core_Math.h"
#include "Core/da_Serializable.h"
#include "Core/dbg_Assert.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Node3D.h"

namespace qw {

namespace {

// Vectors no longer than this are not divided by their length, and compute_pose treats them as
// having no direction.
constexpr float FlyTiny = 1e-6f;
constexpr float FlyDegToRad = 0.017453289f;
// How far above the look point the ground ray starts.
constexpr float FlyGroundRayLift = 0.2f;
// Seconds an envelope takes to reach a new strength.
constexpr float FlyJitterFade = 0.1f;
// Squared horizontal length of a view direction below which it counts as vertical.
constexpr float FlyVerticalHorz = 1e-6f;

// The order must match AnimValue: play_animation binds name v with index v, and the sums are read
// back by those indices.
const char* const FlyAnimNames[FlyCamera::AnimValueCount] = {"x_offset", "y_offset", "z_offset", "banking", "pitch"};

// Both curves expect t in 0..1 and keep the ends at 0 and 1 with no slope there. At 0.25 this one
// gives 0.156 and the next 0.104.
float fly_smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }
float fly_smootherstep(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }

Vector3 fly_normalise(const Vector3& v)
{
  const float len = v.length();
  // A near-zero vector comes back unchanged, not as a unit vector, so a caller that needs a
  // direction must still check the length.
  return len > FlyTiny ? v / len : v;
}

// v turned by the unit quaternion q.
Vector3 fly_rotate(const Quaternion& q, const Vector3& v)
{
  // Rotates with two cross products instead of a matrix. A quarter turn about y has u = (0, 0.707,
  // 0) and w = 0.707; for v = (0, 0, 1), t is (1.414, 0, 0) and the sum is (1, 0, 0).
  const Vector3 u{q.x, q.y, q.z};
  const Vector3 t = u.cross(v) * 2.0f;
  return v + t * q.w + u.cross(t);
}

// Follows the target with period p without passing it. A period that is not positive (a loaded or
// blended Config) takes the target at once rather than dividing by it.
float fly_follow(float x, float target, float p, float dt)
{
  if (!(p > 0.0f)) return target;
  const float next = x + (dt / p) * (target - x);
  // The product is negative once the step has crossed the target. From 0 towards 10 with p = 0.2,
  // a dt of 0.05 gives 2.5, while a dt of 0.3 would give 15 and returns 10 instead.
  return (target - next) * (target - x) < 0.0f ? target : next;
}

// The transition's blend weight at the elapsed time; a duration that is not positive is over at once.
float fly_transition_weight(float elapsed, float duration)
{
  if (!(duration > 0.0f)) return 1.0f;
  return fly_smoothstep(Mathf::clamp(elapsed / duration, 0.0f, 1.0f));
}

} // namespace

// Jitter ------------------------------------------------------------------------------------------------

void FlyCamera::JitterChannel::draw()
{
  period = random.range(period_min, period_max);
  amplitude = random.range(amp_min, amp_max);
  if (!(flags & Positive)) amplitude = -amplitude;
}

void FlyCamera::JitterChannel::start()
{
  // Any count but zero lets advance run. The positive bit is set before draw, so the first pulse
  // goes upwards.
  count = -1;
  flags = uint8_t(flags | Positive | Endless);
  draw();
  time = 0.0f;
  value = 0.0f;
}

void FlyCamera::JitterChannel::advance(float dt)
{
  if (count == 0) return;
  const float t = time + dt;
  if (t < period) {
    time = t;
    const float u = t / period;
    // Each half of the period is stretched to its own 0..1, rising and then falling. With linear
    // easing and an amplitude of 1.2, u = 0.25 and u = 0.75 both give w = 0.5 and a value of 0.6.
    const float w = u <= 0.5f ? 2.0f * u : 2.0f * (u - 0.5f);
    const float e = easing == Smooth ? fly_smoothstep(w) : easing == Smoother ? fly_smootherstep(w) : w;
    value = u <= 0.5f ? amplitude * e : amplitude - amplitude * e;
    return;
  }
  value = 0.0f;
  // The time past the end carries over, so pulses don't drift with the step length: 0.09 + 0.02 in
  // a period of 0.1 starts the next pulse at 0.01.
  time = t - period;
  // Must come before draw, which reads this bit to choose the sign of the new amplitude.
  flags = uint8_t(flags ^ Positive);
  draw();
}

void FlyCamera::Envelope::fade_to(float target)
{
  // Starting from the present value means a fade that is redirected halfway doesn't jump.
  from = value;
  to = target;
  duration = FlyJitterFade;
  elapsed = 0.0f;
}

void FlyCamera::Envelope::advance(float dt)
{
  elapsed += dt;
  // The comparison also keeps a zero duration out of the division, and the last value is exactly
  // `to`.
  value = elapsed < duration ? from + (to - from) * elapsed / duration : to;
}

// Set-up ------------------------------------------------------------------------------------------------

FlyCamera::FlyCamera()
{
  set_update_when_frozen(true);
  for (uint32_t k = 0; k < JitterCount; ++k) {
    JitterChannel& j = _jitter[k];
    if (k == 0) {
      j.period_min = 0.09f;
      j.period_max = 0.12f;
      j.amp_min = 1.0f;
      j.amp_max = 0.3f;
      j.easing = JitterChannel::Smooth;
    }
  }
}

FlyCamera::~FlyCamera() = default;

void FlyCamera::set_state(const Config& c)
{
  _state = c;
  // Once a transition has begun, _effective belongs to on_update, which rebuilds it from _from and
  // _to.
  if (_following) _effective = c;
}

void FlyCamera::begin_transition(float duration) { begin_transition_to(_state, duration); }

void FlyCamera::begin_transition_to(const Config& to, float duration)
{
  // Taken from _effective, not _state, so a transition begun during another starts from the values
  // blended so far.
  _from = _effective;
  _to = to;
  _elapsed = 0.0f;
  _duration = duration;
  _following = false;
}

// The three steering factors stay within -1..1, which makes the offsets and the banking angle in
// Config the full deflection.
void FlyCamera::set_strafe_factor(float f) { _strafe_factor = Mathf::clamp_tol(f, -1.0f, 1.0f); }
void FlyCamera::set_heading_factor(float f) { _heading_factor = Mathf::clamp_tol(f, -1.0f, 1.0f); }
void FlyCamera::set_pitch_factor(float f) { _pitch_factor = Mathf::clamp_tol(f, -1.0f, 1.0f); }

int32_t FlyCamera::play_animation(const char* name, const AnimParams& params)
{
  for (uint32_t i = 0; i < AnimSlotCount; ++i) {
    AnimSlot& slot = _anims[i];
    if (slot.active) continue;
    // A slot is marked active only after everything else is set, so a name that fails to load
    // leaves it free.
    if (!slot.player.set_data(name)) return -1;
    ani2::ParamBinding bindings[AnimValueCount];
    for (uint32_t v = 0; v < AnimValueCount; ++v) bindings[v] = ani2::ParamBinding{FlyAnimNames[v], v, 1, {0, 0, 0, 0}};
    slot.player.bind(AnimValueCount, bindings);
    slot.player.rewind();
    slot.speed = params.speed;
    slot.weight = params.weight;
    slot.flags = params.flags;
    slot.active = true;
    return int32_t(i);
  }
  return -1;
}

void FlyCamera::stop_animations()
{
  for (AnimSlot& slot : _anims) slot.active = false;
}

void FlyCamera::start_jitter(int32_t channel, float strength)
{
  if (channel < 0 || channel >= int32_t(JitterCount)) {
    TASSERT_MSG(false, "channel < JitterCount");
    return;
  }
  _jitter[channel].start();
  Envelope& e = _envelope[channel];
  // fade_to starts from the present value, so it is cleared first and a restarted channel builds
  // up from nothing.
  e.value = 0.0f;
  e.fade_to(strength);
}

void FlyCamera::stop_jitter(int32_t channel)
{
  if (channel < 0 || channel >= int32_t(JitterCount)) {
    TASSERT_MSG(false, "channel < JitterCount");
    return;
  }
  // The channel itself keeps pulsing; compose multiplies it by this envelope, so the shake dies
  // away instead of being cut off.
  _envelope[channel].fade_to(0.0f);
}

void FlyCamera::reset_jitter()
{
  for (Envelope& e : _envelope) e.fade_to(0.0f);
}

// Controller slots --------------------------------------------------------------------------------------

bool FlyCamera::load_settings(const DataNode* config)
{
  if (!config) return false;
  Config::da_desc().load(config, &_state);
  if (_following) _effective = _state;
  return true;
}

bool FlyCamera::save_settings(const char* path)
{
  // The interface is made for this save only unless someone else already keeps one for the record.
  const bool had = da::Serializable::find(&_state) != nullptr;
  const bool ok = da::find_or_create(&_state)->save_text(path);
  if (!had) da::Serializable::forget(&_state);
  return ok;
}

void FlyCamera::set_active(bool)
{
  _strafe_factor = _heading_factor = _pitch_factor = 0.0f;
  _snap = true;
  _bank = _bank_target = _strafe_offset = _strafe_offset_target = 0.0f;
  _following = true;
  stop_animations();
  for (JitterChannel& j : _jitter) {
    j.period_min = _state.jitter.period_min;
    j.period_max = _state.jitter.period_max;
    j.amp_min = 1.0f;
    j.amp_max = 1.3f;
    j.easing = JitterChannel::Smooth;
  }
  Envelope& e0 = _envelope[0];
  e0.value = e0.from = e0.to = 0.0f;
  // With both ends at zero and the time used up, the envelope rests at zero until the next
  // fade_to.
  e0.elapsed = e0.duration;
}

void FlyCamera::set_target(Node3D* target)
{
  // The list is replaced, not extended, because on_update expects exactly one target. A null
  // target leaves it empty and the camera stops updating.
  _target.clear();
  if (target) _target.add(1, &target);
}

void FlyCamera::clear_targets() { _target.clear(); }

void FlyCamera::add_target(Node3D* target)
{
  if (target) array_add_unique(_target, target);
}

void FlyCamera::remove_target(Node3D* target) { array_remove_first(_target, target); }

void FlyCamera::release_targets() { _target.clear(); }

// The step ----------------------------------------------------------------------------------------------

FlyCamera::Pose FlyCamera::compute_pose(const Config& c, const Quaternion& from, float dt)
{
  // Reads the first target without a check, so the caller must make sure there is one.
  Node3D* node = _target[0];
  const Vector3 p = node->get_world_pos();
  node->get_world_rot();
  const Quaternion r = node->_world_rot;

  const Vector3 f = fly_rotate(r, Vector3{0.0f, 0.0f, 1.0f});
  // The look point runs along the flattened heading, so a node that pitches up or down doesn't
  // move it vertically; the eye below uses the full forward axis.
  const Vector3 h = fly_normalise(Vector3{f.x, 0.0f, f.z});
  Pose pose;
  Vector3& look = pose.look;
  look = p + h * c.lookahead_distance;
  // This shift is along world x, whichever way the node faces.
  look.x += _heading_factor * c.heading_offset;
  look.y += _pitch_factor * c.pitch_offset;
  Vector3 ground;
  vexil::Game::instance().find_ground(look.x, look.y, look.z, FlyGroundRayLift, &ground);
  look.y = Mathf::max(ground.y, look.y);

  Vector3& eye = pose.eye;
  eye = p - f * c.back_offset;
  // Pitch input moves the eye against the look point, which tilts the view: a factor of 0.5 with a
  // pitch_offset of 4 raises the look point by 2 and lowers the eye by 2.
  eye.y += c.height - _pitch_factor * c.pitch_offset;

  Vector3 d = fly_normalise(look - eye);
  const float horz = d.x * d.x + d.z * d.z;
  Vector3 u, s;
  // Within about 0.06 degrees of vertical the side axis from the formula is rounding noise.
  if (horz > FlyVerticalHorz) {
    // World up with its part along d removed; for a unit d, 1 - d.y * d.y equals horz. The side
    // axis is world up crossed with d. Looking along z gives u = (0, 1, 0) and s = (1, 0, 0).
    u = fly_normalise(Vector3{-d.x * d.y, horz, -d.z * d.y});
    s = Vector3{d.z, 0.0f, -d.x} / std::sqrt(horz);
  } else {
    // Straight up or down the side axis is undefined: keep the present one, square to the view.
    if (d.length() <= FlyTiny) d = fly_rotate(from, Vector3{0.0f, 0.0f, 1.0f});
    s = fly_rotate(from, Vector3{1.0f, 0.0f, 0.0f});
    s = s - d * d.dot(s);
    // The present side axis may itself lie along the view, leaving nothing after the projection;
    // the present up axis then takes its place.
    if (s.length() <= FlyTiny) s = fly_rotate(from, Vector3{0.0f, 1.0f, 0.0f}) - d * d.dot(fly_rotate(from, Vector3{0.0f, 1.0f, 0.0f}));
    s = fly_normalise(s);
    u = d.cross(s);
  }
  Matrix3 basis;
  // Side, up and view become x, y and z, which is why rotating (0, 0, 1) gives the view direction
  // elsewhere.
  basis.set_column(0, s);
  basis.set_column(1, u);
  basis.set_column(2, d);
  Quaternion::from_matrix33(basis, &pose.target_rot);
  pose.target_rot = pose.target_rot.normalized();

  // A time scale that is not positive snaps to the target.
  const float fst = c.angular_motion.full_slerp_time;
  // A share of the remaining turn, not of the whole: 0.016 s against a full_slerp_time of 0.2
  // covers 8% of what is left in each step.
  float t = fst > 0.0f ? Mathf::clamp(dt / fst, 0.0f, 1.0f) : 1.0f;
  const Vector3 f0 = fly_normalise(fly_rotate(from, Vector3{0.0f, 0.0f, 1.0f}));
  const Vector3 f1 = fly_normalise(fly_rotate(pose.target_rot, Vector3{0.0f, 0.0f, 1.0f}));
  const float cosine = f0.dot(f1);
  // Rounding can push the cosine just outside -1..1, where acos returns NaN.
  const float theta = cosine <= -1.0f ? 3.141592f : cosine >= 1.0f ? 0.0f : std::acos(cosine);
  const float max_rate = c.angular_motion.max_speed * FlyDegToRad;
  // Caps the turn rate by cutting t. With theta = 1, t = 0.1 and dt = 0.02 the rate is 5 rad/s; a
  // max_speed of 90 degrees allows 1.57, so t becomes 0.031. Only the angle between view
  // directions counts, not roll.
  if (dt > 0.0f && t * theta / dt > max_rate) t = max_rate * dt / theta;
  pose.rot = Quaternion::slerp(from, pose.target_rot, t);
  return pose;
}

void FlyCamera::on_update(float elapsed_ms)
{
  if (!_active || !_target.count()) return;
  TASSERT_MSG(_target.count() == 1, "_target.count()==1");
  TASSERT_MSG(_camera, "cam");
  if (!_camera) return;
  const float dt = elapsed_ms * 0.001f;

  // 1. The transition of the four blended members.
  if (!_following) {
    const float s = fly_transition_weight(_elapsed, _duration);
    // Members that are not blended, such as the strafe settings and clip planes, switch to the new
    // Config on the first step.
    _effective = _to;
    if (!(_elapsed > _duration)) {
      _effective.back_offset = _from.back_offset + (_to.back_offset - _from.back_offset) * s;
      _effective.height = _from.height + (_to.height - _from.height) * s;
      _effective.lookahead_distance = _from.lookahead_distance + (_to.lookahead_distance - _from.lookahead_distance) * s;
      _effective.horz_fov = _from.horz_fov + (_to.horz_fov - _from.horz_fov) * s;
    }
    _elapsed += dt;
  }

  // 2. The pose, for the set Config or blended between both ends.
  if (_following) {
    const Pose pose = compute_pose(_state, _rot, dt);
    _target_pos = _pos = pose.eye;
    _target_rot = pose.target_rot;
    _rot = pose.rot;
    _look = pose.look;
  } else {
    // Both poses turn from the same _rot, so neither end sees the other's rotation before they are
    // mixed.
    const Pose a = compute_pose(_from, _rot, dt);
    const Pose b = compute_pose(_to, _rot, dt);
    const float s = fly_transition_weight(_elapsed, _duration);
    _target_pos = _pos = a.eye + (b.eye - a.eye) * s;
    _target_rot = Quaternion::slerp(a.target_rot, b.target_rot, s);
    _rot = Quaternion::slerp(a.rot, b.rot, s);
    _look = a.look + (b.look - a.look) * s;
  }

  // 3. Snap.
  if (_snap) {
    _pos = _target_pos;
    // The position already equals its target here, so the snap really matters for the rotation,
    // which would otherwise swing in from its old value.
    _rot = _target_rot;
    _snap = false;
  }

  // 4. Animations; a finished one still counts in the step it ends.
  float sum[AnimValueCount] = {0, 0, 0, 0, 0};
  for (AnimSlot& slot : _anims) {
    if (!slot.active) continue;
    slot.player.update(slot.speed * dt);
    // A player with fewer than five values adds nothing, so the loop can't read past its array.
    if (slot.player.values.count >= AnimValueCount) {
      for (uint32_t v = 0; v < AnimValueCount; ++v) {
        float value = slot.weight * slot.player.values[v];
        if (v == XOffset && (slot.flags & AnimMirror)) value = -value;
        sum[v] += value;
      }
    }
    // A held animation keeps adding its values and occupying its slot until stop_animations.
    if (!slot.player.looped() && slot.player.time() > slot.player.duration() && !(slot.flags & AnimHold))
      slot.active = false;
  }

  // 5. Jitter channels and their envelopes.
  for (uint32_t k = 0; k < JitterCount; ++k) {
    _jitter[k].advance(dt);
    _envelope[k].advance(dt);
  }

  compose(dt, sum);
}

void FlyCamera::compose(float dt, const float* sum)
{
  cam::Camera& camera = *_camera;
  const Vector3 position = _pos + get_shake_offset() + Vector3{sum[XOffset], sum[YOffset], sum[ZOffset]};
  // _rot turns camera axes into world axes; the conjugate of a unit quaternion is its inverse. The
  // animation offsets were added to the position in world axes.
  camera.set_orientation(_rot.conjugate(), position);

  // Positive strafe banks negatively: a factor of 0.5 with a banking_angle of 20 aims for -10
  // degrees.
  _bank_target = -_strafe_factor * _effective.strafe.banking_angle;
  _bank = fly_follow(_bank, _bank_target, _effective.strafe.period, dt);
  _strafe_offset_target = _strafe_factor * _effective.strafe.offset.value;
  _strafe_offset = fly_follow(_strafe_offset, _strafe_offset_target, _effective.strafe.offset.period, dt);

  const flycam::Jitter& j = _state.jitter;
  camera.move_right(_strafe_offset);
  camera.move_right(_envelope[1].value * _jitter[1].value * j.side_offset);
  // Channels 1 and 2 share side_offset with opposite signs, so their first pulses push to opposite
  // sides.
  camera.move_right(-(_envelope[2].value * _jitter[2].value * j.side_offset));
  camera.move_forward(_envelope[3].value * _jitter[3].value * j.front_offset);
  camera.move_up(_envelope[0].value * _jitter[0].value * j.ground_offset);

  camera.roll((sum[Banking] + _bank) * FlyDegToRad);
  camera.pitch(sum[Pitch] * FlyDegToRad);

  camera.set_horz_fov(_effective.horz_fov);
  camera.set_clip_planes(_effective.near_plane, _effective.far_plane);
}

} // namespace qw
