// The flyers: a bot that sets off towards the course and stops at the first wall its look-ahead meets,
// and a drift tumbling in place.
#include <cmath>

#include "App/Entities/qw_MonsterClasses.h"
#include "Core/core_Math.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"

namespace qw {

namespace {

// The speed deviation of every bot comes from one generator.
Random& bot_random()
{
  static Random r;
  return r;
}

} // namespace

// --- bot ---

void Bot::spawn(game::Handle e)
{
  entity = e;
  velocity = behaviour_finite_var(e, "velocity", 10.0f);
  const float deviation = behaviour_finite_var(e, "velocity_deviation", 0.0f);
  if (deviation > 1e-6f) velocity += bot_random().rand_float(deviation);
  activation_time = behaviour_finite_var(e, "activation_time", 3.0f);
  world_mask = da::TagSet::parse("CollisionGroup", "world");
  look_ahead_pending = false;
  probe_interval = 0.5f;
  probe_timer = 0.5f;
  random.seed(e);
  xform = behaviour_world_xform(e);
  waiting = true;
  moving = false;
}

void Bot::despawn()
{
  // The queue must never hold the request of a bot that is gone.
  vexil::remove_sweep_request(&look_ahead);
  look_ahead_pending = false;
}

void Bot::update(float dt)
{
  if (waiting) {
    const float vz = tracked_player_velocity().z;
    const float d = player_horizontal_distance(xform.translation());
    if (!(vz > 1e-6f && activation_time > d / vz)) return;
    speed = FloatTween{FloatTween::Linear, 0.7f, 0.0f, 0.0f, velocity, 0.0f};
    bob = FloatTween{FloatTween::Smooth, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f};
    waiting = false;
    moving = true;
    behaviour_woke(*this, xform.translation());
  }
  if (!moving) return;

  speed.advance(dt);
  bob.advance(dt);
  if (bob.is_done()) {
    const float sign = bob.value < 0.0f ? 1.0f : -1.0f;
    const float magnitude = 1.5f + random.rand_float(1.5f);
    bob.set_target(sign * magnitude, 0.8f + random.rand_float(1.5f));
  }
  const Vector3 forward = xform.column(2);
  xform.set_translation(xform.translation() + forward * (speed.value * dt));
  Matrix4 shown = xform;
  Vector3 p = xform.translation();
  p.y += bob.value;
  shown.set_translation(p);
  game::Entity::set_xform(entity, shown);

  if (look_ahead_pending) {
    if (!look_ahead.done()) return;
    if (look_ahead.was_hit()) moving = false;
    look_ahead_pending = false;
    probe_timer = probe_interval;
    return;
  }
  probe_timer -= dt;
  if (!(probe_timer < 0.0f)) return;
  // The shared unit sphere scaled by 5, over half a second of full-speed flight.
  Matrix4 from = Matrix4::scale_matrix(Vector3(5.0f, 5.0f, 5.0f));
  from.set_translation(xform.translation());
  Matrix4 to = from;
  to.set_translation(xform.translation() + forward * (0.5f * velocity));
  look_ahead.query.from = from;
  look_ahead.query.to = to;
  look_ahead.query.mask = int32_t(world_mask);
  // The queue hands out the shared sphere of the moment (it is remade with the physics world).
  look_ahead.object = nullptr;
  vexil::add_sweep_request(&look_ahead);
  look_ahead_pending = true;
}

// --- drift ---

void Drift::spawn(game::Handle e)
{
  entity = e;
  random.seed(e);
  velocity = behaviour_finite_var(e, "velocity", 10.0f);
  const float deviation = behaviour_finite_var(e, "velocity_deviation", 0.0f);
  if (deviation > 1e-6f) velocity += random.rand_float(deviation);
  position = behaviour_world_xform(e).translation();
  angle = 0.0f;
  const float ax = behaviour_finite_var(e, "axis_x", 1.0f);
  const float ay = behaviour_finite_var(e, "axis_y", 1.0f);
  const float az = behaviour_finite_var(e, "axis_z", 1.0f);
  axis = Vector3(random.range(-ax, ax), random.range(-ay, ay), random.range(-az, az));
  const float len = axis.length();
  if (len > 1e-6f && std::isfinite(len)) {
    axis = axis * (1.0f / len);
  } else {
    // A rotation about no axis would shrink the entity to its centre.
    Log::warning(BehaviourChannel, "qw.Drift: no tumbling axis (ranges %g, %g, %g): turning about (0, 1, 0)\n", ax,
                 ay, az);
    axis = Vector3(0.0f, 1.0f, 0.0f);
  }
}

void Drift::update(float dt)
{
  angle += velocity * dt;
  // A wild speed from data would lose all precision in the angle; one turn is all that matters.
  if (!(std::fabs(angle) < 360.0f)) angle = std::isfinite(angle) ? std::fmod(angle, 360.0f) : 0.0f;
  const float r = angle * 0.017453289f;
  const float c = std::cos(r), s = std::sin(r), t = 1.0f - c;
  const Vector3 a = axis * (1.0f / axis.length());
  const float x = a.x, y = a.y, z = a.z;
  Matrix4 m;
  m(0, 0) = t * x * x + c;
  m(0, 1) = t * x * y - s * z;
  m(0, 2) = t * x * z + s * y;
  m(1, 0) = t * x * y + s * z;
  m(1, 1) = t * y * y + c;
  m(1, 2) = t * y * z - s * x;
  m(2, 0) = t * x * z - s * y;
  m(2, 1) = t * y * z + s * x;
  m(2, 2) = t * z * z + c;
  m.set_translation(position);
  game::Entity::set_xform(entity, m);
}

} // namespace qw
