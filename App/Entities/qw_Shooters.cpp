// The spire shooters (bogs, bog turrets and the base that puts a bog out) and the ground turret.
#include <cmath>

#include "App/Entities/qw_MonsterClasses.h"
#include "App/Entities/vexil_Game.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EntityPart_Projectile.h"
#include "Engine/Game/g_PropSet.h"

namespace qw {

namespace {

// The index is drawn at random, so the order doesn't matter, but the count does: with fewer names
// than BoneCount the rest would be null pointers.
const char* const kBogBones[BogShooter::BoneCount] = {"shot1", "shot2", "shot3", "shot4", "shot5",
                                                      "shot6", "shot7", "shot8", "shot9", "shot10"};

// Passes on what the entity spawn returns. The bogs ignore it; the turret needs it to find the
// projectile part.
game::Handle spawn_at(const char* type, const Matrix4& at)
{
  game::Handle h = game::InvalidHandle;
  return game::Entity::spawn(&h, FixedName(type), at);
}

} // namespace

// --- bogs ---

const char* BogShooter::bone_name(uint32_t index) { return index < BoneCount ? kBogBones[index] : ""; }

void BogShooter::spawn(game::Handle e)
{
  entity = e;
  activation_time = behaviour_finite_var(e, "activation_time", 1.0f);
  float rate = 0.0f;
  // fire_rate is in shots per second: 4 gives an interval of 0.25 s. A rate of 0 divides to
  // infinity, which the finite test below catches, and a NaN fails the negated comparison.
  interval = game::Entity::get_number_var(e, calc_hash("fire_rate"), &rate) ? 1.0f / rate : 0.1f;
  // A rate of zero or less, or a wild one, would stall the rhythm or shoot every frame for ever.
  if (!(interval > 1e-3f) || !std::isfinite(interval)) {
    Log::warning(BehaviourChannel, "%s: fire_rate %g gives no rhythm: shooting every 0.1 s\n", class_name(), rate);
    interval = 0.1f;
  }
  random.seed(e);
  state = Waiting;
}

void BogShooter::start_cycle()
{
  cycle = FadeEnvelope{0.5f * interval, 0.01f, 0.0f, 0.5f * interval + random.rand_float(0.3f * interval), 0.0f,
                       0.0f};
}

// Goes from Waiting to Shooting to Done and never back; only spawn returns it to Waiting. The
// waking frame just starts the cycle, so the first shot comes about half an interval later.
void BogShooter::update(float dt)
{
  if (state == Waiting) {
    if (!player_reaches_within(behaviour_world_xform(entity).translation(), activation_time)) return;
    start_cycle();
    mesh = behaviour_part_of_class(entity, "SkeletalMesh");
    state = Shooting;
    behaviour_woke(*this, behaviour_world_xform(entity).translation());
    return;
  }
  if (state != Shooting) return;
  // Asked before the cycle advances, so no shot falls in the frame that ends the shooting.
  if (stops()) {
    state = Done;
    return;
  }
  // The hold lasts 0.01 s, less than a frame: a step that jumps over it still shoots.
  const float before = cycle.elapsed;
  // With an interval of 0.1 the hold runs from 0.05 to 0.06 s. A step from 0.04 to 0.07 lands past
  // it, but 0.04 < 0.05 <= 0.07 still gives the shot.
  const bool entered = cycle.advance(dt);
  if (entered || (before < cycle.fade_in && cycle.fade_in <= cycle.elapsed)) {
    const char* bone = kBogBones[random.rand(int32_t(BoneCount))];
    Matrix4 at;
    // If the bone's transform can't be had, this shot is dropped and not counted; the cycle runs
    // on.
    if (game::EntityPart::SkeletalMesh::get_bone_xform(mesh, bone, &at)) {
      shoot(at);
      ++shots;
    }
  }
  if (cycle.is_done()) start_cycle();
}

bool Bog::stops() const { return player_passed(behaviour_world_xform(entity).translation()); }

// Two entities at the same bone transform, counted as one shot by the caller.
void Bog::shoot(const Matrix4& at)
{
  spawn_at("f1.SpireShot", at);
  spawn_at("f1.BogSpire", at);
}

bool BogTurret::stops() const
{
  return !is_player_alive() || player_passed(behaviour_world_xform(entity).translation());
}

void BogTurret::shoot(const Matrix4& at) { spawn_at("d5.spire", at); }

// --- bog base ---

void BogBase::spawn(game::Handle e)
{
  entity = e;
  game::SpawnParams params;
  params.type = FixedName("f1.Bog");
  params.xform = behaviour_world_xform(e);
  Vector3 p = params.xform.translation();
  p.y += 15.0f;
  params.xform.set_translation(p);
  game::PropSet vars;
  float rate = 0.0f;
  // Passed on only when the base has a rate; otherwise the bog falls back to its own default of
  // 0.1 s between shots.
  if (game::Entity::get_number_var(e, calc_hash("fire_rate"), &rate)) {
    vars.set_float(calc_hash("fire_rate"), "fire_rate", rate);
    // Points at the local set, which has to live until the spawn call below returns.
    params.vars = &vars;
  }
  game::Handle bog = game::InvalidHandle;
  game::Entity::spawn_with_params(&bog, params);
}

// The base has done its work in spawn, so the first update only takes the behaviour off.
void BogBase::update(float) { behaviour_remove_self(*this); }

// --- turret ---

void Turret::spawn(game::Handle e)
{
  entity = e;
  range = behaviour_finite_var(e, "range", 20.0f);
  const char* type = behaviour_string_var(e, "projectile_type");
  // Only the pointer is kept, as for launch_fx below, so the entity's string has to outlive the
  // turret's use of it.
  projectile_type = type ? type : "Missile0";
  launch_fx = behaviour_string_var(e, "launch_fx_type");
  const int32_t n = behaviour_int_var(e, "projectile_count", 1);
  // A negative count becomes 0; a plain cast would turn -1 into about four billion shots. With 0
  // the turret wakes and removes itself without shooting.
  count = n > 0 ? uint32_t(n) : 0u;
  interval = behaviour_finite_var(e, "projectile_interval", 0.5f);
  delay = behaviour_finite_var(e, "projectile_delay", 0.15f);
  Matrix4 w = behaviour_world_xform(e);
  const Vector3 at = w.translation();
  Vector3 ground = at;
  // Moves the turret only if ground is found; otherwise it stays where it was placed.
  if (vexil::Game::instance().find_ground(at.x, at.y, at.z, 5.0f, &ground)) {
    w.set_translation(ground);
    game::Entity::set_xform(e, w);
  }
  active = false;
  random.seed(e);
}

// Fires one projectile and sets the timer for the next. The projectile type has to include a
// Projectile part, which the assertion checks.
void Turret::shoot()
{
  const Matrix4 w = behaviour_world_xform(entity);
  if (launch_fx && *launch_fx) spawn_at(launch_fx, w);
  // The projectile's forward axis points up.
  Matrix4 m = w;
  // The columns become (1,0,0), (0,0,-1) and (0,1,0): a pure rotation with no mirroring. The
  // turret's own rotation is dropped, so shots go straight up whichever way it faces.
  m(0, 0) = 1.0f, m(0, 1) = 0.0f, m(0, 2) = 0.0f;
  m(1, 0) = 0.0f, m(1, 1) = 0.0f, m(1, 2) = 1.0f;
  m(2, 0) = 0.0f, m(2, 1) = -1.0f, m(2, 2) = 0.0f;
  Vector3 p = w.translation();
  p.y += 2.0f;
  m.set_translation(p);
  const game::Handle shot = spawn_at(projectile_type, m);
  const game::Handle prj = behaviour_part_of_class(shot, "Projectile");
  TASSERT_MSG(prj != game::InvalidHandle, "prj.is_valid()");
  // The random part, scaled by 0.3 of the delay (0.045 for 0.15), keeps the projectiles from all
  // activating after the same time.
  game::EntityPart::Projectile::set_activation_delay(prj, delay + random.rand_float(0.3f * delay));
  timer = interval + random.rand_float(0.3f * interval);
  ++shots;
}

void Turret::update(float dt)
{
  if (!active) {
    const Vector3 w = behaviour_world_xform(entity).translation();
    const Vector3 p = tracked_player().translation();
    const float e = w.z - p.z;
    // With the turret at z 100 and a range of 20, a player at 85 wakes it, while one at 96 is
    // already too close. The window matters only for waking; an active turret finishes its shots
    // wherever the player goes.
    if (range > e && e > 5.0f && std::fabs(w.x - p.x) < 50.0f) {
      active = true;
      shots = 0;
      behaviour_woke(*this, w);
    }
    // The first shot comes in the update that finds the player in the window.
    if (!active) return;
  }
  // Checked before shooting, so the turret is removed in the update after its last shot.
  if (shots >= count) {
    behaviour_remove_self(*this);
    return;
  }
  if (shots == 0) {
    timer = interval;
    shoot();
    return;
  }
  timer -= dt;
  // At most one shot an update, as shoot sets the timer afresh.
  if (timer < 0.0f) shoot();
}

// A null or different action is ignored, and the result is 0 either way. This destroys the whole
// entity, whereas running out of shots removes only the behaviour.
uint32_t Turret::on_action(const FixedName* action)
{
  static const uint32_t destroy_hash = calc_hash("turret_destroy");
  if (action && action->hash() == destroy_hash) game::Entity::destroy(entity);
  return 0;
}

} // namespace qw
