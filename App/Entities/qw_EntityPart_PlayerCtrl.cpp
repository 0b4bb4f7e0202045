// The player-control part: its pool, the mission's operations, the input listeners and the frame.
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"

#include <cmath>
#include <utility>

#include "App/Data/qw_ParamDB.h"
#include "Core/core_Core.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EntityPart_Phys.h"
#include "Engine/Game/g_World.h"
#include "Engine/Physics20/phys_CollisionDesc.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_Query.h"

namespace qw {

namespace {

using game::Handle;
using game::InvalidHandle;
using KFM = game::EntityPart::KeyframedMotion;
using State = PlayerCtrlPart::State;

// Durations, lengths and rates at or below this count as zero, mostly to guard a division.
constexpr float PcEpsilon = 1e-6f;
// Steering angles are kept in degrees and converted just before the sine and cosine.
constexpr float DegToRad = 0.017453289f;
// Windows virtual key codes; letter keys are compared with their upper-case characters instead.
constexpr uint32_t VkSpace = 32, VkShiftKey = 16, VkControlKey = 17;
constexpr uint32_t VkLeft = 37, VkUp = 38, VkRight = 39, VkDown = 40;

// Clamps only what lies beyond a bound by the tolerance or more; a hair outside passes as it is.
float clamp_tol(float v, float lo, float hi)
{
  // With bounds 0 and 1, 1.002 becomes 1 but 1.0005 is returned unchanged, so callers must
  // tolerate results up to 0.001 outside the range.
  if (v - lo <= -0.001f) return lo;
  if (v - hi >= 0.001f) return hi;
  return v;
}

// Smoothstep: 0, 0.5 and 1 map to themselves with a flat slope at both ends. The input is not
// clamped, so it should already lie in 0 to 1.
float smooth01(float x) { return x * x * (3.0f - 2.0f * x); }

// The speed multiplier t seconds into a brake, falling from 1 to speed_k along a square curve.
// With speed_k 0.5 and duration 2, t = 1 gives 0.25 * -0.5 + 1 = 0.875. A brake without duration
// returns speed_k at once and so never divides by zero.
float brake_factor(const qw_EntityPart_PlayerCtrl& d, float t)
{
  const float D = d.movement.brake.duration;
  if (D <= PcEpsilon || t >= D) return d.movement.brake.speed_k;
  const float s = t / D;
  return s * s * (d.movement.brake.speed_k - 1.0f) + 1.0f;
}

// The eased share of a dodge done after the fraction x of its time.
float dodge_ease(float x)
{
  // Most of the move comes early: at half the time 1 - 1/32, about 97 percent, is already done.
  const float u = 1.0f - x;
  return 1.0f - u * u * u * u * u;
}

// The index order is a contract with step, which writes node 0 as the root weight, 1 and 2 as the
// signed ratios and 3 to 6 as left, right, up and down. The index must stay below 7.
const FixedName& blend_node_name(uint32_t i)
{
  static const FixedName names[7] = {FixedName("root"), FixedName("horz"), FixedName("vert"), FixedName("left"),
                                     FixedName("right"), FixedName("up"),  FixedName("down")};
  return names[i];
}

void post_dodge_started(const PlayerCtrlPart& p)
{
  game::Event e("qw.DodgeStarted");
  e.params.set_handle(calc_hash("entity"), "entity", p._entity);
  game::World::instance()->post_event(e);
}

void post_hit_wall(const PlayerCtrlPart& p, const Vector3& normal, Handle obstacle)
{
  game::Event e("qw.PlayerHitWall");
  e.params.set_handle(calc_hash("entity"), "entity", p._entity);
  e.params.set_vector3f(calc_hash("normal"), "normal", normal.x, normal.y, normal.z);
  e.params.set_handle(calc_hash("obstacle"), "obstacle", obstacle);
  game::World::instance()->post_event(e);
}

// Leaving Dodge as the previous state is what makes step pick the longer blend back into the
// flight motion. The speed ramp is left as it was.
void end_dodge(PlayerCtrlPart& p)
{
  p._prev_state = State::Dodge;
  p._state = State::Flight;
  p._dodging = false;
}

// The speed ramps back up from where the brake left it.
void end_brake(PlayerCtrlPart& p, float factor)
{
  // At full speed 100 and factor 0.6 the ramp starts at 60 and climbs to 100 over
  // acceleration_duration.
  p._ramp_time = 0.0f;
  p._ramp_from = p.full_speed() * factor;
  p._prev_state = p._state;
  p._state = State::Flight;
  p._braking = false;
}

// Starts the push-back from the last accepted position, along the wall's normal unless the trail
// offers a better way. The ramp is set to zero, so the ship accelerates from standstill when
// flight resumes.
void begin_hit_response(PlayerCtrlPart& p, const Vector3& normal)
{
  const PlayerHitResponse& hr = p._desc->hit_response;
  p._hit_time = 0.0f;
  p._hit_pos = p._pos;
  p._push_dir = normal;
  p._ramp_time = 0.0f;
  p._ramp_from = 0.0f;
  // Back along the way the ship came, when the trail reaches far enough.
  for (uint32_t i = p._trail_count; i-- > 0;) {
    // Walks from the newest point to the oldest, so the first one farther away than the push-back
    // distance wins.
    const Vector3 to = p._trail[i] - p._hit_pos;
    if (to.length() > hr.offset) {
      p._push_dir = to.normalized();
      // The chosen point and everything newer leave the trail, so another hit soon after looks
      // further back along the path.
      p._trail_count = i > 0 ? i - 1 : 0;
      break;
    }
  }
  p._prev_state = p._state;
  p._state = State::HitResponse;
}

// One axis: steered at the rate, or easing back to 0 from where the steering let go.
void steer_axis(PlayerSteerAxis& a, bool on, float rate)
{
  // Steering cancels an easing in progress; the angle carries on from wherever the easing had
  // brought it.
  if (on) {
    a.rate = rate;
    a.resetting = false;
    return;
  }
  a.rate = 0.0f;
  // The start angle is stored once, on the first frame without steering. Storing it every frame
  // would restart the easing each time and the angle would not follow its curve.
  if (!a.resetting) {
    a.resetting = true;
    a.reset_from = a.angle;
    a.reset_time = 0.0f;
  }
}

// Eases the angle to zero along a fifth-power curve: from 30 degrees, half the duration leaves 30
// / 32, a little under 1 degree. A duration of zero ends in the first branch, before the division.
void reset_axis(PlayerSteerAxis& a, float duration, float dt)
{
  if (!a.resetting) return;
  a.reset_time += dt;
  if (a.reset_time >= duration) {
    a.angle = 0.0f;
    a.resetting = false;
    return;
  }
  const float u = 1.0f - a.reset_time / duration;
  a.angle = a.reset_from * (u * u * u * u * u);
}

// Elapsed starts at the duration, so the tween begins at its end, resting at 0 until it gets a
// target.
void set_tween(FloatTween& t, float duration)
{
  t.kind = FloatTween::Linear;
  t.duration = duration;
  t.value = t.from = t.to = 0.0f;
  t.elapsed = duration;
}

} // namespace

PlayerCtrlPart::PlayerCtrlPart()
{
  // Starting durations; start replaces those of left, right, up and down, and the reset in step
  // those of the two ratios.
  for (FloatTween* t : {&_vert_ratio, &_horz_ratio, &_right, &_left, &_up, &_down}) set_tween(*t, 0.1f);
  // A fixed seed makes the detail motions draw the same sequence on every run; construct and start
  // do not reseed it.
  _detail_random.seed(Random::DefaultSeed);
}

// The override from set_speed wins over the description and outlasts start; construct clears it
// along with the other control flags.
float PlayerCtrlPart::full_speed() const
{
  return flag(SpeedOverrideOn) ? _speed_override : (_desc ? _desc->movement.speed : 0.0f);
}

// Space asks for a brake; a direction key asks for a dodge while Shift or Control is held. The
// requests do their own checks of state and fuel, so a key at the wrong moment is simply ignored.
void PlayerCtrlPart::on_key_down(uint32_t vk)
{
  if (vk == VkSpace) {
    EntityPart::PlayerCtrl::request_brake(*this);
    return;
  }
  if (!input_flag(DodgeControls) || (_state != State::Flight && _state != State::Brake)) return;
  Keyboard* kb = InputSystem::instance().keyboard();
  if (!kb || !(Keyboard::is_pressed(kb, VkShiftKey) || Keyboard::is_pressed(kb, VkControlKey))) return;
  const bool horz = flag(DodgeHorzAllowed), vert = flag(DodgeVertAllowed);
  if (horz && (vk == VkLeft || vk == 'A')) EntityPart::PlayerCtrl::request_dodge(*this, {-1, 0, 0});
  else if (horz && (vk == VkRight || vk == 'D')) EntityPart::PlayerCtrl::request_dodge(*this, {1, 0, 0});
  else if (vert && (vk == VkUp || vk == 'W')) EntityPart::PlayerCtrl::request_dodge(*this, {0, 1, 0});
  else if (vert && (vk == VkDown || vk == 'S')) EntityPart::PlayerCtrl::request_dodge(*this, {0, -1, 0});
}

void PlayerCtrlPart::on_button_down(uint32_t button, uint32_t pad)
{
  Gamepad* g = InputSystem::instance().raw_gamepad(pad);
  // The event carries the device's own button number, so the wanted button is mapped to this pad's
  // numbering before the comparison.
  if (g && button == g->map_button(Gamepad::vb_PS_Circle)) EntityPart::PlayerCtrl::request_brake(*this);
}

void PlayerCtrlPart::on_move(float dx, float dy, uint32_t)
{
  // Both sums grow here, but they live differently: step clears the first after using it, which
  // makes it the motion since the last frame, while the second keeps adding up as a pointer
  // offset.
  _mouse_step += Vector2{dx, dy};
  _mouse_offset += Vector2{dx, dy};
}

namespace EntityPart {

PlayerCtrl* PlayerCtrl::get_class()
{
  static PlayerCtrl c;
  return &c;
}

// Prepares a part but leaves it idle: step skips it until start has run and the pause is lifted.
// The motion part and at least one skeletal mesh must already be on the entity, as both are looked
// up here.
void PlayerCtrl::construct(PlayerCtrlPart& p, const qw_EntityPart_PlayerCtrl& d, const game::PartContext& ctx)
{
  // Kept as a pointer, not a copy, so the description must outlive the part.
  p._desc = &d;
  p._self = ctx.part;
  p._entity = ctx.entity;
  game::Entity::find_part(&p._player_primary_motion, ctx.entity, FixedName("motion.primary"));
  TASSERT_MSG(p._player_primary_motion != InvalidHandle, "_player_primary_motion != game::InvalidHandle");

  p._player_mesh_count = 0;
  const uint32_t mesh_class = game::EntityPart::SkeletalMesh::get_class()->type_name()->hash();
  const uint32_t parts = game::Entity::part_count(ctx.entity);
  // Meshes beyond MaxMeshes are left out and will not be turned by step.
  for (uint32_t i = 0; i < parts && p._player_mesh_count < PlayerCtrlPart::MaxMeshes; ++i) {
    if (game::Entity::part_class_at(ctx.entity, i) != mesh_class) continue;
    Handle mesh;
    game::Entity::part_at(&mesh, ctx.entity, i);
    p._player_mesh[p._player_mesh_count] = mesh;
    // The rest transform is what step multiplies with the flight direction when the motion has no
    // blend nodes.
    p._player_mesh_rest[p._player_mesh_count] = game::EntityPart::SkeletalMesh::get_xform(mesh);
    ++p._player_mesh_count;
  }
  TASSERT_MSG(p._player_mesh_count, "_player_mesh_count");

  p._detail_count = d.movement.detail.count();
  for (uint32_t i = 0; i < p._detail_count; ++i) {
    PlayerDetailSlot& s = p._detail[i];
    s.motion = d.movement.detail[i].motion;
    game::Entity::find_part(&s.motion_part, ctx.entity, d.movement.detail[i].target_part);
    TASSERT_MSG(s.motion_part != InvalidHandle, "_detail[i].motion_part.is_valid()");
    // An idle slot gets its first motion in the first frame of flight.
    s.active = false;
  }

  p._fuel = p._max_fuel = 500.0f;
  // Without a shape there is no collider, and step then moves the ship without a sweep.
  p._shape = phys::create_shape_from_desc(d.collision);
  p._collider = nullptr;
  if (p._shape) {
    const int32_t player = int32_t(da::TagSet::parse("CollisionGroup", "player"));
    // A group that parses to 0 is replaced by 1 when the object is created.
    p._collider = phys::CollisionObject::create(*p._shape, player ? player : 1, -1);
    // Nothing meets the ship's own object: it only lends its shape to the sweeps.
    if (p._collider) p._collider->set_collision_filter(player, 0);
  }
  p._dodging = p._braking = false;
  p._horz.angle = p._vert.angle = 0.0f;
  // Wide limits that hold until set_limits supplies the level's own.
  p._agility = 1.0f;
  p._limit_x_min = p._limit_y_min = -1000.0f;
  p._limit_x_max = p._limit_y_max = 1000.0f;
  p._mouse_ctrl_type = 0;
  // A reused slot must not steer the new ship with the last one's mouse.
  p._mouse_offset = Vector2{0.0f, 0.0f};
  p._mouse_step = Vector2{0.0f, 0.0f};
  p._fuel_rate_override_on = false;
  // Written as a whole, so the permissions for braking and dodging and the speed override all
  // start off; the mission has to grant them through the setters.
  p._ctrl_flags = PlayerCtrlPart::ResetPending | PlayerCtrlPart::Paused | PlayerCtrlPart::AuxFlag;
  p._input_flags = PlayerCtrlPart::DodgeControls;
  p._state = p._prev_state = 0;
  p._started = false;
  // Must be false before the first listen call, which returns early when the flag already matches.
  p._listening = false;
}

void PlayerCtrl::teardown(PlayerCtrlPart& p, Handle, viz3::Scene*)
{
  // No device may call a dead part.
  listen(p, false);
  // The collision object was created from the shape, so it has to go before the shape is deleted.
  phys::destroy_object(p._collider);
  p._collider = nullptr;
  delete p._shape;
  p._shape = nullptr;
  // Either this or the invalid entity is enough to make step skip the part.
  p._started = false;
  p._entity = InvalidHandle;
}

void PlayerCtrl::listen(PlayerCtrlPart& p, bool on)
{
  // Keeps the part from being added twice to a device. It also means that a device missing when
  // listening began is not picked up by a second call with true.
  if (p._listening == on) return;
  InputSystem& in = InputSystem::instance();
  Keyboard* kb = in.keyboard();
  Gamepad* pad = in.raw_gamepad(0);
  Mouse* mouse = in.mouse(0);
  if (on) {
    // Each cast selects one listener base of the part. Removal uses the same casts, so it looks
    // for the same pointers that were added here.
    if (kb) kb->listeners().add(static_cast<KeyboardListener*>(&p), ListenerPriority);
    if (pad) pad->listeners().add(static_cast<GamepadListener*>(&p), ListenerPriority);
    if (mouse) mouse->listeners().add(static_cast<MouseListener*>(&p), ListenerPriority);
  } else {
    // Every device that may hold the part lets go of it, whichever existed when it was added.
    if (kb) kb->listeners().remove_listener(static_cast<KeyboardListener*>(&p));
    for (uint32_t i = 0; i < in.raw_gamepad_count(); ++i)
      if (Gamepad* g = in.raw_gamepad(i)) g->listeners().remove_listener(static_cast<GamepadListener*>(&p));
    for (uint32_t i = 0; i < InputSystem::MaxMice; ++i)
      if (Mouse* m = in.mouse(i)) m->listeners().remove_listener(static_cast<MouseListener*>(&p));
  }
  p._listening = on;
}

void PlayerCtrl::update(float dt)
{
  for_each_live([dt](Handle, PlayerCtrlPart* p) { step(*p, dt); });
}

void PlayerCtrl::dump(Handle part, uint32_t indent)
{
  get_class()->with_part(part, 0, [indent](PlayerCtrlPart& p) {
    // Prints the steering rates in degrees per second, before agility is applied.
    Log::printf("%*shorz.speed : %.1f\n", int(indent), "", double(p._horz.rate));
    Log::printf("%*svert.speed : %.1f\n", int(indent), "", double(p._vert.rate));
    return 0;
  });
}

// --- the mission's operations ---

void PlayerCtrl::start(Handle part)
{
  get_class()->with_part(part, 0, [](PlayerCtrlPart& p) {
    // A released part stays inert: no listener may come back for it.
    if (p._entity == InvalidHandle) return 0;
    const PlayerMovement& m = p._desc->movement;
    // Every start refuels to the current maximum, which may differ from the value set in
    // construct.
    p._fuel = p._max_fuel;
    // The part is still paused after start: the mission must call set_paused with 0 before step
    // does anything. The pending reset is then carried out in that first running frame, when the
    // entity's position is read.
    p.set_flag(PlayerCtrlPart::ResetPending | PlayerCtrlPart::Paused | PlayerCtrlPart::AuxFlag, true);
    p._world_mask = da::TagSet::parse("CollisionGroup", "world");
    p._obstacle_mask = da::TagSet::parse("CollisionGroup", "obstacle");
    p._state = State::Flight;
    p._prev_state = 0;
    // A ramp from 0 makes the ship accelerate from standstill.
    p._ramp_time = p._ramp_from = 0.0f;
    p._dodging = p._braking = p._hit_fall_pending = false;
    p._horz.angle = p._vert.angle = 0.0f;
    set_tween(p._right, m.horz.ani_blend_duration);
    set_tween(p._left, m.horz.ani_blend_duration);
    set_tween(p._up, m.vert.ani_blend_duration);
    set_tween(p._down, m.vert.ani_blend_duration);
    p._trail_count = 0;
    p._trail_timer = 0.0f;
    p._mouse_step = Vector2{0.0f, 0.0f};
    // Set only after the state above is complete, since step relies on it.
    p._started = true;
    listen(p, true);
    return 0;
  });
}

// Takes the ship out of play for good: with the entity invalid both start and step refuse the part
// until construct gives it a new one. Fuel keeps its value and can still be read.
void PlayerCtrl::release_input(Handle part)
{
  get_class()->with_part(part, 0, [](PlayerCtrlPart& p) {
    p._entity = InvalidHandle;
    p._horz.angle = p._vert.angle = 0.0f;
    p._speed = 0.0f;
    p._started = false;
    listen(p, false);
    return 0;
  });
}

// Generates a setter that runs its body on the part p. The parameter list must name its handle
// "part", because the macro uses that name, and the variadic argument lets a body contain commas.
#define PC_SET(name, ...)                                                                                              \
  void PlayerCtrl::name                                                                                                \
  {                                                                                                                    \
    get_class()->with_part(part, 0, [&](PlayerCtrlPart& p) {                                                           \
      __VA_ARGS__;                                                                                                     \
      return 0;                                                                                                        \
    });                                                                                                                \
  }

// For the switches just the lowest bit counts, so 1 turns one on and 2 turns it off. Lowering the
// maximum fuel cuts the current fuel to it, while raising it adds none: 400 of 500 becomes 300 of
// 300, then 300 of 600. consume_fuel may take the fuel below zero and reports it at once through
// check_fuel.
PC_SET(set_paused(Handle part, int32_t on), p.set_flag(PlayerCtrlPart::Paused, on & 1))
PC_SET(set_aux_flag(Handle part, int32_t on), p.set_flag(PlayerCtrlPart::AuxFlag, on & 1))
PC_SET(set_invert_y(Handle part, int32_t on), p.set_input_flag(PlayerCtrlPart::InvertY, on & 1))
PC_SET(set_dodge_controls(Handle part, int32_t on), p.set_input_flag(PlayerCtrlPart::DodgeControls, on & 1))
PC_SET(set_swap_sticks(Handle part, int32_t on), p.set_input_flag(PlayerCtrlPart::SwapSticks, on & 1))
PC_SET(set_limits(Handle part, float x_min, float x_max, float y_min, float y_max),
       p._limit_x_min = x_min; p._limit_x_max = x_max; p._limit_y_min = y_min; p._limit_y_max = y_max)
PC_SET(set_max_fuel(Handle part, float max_fuel), p._fuel = std::fmin(p._fuel, max_fuel); p._max_fuel = max_fuel)
PC_SET(set_agility(Handle part, float agility), p._agility = agility)
PC_SET(set_dodge_allowed(Handle part, int32_t horizontal, int32_t vertical),
       p.set_flag(PlayerCtrlPart::DodgeHorzAllowed, horizontal & 1);
       p.set_flag(PlayerCtrlPart::DodgeVertAllowed, vertical & 1))
PC_SET(set_brake_allowed(Handle part, int32_t on), p.set_flag(PlayerCtrlPart::BrakeAllowed, on & 1))
PC_SET(set_speed(Handle part, float speed), p.set_flag(PlayerCtrlPart::SpeedOverrideOn, true); p._speed_override = speed)
PC_SET(set_fuel_rate(Handle part, float rate), p._fuel_rate_override_on = true; p._fuel_rate_override = rate)
PC_SET(add_fuel(Handle part, float amount), p._fuel = std::fmin(p._max_fuel, p._fuel + amount))
PC_SET(consume_fuel(Handle part, float amount), p._fuel -= amount; check_fuel(p))
PC_SET(start_hit_fall(Handle part), begin_hit_fall(p))

#undef PC_SET

void PlayerCtrl::set_mouse_ctrl_type(Handle part, int32_t type)
{
  get_class()->with_part(part, 0, [type](PlayerCtrlPart& p) {
    p._mouse_ctrl_type = type;
    // Both mouse modes need the device initialised; type 0 turns mouse steering off and leaves the
    // device alone.
    if (type != 0)
      if (Mouse* m = InputSystem::instance().mouse(0)) m->initialize(0);
    return 0;
  });
}

float PlayerCtrl::get_fuel(Handle part)
{
  return get_class()->with_part(part, 0.0f, [](PlayerCtrlPart& p) { return p._fuel; });
}

float PlayerCtrl::get_max_fuel(Handle part)
{
  return get_class()->with_part(part, 0.0f, [](PlayerCtrlPart& p) { return p._max_fuel; });
}

// Runs from -1 at full left to 1 at full right, and reads 0 during a dodge whatever the angle.
float PlayerCtrl::get_horz_angle_ratio(Handle part)
{
  return get_class()->with_part(part, 0.0f, [](PlayerCtrlPart& p) {
    return p._state == State::Dodge ? 0.0f : p._horz.angle / p._desc->movement.horz.max_angle;
  });
}

// Looks at the rate, not the angle, so a ship easing back to straight counts as not steering.
bool PlayerCtrl::is_steering_horz(Handle part)
{
  return get_class()->with_part(part, false, [](PlayerCtrlPart& p) {
    return p._state != State::Dodge && std::fabs(p._horz.rate) > PcEpsilon;
  });
}

// Climb and dive are both measured against max_angle: with limits of -20 and 40 a full dive reads
// -0.5.
float PlayerCtrl::get_vert_angle_ratio(Handle part)
{
  return get_class()->with_part(part, 0.0f, [](PlayerCtrlPart& p) { return p._vert.angle / p._desc->movement.vert.max_angle; });
}

// The sign is that of the actual movement, since step applies the inverted y axis before it stores
// the rate.
int32_t PlayerCtrl::get_vert_steer_sign(Handle part)
{
  return get_class()->with_part(part, int32_t(0), [](PlayerCtrlPart& p) {
    if (std::fabs(p._vert.rate) <= PcEpsilon) return int32_t(0);
    return p._vert.rate < 0.0f ? int32_t(-1) : int32_t(1);
  });
}

// Returns the eased direction the ship really flies, which lags behind the steering angles.
Vector3 PlayerCtrl::get_direction(Handle part)
{
  return get_class()->with_part(part, Vector3{0, 0, 1}, [](PlayerCtrlPart& p) { return p._dir.current; });
}

// Measured against the description's speed, so an override of 150 on a speed of 100 is cut to 1.
// Braking, hit and fall states read 0.
float PlayerCtrl::get_speed_ratio(Handle part)
{
  return get_class()->with_part(part, 0.0f, [](PlayerCtrlPart& p) {
    if (p._state != State::Flight && p._state != State::Dodge) return 0.0f;
    return clamp_tol(p._speed / p._desc->movement.speed, 0.0f, 1.0f);
  });
}

bool PlayerCtrl::is_hit_responding(Handle part)
{
  return get_class()->with_part(part, false, [](PlayerCtrlPart& p) { return p._state == State::HitResponse; });
}

bool PlayerCtrl::is_hit_fall_done(Handle part)
{
  return get_class()->with_part(part, false, [](PlayerCtrlPart& p) {
    // A fall still waiting for the push-back to play out does not count, since its timer has not
    // been started yet.
    return p._state == State::HitFall && !p._hit_fall_pending && p._hit_fall_time >= p._desc->death_fall.hit.duration;
  });
}

// Takes effect from any state at once, unlike begin_hit_fall, which waits for a push-back. From
// here on step just counts the time and keeps the free-fall motion playing.
void PlayerCtrl::start_out_fall(Handle part)
{
  get_class()->with_part(part, 0, [](PlayerCtrlPart& p) {
    KFM::set_motion(p._player_primary_motion, p._desc->death_fall.out.motion, 0.5f);
    p._prev_state = p._state;
    p._state = State::OutFall;
    p._out_fall_time = 0.0f;
    return 0;
  });
}

bool PlayerCtrl::is_out_fall_done(Handle part)
{
  return get_class()->with_part(part, false, [](PlayerCtrlPart& p) {
    return p._state == State::OutFall && p._out_fall_time > p._desc->death_fall.out.duration;
  });
}

// --- requests and checks ---

void PlayerCtrl::request_brake(PlayerCtrlPart& p)
{
  if (!p.hears_requests()) return;
  // A brake starts from plain flight alone, so neither a second brake nor a dodge in progress can
  // be overwritten.
  if (!p.flag(PlayerCtrlPart::BrakeAllowed) || p._state != State::Flight || p._braking || p._dodging) return;
  const PlayerBrake& b = p._desc->movement.brake;
  // The fuel must exceed the cost: exactly enough is refused. Written as a negation, the test also
  // refuses a fuel value that is not a number.
  if (!(p._fuel > b.fuel_cost)) return;
  p._brake_time = 0.0f;
  p._prev_state = State::Flight;
  p._braking = true;
  p._state = State::Brake;
  // The whole cost is paid at the start, so ending the brake early gives nothing back.
  p._fuel -= b.fuel_cost;
}

void PlayerCtrl::request_dodge(PlayerCtrlPart& p, const Vector3& dir)
{
  if (!p.hears_requests()) return;
  if (p._state == State::HitResponse || p._dodging) return;
  // A dodge ends a running brake, so the brake is never left marked with nothing to clear it.
  if (p._braking) {
    end_brake(p, brake_factor(*p._desc, p._brake_time));
  }
  // Normalised so that the distance travelled depends on the description alone; a direction of
  // almost no length is kept as it is to avoid dividing by zero.
  p._dodge_dir = dir.length() > PcEpsilon ? dir.normalized() : dir;
  p._dodging = true;
  p._prev_state = p._state;
  p._state = State::Dodge;
  p._dodge_time = p._dodge_time_before = 0.0f;
  p._fuel -= p._desc->movement.dodge.fuel_cost;
  // With both angles at zero the steered direction is straight ahead, (0, 0, 1), and the heading
  // eases toward it.
  p._horz.angle = p._vert.angle = 0.0f;
  post_dodge_started(p);
}

// Reports an empty tank unless the ship is already falling. Nothing records that the event went
// out, so a receiver must cope with getting it more than once.
void PlayerCtrl::check_fuel(PlayerCtrlPart& p)
{
  if (!(p._fuel < PcEpsilon) || p._state == State::HitFall || p._state == State::OutFall) return;
  game::Event e("vexil.FuelDepleted");
  e.params.set_handle(calc_hash("part"), "part", p._self);
  game::World::instance()->send_event(e);
}

// During a push-back the fall is only noted, and step starts it once the impact has had its time.
// In the other states it begins immediately.
void PlayerCtrl::begin_hit_fall(PlayerCtrlPart& p)
{
  if (p._state == State::HitResponse) {
    p._hit_fall_pending = true;
    return;
  }
  p._prev_state = p._state;
  fall_now(p);
}

// Switches to the fall motion and stretches or squeezes it to the fall's duration: a motion of
// length 3 over 1.5 s plays at rate 2. The caller has to set the previous state first, because it
// is lost here.
void PlayerCtrl::fall_now(PlayerCtrlPart& p)
{
  const PlayerFall& f = p._desc->death_fall.hit;
  KFM::set_motion(p._player_primary_motion, f.motion, 0.0f);
  // Asked after set_motion, so that it is the length of the fall motion.
  const float len = KFM::get_length(p._player_primary_motion);
  // A rate must be positive: a motion or a fall of no length plays as it is.
  if (len > PcEpsilon && f.duration > PcEpsilon) KFM::set_rate(p._player_primary_motion, len / f.duration);
  p._hit_fall_pending = false;
  p._hit_fall_time = 0.0f;
  p._state = State::HitFall;
}

// --- the frame ---

void PlayerCtrl::step(PlayerCtrlPart& p, float dt)
{
  // One frame of the ship: steering, speed, a proposed position, the sweep that accepts or rejects
  // it, animation, and last the position, trail and fuel.
  if (p._entity == InvalidHandle || p.flag(PlayerCtrlPart::Paused) || !p._started) return;
  const qw_EntityPart_PlayerCtrl& d = *p._desc;
  const PlayerMovement& m = d.movement;
  InputSystem& in = InputSystem::instance();

  // Remembered until the motions are chosen further down, where the first frame needs an extra
  // advance.
  bool first = false;
  if (p.flag(PlayerCtrlPart::ResetPending)) {
    p._horz = PlayerSteerAxis{};
    p._vert = PlayerSteerAxis{};
    Vector3 pos;
    // The position is read from the entity just here. Afterwards _pos leads and is written back to
    // the entity each frame, so moving the entity from elsewhere needs a reset to take hold.
    game::Entity::get_position(&pos, p._entity);
    p._pos = pos;
    p._speed = 0.0f;
    p._dir.duration = m.direction_change_duration;
    p._dir.current = p._dir.from = p._dir.to = Vector3{0, 0, 1};
    // Marks the direction as already settled on straight ahead.
    p._dir.elapsed = m.direction_change_duration;
    set_tween(p._horz_ratio, m.direction_change_duration);
    set_tween(p._vert_ratio, m.direction_change_duration);
    p.set_flag(PlayerCtrlPart::ResetPending, false);
    first = true;
  }

  if (p._state == State::OutFall) {
    // The frame ends here, so a ship falling out of the level is not moved, swept or charged fuel
    // by this part.
    KFM::switch_motion(p._player_primary_motion, m.freefall_motion, 0.0f);
    p._out_fall_time += dt;
    return;
  }
  if (p._state == State::HitFall) {
    p._hit_fall_time += dt;
    return;
  }
  // A ship without fuel stays where it is, but a running push-back is allowed to finish, which
  // also lets a waiting hit fall begin.
  if (p._fuel < 0.0f && p._state != State::HitResponse) return;

  // Steering asked for this frame.
  int h_dir = 0, v_dir = 0;
  // Sources are read in turn and the later one wins: keyboard, left stick, direction pad, then
  // mouse. The "on" flags are separate from the directions so that the limits below can cancel
  // steering on an axis.
  bool h_on = false, v_on = false;
  float h_mag = 1.0f, v_mag = 1.0f;
  if (p._state == State::Flight || p._state == State::Brake) {
    if (Keyboard* kb = in.keyboard()) {
      // With both left and right held, left wins.
      if (Keyboard::is_pressed(kb, VkLeft) || Keyboard::is_pressed(kb, 'A')) h_dir = -1, h_on = true;
      else if (Keyboard::is_pressed(kb, VkRight) || Keyboard::is_pressed(kb, 'D')) h_dir = 1, h_on = true;
      if (Keyboard::is_pressed(kb, VkUp) || Keyboard::is_pressed(kb, 'W')) v_dir = 1, v_on = true;
      else if (Keyboard::is_pressed(kb, VkDown) || Keyboard::is_pressed(kb, 'S')) v_dir = -1, v_on = true;
    }
    if (Gamepad* g = in.raw_gamepad(0)) {
      Vector2 left, right;
      g->get_stick(&left, 0, StickDeadZone);
      g->get_stick(&right, 1, StickDeadZone);
      if (p.input_flag(PlayerCtrlPart::SwapSticks)) std::swap(left, right);
      // The deflection scales the turn rate: a stick at 0.5 turns at half speed.
      if (left.x < -0.2f || left.x > 0.2f) h_dir = left.x < 0.0f ? -1 : 1, h_mag = std::fabs(left.x), h_on = true;
      // The stick's y axis points down, so a negative value means climb.
      if (left.y < -0.3f || left.y > 0.3f) v_dir = left.y < 0.0f ? 1 : -1, v_mag = std::fabs(left.y), v_on = true;
      if (g->is_down(Gamepad::vb_PS_Left)) h_dir = -1, h_on = true;
      else if (g->is_down(Gamepad::vb_PS_Right)) h_dir = 1, h_on = true;
      if (g->is_down(Gamepad::vb_PS_Up)) v_dir = 1, v_on = true;
      else if (g->is_down(Gamepad::vb_PS_Down)) v_dir = -1, v_on = true;
      if (p.input_flag(PlayerCtrlPart::DodgeControls)) {
        // Sideways is asked first. If that dodge is accepted, the vertical request in the same
        // frame is refused because a dodge is already running. Holding the stick starts a new
        // dodge whenever the last one has ended.
        if (std::fabs(right.x) > 0.3f && p.flag(PlayerCtrlPart::DodgeHorzAllowed))
          request_dodge(p, right.x < 0.0f ? Vector3{-1, 0, 0} : Vector3{1, 0, 0});
        if (std::fabs(right.y) > 0.8f && p.flag(PlayerCtrlPart::DodgeVertAllowed))
          request_dodge(p, right.y < 0.0f ? Vector3{0, 1, 0} : Vector3{0, -1, 0});
      }
    }
  }

  if (p._mouse_ctrl_type != 0 && in.mouse(0)) {
    float x = 0.0f, y = 0.0f, t = 0.0f;
    if (p._mouse_ctrl_type == 1) {
      // Steers by this frame's motion: more than 1 unit on an axis counts as full steering in that
      // direction.
      x = p._mouse_step.x, y = p._mouse_step.y, t = 1.0f;
    } else if (p._mouse_ctrl_type == 2) {
      int w = 0, h = 0;
      Core::instance().window_size(1, &w, &h);
      // Steers by the accumulated offset, with a dead zone of a tenth of the window's height. At
      // height 1000 nothing happens within 100 units of the start, and beyond that the rate is
      // full.
      t = 0.1f * float(h);
      x = clamp_tol(p._mouse_offset.x, -1.2f * t, 1.2f * t);
      y = clamp_tol(p._mouse_offset.y, -1.2f * t, 1.2f * t);
    }
    if (x < -t) h_dir = -1, h_on = true;
    else if (x > t) h_dir = 1, h_on = true;
    if (y < -t) v_dir = 1, v_on = true;
    else if (y > t) v_dir = -1, v_on = true;
    // Consumed, so the next frame sees just its own motion.
    p._mouse_step = Vector2{0.0f, 0.0f};
  }

  // Inversion is applied after all sources are merged, so it covers each of them but leaves dodge
  // directions alone.
  const int v = p.input_flag(PlayerCtrlPart::InvertY) ? -v_dir : v_dir;
  // Within 2 units of a limit, steering toward it is dropped and the angle eases back, so the ship
  // levels off before the clamp stops it. With a top of 100, climbing is refused above 98;
  // steering away still works.
  if ((p._pos.y > p._limit_y_max - 2.0f && v > 0) || (p._pos.y < p._limit_y_min + 2.0f && v < 0)) v_on = false;
  if ((p._pos.x < p._limit_x_min + 2.0f && h_dir < 0) || (p._pos.x > p._limit_x_max - 2.0f && h_dir > 0)) h_on = false;

  // The rate is in degrees per second; right is positive.
  steer_axis(p._horz, h_on, h_mag * float(h_dir) * m.horz.rotation_speed);
  steer_axis(p._vert, v_on,
             v_mag * float(v) * (v > 0 ? m.vert.up_rotation_speed : m.vert.down_rotation_speed));
  // Must come after steer_axis, which has just armed the easing for an axis without steering.
  // Calling it off keeps the angles from easing away during the push-back.
  if (p._state == State::HitResponse) p._horz.resetting = p._vert.resetting = false;
  reset_axis(p._horz, m.horz.angle_reset_duration, dt);
  reset_axis(p._vert, m.vert.angle_reset_duration, dt);
  // At 100 degrees per second, agility 1 and dt 0.02, the angle grows by 2 degrees. An axis being
  // eased has rate 0, so this leaves the eased angle as it is.
  p._horz.angle = clamp_tol(p._horz.angle + dt * p._horz.rate * p._agility, -m.horz.max_angle, m.horz.max_angle);
  p._vert.angle = clamp_tol(p._vert.angle + dt * p._vert.rate * p._agility, m.vert.min_angle, m.vert.max_angle);

  const float hr = p._horz.angle * DegToRad, vr = p._vert.angle * DegToRad;
  // A unit vector by construction: 30 degrees right and level gives (0.5, 0, 0.866).
  const Vector3 steered{std::sin(hr), std::sin(vr) * std::cos(hr), std::cos(vr) * std::cos(hr)};

  const float target = p.full_speed();
  float speed = target;
  if (p._state == State::Flight) {
    // The ramp's clock runs in flight alone; a brake or dodge uses the full target speed and
    // leaves the clock where it stood.
    p._ramp_time += dt;
    if (p._ramp_time < m.acceleration_duration) {
      const float s = p._ramp_time / m.acceleration_duration;
      // Halfway through a ramp from 40 to 100 the speed is 70, and it changes gently at both ends.
      speed = p._ramp_from + s * s * (3.0f - 2.0f * s) * (target - p._ramp_from);
    }
  } else if (p._state == State::HitResponse) {
    speed = 0.0f;
  }
  const bool ramping = p._ramp_time < m.acceleration_duration;
  // While the ship is still gaining speed the heading takes three times as long to follow the
  // steering.
  p._dir.set_target(steered.x, steered.y, steered.z, m.direction_change_duration * (ramping ? 3.0f : 1.0f));
  // The heading is frozen during a push-back and carries on from there afterwards.
  if (p._state != State::HitResponse) p._dir.advance(dt);
  p._speed = speed;
  const Vector3 velocity = p._dir.current * p._speed;

  // A proposal only: _pos stays the last accepted position until the sweep below has been made.
  Vector3 pos = p._pos;
  switch (p._state) {
  case State::Flight: pos += velocity * dt; break;
  case State::HitResponse: {
    const PlayerHitResponse& h = d.hit_response;
    p._hit_time += dt;
    const float D = h.duration, P = h.pause_duration;
    // A push-back that has no time left after its pause jumps to its end.
    if (p._hit_time >= D || D - P <= PcEpsilon) {
      pos = p._hit_pos + p._push_dir * h.offset;
      if (p._hit_time >= D) {
        p._prev_state = State::HitResponse;
        p._state = State::Flight;
      }
    } else {
      // Before the pause is over t is held at the pause's length, which gives c = 1 and no
      // movement. With duration 1, pause 0.2 and offset 5, time 0.6 gives c = 0.5 and a push of 5
      // * 0.75 = 3.75.
      const float t = p._hit_time - P <= -0.001f ? P : p._hit_time;
      const float c = 1.0f - (t - P) / (D - P);
      pos = p._hit_pos + p._push_dir * (h.offset * (1.0f - c * c));
    }
    // The fall waits for the impact to play. An impact longer than the whole push-back would never
    // be reached, so in that case the fall starts right away.
    if (p._hit_fall_pending && (p._hit_time > h.impact_duration || h.impact_duration > D)) {
      p._prev_state = State::HitResponse;
      fall_now(p);
    }
    break;
  }
  case State::Dodge: {
    pos += velocity * dt;
    if (p._dodging) {
      const PlayerDodge& dg = m.dodge;
      const float D = dg.duration;
      const float t = p._dodge_time + dt;
      // Cut at the duration so that the last frame's share ends exactly at 1.
      const float t1 = std::fmin(t, D);
      // Twice the offset over the whole dodge, whatever the frame rate.
      const float share = D > PcEpsilon ? dodge_ease(t1 / D) - dodge_ease(p._dodge_time / D) : 1.0f;
      // Each frame adds the difference between two points of the easing curve, so the shares add
      // up to 1 over the dodge. The forward flight above goes on at the same time.
      pos += p._dodge_dir * (2.0f * dg.offset * share);
      p._dodge_time_before = p._dodge_time;
      p._dodge_time = t1;
      if (t >= D) end_dodge(p);
    }
    break;
  }
  case State::Brake: {
    float factor = 1.0f;
    if (p._braking) {
      p._brake_time += dt;
      if (p._brake_time < m.brake.duration) {
        factor = brake_factor(d, p._brake_time);
      } else {
        p._brake_time = m.brake.duration;
        p._ramp_time = 0.0f;
        // Flight takes over at the braked speed: with target 100 and speed_k 0.4 the ramp starts
        // at 40.
        p._ramp_from = target * m.brake.speed_k;
        p._prev_state = State::Brake;
        p._state = State::Flight;
        p._braking = false;
      }
    }
    pos += velocity * (dt * factor);
    break;
  }
  default: break;
  }
  // Clamped before the sweep, so the path tested is the one the ship would really take.
  pos.x = clamp_tol(pos.x, p._limit_x_min, p._limit_x_max);
  pos.y = clamp_tol(pos.y, p._limit_y_min, p._limit_y_max);

  // True when an unobstructed move was made outside a push-back; just those positions enter the
  // trail, which therefore holds places the ship could reach.
  bool free = false;
  // A fall that began earlier in this frame is past caring about walls and must not be turned back
  // into a push-back.
  if (p._state != State::HitFall) {
    phys::SweepHit hit;
    bool got = false;
    if (p._collider) {
      phys::SweepQuery q;
      // Sweeping from the old to the new position finds obstacles that lie between the two, which
      // a test of the end point alone would miss at high speed.
      q.from = Matrix4::translation_matrix(p._pos);
      q.to = Matrix4::translation_matrix(pos);
      q.mask = int32_t(p._obstacle_mask | p._world_mask);
      got = PhysWorld::instance().convex_sweep_test(p._collider, q, hit);
    }
    if (!got) {
      free = p._state != State::HitResponse;
    } else if (p._state != State::HitResponse) {
      const Handle obstacle = game::part_of_object(hit.object);
      // Dodge and brake are closed first, so their flags do not outlive them and the push-back
      // records Flight as its previous state. begin_hit_response then overwrites the ramp that
      // end_brake has set.
      if (p._dodging) end_dodge(p);
      if (p._braking) end_brake(p, brake_factor(d, p._brake_time));
      post_hit_wall(p, hit.normal, obstacle);
      begin_hit_response(p, hit.normal);
      // The blocked move is dropped and the ship stays at its last accepted position, which is
      // also where the push-back starts.
      pos = p._pos;
    }
  }

  // How fast the left, right, up and down weights follow: faster the nearer the angle is to its end.
  {
    const float h = p._horz.angle, vv = p._vert.angle;
    const float kh = m.horz.ani_blend_speedup_k, kv = m.vert.ani_blend_speedup_k;
    float t_right = dt, t_left = dt, t_up = dt, t_down = dt;
    // By this formula the extra time is largest near angle zero and gone at the limit. With dt
    // 0.02 and factor 4 the weight advances by 0.1 at the centre, 0.06 at half the limit and 0.02
    // at the limit. Weights on the other sides get plain dt.
    if (h > 0.0f) t_right = dt + kh * dt * (1.0f - h / m.horz.max_angle);
    else t_left = dt + kh * dt * (1.0f + h / m.horz.max_angle);
    if (vv > 0.0f) t_up = dt + kv * dt * (1.0f - vv / m.vert.max_angle);
    else t_down = dt + kv * dt * (1.0f - vv / m.vert.min_angle);
    // Advanced before the flight branch sets new targets, so those targets begin to act in the
    // next frame.
    p._left.advance(t_left);
    p._right.advance(t_right);
    p._up.advance(t_up);
    p._down.advance(t_down);
  }

  const Handle primary = p._player_primary_motion;
  switch (p._state) {
  case State::Flight: {
    // The blend into the flight motion depends on what came before: 1.2 after a push-back, 1.5
    // after a dodge, otherwise none.
    const float blend = p._prev_state == State::HitResponse ? 1.2f : p._prev_state == State::Dodge ? 1.5f : 0.0f;
    KFM::switch_motion(primary, m.motion, blend);
    int32_t node[7];
    bool all = true;
    // The assignment stands before the &&, so each index is looked up even after one was missing.
    // A single missing node sends the ship to the fallback that turns its meshes.
    for (uint32_t i = 0; i < 7; ++i) all = (node[i] = KFM::find_node(primary, blend_node_name(i))) >= 0 && all;
    const float h = p._horz.angle, vv = p._vert.angle;
    if (all) {
      const float hr_t = h / m.horz.max_angle;
      // Keeps the sign although min_angle is negative: -10 with a minimum of -20 gives 10 / -20 =
      // -0.5.
      const float vr_t = vv < 0.0f ? -vv / m.vert.min_angle : vv / m.vert.max_angle;
      p._horz_ratio.set_target(hr_t, 0.0f);
      p._vert_ratio.set_target(vr_t, 0.0f);
      p._horz_ratio.advance(dt);
      p._vert_ratio.advance(dt);
      // The vertical ratio counts double in the balance. Ratios of 0.6 and 0.4 give (0.6, 0.8),
      // already of length 1, so the root weight is 1 - 0.6 = 0.4. In straight flight the vector is
      // zero and the root has full weight.
      Vector2 n{p._horz_ratio.value, 2.0f * p._vert_ratio.value};
      const float len = n.length();
      if (len > PcEpsilon) n = n * (1.0f / len);
      KFM::set_node_param(primary, uint32_t(node[1]), p._horz_ratio.value);
      KFM::set_node_param(primary, uint32_t(node[2]), p._vert_ratio.value);
      KFM::set_node_param(primary, uint32_t(node[0]), 1.0f - std::fabs(n.x));
      p._left.set_target(clamp_tol(std::fabs(h), 0.0f, m.horz.max_angle) / m.horz.max_angle, 0.0f);
      // The smoothing shapes just the written weight; the tween keeps its own unsmoothed value.
      KFM::set_node_param(primary, uint32_t(node[3]), smooth01(p._left.value));
      p._right.set_target(clamp_tol(h, 0.0f, m.horz.max_angle) / m.horz.max_angle, 0.0f);
      KFM::set_node_param(primary, uint32_t(node[4]), smooth01(p._right.value));
      const float u = vv > 0.0f ? vv / m.vert.max_angle : vv / m.vert.min_angle;
      p._up.set_target(u, 0.0f);
      KFM::set_node_param(primary, uint32_t(node[5]), smooth01(p._up.value));
      p._down.set_target(u, 0.0f);
      KFM::set_node_param(primary, uint32_t(node[6]), smooth01(p._down.value));
    } else {
      // Without the blend nodes the flight direction itself turns the ship. The rest transform
      // stands on the right, so each mesh keeps its own placement before being turned.
      Matrix4 basis;
      make_basis(&basis, p._dir.current, Vector3{0, 1, 0});
      for (uint32_t i = 0; i < p._player_mesh_count; ++i)
        game::EntityPart::SkeletalMesh::set_xform(p._player_mesh[i], basis * p._player_mesh_rest[i]);
    }
    break;
  }
  case State::Dodge: {
    const PlayerDodge& dg = m.dodge;
    // The sideways part decides first and the vertical one counts when x is zero. A direction of
    // zero matches nothing and leaves the current motion playing.
    const FixedName* motion = nullptr;
    if (p._dodge_dir.x < 0.0f) motion = &dg.motion_left;
    else if (p._dodge_dir.x > 0.0f) motion = &dg.motion_right;
    else if (p._dodge_dir.y > 0.0f) motion = &dg.motion_up;
    else if (p._dodge_dir.y < 0.0f) motion = &dg.motion_down;
    if (motion) {
      KFM::switch_motion(primary, *motion, 0.0f);
      static const FixedName dodge_node("dodge");
      const int32_t n = KFM::find_node(primary, dodge_node);
      // Drives the motion by the dodge's progress from 0 to 1, so the two stay in step whatever
      // the motion's length.
      if (n >= 0 && dg.duration > PcEpsilon) KFM::set_node_param(primary, uint32_t(n), p._dodge_time / dg.duration);
    }
    break;
  }
  case State::HitResponse: {
    const PlayerHitResponse& h = d.hit_response;
    // Without a motion name the ship keeps the motion it had when it struck.
    if (h.motion.c_str()[0]) {
      KFM::switch_motion(primary, h.motion, 0.0f);
      const float len = KFM::get_length(primary);
      if (len > PcEpsilon && h.duration > PcEpsilon) KFM::set_rate(primary, len / h.duration);
    }
    break;
  }
  default: break;
  }

  if (first) {
    // Done after the switch above, so that it is the newly chosen motion that gets advanced on the
    // first frame.
    KFM::advance(primary, 1.0f);
    for (uint32_t i = 0; i < p._detail_count; ++i) KFM::advance(p._detail[i].motion_part, 1.0f);
  }

  if (p._state == State::Flight) {
    for (uint32_t i = 0; i < p._detail_count; ++i) {
      PlayerDetailSlot& s = p._detail[i];
      const PlayerDetail& dd = m.detail[i];
      if (s.active) {
        // The envelope serves as a timer here. A slot that runs out falls through and gets its
        // next play in the same frame.
        s.timing.advance(dt);
        if (s.timing.is_done()) s.active = false;
      }
      if (s.active) continue;
      const float dur = dd.duration_min + p._detail_random.rand_float(dd.duration_max - dd.duration_min);
      KFM::set_motion(s.motion_part, s.motion, 0.3f * dur);
      const float len = KFM::get_length(s.motion_part);
      // Fits the motion to the drawn duration: length 4 in 2 s plays at rate 2.
      if (len > PcEpsilon && dur > PcEpsilon) KFM::set_rate(s.motion_part, len / dur);
      const float pause = p._detail_random.rand_float(dd.pause_max - dd.pause_min);
      // The timer covers the play and the pause after it: a play of 2 s with a minimum pause of 1
      // and 0.5 drawn on top restarts after 3.5 s.
      s.timing = FadeEnvelope{dd.pause_min + dur + pause, 0.01f, 0.01f, 0.01f, 0.0f, 0.0f};
      s.active = true;
    }
  } else {
    // Repeated in each frame outside flight, which holds the detail motions at their start. Their
    // timers stand still meanwhile and continue when flight resumes.
    for (uint32_t i = 0; i < p._detail_count; ++i) KFM::restart(p._detail[i].motion_part);
  }

  // The entity and _pos are updated together, so the next sweep starts exactly where the ship is
  // shown.
  game::Entity::set_position(p._entity, pos.x, pos.y, pos.z);
  p._pos = pos;

  if (free) {
    p._trail_timer -= dt;
    if (p._trail_timer < PcEpsilon) {
      // When full, the oldest point is dropped by shifting the rest down. The order from oldest to
      // newest must hold, because begin_hit_response searches from the end.
      if (p._trail_count == PlayerCtrlPart::MaxTrail) {
        for (uint32_t i = 1; i < PlayerCtrlPart::MaxTrail; ++i) p._trail[i - 1] = p._trail[i];
        --p._trail_count;
      }
      p._trail[p._trail_count++] = pos;
      // Samples are at least about 0.1 s apart; a long frame adds one point, not several.
      p._trail_timer = 0.1f;
    }
  }

  float rate = p._fuel_rate_override_on ? p._fuel_rate_override : m.fuel_consumption;
  // The penalty begins at 80 percent of the top limit and grows linearly. With a top of 100,
  // height 90 is halfway through the band, so a rate of 10 and a penalty factor of 0.5 cost 12.5
  // per second.
  const float y0 = 0.8f * p._limit_y_max;
  // The penalty needs room between its start and the top; a box without it pays the plain rate.
  if (pos.y > y0 && p._limit_y_max - y0 > PcEpsilon)
    rate += rate * (pos.y - y0) / (p._limit_y_max - y0) * ParamDB.gameplay.world.height_fuel_penalty;
  // Charged last, in every frame that gets this far, push-backs included; the check follows at
  // once so that an empty tank is reported in the frame it happens.
  p._fuel -= dt * rate;
  check_fuel(p);
}

} // namespace EntityPart
} // namespace qw
