// The monsters: a golem walking towards the course and punching, a dolem dropping onto its spot, and
// a demon descending to shoot at the player.
#include <cmath>

#include "App/Entities/qw_MonsterClasses.h"
#include "App/Entities/vexil_EntityPart_Weapon.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "Engine/Game/g_World.h"

namespace qw {

namespace {

// Event ids are name hashes, so on_event compares integers. The names have to match those the
// golem's motions raise, or the sound or step is never played.
const uint32_t kWhoosh = calc_hash("golem.AttackWhoosh");
const uint32_t kLeftStep = calc_hash("golem.LFootStep");
const uint32_t kRightStep = calc_hash("golem.RFootStep");
const uint32_t kGrind = calc_hash("golem.Grind");

// True only if every slot is taken; the first null slot ends the search. Golem::spawn asks this
// before it registers.
bool listener_table_full()
{
  game::EventListener** slots = game::World::instance()->listener_slots();
  for (uint32_t i = 0; i < game::World::ListenerSlots; ++i)
    if (!slots[i]) return false;
  return true;
}

// The 3-D sound part of the id on the entity plays from its start; without the part nothing is heard.
void play_sound(game::Handle e, const char* id)
{
  game::Handle sound = game::InvalidHandle;
  game::Entity::find_part(&sound, e, FixedName(id));
  if (sound != game::InvalidHandle) game::EntityPart::Sound3D::play(sound, 0.0f);
}

// An eased one-float height channel through the keys (time, height).
void eased_height_channel(ani2::Channel& c, std::initializer_list<std::pair<float, float>> keys)
{
  // The channel is set up as a one-float channel before the keys go in. Callers pass the keys in
  // rising time.
  c.init(ani2::Channel::dataFloat1, ani2::Channel::interpLinear);
  for (const auto& k : keys) c.add_key_tcb(k.first, k.second, 1.0f, 1.0f, 0.0f);
}

} // namespace

// --- golem ---

void Golem::spawn(game::Handle e)
{
  entity = e;
  motion = behaviour_part_of_class(e, "KeyframedMotion");
  TASSERT_MSG(motion != game::InvalidHandle, "_motion != game::InvalidHandle");
  walk_speed = behaviour_finite_var(e, "walk_speed", 10.0f);
  attack_distance = behaviour_finite_var(e, "attack_distance", 100.0f);
  attacking = false;
  // A golem spawned again without a despawn still holds its slot, so it neither checks the table
  // nor registers twice.
  if (listening) return;
  // A full table leaves this golem without step effects rather than failing on content.
  if (listener_table_full()) {
    Log::warning(BehaviourChannel, "qw.Golem: the world's %u listener slots are taken: this golem walks without steps\n",
                 game::World::ListenerSlots);
    return;
  }
  set_listening(true);
  listening = true;
}

// Clearing the flag lets a later spawn register again; with it left set, spawn would return early
// and the golem would hear no events.
void Golem::despawn()
{
  set_listening(false);
  listening = false;
}

// Two phases: walking until the player is near, then the punch. Nothing here sets attacking back
// to false, only spawn does, so there is one punch for each spawn.
void Golem::update(float dt)
{
  if (attacking) {
    // The punch plays to its end (its swing and grind are time points), then the golem idles.
    if (game::EntityPart::KeyframedMotion::is_finished(motion))
      game::EntityPart::KeyframedMotion::switch_motion(motion, FixedName("golem'idle"), 1.5f);
    return;
  }
  Matrix4 w = behaviour_world_xform(entity);
  // Column 2 is the forward axis. At the default speed of 10 a step of 0.02 s moves the golem 0.2
  // along it, starting from the entity's current transform.
  w.set_translation(w.translation() + w.column(2) * (dt * walk_speed));
  game::Entity::set_xform(entity, w);
  game::EntityPart::KeyframedMotion::switch_motion(motion, FixedName("golem'walk"), 0.0f);
  // Measured from the position after this frame's step. The comparison is strict: at exactly
  // attack_distance the golem still walks.
  if (attack_distance > player_horizontal_distance(w.translation())) {
    game::EntityPart::KeyframedMotion::set_motion(motion, FixedName("golem'punch"), 0.0f);
    attacking = true;
    behaviour_woke(*this, w.translation());
  }
}

// Spawns the step effect at the socket of the foot that landed. If the socket transform can't be
// had, the step is left out; the effect's handle isn't kept, so nothing here ends it later.
void Golem::step_effect(const char* socket)
{
  Matrix4 at;
  if (!game::EntityPart::SkeletalMesh::get_socket_xform(behaviour_part_of_class(entity, "SkeletalMesh"), socket, &at))
    return;
  game::Handle fx = game::InvalidHandle;
  game::Entity::spawn(&fx, FixedName("c1.GolemStep"), at);
}

void Golem::on_event(const game::Event& event)
{
  // Every golem's motion raises these; only this golem's own are answered here.
  if (motion == game::InvalidHandle || event.params.get_handle(calc_hash("motion")) != motion) return;
  if (event.id == kWhoosh) play_sound(entity, "sfx.whoosh");
  else if (event.id == kLeftStep) step_effect("LFootGround");
  else if (event.id == kRightStep) step_effect("RFootGround");
  else if (event.id == kGrind) play_sound(entity, "sfx.grind");
}

// --- dolem ---

void Dolem::spawn(game::Handle e)
{
  entity = e;
  // Seeding with the entity handle gives the same raise whenever the handle is the same.
  random.seed(e);
  activation_time = behaviour_finite_var(e, "activation_time", 1.0f);
  descend_duration = behaviour_finite_var(e, "descend_duration", 1.0f);
  xform = behaviour_world_xform(e);
  const float y = xform.translation().y;
  const float h = behaviour_finite_var(e, "height", 100.0f);
  const float r = behaviour_finite_var(e, "descent_range", 20.0f);
  const float u = random.rand_float(r);
  // Both keys carry the random raise u, so the drop is always h. With y 10, h 100 and u 5 it runs
  // from 115 down to 15.
  eased_height_channel(height_channel, {{0.0f, y + u + h}, {descend_duration, y + u}});
  Vector3 p = xform.translation();
  // The waiting height is y + h, without the raise; the channel's first key replaces it when the
  // descent starts.
  p.y = y + h;
  xform.set_translation(p);
  game::Entity::set_xform(e, xform);
  started = false;
}

// Does nothing until the player is about to reach the waiting position. After that the channel
// alone sets the height, while rotation, x and z come from the transform stored at spawn, so a
// move made from elsewhere is overwritten.
void Dolem::update(float dt)
{
  if (!started) {
    if (!player_reaches_within(xform.translation(), activation_time)) return;
    // The descent starts from its first key in this frame.
    height_channel.begin(&channel_state);
    started = true;
    behaviour_woke(*this, xform.translation());
  } else {
    height_channel.advance(dt, &channel_state);
  }
  Vector3 p = xform.translation();
  p.y = channel_state._value[0];
  xform.set_translation(p);
  game::Entity::set_xform(entity, xform);
}

// --- demon ---

void Demon19::spawn(game::Handle e)
{
  weapon = behaviour_part_of_class(e, vexil::EntityPart::Weapon::TypeName);
  TASSERT_MSG(weapon != game::InvalidHandle, "_weapon.is_valid()");
  mesh = behaviour_part_of_class(e, "SkeletalMesh");
  TASSERT_MSG(mesh != game::InvalidHandle, "_mesh.is_valid()");
  motion = behaviour_part_of_class(e, "KeyframedMotion");
  TASSERT_MSG(motion != game::InvalidHandle, "_motion.is_valid()");
  activation_time = behaviour_finite_var(e, "activation_time", 0.5f);
  descend_duration = behaviour_finite_var(e, "descend_duration", 0.5f);
  cutoff_distance = behaviour_finite_var(e, "cutoff_distance", 5.0f);
  lockon_rate = behaviour_finite_var(e, "lockon_speed_k", 4.0f);
  entity = e;
  const Matrix4 w = behaviour_world_xform(e);
  // The descent is built around this position, and x and z stay on it while the demon comes down.
  home = w.translation();
  const Vector3 f = w.column(2);
  // All three directions begin as the forward axis, so the first blend starts from where the demon
  // faces and not from a zero vector.
  aim = DirectionBlend{0.05f, f, f, f, 0.05f};
  state = Hidden;
  game::EntityPart::SkeletalMesh::set_visible(mesh, false);
}

// The switch only settles the height and the state. The cutoff test and the aiming below it run in
// every state, so even a hidden demon turns, and is removed if the player gets too close or dies.
void Demon19::update(float dt)
{
  const Matrix4 w = behaviour_world_xform(entity);
  Vector3 at = w.translation();
  const Vector3 player = tracked_player().translation();
  switch (state) {
  case Hidden:
    if (!player_reaches_within(at, activation_time)) break;
    // With home.y 20 and a duration of 1 s the keys are 120 at 0 s, 19.5 at 1 s and 20 at 1.25 s.
    eased_height_channel(height_channel, {{0.0f, home.y + 100.0f},
                                          {descend_duration, home.y - 0.5f},
                                          {1.25f * descend_duration, home.y}});
    height_channel.begin(&channel_state);
    time = 0.0f;
    game::EntityPart::SkeletalMesh::set_visible(mesh, true);
    game::EntityPart::KeyframedMotion::set_motion(motion, FixedName("demon19'descend"), 0.0f);
    vexil::EntityPart::Weapon::set_firing_mode(weapon, vexil::EntityPart::Weapon::Auto);
    // Fired once: automatic mode carries on until cease_fire below, so no later state calls fire
    // again.
    vexil::EntityPart::Weapon::fire(weapon);
    state = Descending;
    // Takes the first key's height in the same frame the mesh appears; otherwise the demon would
    // show for one frame at its home position.
    at = Vector3(home.x, channel_state._value[0], home.z);
    behaviour_woke(*this, home);
    break;
  case Descending:
    // The time is tested before the step, so the last step may run past the duration. From the
    // next state on the height follows the player instead of the channel.
    if (time < descend_duration) {
      height_channel.advance(dt, &channel_state);
      at = Vector3(home.x, channel_state._value[0], home.z);
      time += dt;
      if (time > 0.7f * descend_duration)
        game::EntityPart::KeyframedMotion::switch_motion(motion, FixedName("demon19'idle"), 0.0f);
    } else {
      state = LockedOn;
    }
    break;
  case LockedOn:
    // Closes a share of the height gap each frame: at rate 4 and dt 0.02 that is 8 percent. The
    // share has to stay below 1 for a smooth approach, here dt below 0.25 s.
    if (is_player_alive()) at.y += (player.y - at.y) * dt * lockon_rate;
    else state = PlayerDead;
    break;
  default: break;
  }

  // The demon has to be more than cutoff_distance ahead in z. With 5 and a demon at z 100, a
  // player at 94 keeps it going and one at 95 ends it. The negated test also ends it on a NaN.
  if (!(at.z - player.z > cutoff_distance) || !is_player_alive()) {
    vexil::EntityPart::Weapon::cease_fire(weapon);
    behaviour_remove_self(*this);
    // Leaving here keeps the removed behaviour from moving the entity once more.
    return;
  }

  // Aims at where the player will be in 0.2 s: at a speed of 30 that is 6 ahead of the ship.
  Vector3 v = player + tracked_player_velocity() * 0.2f - at;
  const float len = v.length();
  // Normalised only when the length allows a division; a target on the demon itself would
  // otherwise divide by zero.
  if (len > 1e-6f) v = v * (1.0f / len);
  aim.set_target(v.x, v.y, v.z, 0.0f);
  aim.advance(dt);
  Matrix4 m;
  make_basis(&m, aim.current, Vector3(0.0f, 1.0f, 0.0f));
  m.set_translation(at);
  game::Entity::set_xform(entity, m);
}

} // namespace qw
