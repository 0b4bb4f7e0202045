// The hazards: a shard that falls onto the ground, a stone pushed into a roll, a launcher throwing rocks.
#include <cmath>

#include "App/Entities/qw_BehaviourClasses.h"
#include "App/Entities/vexil_Game.h"
#include "Core/core_Bounds.h"
#include "Core/core_FixedString.h"
#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EntityPart_RigidBody.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_World.h"

namespace qw {

namespace {

constexpr float ShardDrop = 200.0f;
// Seconds from reaching the ground to the last height key. It must stay above the 0.15 used for
// the rebound key, or the keys would be out of order.
constexpr float ShardSettle = 0.25f;

// Shared by the shards, so those spawned one after another continue a single sequence instead of
// repeating the same draws.
Random& shard_random()
{
  static Random r;
  return r;
}

Matrix4 shard_xform_at(Matrix4 m, const Vector3& p)
{
  m.set_translation(p);
  return m;
}

// Rebuilds the body where its entity now is and pushes it along `dir` a little above its centre, so
// that it rolls rather than slides.
void push_rolling_body(game::Handle body, const Vector3& dir, float strength)
{
  game::EntityPart::RigidBody::reset_body(body);
  AABB box;
  game::EntityPart::RigidBody::get_aabb(body, &box);
  // The impulse acts at 15% of the body's height above its centre, so a body 4 units tall is
  // pushed 0.6 up. The box is read after the reset so that it belongs to the rebuilt body.
  const float lift = 0.15f * (box.max_pt.y - box.min_pt.y);
  game::EntityPart::RigidBody::apply_impulse(body, strength * dir.x, strength * dir.y, strength * dir.z, 0.0f, lift,
                                             0.0f);
}

} // namespace

// --- shard fall ---

void ShardFall::spawn(game::Handle e)
{
  const Matrix4 w = behaviour_world_xform(e);
  const Vector3 at = w.translation();
  const float penetration = behaviour_number_var(e, "penetration", 0.0f);
  const float deviation = behaviour_number_var(e, "pos_deviation", 0.0f);
  Vector3 ground = at;
  vexil::Game::instance().find_ground(at.x, at.y, at.z, 0.1f, &ground);

  Random& r = shard_random();
  start = Vector3(at.x, ground.y + ShardDrop, at.z);
  if (deviation > 1e-6f) {
    // Subtracting the deviation centres the scatter on the entity: a deviation of 3 gives offsets
    // from -3 to 3.
    start.x += r.rand_float(2.0f * deviation) - deviation;
    start.z += r.rand_float(2.0f * deviation) - deviation;
  }
  // Uses the scattered x and z of the start, so the fall is vertical and ends `penetration` below
  // the ground.
  end = Vector3(start.x, ground.y - penetration, start.z);

  const float turn = r.rand_float(6.283184f);
  const float scale = 1.0f + r.rand_float(0.2f);
  // The rightmost factor acts first: scale, then a quarter turn about x, then the random turn
  // about y, which therefore changes the heading and not the tilt.
  base_xform = Matrix4::rotation_y(turn) * Matrix4::rotation_x(1.570796f) *
               Matrix4::scale_matrix(Vector3(scale, scale, scale));
  base_xform.set_translation(start);
  game::Entity::set_xform(e, base_xform);

  fall_duration = behaviour_number_var(e, "fall_duration", 0.7f);
  height_channel.init(ani2::Channel::dataFloat1, ani2::Channel::interpLinear);
  // The keys drop the shard, lift it by a quarter of the penetration and let it settle. With
  // ground at 10, a penetration of 4 and a fall of 0.7 s, the heights are 210 at 0, 6 at 0.7, 7 at
  // 0.85 and 6 at 0.95.
  height_channel.add_key_float1(0.0f, start.y);
  height_channel.add_key_float1(fall_duration, end.y);
  height_channel.add_key_float1(fall_duration + 0.15f, end.y + 0.25f * penetration);
  height_channel.add_key_float1(fall_duration + ShardSettle, end.y);
  height_channel.begin(&channel_state);

  const float t = behaviour_number_var(e, "threshold_distance", 80.0f);
  // Spreads the trigger distance by 15% either way, so 80 becomes 68 to 92 and neighbouring shards
  // don't all drop together.
  threshold = t + r.rand_float(0.3f * t) - 0.15f * t;

  falling = false;
  landed = false;
  entity = e;
  game::Entity::find_part(&sound, e, FixedName("sfx.fall"));
  mesh = behaviour_part_of_class(e, "StaticMesh");
  // Hidden until the fall starts; otherwise the shard would be seen hanging high above the ground.
  game::EntityPart::StaticMesh::set_visible(mesh, false);
}

void ShardFall::update(float dt)
{
  if (!falling) {
    // Only the distance along z counts, on either side of the landing point; a sideways offset of
    // the player makes no difference.
    if (threshold > std::fabs(tracked_player().translation().z - end.z)) {
      time = 0.0f;
      falling = true;
      landed = false;
      behaviour_woke(*this, end);
      game::EntityPart::Sound3D::play(sound, 0.1f);
      game::EntityPart::StaticMesh::set_visible(mesh, true);
    }
    return;
  }
  time += dt;
  if (!(height_channel.get_duration() > time)) {
    // Sets the exact resting place, because the last step may run past the final key, and then
    // ends the behaviour.
    game::Entity::set_xform(entity, shard_xform_at(base_xform, end));
    behaviour_remove_self(*this);
    return;
  }
  height_channel.advance(dt, &channel_state);
  game::Entity::set_xform(entity, shard_xform_at(base_xform, Vector3(end.x, channel_state._value[0], end.z)));
  // Fires 0.05 s before the ground is reached, so at 0.65 s for a fall of 0.7. The landed flag
  // keeps the effect and the event to one each.
  if (!landed && time > fall_duration - 0.05f) {
    const char* fx = behaviour_string_var(entity, "fx_type");
    if (sound != game::InvalidHandle) game::EntityPart::Sound3D::stop(sound, 0.1f);
    if (fx && *fx) {
      Matrix4 m;
      // Turns the effect a quarter about x, so that its own z axis points straight up.
      m(1, 1) = 0.0f;
      m(1, 2) = 1.0f;
      m(2, 1) = -1.0f;
      m(2, 2) = 0.0f;
      m.set_translation(end);
      game::Handle effect = game::InvalidHandle;
      game::Entity::spawn(&effect, FixedName(fx), m);
    }
    game::World::instance()->send_event(game::Event("qw.ShardHit"));
    landed = true;
  }
}

// --- rolling stone ---

void RollingStone::spawn(game::Handle e)
{
  activation_distance = behaviour_number_var(e, "activation_distance", 100.0f);
  impulse = behaviour_number_var(e, "impulse", 10.0f);
  Matrix4 w = behaviour_world_xform(e);
  body = behaviour_part_of_class(e, "RigidBody");
  launched = false;
  // Saved before the stone is raised, so the trigger distance and push direction come from the
  // original placement. The "height" variable is an absolute y: a stone placed at 12 with a height
  // of 200 goes to 200, not 212.
  position = w.translation();
  forward = w.column(2);
  Vector3 p = position;
  p.y = behaviour_number_var(e, "height", 200.0f);
  w.set_translation(p);
  game::Entity::set_xform(e, w);
}

void RollingStone::update(float)
{
  if (launched) return;
  if (!(activation_distance > player_horizontal_distance(position))) return;
  // The stone was moved in spawn, and this call rebuilds its body at that raised place before
  // pushing.
  push_rolling_body(body, forward, impulse);
  launched = true;
  behaviour_woke(*this, position);
}

// --- rock launcher ---

void RockLauncher::spawn(game::Handle e)
{
  activation_time = behaviour_number_var(e, "activation_time", 1.0f);
  rocks_left = behaviour_int_var(e, "rock_count", 1);
  interval = behaviour_number_var(e, "rock_interval", 1.0f);
  back_offset = behaviour_number_var(e, "rock_back_offset", 0.0f);
  impulse = behaviour_number_var(e, "impulse", 10.0f);
  // Kept in radians, as the rotations in throw_rock expect.
  deviation = Mathf::deg2rad(behaviour_number_var(e, "rock_dir_deviation", 0.0f));
  TASSERT_MSG(rocks_left > 0, "_count");
  FixedString<27> name;
  rock_type_count = 0;
  // Missing names are skipped and the rest packed together: with only rock_type_0 and rock_type_2
  // set, the count is 2 and random picks can't land on a gap.
  for (uint32_t i = 0; i < MaxRockTypes; ++i) {
    const char* t = behaviour_string_var(e, name.format("rock_type_%u", i));
    if (t) rock_types[rock_type_count++] = FixedName(t);
  }
  TASSERT_MSG(rock_type_count > 0, "_rock_type_count");
  // Without rocks to throw it would count below zero and never end.
  broken = rocks_left < 1 || rock_type_count == 0;
  random.seed(e);
  launcher_xform = behaviour_world_xform(e);
  active = false;
}

void RockLauncher::start_cycle(float tail)
{
  // Only the tail differs between cycles: the first gets half an interval, later ones a random 0.2
  // to 0.7 of it, so an interval of 2 gives tails of 0.4 to 1.4.
  cycle = FadeEnvelope{0.001f, 0.5f * interval, 0.001f, tail, 0.0f, 0.0f};
}

// Spawns one rock of a random type and pushes its body at 70% to 120% of the impulse. It needs at
// least one rock type, which the broken check in update guarantees.
void RockLauncher::throw_rock()
{
  const Vector3 f = launcher_xform.column(2);
  const Vector3 p = launcher_xform.translation();
  const float a1 = random.rand_float(2.0f * deviation) - deviation;
  const float a2 = random.rand_float(2.0f * deviation) - deviation;
  // Multiplying on the right turns the rock about the launcher's own axes. The translation is then
  // replaced by a point back_offset behind the launcher along its forward axis.
  Matrix4 m = launcher_xform * Matrix4::rotation_y(a2) * Matrix4::rotation_x(a1);
  m.set_translation(Vector3(p.x - back_offset * f.x, p.y - back_offset * f.y, p.z - back_offset * f.z));
  game::Handle rock = game::InvalidHandle;
  game::Entity::spawn(&rock, rock_types[random.rand(int32_t(rock_type_count))], m);
  const game::Handle body = behaviour_part_of_class(rock, "RigidBody");
  TASSERT_MSG(body != game::InvalidHandle, "body.is_valid()");
  // The throw follows the launcher's own axis; the deviation turns only the rock.
  push_rolling_body(body, f, (0.7f + random.rand_float(0.5f)) * impulse);
}

void RockLauncher::update(float dt)
{
  // Handled on the first update; removing the behaviour there also means the warning is logged
  // only once.
  if (broken) {
    Log::warning(BehaviourChannel, "qw.RockLauncher: no rocks to throw (rock_count %d, %u rock types)\n", rocks_left,
                 rock_type_count);
    behaviour_remove_self(*this);
    return;
  }
  if (!active) {
    if (player_reaches_within(launcher_xform.translation(), activation_time)) {
      start_cycle(0.5f * interval);
      active = true;
      behaviour_woke(*this, launcher_xform.translation());
    }
    return;
  }
  if (cycle.advance(dt)) {
    throw_rock();
    // The last rock destroys the entity that owns this part, so return before touching the cycle
    // again. With a rock_count of 3 this happens on the third throw.
    if (--rocks_left <= 0) {
      game::Handle owner = game::InvalidHandle;
      game::Entity::destroy(game::Entity::from_part(&owner, part));
      return;
    }
  }
  if (cycle.is_done()) start_cycle((0.2f + random.rand_float(0.5f)) * interval);
}

} // namespace qw
