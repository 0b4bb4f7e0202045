// The floating tech bases: a bobbing, spinning cube and a tower of orbiting debris above a marker.
#include <cmath>

#include "App/Entities/qw_BehaviourClasses.h"
#include "Core/core_Bounds.h"
#include "Core/core_FixedString.h"
#include "Core/core_Math.h"
#include "Core/core_Tokenizer.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Collider.h"

namespace qw {

namespace {

constexpr float TechBaseTwoPi = 6.283184f;
constexpr float TechBaseDegToRad = 0.017453289f;
constexpr const char* DebrisList =
    "rb-debris-01,rb-debris-03,rb-debris-05,rb-debris-11,rb-debris-13,rb-debris-15,rb-debris-21,rb-debris-23,rb-debris-25";

Random& tech_base_random()
{
  static Random r;
  return r;
}

// Brings a running value back into [.., period]; a value far past it (a long stall, a wild parameter)
// is folded at once instead of one period a step, and a non-finite one restarts.
float tech_base_wrap(float value, float period)
{
  if (!std::isfinite(value)) return 0.0f;
  // With a period of 8, values above 512 go through fmod, so the loop below never has more than
  // about 64 steps. A value equal to the period is kept.
  if (value > 64.0f * period) value = std::fmod(value, period);
  while (value > period) value -= period;
  return value;
}

// Writes only the four entries of the turn; the others, translation included, come from Matrix4's
// default, which has to be the identity.
Matrix4 tech_base_turn_y(float a)
{
  Matrix4 r;
  const float c = std::cos(a), s = std::sin(a);
  r(0, 0) = c;
  r(0, 2) = s;
  r(2, 0) = -s;
  r(2, 2) = c;
  return r;
}

} // namespace

// --- tech base 01 ---

void TechBase01::spawn(game::Handle e)
{
  const float floating_height = behaviour_number_var(e, "floating_height", 5.0f);
  float floating_period = behaviour_number_var(e, "floating_period", DefaultPeriod);
  const float floating_offset = behaviour_number_var(e, "floating_offset", 15.0f);
  const float rotation_speed = behaviour_number_var(e, "rotation_speed", 30.0f);
  // Written as a negated comparison so that NaN is caught as well as zero and negative values;
  // infinity needs the second test.
  if (!(floating_period > 0.0f) || !std::isfinite(floating_period)) {
    // The period wrap would never end.
    Log::warning(BehaviourChannel, "qw.TechBase01: floating_period %g is not a positive number, %g is used\n",
                 double(floating_period), double(DefaultPeriod));
    floating_period = DefaultPeriod;
  }

  const Matrix4 marker = behaviour_world_xform(e);
  // Spawned at the marker first, because the final height depends on the collider box, which can
  // be read only once the cube exists.
  game::Entity::spawn(&cube, FixedName("rb.TechCube01"), marker);
  entity = e;
  Matrix4 at = behaviour_world_xform(cube);
  Vector3 p = at.translation();
  // The lowest point of the bob. With the defaults it is 5 + 7.5 = 12.5 above the spawn point; a
  // collider 10 high adds 5, so the cube moves between 17.5 and 32.5. Without a collider the cube
  // stays at the marker until the first update.
  float y = p.y + floating_height + 0.5f * floating_offset;
  const game::Handle collider = behaviour_part_of_class(cube, "Collider");
  if (collider != game::InvalidHandle) {
    AABB box;
    game::EntityPart::Collider::get_aabb(collider, &box);
    y += 0.5f * (box.max_pt.y - box.min_pt.y);
    p.y = y;
    at.set_translation(p);
    game::Entity::set_xform(cube, at);
  }

  height_channel.init(ani2::Channel::dataFloat1, ani2::Channel::interpLinear);
  // Low, high at half the period, low again: the first and last keys are equal, so restarting the
  // channel makes no jump.
  height_channel.add_key_tcb(0.0f, y, 1.0f, 1.0f, 0.0f);
  height_channel.add_key_tcb(0.5f * floating_period, y + floating_offset, 1.0f, 1.0f, 0.0f);
  height_channel.add_key_tcb(floating_period, y, 1.0f, 1.0f, 0.0f);
  height_channel.begin(&channel_state);

  spin_speed = rotation_speed * TechBaseDegToRad;
  time = 0.0f;
  period = floating_period;
  angle = 0.0f;
}

void TechBase01::update(float dt)
{
  if (cube == game::InvalidHandle) return;
  // Something else may have destroyed the cube; dropping the handle makes later updates return at
  // once.
  if (!game::Entity::is_valid(cube)) {
    cube = game::InvalidHandle;
    return;
  }
  angle = tech_base_wrap(angle + spin_speed * dt, TechBaseTwoPi);
  time += dt;
  height_channel.advance(dt, &channel_state);
  // time mirrors the channel's position so that the loop can be closed by hand. With a period of
  // 4, a time of 3.9 and a dt of 0.3 give 4.2, so the channel restarts and is advanced by 0.2.
  // Without that remainder the bob would lose a little time on every loop.
  if (time > period) {
    time = tech_base_wrap(time, period);
    height_channel.begin(&channel_state);
    height_channel.advance(time, &channel_state);
  }
  Matrix4 m = tech_base_turn_y(angle);
  // x and z are read back from the cube, so a sideways move made elsewhere is kept, while height
  // and rotation are overwritten on every update.
  const Vector3 p = behaviour_world_xform(cube).translation();
  m.set_translation(Vector3(p.x, height(), p.z));
  game::Entity::set_xform(cube, m);
}

// --- tech base 02 ---

void TechBase02::spawn(game::Handle e)
{
  const float y0 = behaviour_number_var(e, "y0", 20.0f);
  const float layer_height = behaviour_number_var(e, "layer_height", 20.0f);
  const float orbit_radius = behaviour_number_var(e, "orbit_radius", 30.0f);
  const float orbit_period = behaviour_number_var(e, "orbit_period", 8.0f);
  const float float_period = behaviour_number_var(e, "float_period", 6.0f);
  const float float_offset = behaviour_number_var(e, "float_offset", 5.0f);
  const float spin_speed_x = behaviour_number_var(e, "spin_speed_x", 30.0f);
  const float spin_speed_z = behaviour_number_var(e, "spin_speed_z", 30.0f);
  const Vector3 m = behaviour_world_xform(e).translation();

  const Tokenizer names(DebrisList, ",; ");
  const uint32_t tags = game::Entity::parse_tags("DynObj");
  Random& r = tech_base_random();
  // Each piece gets its own layer: the first sits exactly y0 above the marker, and each next one
  // is 1 to 1.2 layer heights further up, 20 to 24 with the default.
  float h = y0;
  for (Piece& p : pieces) {
    p.centre = Vector3(m.x, m.y + h, m.z);
    // Only the sign of y matters later: piece_xform reads it as the direction of the orbit.
    p.axis = (r.rand(777) & 1) ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(0.0f, -1.0f, 0.0f);
    // The radius only shrinks, to 80 percent at least (24 to 30 by default), while the periods,
    // spins and bob below only grow from the marker's values.
    p.radius = (1.0f - r.rand_float(0.2f)) * orbit_radius;
    p.orbit_period = (1.0f + r.rand_float(1.0f)) * orbit_period;
    p.spin_x = Mathf::deg2rad((1.0f + r.rand_float(0.5f)) * spin_speed_x);
    p.spin_z = Mathf::deg2rad((1.0f + r.rand_float(0.5f)) * spin_speed_z);
    p.bob_period = (1.0f + r.rand_float(0.5f)) * float_period;
    p.bob_amplitude = (1.0f + r.rand_float(0.3f)) * float_offset;
    const char* type = names.token(uint32_t(r.rand(int32_t(names.count()))));
    // Spawned at the centre of its orbit; the first update moves it out to the radius.
    game::Entity::spawn(&p.entity, FixedName(type), Matrix4::translation_matrix(p.centre));
    // A random start within one orbit spreads the pieces round the circle instead of lining them
    // up.
    p.time = r.rand_float(p.orbit_period);
    game::Entity::add_tags(p.entity, tags);
    h += (1.0f + r.rand_float(0.2f)) * layer_height;
  }
}

// A turn fraction of the period; a period of 0 from the marker's variables stands still, not NaN.
static float tech_base_turns(float time, float period) { return period != 0.0f && std::isfinite(period) ? time / period : 0.0f; }

// Read the product from the right: the piece tumbles and bobs about its own origin, is pushed out
// by the radius, turned about the vertical axis and moved to its centre. Turning before the push
// would leave it spinning in one spot. All of it follows from p.time, so no error builds up in the
// entity's transform.
Matrix4 TechBase02::piece_xform(const Piece& p)
{
  // With an orbit period of 8, a time of 2 gives a quarter turn.
  const float phi = TechBaseTwoPi * tech_base_turns(p.time, p.orbit_period);
  const Matrix4 orbit = tech_base_turn_y(p.axis.y >= 0.0f ? phi : -phi);
  Matrix4 tumble = Matrix4::rotation_x(p.spin_x * p.time) * Matrix4::rotation_z(p.spin_z * p.time);
  tumble.set_translation(Vector3(0.0f, std::sin(TechBaseTwoPi * tech_base_turns(p.time, p.bob_period)) * p.bob_amplitude, 0.0f));
  return Matrix4::translation_matrix(p.centre) * orbit * Matrix4::translation_matrix(Vector3(0.0f, 0.0f, p.radius)) *
         tumble;
}

// Pieces are independent: one destroyed elsewhere loses its handle and is skipped, and the others
// go on orbiting.
void TechBase02::update(float dt)
{
  for (Piece& p : pieces) {
    if (p.entity == game::InvalidHandle) continue;
    if (!game::Entity::is_valid(p.entity)) {
      p.entity = game::InvalidHandle;
      continue;
    }
    p.time += dt;
    game::Entity::set_xform(p.entity, piece_xform(p));
  }
}

} // namespace qw
