// The world's events as the mission hears them: hits, crashes, fuel, pickups, keys, portals, quakes,
// rocks and shots; the damage rule and the key word.
#include <cmath>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/vexil_Game.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_GuiColors.h"
#include "App/Game/qw_App_Mission.h"
#include "App/Game/qw_MissionEvents.h"
#include "App/Game/qw_ui_Notification.h"
#include "Core/core_Hash.h"
#include "Core/core_Random.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_EntityPart_Collider.h"
#include "Engine/Game/g_EntityPart_ParticleSystem.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "audio/a_Sound.h"

namespace qw {

namespace {
using PC = EntityPart::PlayerCtrl;
}

namespace {

// Turns a part named in the event into the entity that owns it. A missing key and an InvalidHandle
// both come back as NoHandle, so callers have one value to test.
game::Handle owner_of(const game::PropSet& params, const char* key)
{
  const uint32_t k = calc_hash(key);
  if (!params.has(k)) return NoHandle;
  const game::Handle part = params.get_handle(k);
  if (part == game::InvalidHandle) return NoHandle;
  game::Handle e = NoHandle;
  game::Entity::from_part(&e, part);
  return e;
}

// One generator lives across calls, so successive decals take successive angles; a fresh one per
// hit could repeat the same angle.
Random& decal_random()
{
  static Random r;
  return r;
}

bool event_is(const game::Event& e, const char* name) { return e.id == calc_hash(name); }

} // namespace

// Both limits belong to the middle effect: 49.9 is small, 50 and 100 are medium, 100.1 is large.
const char* App_Mission::pickup_effect(float amount)
{
  if (amount < 50.0f) return "PickupPowerSmall";
  if (amount > 100.0f) return "PickupPowerLarge";
  return "PickupPower";
}

// The count lives in the profile and runs on across missions. Testing for exactly 1 and 2 requests
// each trophy at a single count instead of at every later impact.
void App_Mission::impact_trophies()
{
  qw_GameStat& stat = CurProfile_GameStat();
  stat.impact_count += 1;
  if (stat.impact_count == 1) unlock_trophy(calc_hash("TROPHY__FIRST_IMPACT"));
  else if (stat.impact_count == 2) unlock_trophy(calc_hash("TROPHY__SECOND_IMPACT"));
}

// The event id is compared with one name after another and the first match handles it; an event
// matching none is ignored. Handlers that need an entity go through owner_of, because the events
// carry parts.
void App_Mission::on_game_event(const game::Event& ev)
{
  using namespace event_name;
  const game::PropSet& params = ev.params;
  const int32_t mode = get_game_mode();
  if (event_is(ev, PlayerHitWall)) {
    take_hit(owner_of(params, "obstacle"), params.get_vector3f(calc_hash("normal")), "fx.WallHit");
  } else if (event_is(ev, DodgeStarted)) {
    spawn_attached("fx.Dodge", _player);
  } else if (event_is(ev, PlayerFellOnGround)) {
    play_voice("hit", 1.0f);
    spawn_attached("fx.WallHit", _player);
    abort_all_proximity_fx();
    fade_out_flow_fx(0.15f);
    set_music_level(0.05f, 0.1f);
    if (_app) _app->set_music_level_delayed(1.0f, 2.5f, 0.3f);
    _score.on_hit();
    clear_pickup_notifications();
    log_line("damage : (obstacle-hit)");
    impact_trophies();
    _fly_camera.play_animation("player-hit.obstacle", {1.0f, 0.8f, 0});
    _fly_camera.play_animation("player-hit.ground", {1.5f, 0.7f, 2});
    play_voice("hit", 1.0f);
    // Comes last: the impact counted above is in the profile before end_mission saves, and the log
    // has the damage line ahead of the failure lines.
    end_mission(EndFell);
  } else if (event_is(ev, FuelDepleted)) {
    // Zen does not end on an empty tank, and a fall already under way must not be started again by
    // a repeated event.
    if (mode == ModeZen || falling()) return;
    start_fall();
    a_Sound::stop(play_sound_2d("fuel-warning-loop", 0.05f, 1.0f, true), 1.5f);
  } else if (event_is(ev, FuelSpawned)) {
    // Fuel is refused once the course has enough portals: the third in Arcade, the second in the
    // other modes. Fuel spawned when the built length has passed the course length goes too.
    const uint32_t m = mode == ModeArcade ? 2u : 1u;
    const game::Handle e = params.get_handle(calc_hash("entity"));
    if (_portal_count > m || built_length() > _course_length) {
      if (e != game::InvalidHandle && game::Entity::is_valid(e)) game::Entity::destroy(e);
    }
  } else if (event_is(ev, PortalSpawned)) {
    const game::Handle portal = params.get_handle(calc_hash("entity"));
    // The same far value start_level uses. If the portal cannot be read, _portal_z stays out of
    // reach and take_hit's "past the portal" test does not fire.
    Vector3 p{0, 0, 1000000.0f};
    if (portal != game::InvalidHandle && game::Entity::is_valid(portal)) game::Entity::get_position(&p, portal);
    // The first portal of the level is the one kept: open_portal works on its handle and take_hit
    // on its z. Later ones raise the count alone.
    if (_portal_count == 0) {
      _portal = portal;
      _portal_z = p.z;
    }
    ++_portal_count;
    // Where each portal stands: a ship that missed one reads where the next waits.
    log_line("portal %u at (%.0f, %.0f, %.0f)", _portal_count, double(p.x), double(p.y), double(p.z));
  } else if (event_is(ev, PickupFuel)) {
    const game::Handle pickup = owner_of(params, "collider_part");
    float amount = 0.0f;
    if (pickup != NoHandle && game::Entity::get_number_var(pickup, calc_hash("value"), &amount)) {
      // Chosen before the Dark Flight scale, so the effect shows the size of the can and not the
      // fuel gained from it.
      const char* effect = pickup_effect(amount);
      if (mode == ModeDarkFlight) amount *= ParamDB.gameplay.dark_flight.energy_pickup_scale;
      if (_has_ctrl) PC::add_fuel(_player_ctrl, amount);
      spawn_attached(effect, _player);
      log_line("+%u fuel", unsigned(amount));
    }
    // The can fades off the course (a thrown one, a "DynObj", goes its own way).
    const uint32_t dyn_obj = game::Entity::parse_tags("DynObj");
    // A zero mask means the tag is unknown, and the pickup then fades like an ordinary one. The
    // fade is a Behaviour part added to the pickup; a negative prototype index means no fade is
    // added.
    if (pickup != NoHandle && !(dyn_obj && game::Entity::has_tags(pickup, dyn_obj))) {
      const int32_t fade = fadeout_part_prototype();
      game::Handle part = game::InvalidHandle;
      if (fade >= 0) game::AddPart(&part, pickup, FixedName("Behaviour"), fade);
    }
    _no_pickup = false;
  } else if (event_is(ev, KeyPickup)) {
    const game::Handle key = owner_of(params, "collider_part");
    const char* text = "";
    if (key != NoHandle) game::Entity::get_string_var(key, calc_hash("key"), &text);
    // The variable may come back null, and text[0] is read next. Only the first letter of the
    // string counts as the key.
    if (!text) text = "";
    TASSERT_MSG(text[0] != 0, "!IsEmptyString(key)");
    collect_key(text[0]);
    // Destroyed after the letter is handed on, because text may point into the key's own
    // variables.
    if (key != NoHandle) game::Entity::destroy(key);
  } else if (event_is(ev, PortalActivated)) {
    on_course_end();
  } else if (event_is(ev, LeftFootStep) || event_is(ev, RightFootStep)) {
    _fly_camera.play_animation("golem-step", {1.0f, 0.15f, 0});
  } else if (event_is(ev, ShardHit)) {
    _fly_camera.play_animation("golem-step", {1.0f, 0.25f, 0});
  } else if (event_is(ev, RockHit) || event_is(ev, AsteroidHit)) {
    const game::Handle rock = owner_of(params, "collider_part");
    Matrix4 at;
    if (rock != NoHandle) game::Entity::get_world_xform(&at, rock);
    const Vector3 d = at.translation() - player_position();
    // c is the distance to the ship in hundreds of units, held to 0..1, and weakens the shake
    // below: 0.35 at no distance, 0.2 at 50 units, 0.05 from 100 units on.
    float c = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / 100.0f;
    c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
    spawn_known(event_is(ev, RockHit) ? "fx.RockHit" : "fx.AsteroidHit", at);
    _fly_camera.play_animation("rock-hit", {1.0f, 0.05f + 0.3f * (1.0f - c), 0});
  } else if (event_is(ev, BulletHit)) {
    const Vector3 normal = params.get_vector3f(calc_hash("normal"));
    const Vector3 point = params.get_vector3f(calc_hash("point"));
    // Lifted 2 units off the surface along the normal, so that the effect does not start inside
    // what was hit.
    const Vector3 p = point + normal * 2.0f;
    game::Handle target = NoHandle, shot = NoHandle;
    // The event names its two parts by either of two key pairs. In both, the first is what was hit
    // and the second the shot; swapping them would let the ship's own hit go unnoticed.
    if (params.has(calc_hash("part")) && params.has(calc_hash("self_part"))) {
      target = owner_of(params, "part"), shot = owner_of(params, "self_part");
    } else if (params.has(calc_hash("object_part")) && params.has(calc_hash("collider_part"))) {
      target = owner_of(params, "object_part"), shot = owner_of(params, "collider_part");
    } else {
      TASSERT_MSG(false, "kaboom!");
    }
    const char* effect = nullptr;
    if (shot != NoHandle) game::Entity::get_string_var(shot, calc_hash("fx_type"), &effect);
    if (!effect || !effect[0]) effect = "fx.SpireHit";
    // A shot at the ship goes through take_hit, with the shot as the obstacle: a Behaviour on it
    // is told to break apart and scores a kill. Elsewhere the effect shows at the lifted point and
    // costs nothing.
    if (target != NoHandle && target == _player) {
      // The shooter's name in the log: which of the course's guns reached the ship.
      const game::Entity* from = shot != NoHandle ? game::Entity::pool().get(shot) : nullptr;
      Log::note("App_Mission", "the ship is shot by \"%s\"\n", from ? from->_type.c_str() : "");
      take_hit(shot, normal, effect);
    } else {
      spawn_known(effect, Matrix4::translation_matrix(p));
    }
  }
}

// Damage is paid in fuel, so a hit ends a run by emptying the tank. The drain comes early, since a
// depletion raised inside it changes what the camera step must do; score, sounds and effects
// follow.
void App_Mission::take_hit(game::Handle obstacle, const Vector3& normal, const char* effect)
{
  const int32_t mode = get_game_mode();
  game::Handle behaviour = NoHandle;
  if (obstacle != NoHandle) game::Entity::find_part_by_class(&behaviour, obstacle, FixedName("Behaviour"));
  // The tank holds 500 units before the battery ability, so a plain hit of 300 leaves a full one
  // with 200 and the next empties it. 1e7 is far beyond the tank: one hit is enough in Challenge,
  // and in Zone once past the first portal.
  float damage = mode == ModeChallenge ? 1e7f : 300.0f;
  if (mode == ModeZone && player_position().z > _portal_z) damage = 1e7f;
  // The hull in use scales the damage; one owned but taken off has no parameter (0), which would make
  // the ship unbreakable: it then takes the whole damage.
  const FixedName durability("durability");
  // A hull parameter of 0.5 turns 300 into 150.
  if (ability_level(durability) > 0 && ability_equipped_level(durability) > 0) damage *= ability_param(durability);
  fade_out_flow_fx(0.15f);
  _flow_fx_pending = true;
  set_music_level(0.05f, mode == ModeZen ? 0.6f : 0.1f);
  if (_app) _app->set_music_level_delayed(1.0f, 2.5f, 0.3f);
  // A depletion raised inside this drain is heard with the ship destroyed: its fall is a hit-fall.
  _player_destroyed = true;
  if (_has_ctrl) PC::consume_fuel(_player_ctrl, damage);
  _player_destroyed = false;
  // Back to the base set-up, from wherever an animation or a factor had taken the camera.
  if (!has_flag(MissionHitfall)) {
    // Skipped during a hit-fall, which keeps the camera it has. The flag is tested after the drain
    // because the fall may have begun there.
    _fly_camera.begin_transition_to(ParamDB.base_camera, ParamDB.camera_transition.blendin_duration);
    Log::note("App_Mission", "the camera blends back to its base set-up over %.2f s\n",
              double(ParamDB.camera_transition.blendin_duration));
  }
  // Breaking something with a Behaviour counts as a kill as well as a hit; a plain wall counts as
  // a hit alone.
  if (behaviour != NoHandle && behaviour != game::InvalidHandle) {
    const FixedName action("BreakApart");
    game::EntityPart::Behaviour::send_action(behaviour, &action);
    _score.on_kill();
  }
  _score.on_hit();
  _fly_camera.reset_jitter();
  clear_pickup_notifications();
  log_line("damage : (obstacle-hit)");
  impact_trophies();
  _fly_camera.play_animation("player-hit.obstacle", {1.0f, 0.4f, 0});
  play_voice("hit", 1.0f);
  spawn_attached(effect, _player);
  spawn_attached("fx.FuelLoss", _player);
  Matrix4 decal;
  const Vector3 facing{-normal.x, -normal.y, -normal.z};
  // The up vector must not lie along the facing, or the basis collapses. A ground normal (0, 1, 0)
  // takes Z as up; a wall normal (0, 0, -1) takes Y.
  const Vector3 up = std::fabs(normal.y) > std::fabs(normal.z) ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
  make_basis(&decal, facing, up);
  // Turned about its facing axis (Z) by a random angle, so repeated decals do not look alike.
  decal = decal * Matrix4::rotation_z(decal_random().rand_float(6.2831853f));
  // Set after the turn, so the rotation cannot move the decal. It sits at the ship, as no contact
  // point is passed in.
  decal.set_translation(player_position());
  spawn_known("fx.HitDecal", decal);
  abort_all_proximity_fx();
}

// Completeness is read before and after the letter is taken, so the portal opens on the key that
// finishes the word. A key picked up later finds the word complete already, and gets the "unused"
// sounds and shake.
void App_Mission::collect_key(char letter)
{
  const bool complete_before = KeyWord::is_complete();
  const bool newly = KeyWord::collect_letter(letter);
  play_sound_2d(newly ? "key-unlock" : "key-pickup", 0.15f);
  if (newly) {
    start_key_collect_fx(letter);
  } else {
    play_voice("wrong-one", 0.05f);
    start_key_shake();
  }
  log_line("got \"%c\" key (%s)", letter, newly ? "unlock" : "unused");
  if (KeyWord::is_complete() && !complete_before) {
    open_portal();
    play_sound_2d("key-unlock-portal", 0.15f);
    log_line("keyword unlocked");
  }
}

// Lights up the portal's particle systems and enables its collider. Outside Zone, or when the
// portal is missing or already destroyed, it does nothing.
void App_Mission::open_portal()
{
  if (get_game_mode() != ModeZone || _portal == NoHandle || !game::Entity::is_valid(_portal)) return;
  ++_portal_openings;
  const uint32_t n = game::Entity::part_count(_portal);
  for (uint32_t i = 0; i < n; ++i) {
    game::Handle part = NoHandle;
    game::Entity::part_at(&part, _portal, i);
    if (game::Entity::part_class_at(_portal, i) == calc_hash("ParticleSystem"))
      game::EntityPart::ParticleSystem::set_intensity(part, 1.0f);
  }
  game::Handle collider = NoHandle;
  // Looked up by the part's name, while the particle systems above are found by class. Either
  // empty handle value means there is no collider to enable.
  game::Entity::find_part(&collider, _portal, FixedName("portal"));
  if (collider != NoHandle && collider != game::InvalidHandle) game::EntityPart::Collider::set_enabled(collider, true);
}

void App_Mission::abort_all_proximity_fx()
{
  for (uint32_t k = 0; k < 4; ++k) abort_proximity_fx(k);
}

void App_Mission::fade_out_flow_fx(float duration) { _flow_fx_intensity.set_target(0.0f, duration > 1e-6f ? duration : 0.0f); }

// Places the effect of slot k and starts its camera jitter at level 0; set_proximity_level then
// raises it and end_proximity_fx stops it.
void App_Mission::start_proximity_fx(uint32_t k, const Vector3& position)
{
  TASSERT_MSG(k < 4, "proximity < (sizeof(_proximity_fx)/sizeof(_proximity_fx[0]))");
  if (k >= 4) return;
  _proximity_fx[k].place(position);
  // Bit c of a mask selects jitter channel c: slot 0 has 0x8, channel 3 alone; slot 1 has 0xE,
  // channels 1, 2 and 3. The same table stands in set_proximity_level and end_proximity_fx and
  // must change with this one, or a started channel would not be stopped.
  static const uint32_t channels[4] = {0x8u, 0xEu, 0xCu, 0xFu};
  for (uint32_t c = 0; c < 4; ++c)
    if (channels[k] & (1u << c)) _fly_camera.start_jitter(int32_t(c), 0.0f);
}

void App_Mission::set_proximity_level(uint32_t k, float level)
{
  TASSERT_MSG(k < 4, "proximity < (sizeof(_proximity_fx)/sizeof(_proximity_fx[0]))");
  if (k >= 4) return;
  static const uint32_t channels[4] = {0x8u, 0xEu, 0xCu, 0xFu};
  for (uint32_t c = 0; c < 4; ++c)
    if (channels[k] & (1u << c)) _fly_camera.start_jitter(int32_t(c), level);
}

void App_Mission::end_proximity_fx(uint32_t k)
{
  TASSERT_MSG(k < 4, "proximity < (sizeof(_proximity_fx)/sizeof(_proximity_fx[0]))");
  if (k >= 4) return;
  ProximityFx& p = _proximity_fx[k];
  // The normal end leaves 0.3 before the stop. An effect already fading is skipped, so the zero
  // countdown set by abort_proximity_fx is not lengthened again. The jitter stops in either case.
  if (p.entity != NoHandle && game::Entity::is_valid(p.entity) && !p.fading) p.stopping = true, p.stop_countdown = 0.3f;
  static const uint32_t channels[4] = {0x8u, 0xEu, 0xCu, 0xFu};
  for (uint32_t c = 0; c < 4; ++c)
    if (channels[k] & (1u << c)) _fly_camera.stop_jitter(int32_t(c));
}

// The quick end: a fade of 0.1 and no wait before the stop. The flags are set even for an empty
// slot, and the camera's jitter is left alone; take_hit resets that itself.
void App_Mission::abort_proximity_fx(uint32_t k)
{
  TASSERT_MSG(k < 4, "proximity < (sizeof(_proximity_fx)/sizeof(_proximity_fx[0]))");
  if (k >= 4) return;
  ProximityFx& p = _proximity_fx[k];
  p.fading = true, p.fade_countdown = 0.1f;
  p.stopping = true, p.stop_countdown = 0.0f;
}

void App_Mission::play_voice(const char* name, float level)
{
  const char* type = cur_char().voice_entity_type.c_str();
  // Counted and remembered before the early returns, so a character without a voice still records
  // the request.
  ++_voice_count;
  _last_voice = name;
  if (!type || !type[0]) return;
  const game::Handle voice = spawn_known(type, Matrix4());
  if (voice == NoHandle) return;
  game::Handle sound = NoHandle;
  game::Entity::find_part_by_class(&sound, voice, FixedName("Sound3D"));
  if (sound == NoHandle || sound == game::InvalidHandle) {
    // Without a Sound3D part nothing would play, so the entity just spawned is removed instead of
    // staying in the world.
    game::Entity::destroy(voice);
    return;
  }
  using Sound = game::EntityPart::Sound3D;
  // The line is picked by its meaning from the voice's sound set; a voice of one fixed sound keeps it.
  if (Sound::selection(sound)) {
    const FixedName line(name);
    Sound::select_sound(sound, &line);
  }
  Sound::play(sound, 0.0f);
  // The caller's level is scaled by the player's setting: 0.05 at a voice volume of 0.8 plays at
  // 0.04.
  Sound::set_volume(sound, level * CurProfile_Settings().audio.voice_volume);
  if (_player != NoHandle && game::Entity::is_valid(_player)) game::Entity::attach(_player, voice);
}

// Announces points and does not add them. Modes other than Arcade and Zen show and log nothing.
void App_Mission::score_event(const char* title, int32_t value)
{
  const int32_t mode = get_game_mode();
  if (mode != ModeArcade && mode != ModeZen) return;
  notify_score(ui_data_text(title), value);
  log_line("score +%i : %s", int(value), title);
}

void App_Mission::show_message(const char* title, const char* subtitle, float r, float g, float b, float a)
{
  _message_title.set(title ? title : "");
  _message_subtitle.set(subtitle ? subtitle : "");
  _message_color[0] = r, _message_color[1] = g, _message_color[2] = b, _message_color[3] = a;
  // Envelope and clock go back to zero, so a message that replaces one still showing runs its full
  // course.
  _message_env.elapsed = 0.0f, _message_env.weight = 0.0f;
  _message_clock = 0.0f;
  _message_shown |= 1u;
  // The HUD draws the player's text of a name from the tuning data ("Double!", "Close call").
  _hud.show_message(ui_data_text(title), subtitle, r, g, b, a);
}

// The letter and a linear 0 to 1 tween over 0.5 are kept here while the HUD starts its own effect;
// start_level sets this tween to its end, so none carries over to a new level.
void App_Mission::start_key_collect_fx(char letter)
{
  _key_letter = letter;
  _key_tween.kind = FloatTween::Linear;
  _key_tween.value = _key_tween.from = 0.0f, _key_tween.to = 1.0f;
  _key_tween.duration = 0.5f, _key_tween.elapsed = 0.0f;
  _hud.start_key_collect_fx(letter);
}

// Restarting from zero lets a second wrong key begin the shake anew. The opening swing is fixed at
// 0.06 and full amplitude, inside the ranges given for the swings, and the count of 4 applies
// because endless is off.
void App_Mission::start_key_shake()
{
  _key_wobble.count = 4;
  _key_wobble.duration_min = 0.05f, _key_wobble.duration_max = 0.08f;
  _key_wobble.amplitude_min = 0.5f, _key_wobble.amplitude_max = 1.0f;
  _key_wobble.easing = Wobble::Smooth;
  _key_wobble.elapsed = 0.0f;
  _key_wobble.duration = 0.06f, _key_wobble.amplitude = 1.0f;
  _key_wobble.endless = false;
  _hud.start_key_shake();
}

} // namespace qw
