// The mission's state and its per-frame update: construction, init, enter and leave, the update in its
// order, engine sounds, flow-fx, the fall, pause and the tutorial hold, stop and restart, the log line.
#include "App/Game/qw_App_Mission.h"
#include "App/Game/qw_MissionProbe.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/vexil_Common.h"
#include "App/Entities/vexil_Game.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_EntityPart_Decal.h"
#include "App/Game/qw_RenderPipeline.h"
#include "App/Game/qw_ui_Notification.h"
#include "App/Entities/vexil_EntityPart_HUD.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "Core/core_Core.h"
#include "Core/core_TimeLine.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_ParticleSystem.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "Engine/Game/g_World.h"
#include "App/Entities/qw_Behaviours.h"
#include "visual3d/cam_FreeLook.h"
#include "visual3d/v3_Node3D.h"
#include "App/Data/qw_SaveDataStore.h"
#include "visual3d/cam_FreeLook.h"
#include "visual3d/v3_Scene.h"
#include "Driver/input_InputSystem.h"
#include "visual3d/v3_StaticMesh.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "audio/a_Sound.h"
#include "audio/audio_AudioDevice.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"

namespace qw {

// Declared with the mission's probe (the shell's input script reads it), defined here where the mission
// sets it.
ProbeSource g_probe_source = nullptr;
MissionStepRecorder g_mission_step_recorder = nullptr;

// The smoke test's iterations survive every restart of the level.
int32_t App_Mission::smoke_iterations = 0;

namespace {

constexpr const char* MissionChannel = "App_Mission";
// The camera flies behind the ship: its sounds are boosted to carry as near ones would.
constexpr float MissionSoundDistanceFactor = 5.0f;
using PC = EntityPart::PlayerCtrl;

// What a scripted run's probe line reports: the mission flying now, if any.
App_Mission* g_probed_mission = nullptr;

// Reports nothing unless a mission is registered and its flags pass the test. Without a control
// part the two fuel values stay as the caller set them.
bool mission_probe(ProbeValues& out)
{
  const App_Mission* m = g_probed_mission;
  if (!m || !m->has_flag(App_Mission::MissionRunning | App_Mission::MissionEnded)) return false;
  if (m->_has_ctrl) {
    out.fuel = int32_t(PC::get_fuel(m->_player_ctrl));
    out.fuel_max = int32_t(PC::get_max_fuel(m->_player_ctrl));
  }
  out.score = m->_score._points;
  out.mult = int32_t(m->_score.multiplier());
  out.dist = int32_t(m->built_length());
  out.chain = uint32_t(m->_score._chain);
  out.zone = m->_zone_number;
  return true;
}


void mission_reset_game_ui() { GameUI::reset(); }

} // namespace

App_Mission::App_Mission(App* app) : _app(app)
{
  // The tweens set here start with elapsed equal to duration, that is, as ones that have already
  // run out, so nothing moves until a target is given.
  _steer_horz.kind = _steer_vert.kind = FloatTween::Smooth;
  _steer_horz.duration = _steer_vert.duration = 0.08f;
  _steer_horz.elapsed = _steer_vert.elapsed = 0.08f;
  _flow_fx_intensity.duration = _flow_fx_intensity.elapsed = 0.1f;
  _hit_tween.duration = _hit_tween.elapsed = 0.1f;
  _hud_bank.kind = FloatTween::Smooth;
  _hud_bank.duration = _hud_bank.elapsed = 0.1f;
  _key_tween.duration = _key_tween.elapsed = 0.1f;
  _key_tween2.duration = _key_tween2.elapsed = 0.1f;
  _message_env.fade_in = 0.1f, _message_env.hold = 1.0f, _message_env.fade_out = 0.1f;
  _score._mission = this;
  _score.reset();
}

App_Mission::~App_Mission()
{
  // The probe is withdrawn only if it still points at this mission; one registered since by
  // another mission stays.
  if (g_probed_mission == this) g_probed_mission = nullptr, g_probe_source = nullptr;
  if (_listening) set_listening(false);
  release_proximity_fx();
  release_sky_and_flow();
  release_ui();
  if (_free_look) mem::std_mem().destroy(_free_look);
  _free_look = nullptr;
}

void App_Mission::init()
{
  _show_game_stats = _app && _app->dev().show_game_stats;
  _obstacle_group = da::TagSet::parse("CollisionGroup", "obstacle");
  _world_group = da::TagSet::parse("CollisionGroup", "world");
  _fly_camera._camera = &_camera;
  // The fly camera and the free-look camera below write to the same view camera, so free-look
  // starts inactive and leaves the view to the fly camera.
  _fly_camera.set_priority(1020);
  // The developers' fly-through camera drives the same view camera while Tab has it on.
  if (!_free_look) _free_look = mem::std_mem().make<cam::FreeLook>();
  _free_look->_camera = &_camera;
  _free_look->_active = 0;
  _free_look->set_velocity(0.01f);
  const param::HudWarning& w = ParamDB.ui.hud_warning;
  _fuel_blinker.critical_period = w.min_period;
  _fuel_blinker.mild_period = w.max_period;
  // The course-end warning blinks in a narrower range than the fuel warning: with a max_period of
  // 1 s its periods are 0.8 s and 1.1 s.
  _course_end_blinker.critical_period = 0.8f * w.max_period;
  _course_end_blinker.mild_period = 1.1f * w.max_period;
  _tutorial_shown = false;
  _flow_fx_speed = 1.0f;
  _flow_fx_scroll = 0.0f;
  // Assigning a fresh tween also wipes the duration set in the constructor, so it is set again on
  // the next line.
  _flow_fx_intensity = FloatTween{};
  _flow_fx_intensity.duration = _flow_fx_intensity.elapsed = 0.1f;
  _zone_index = 0;
  _zone_number = 1;
  make_sky_and_flow();
  init_ui();
}

void App_Mission::uninit()
{
  release_sky_and_flow();
  if (_free_look) _free_look->detach_input(); // the devices may go before the stage does
  // A mission still in flight is ended as aborted before its level is stopped. One that has
  // already ended skips both.
  if (has_flag(MissionRunning)) {
    end_mission(EndAborted);
    stop_level();
  }
}

// Clears what the last mission left, chooses a level, starts it, and only then opens the tutorial
// over it, since the hold pauses the ship that start_level() provides. The sky and streak meshes
// made in init() join the scene last, and leave() takes them out again.
void App_Mission::enter()
{
  Log::note(MissionChannel, "entered\n");
  g_probed_mission = this, g_probe_source = mission_probe;
  if (!_listening) set_listening(true), _listening = true;
  _flags &= uint8_t(~(MissionEnded | MissionRunning | MissionCompleted | 1u));
  _mission_paused = _tutorial_shown = _tutorial_paused = _settings_open = false;
  _hud_visible = !(_app && _app->dev().hide_ui_hud);
  // The camera swings round the ship faster than any sound source moves: no pitch shift from it.
  if (AudioDevice* device = AudioSystem::instance().device()) device->set_doppler_factor(0.0f);
  // 2: the free-look camera listens to the keyboard and mouse, or else to the first pad.
  if (_free_look && InputSystem::instance().initialized()) {
    InputSystem& in = InputSystem::instance();
    if (in.keyboard() && in.mouse(0)) _free_look->attach_input(in.keyboard(), in.mouse(0));
    else if (in.raw_gamepad(0)) _free_look->attach_gamepad(in.raw_gamepad(0));
  }

  // Null means that nothing is chosen yet. With the menu bypassed the developers' default level
  // wins even in Zone, whose first segment fills only a null. Smoke test 2 sets it back to null,
  // so that the path of the world it picked is used.
  const char* level = nullptr;
  if (_app && _app->dev().bypass_menu) level = _app->dev().default_level.c_str();
  if (get_game_mode() == ModeZone) {
    _zone_index = 0, _zone_number = 1;
    TASSERT_MSG(ParamDB.gameplay.zone.segment.count(), "ParamDB.gameplay.zone.segment.count()");
    if (!level && ParamDB.gameplay.zone.segment.count()) level = ParamDB.gameplay.zone.segment[0].level_cfg.c_str();
  }
  if (_app && _app->dev().smoke_test == 2) {
    enable_cheat_room();
    unlock_all_worlds();
    pick_random_world();
    level = nullptr;
  }
  if (!level) level = cur_level_path(_zone_index);
  start_level(level, true, true);
  mission_reset_game_ui();

  if (needs_tutorial()) {
    mission_reset_game_ui();
    set_music_level(0.2f, 0.3f);
    _tutorial_shown = true;
    // Records whether the tutorial itself causes the pause, so it must be set before pause()
    // changes _mission_paused. dismiss_tutorial() resumes the flight only when this is true.
    _tutorial_paused = !_mission_paused;
    if (!_mission_paused) pause();
  }
  if (is_god_mode_enabled()) {
    _god_mode = true;
    log_line("god-mode ON\n");
  }
  // 8: the sky round the course, the streaks round the ship unless the player switched them off.
  if (_scene && _sky_mesh) _scene->add(_sky_mesh);
  if (_scene && _flow_fx_mesh && CurProfile_Settings().video.flowfx_quality != 0) _scene->add(_flow_fx_mesh);
}

// The order matters: the ship's input is released while its control part still exists, the probe
// is withdrawn before the entities go so that it can't read a dead part, and the handles are
// cleared once destroy_all() has made them stale.
void App_Mission::leave()
{
  if (_scene) {
    if (_sky_mesh) _scene->remove(_sky_mesh);
    if (_flow_fx_mesh) _scene->remove(_flow_fx_mesh);
  }
  vexil::Game::instance().reset_sections();
  mission_step("reset sections");
  if (_has_ctrl) PC::release_input(_player_ctrl);
  mission_step("release input");
  _fly_camera.release_targets();
  _fly_camera._active = 0;
  _fly_camera.set_enabled(false);
  log_line("level stopped");
  if (_free_look) {
    // The switch-off call is made only if free-look was on, while the active mark and the input
    // are cleared in any case.
    if (_free_look_on) _free_look->set_active(false);
    _free_look->_active = 0;
    _free_look->detach_input();
  }
  _free_look_on = false;
  if (g_probed_mission == this) g_probed_mission = nullptr, g_probe_source = nullptr;
  vexil::Game::instance().release_tiles();
  mission_step("release tiles");
  vexil::Game::instance().clear();
  if (_listening) set_listening(false), _listening = false;
  release_proximity_fx();
  game::Entity::destroy_all();
  _flags &= uint8_t(~(MissionEnded | MissionRunning | MissionCompleted | 1u));
  _player = _player_ctrl = NoHandle;
  _has_ctrl = false;
  drop_air_fx();
  Log::note(MissionChannel, "left\n");
}


// Without a living ship this gives the origin, and the listener, the notifications and the HUD
// then measure from there.
Vector3 App_Mission::player_position() const
{
  if (_player != NoHandle && game::Entity::is_valid(_player)) {
    Vector3 p;
    game::Entity::get_position(&p, _player);
    return p;
  }
  return Vector3{0.0f, 0.0f, 0.0f};
}

// Gives the identity matrix when the ship or its node is missing.
Matrix4 App_Mission::player_xform() const
{
  if (_player != NoHandle && game::Entity::is_valid(_player))
    if (Node3D* node = game::Entity::get_node(_player)) return node->get_world_xform();
  return Matrix4();
}

// Returns the distance travelled as vexil::Game counts it. The score, the probe and Arcade's
// course-end warning all measure by it.
float App_Mission::built_length() const { return vexil::Game::instance().get_travelled(); }

// Runs the frame in numbered steps whose order counts: fuel and sound first, then the behaviours
// and the course, which need the ship's new place, then score and camera, and last a requested
// fall. The smoke tests may quit or restart the level early, and the rest of the frame is then
// skipped.
void App_Mission::update(int32_t elapsed_ms)
{
  // 1-2: time and the smoke tests.
  const float dt = float(elapsed_ms) * 0.001f;
  _time += dt;
  const int32_t smoke = _app ? _app->dev().smoke_test : 0;
  if (smoke != 0 && _time > 3.0f) {
    if (smoke == 1 || smoke == 2) {
      Log::note(MissionChannel, "smoke-test exit\n");
      if (_app) _app->quit();
      return;
    }
    if (smoke == 3 || smoke == 4) {
      ++smoke_iterations;
      Log::note(MissionChannel, "smoke-test restart (iteration %i)\n", smoke_iterations);
      if (smoke == 3) {
        restart_level(false);
      } else {
        enable_cheat_room();
        unlock_all_worlds();
        pick_random_world();
        // Outside Zone, restart_level() starts whatever _level_name holds, so the new world's path
        // has to be stored before the call.
        _level_name.set(cur_level_path(_zone_index));
        vexil::Game::instance().release_tiles();
        restart_level(true);
      }
      return;
    }
  }
  // Smoke test 3 shows which iteration is flying until its restart.
  if (smoke == 3 && _time <= 3.0f && rhi::DbgDraw::inited())
    rhi::DbgDraw::text(10, 20, 0xFFFF00FFu, "smoke-test %u", uint32_t(smoke_iterations));

  // 3: fuel by game mode.
  const int32_t mode = get_game_mode();
  // An empty tank stays empty: nothing drains it once the fall has begun or the results are up.
  if (_has_ctrl && !_mission_paused) {
    // Consumption is given per second: a rate of 2 over a 16 ms frame takes 0.032. Zen's refill
    // doesn't ask for this flag and goes on during a fall.
    const bool flying = has_flag(MissionRunning) && !falling();
    if (mode == ModeZen) PC::add_fuel(_player_ctrl, 100000.0f);
    else if (flying && mode == ModeZone) PC::consume_fuel(_player_ctrl, ParamDB.gameplay.zone.fuel_consumption * dt);
    else if (flying && mode == ModeDarkFlight) PC::consume_fuel(_player_ctrl, ParamDB.gameplay.dark_flight.fuel_consumption * dt);
  }

  // 4: engine sounds, proximity channels, flow-fx.
  update_engine_sounds(dt);
  for (ProximityFx& p : _proximity_fx) p.update(dt);
  if (CurProfile_Settings().video.flowfx_quality != 0) update_flow_fx(dt);
  set_jet_intensity();

  // 5: steering.
  const float horz = _has_ctrl ? PC::get_horz_angle_ratio(_player_ctrl) : 0.0f;
  const float vert = _has_ctrl ? PC::get_vert_angle_ratio(_player_ctrl) : 0.0f;
  if (_has_ctrl) {
    // Both tweens restart each frame from where they stand, so a frame covers only dt / 0.08 of
    // the way in time, a fifth at 16 ms. The values therefore trail the stick instead of jumping
    // with it.
    _steer_horz.from = _steer_horz.value, _steer_horz.to = horz, _steer_horz.elapsed = 0.0f;
    _steer_vert.from = _steer_vert.value, _steer_vert.to = vert, _steer_vert.elapsed = 0.0f;
    _steer_horz.advance(dt);
    _steer_vert.advance(dt);
  }

  // 6: the fuel warning.
  if (_has_ctrl && !falling()) {
    // Fuel is cut to whole units before the test. With a maximum of 101, half is 50.5: 51.2 counts
    // as 51 and is not low, while 50.9 counts as 50 and is.
    const int32_t fuel = int32_t(PC::get_fuel(_player_ctrl)), max_fuel = int32_t(PC::get_max_fuel(_player_ctrl));
    const float half = 0.5f * float(max_fuel);
    const bool low = float(fuel) < half;
    if (low) _fuel_blinker.set_level(float(fuel), 0.0f, half);
    else _fuel_blinker.stop();
    if (_fuel_blinker.tick(dt) && has_flag(MissionRunning)) play_sound_2d("fuel-warning", 0.05f, 1.0f);
    // The light makes one sine swing in each lit phase, between 0.7 + 0.3 * 0.2 = 0.76 and 0.7 +
    // 0.3 * 1 = 1. When the fuel isn't low the plain 1 is sent, which undoes the last dimming.
    float scale = 1.0f;
    if (low && has_flag(MissionRunning) && _fuel_blinker.lit_duration > 0.0f)
      scale = 0.7f + 0.3f * (0.6f + 0.4f * std::sin(_fuel_blinker.lit_time / (_fuel_blinker.lit_duration / 6.283184f)));
    if (_app) _app->render_pipeline().set_light_scale(scale);
  }

  // 7: the course-end warning (Arcade).
  if (mode == ModeArcade) {
    // A course length of 0 gives progress 0 and so no warning. On a course of 5000 the blinker
    // starts once more than 4000 is flown; at 4500 its level is 0.1 of the 0.2 range.
    float p = _course_length > 0.0f ? built_length() / _course_length : 0.0f;
    p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
    if (1.0f - p < 0.2f) _course_end_blinker.set_level(1.0f - p, 0.0f, 0.2f);
    else _course_end_blinker.stop();
    _course_end_blinker.tick(dt);
  }

  // 8: the limit warning.
  if (_limit_warning_on) {
    // However long the frame, one sound is played and the missed beats are skipped. With 0.1 left,
    // a frame of 0.45 s and a step of 0.2, the countdown goes to -0.35, then -0.15, then 0.05.
    _limit_warning_countdown -= dt;
    if (_limit_warning_countdown < 1e-6f) {
      play_sound_2d("limit-warning", 0.04f * _limit_warning_level + 0.003f, 1.0f);
      // The floor of a millisecond keeps the loop below finite: a step of zero or less would never
      // lift the countdown above its limit.
      const float step = ParamDB.ui.hud.limit_warning_interval > 1e-3f ? ParamDB.ui.hud.limit_warning_interval : 1e-3f;
      while (_limit_warning_countdown < 1e-6f) _limit_warning_countdown += step;
    }
  }

  // 9-11: HUD animations; god mode; camera parameters edited since the last frame apply at once.
  update_hud_animations(dt);
  if (_app) _app->update_button_glyphs();
  if (_god_mode && _has_ctrl) PC::add_fuel(_player_ctrl, 100000.0f);
  _fly_camera.set_state(ParamDB.base_camera);
  mission_step("camera state");

  // 12: the ship flew in the world's update: the behaviours test against where it is now and how
  // fast it came there.
  if (_player != NoHandle && game::Entity::is_valid(_player)) {
    track_player(player_xform(), dt);
    mission_step("track player");
  }

  // 13: the course is built ahead of it (not while a developer camera or the dashboard looks round).
  const bool looking_round = _free_look_on || (_dashboard && _dashboard->is_active());
  // While someone looks round, the course, the shadow and the listener stay as they were.
  if (_has_ctrl && !looking_round) {
    vexil::Game& game = vexil::Game::instance();
    if (game.section_count()) {
      game.build_next_section(_camera, player_xform(), look_ahead());
      mission_step("build next section");
    }
    place_player_shadow();
    // The ears ride with the camera; the ship is the reference point of the ambient parts.
    const Vector3 at = player_position();
    AudioWorld3D::instance().set_listener(&_camera, at.x, at.y, at.z);
    AudioWorld3D::instance().set_distance_factor(MissionSoundDistanceFactor);
  }

  // 14: Challenge's chain.
  if (mode == ModeChallenge && _has_ctrl && has_flag(MissionRunning) && !falling()) {
    // The ratio is the share of the chain's time still left, and at zero a huge consumption
    // empties the tank. A fade duration of zero or less counts as run out at once.
    const float fade = ParamDB.gameplay.score_calc.chain.fade_duration;
    float ratio = fade > 0.0f ? _score._chain_time / fade : 0.0f;
    ratio = ratio < 0.0f ? 0.0f : (ratio > 1.0f ? 1.0f : ratio);
    if (ratio < 1e-6f) PC::consume_fuel(_player_ctrl, 1000000.0f);
  }

  // 15: score, camera factors, the fall's end.
  if (has_flag(MissionRunning)) {
    // No score while a developer camera or the dashboard looks round: the ship flies on unwatched.
    if (_has_ctrl && !_mission_paused && !looking_round) {
      _score.update(dt);
      _score.update_distance(built_length(), dt);
    }
    // The camera gets the raw steering ratios here, not the smoothed tweens from step 5.
    _fly_camera.set_strafe_factor(horz);
    _fly_camera.set_heading_factor(horz);
    _fly_camera.set_pitch_factor(falling() ? 0.0f : vert);
    mission_step("camera factors");
    // The mission ends only when the control part reports its fall finished, so the fall is seen
    // to its end. start_fall() sets just one of the two flags, which decides the part state asked
    // for.
    if (has_flag(MissionHitfall) && _has_ctrl && PC::is_hit_fall_done(_player_ctrl)) end_mission(EndFell);
    else if (has_flag(MissionOutfall) && _has_ctrl && PC::is_out_fall_done(_player_ctrl)) end_mission(EndFell);
    // The air's motes stay round the ship, a little ahead of it.
    if (_air_fx) {
      Matrix4 m = player_xform();
      m.m[11] += 100.0f;
      _air_fx->set_local_xform(m);
      _air_fx->invalidate();
    }
  }

  // 16: the deferred sweeps; the notifications follow the ship, the HUD markers measure from it.
  vexil::process_sweep_requests(10);
  mission_step("sweeps");
  {
    const Vector3 at = player_position();
    update_notifications(dt, &_camera, at.x, at.y, at.z);
    vexil::EntityPart::HUD::set_viewer_position(at.x, at.y, at.z);
  }

  // 17-18.
  if (_fall_requested) start_fall(), _fall_requested = false;
  if (_has_ctrl && PC::is_hit_responding(_player_ctrl)) {
    // The value is held at 0 for as long as the ship responds to a hit, so the rise below starts
    // when the response is over.
    _hit_tween.from = _hit_tween.to = _hit_tween.value = 0.0f;
    _hit_tween.duration = _hit_tween.elapsed = 0.1f;
  } else if (_hit_tween.to != 1.0f || !_hit_tween.is_done()) {
    // A target other than 1 marks the first frame after the hit and starts a rise of 0.3 s. Later
    // frames find the target at 1 and only advance the tween.
    if (_hit_tween.to != 1.0f) _hit_tween.from = _hit_tween.value, _hit_tween.to = 1.0f, _hit_tween.duration = 0.3f, _hit_tween.elapsed = 0.0f, _hit_tween.kind = FloatTween::Linear;
  }
  _hit_tween.advance(dt);
  _render_time += dt;
}

// The main engine sounds without a break and follows speed and climb, while the dive and turn
// sounds come and go through the hold helper. Without a main part nothing runs, which is how
// stop_engine_sounds() silences all three.
void App_Mission::update_engine_sounds(float dt)
{
  if (_engine_main.part == NoHandle || !_has_ctrl) return;
  // The parts go with the ship: a ship gone since the last frame leaves nothing to sound.
  if (!game::Entity::is_valid(_player)) {
    _engine_main = EngineSound{}, _engine_down = EngineSound{}, _engine_turn = EngineSound{};
    return;
  }
  using Sound = game::EntityPart::Sound3D;
  const float r = PC::get_speed_ratio(_player_ctrl), v = PC::get_vert_angle_ratio(_player_ctrl);
  // Moves a value part of the way to its target in each call, dt / duration of the remaining gap.
  // A step as long as the duration, or a duration of zero, lands on the target at once.
  auto step = [dt](FloatTween& t, float target) {
    t.from = t.value, t.to = target, t.elapsed = dt;
    if (t.duration <= 0.0f || dt >= t.duration) t.value = target;
    else t.value = t.from + (target - t.from) * (dt / t.duration);
  };
  auto clamp_pitch = [](float p) { return p < 0.01f ? 0.01f : (p > 10.0f ? 10.0f : p); };
  // Only a climb raises the pitch: a vertical ratio of 0.5 gives 1.2 * 0.5 + 1 = 1.6, while level
  // flight and dives keep 1.
  step(_engine_main.pitch, clamp_pitch(v > 0.0f ? 1.2f * std::fabs(v) + 1.0f : 1.0f));
  // Full speed with a vertical ratio of 0.5 gives 1 + 1.75 = 2.75, and the factor below makes that
  // 0.1375. A pause leaves a tenth of it.
  float volume = r + 3.5f * std::fabs(v);
  if (_mission_paused) volume *= 0.1f;
  step(_engine_main.volume, volume * 0.05f);
  Sound::set_pitch(_engine_main.part, _engine_main.pitch.value);
  Sound::set_volume(_engine_main.part, _engine_main.volume.value);
  Sound::ensure_playing(_engine_main.part, 0.1f);
  _engine_main.playing = true;

  // A sound that keeps going for a moment after its cause ends, then fades out.
  auto hold = [dt](EngineSound& s, bool on, float linger) {
    if (on) {
      s.stopping = false;
      if (s.part != NoHandle) Sound::ensure_playing(s.part, 0.1f);
      s.playing = true;
      return;
    }
    if (!s.playing) return;
    if (!s.stopping) s.stopping = true, s.stop_countdown = linger;
    s.stop_countdown -= dt;
    if (s.stop_countdown < 1e-6f) {
      if (s.part != NoHandle) Sound::stop(s.part, 0.3f);
      s.playing = s.stopping = false;
    }
  };
  const bool diving = v < 0.0f;
  // Read before hold() runs, which may clear the playing mark. The dive time therefore still
  // counts in the frame where the sound stops, and the next test then sets it to 0.
  const bool was_diving = _engine_down.playing;
  if (diving) Sound::set_pitch(_engine_down.part, _engine_down.pitch.value);
  hold(_engine_down, diving, 0.25f);
  if (diving || was_diving) _engine_down.dive_time += dt;
  if (!_engine_down.playing) _engine_down.dive_time = 0.0f;
  // The pitch rises with the square of the dive time, slowly at first: after 0.75 s d is 0.5 and
  // the pitch 1.075, and from 1.5 s on it stays at 1.3.
  float d = _engine_down.dive_time / 1.5f;
  d = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
  step(_engine_down.pitch, clamp_pitch(1.0f + 0.3f * d * d));

  hold(_engine_turn, PC::is_steering_horz(_player_ctrl), 0.2f);
}

void App_Mission::update_flow_fx(float dt)
{
  // A pending return of the streaks waits until the ship has stopped responding to a hit, then
  // fades them in over 0.8 s.
  if (_flow_fx_pending && !(_has_ctrl && PC::is_hit_responding(_player_ctrl))) {
    _flow_fx_intensity.set_target(1.0f, 0.8f);
    _flow_fx_pending = false;
  }
  const auto& classes = ParamDB.gameplay.speed_class;
  float speed = 0.0f;
  if (classes.count() > 1) {
    int32_t i = cur_speed_class();
    TASSERT_MSG(i >= 0 && uint32_t(i) < classes.count(), "i<_size");
    // An index outside the table falls back to class 0, so the reads below stay within it.
    if (i < 0 || uint32_t(i) >= classes.count()) i = 0;
    // The second class is the yardstick: a class of speed 100 against a base of 80 scrolls 1.25
    // times as fast. With fewer than two classes, or a base of zero, the scroll stands still.
    const float base = classes[1].speed;
    if (base > 0.0f) speed = classes[uint32_t(i)].speed / base * _flow_fx_speed * (_has_ctrl ? PC::get_speed_ratio(_player_ctrl) : 0.0f);
  }
  _flow_fx_scroll += speed * dt;
  _flow_fx_intensity.advance(dt);
  place_flow_fx();
}

void App_Mission::place_flow_fx()
{
  if (!_flow_fx_mesh) return;
  static const FixedName intensity("Intensity"), offset("TexcoordOffset");
  _flow_fx_mesh->set_prop(intensity, _flow_fx_intensity.value);
  _flow_fx_mesh->set_prop(offset, -_flow_fx_scroll);
  // Round the ship, along its flight, scaled by the level.
  Vector3 ahead = _has_ctrl ? PC::get_direction(_player_ctrl) : Vector3{0.0f, 0.0f, 1.0f};
  // A zero vector has no direction to normalise, so the world's z axis stands in.
  if (ahead.length() < 1e-6f) ahead = Vector3{0.0f, 0.0f, 1.0f};
  ahead = ahead.normalized();
  // Builds three axes at right angles from the flight direction: flying along z gives side (1, 0,
  // 0) and up (0, 1, 0). Straight up or down makes this product zero, and the x axis is used
  // instead.
  Vector3 side = Vector3{0.0f, 1.0f, 0.0f}.cross(ahead);
  if (side.length() < 1e-6f) side = Vector3{1.0f, 0.0f, 0.0f};
  side = side.normalized();
  const Vector3 up = ahead.cross(side);
  Matrix4 m;
  m.set_column(0, side * _flow_fx_scale.x);
  m.set_column(1, up * _flow_fx_scale.y);
  m.set_column(2, ahead * _flow_fx_scale.z);
  m.set_column(3, player_position());
  _flow_fx_mesh->set_xform(m);
}

void App_Mission::update_hud_animations(float dt)
{
  // The lowest bit marks the message as showing. It is cleared when the envelope is done, and the
  // other bits are left alone.
  if (_message_shown & 1u) {
    _message_env.advance(dt);
    if (_message_env.is_done()) _message_shown &= uint8_t(~1u);
  }
  _message_clock += dt;
  _hud_bank.set_target((_has_ctrl ? PC::get_horz_angle_ratio(_player_ctrl) : 0.0f) * 0.2967059f, 0.0f);
  _hud_bank.advance(dt);
  // When the first tween's advance() returns true, the second is set to run from 1 to 0 in 0.3 s.
  // It is advanced below by the same dt, so its fade begins in this very frame.
  if (_key_tween.advance(dt)) {
    _key_tween2.from = _key_tween2.value = 1.0f, _key_tween2.to = 0.0f;
    _key_tween2.duration = 0.3f, _key_tween2.elapsed = 0.0f;
  }
  _key_tween2.advance(dt);
  _key_wobble.advance(dt);
  _hud.update(dt, _has_ctrl ? PC::get_horz_angle_ratio(_player_ctrl) : 0.0f);
}

// All the ship's particle systems get the speed ratio, whatever they show, so an effect added to
// the ship's entity as such a part will follow the speed too.
void App_Mission::set_jet_intensity()
{
  if (!_has_ctrl || !game::Entity::is_valid(_player)) return;
  const float r = PC::get_speed_ratio(_player_ctrl);
  const uint32_t n = game::Entity::part_count(_player);
  for (uint32_t i = 0; i < n; ++i) {
    game::Handle part = NoHandle;
    game::Entity::part_at(&part, _player, i);
    if (part != NoHandle && game::handle_type(part) == game::otParticleSystem)
      game::EntityPart::ParticleSystem::set_intensity(part, r);
  }
}

void App_Mission::place_player_shadow()
{
  using Decal = EntityPart::Decal;
  if (_player_shadow == NoHandle || game::handle_type(_player_shadow) != Decal::ObjectType) return;
  if (!game::Entity::is_valid(_player)) return;
  // The shadow shrinks into the ship's nose and fades as the ship climbs from 1 to 10 above the ground.
  const Vector3 at = player_position();
  vexil::Game& game = vexil::Game::instance();
  Vector3 left, right;
  // The ground is probed 0.15 to either side and the higher hit counts, so over a step the
  // shadow's height is taken from the upper level.
  game.find_ground(at.x - 0.15f, at.y, at.z, 1.5f, &left);
  game.find_ground(at.x + 0.15f, at.y, at.z, 1.5f, &right);
  const float ground = left.y > right.y ? left.y : right.y;
  float h = at.y - ground;
  h = h < 1.0f ? 1.0f : (h > 10.0f ? 10.0f : h);
  // At a height of 5.5, n and s are both 0.5: the decal moves 2.5 along its z and its colours are
  // halved. At 10 and above s is 0 and nothing of the shadow is left.
  const float n = (h - 1.0f) / 9.0f, s = 1.0f - n;
  auto c01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
  Decal::set_direction(_player_shadow, 0.0f, -1.0f, 0.3f);
  Decal::set_xform(_player_shadow, Matrix4::translation_matrix(Vector3(0.0f, 0.0f, 5.0f * n)));
  Decal::set_colors(_player_shadow, c01(0.1f * s), c01(0.1f * s), c01(0.9f * s), c01(s), c01(0.1f * s), c01(0.1f * s),
                    c01(0.5f * s), c01(s));
}

void App_Mission::stop_engine_sounds()
{
  // The sound parts die with the ship, so they are stopped only while it is valid. The three
  // records are emptied in any case, and update_engine_sounds() then returns at its first test.
  const bool alive = _player != NoHandle && game::Entity::is_valid(_player);
  for (EngineSound* s : {&_engine_main, &_engine_down, &_engine_turn}) {
    if (alive && s->part != NoHandle) game::EntityPart::Sound3D::stop(s->part, 0.3f);
    *s = EngineSound{};
  }
}

// Turns a flight into one of two falls: a hit fall if the ship was destroyed, otherwise an out
// fall. It only starts the fall; update() watches the control part and ends the mission when the
// fall is done.
void App_Mission::start_fall()
{
  TASSERT_MSG(!has_flag(MissionHitfall), "!_mission_hitfall");
  TASSERT_MSG(!has_flag(MissionOutfall), "!_mission_outfall");
  // The assertions report a second call, and this return keeps it from restarting the animation
  // and the sounds.
  if (falling()) return;
  _flow_fx_intensity.set_target(0.0f, 0.15f);
  // A pending return would otherwise let update_flow_fx() bring the streaks back to full in the
  // middle of the fall.
  _flow_fx_pending = false;
  _fly_camera.reset_jitter();
  // The ship is lost: the behaviours stop reacting to it (turrets hold fire, demons turn back).
  mark_player_dead();
  mission_step("player dead");
  if (_player_destroyed) {
    if (_has_ctrl) PC::start_hit_fall(_player_ctrl);
    _fly_camera.play_animation("player-hitfall.1", {1.0f, 1.0f, FlyCamera::AnimMirror});
    _flags |= MissionHitfall;
  } else {
    if (_has_ctrl) PC::start_out_fall(_player_ctrl);
    _fly_camera.play_animation("player-outfall.1", {1.0f, 1.0f, FlyCamera::AnimMirror});
    spawn_attached("fx.FuelLoss", _player);
    _flags |= MissionOutfall;
  }
  mission_step("death fall");
  // The falls take no steering: the part's fall states ignore the input.
  _fly_camera.set_pitch_factor(0.0f);
  _fall_time = 0.0f;
  set_music_level(0.15f, 0.1f);
  for (ProximityFx& p : _proximity_fx)
    if (p.entity != NoHandle && game::Entity::is_valid(p.entity)) p.fading = true, p.fade_countdown = 0.1f, p.stopping = true, p.stop_countdown = 0.0f;
  play_sound_2d("fuel--depleted", 0.2f, 1.0f);
  stop_engine_sounds();
  _limit_warning_on = false;
  _message_shown &= uint8_t(~1u);
}

// Holds both the ship's control part and the shared time line; resume() has to release the two
// again. _mission_paused is a flag and not a count, so pauses don't nest.
void App_Mission::pause()
{
  if (_has_ctrl) PC::set_paused(_player_ctrl, 1);
  TimeLine::instance().set_frozen(true);
  set_music_level(0.2f, 0.3f);
  _mission_paused = true;
  log_line("level paused");
}

void App_Mission::resume()
{
  TimeLine::instance().set_frozen(false);
  if (_has_ctrl) PC::set_paused(_player_ctrl, 0);
  set_music_level(1.0f, 0.5f);
  _mission_paused = false;
  mission_reset_game_ui();
  log_line("level resumed");
}

void App_Mission::dismiss_tutorial()
{
  clear_needs_tutorial();
  set_music_level(1.0f, 0.3f);
  _tutorial_shown = false;
  // Back where it was opened: the flight, or the pause page it was opened over.
  if (_mission_paused && _tutorial_paused) resume();
  _tutorial_paused = false;
}

// Halts the flight but destroys no entities, which leave() does. The argument decides whether the
// fly camera is switched off too: restart_level() passes false, since the next level follows at
// once.
void App_Mission::stop_level(bool clear_camera_flag2)
{
  vexil::Game::instance().reset_sections();
  mission_step("reset sections");
  if (_has_ctrl) PC::release_input(_player_ctrl);
  mission_step("release input");
  _fly_camera.release_targets();
  _fly_camera._active = 0;
  if (clear_camera_flag2) _fly_camera.set_enabled(false);
  log_line("level stopped");
}

// Zone goes back to its first segment and zone number 1 whatever keep says, and with no segments
// nothing is started. The other modes start the current level again and pass keep on.
void App_Mission::restart_level(bool keep)
{
  stop_level(false);
  if (get_game_mode() == ModeZone) {
    _zone_index = 0, _zone_number = 1;
    const auto& segs = ParamDB.gameplay.zone.segment;
    TASSERT_MSG(segs.count(), "ParamDB.gameplay.zone.segment.count()");
    if (segs.count()) start_level(segs[0].level_cfg.c_str(), true, true);
  } else {
    // The name is copied so that the text handed to start_level() stays intact if that call
    // rewrites _level_name.
    FixedString<59> name;
    name.set(_level_name.c_str());
    start_level(name.c_str(), keep, true);
  }
  mission_reset_game_ui();
}

void App_Mission::set_music_level(float level, float duration)
{
  if (_app) _app->set_music_level(level, duration);
}

void App_Mission::log_line(const char* format, ...)
{
  char text[128];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  uint32_t n = 0;
  while (text[n]) ++n;
  // The note's own format ends the line, so a newline given by the caller is cut off to avoid a
  // blank line. Text beyond 127 characters has already been dropped by vsnprintf.
  if (n && text[n - 1] == '\n') text[n - 1] = 0;
  // Time is printed as minutes, seconds and tenths: 75.36 s becomes 753 tenths, shown as 01:15'03.
  // The world's uid is 0 when no world is chosen.
  const int32_t tenths = int32_t(_time * 10.0f);
  Log::note(MissionChannel, "{%u} %02i:%02i'%02i  %s\n", unsigned(cur_world_index() < 0 ? 0 : cur_world().uid), tenths / 600,
            (tenths / 10) % 60, tenths % 10, text);
}

// Both leave() and the destructor come here, so release() has to accept a slot that was released
// before.
void App_Mission::release_proximity_fx()
{
  for (ProximityFx& p : _proximity_fx) p.release();
}

} // namespace qw
