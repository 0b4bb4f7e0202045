// The mission's keys, pad buttons and developer dashboard: the play keys (pause, the controls
// overlay, invert-Y) always; the developer keys (cheats, skins, dumps, screenshots, cameras, reloads,
// the physics debug drawing) unless the application locks them.
#include <cstdio>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/vexil_EntityPart_Health.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_App_Mission.h"
#include "App/Game/qw_App_Mission_Render.h"
#include "Core/core_Hash.h"
#include "Core/core_TimeLine.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_Keyboard.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "animation/ani_GenericAnimation.h"
#include "Engine/Render2D/dbg_Dashboard.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "audio/a_MusicPlayer.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "visual3d/cam_FreeLook.h"

namespace qw {

namespace {

using PC = EntityPart::PlayerCtrl;

// The function keys and modifiers carry Windows virtual-key codes. Letters and digits need no
// entry, because their codes equal the upper-case ASCII characters, so the switches below compare
// with 'V' or '2' directly.
enum : uint32_t {
  KeyTab = 0x09, KeyShift = 0x10, KeyCtrl = 0x11, KeyAlt = 0x12, KeyEscape = 0x1B,
  KeyF1 = 0x70, KeyF2 = 0x71, KeyF3 = 0x72, KeyF4 = 0x73, KeyF5 = 0x74, KeyF7 = 0x76,
  KeyMinus = 0xBD, KeyPlus = 0xBB, KeyBackquote = 0xC0,
};

const char* const SkinCycle[App_Mission::SkinCount] = {"base", "red", "green", "blue", "orange"};

// The pad's device button of a logical one (the logical number itself without the pad).
uint32_t pad_button(uint32_t pad, uint32_t logical)
{
  // Without an initialized input system or a pad object the number passes through unchanged, so
  // callers can compare against the result in either case.
  InputSystem& in = InputSystem::instance();
  const Gamepad* g = in.initialized() ? in.raw_gamepad(pad) : nullptr;
  return g ? g->map_button(logical) : logical;
}

bool key_held(uint32_t vk)
{
  // Before the input system is up, or without a keyboard, each key reads as released.
  Keyboard* kb = InputSystem::instance().initialized() ? InputSystem::instance().keyboard() : nullptr;
  return kb && Keyboard::is_pressed(kb, vk);
}

} // namespace

// The modulo wraps an index past the end to the start of the cycle instead of reading beyond the
// table.
const char* App_Mission::skin_name(uint32_t index) { return SkinCycle[index % SkinCount]; }

// Without an application nothing locks the developer keys.
bool App_Mission::dev_keys_locked() const { return _app && _app->dev_locked(); }

void App_Mission::init_dashboard()
{
  // The dashboard is made once and then cleared and refilled, so a second call rebuilds the pages
  // without a second allocation. The item names matter beyond the display: on_action and on_toggle
  // recognise an item by the hash of the same string, so a renamed item must be renamed there too.
  // Each toggle starts from its current flag.
  if (!_dashboard) _dashboard = mem::std_mem().make<dbg::Dashboard>();
  dbg::Dashboard& d = *_dashboard;
  d.clear();
  d.set_nav_scheme(2);
  d.add_page("gameplay").set_text("GamePlay").hotkey = 'G';
  d.add_action("gameplay", "g-win-mission").set_text("Win Mission").hotkey = 'W';
  d.add_action("gameplay", "g-lose-mission").set_text("Lose Mission").hotkey = 'L';
  d.add_page("debug").set_text("Debug").hotkey = 'D';
  d.add_toggle("debug", "render-stats").set_text("Show Render Stats").set_on(_show_render_stats).hotkey = 'R';
  d.add_toggle("debug", "rendertonemap").set_text("Show Tone-Map Curve").set_on(_show_tonemap_curve).hotkey = 'T';
  d.add_toggle("debug", "engine-stats").set_text("Show Engine Stats").set_on(_show_engine_stats).hotkey = 'E';
  d.add_toggle("debug", "profiler-stats").set_text("Show Profiler Stats").set_on(_show_profiler_stats).hotkey = 'P';
  d.add_toggle("debug", "game-stats").set_text("Show Game Stats").set_on(_show_game_stats).hotkey = 'G';
  d.client = this;
}

void App_Mission::release_dashboard()
{
  if (!_dashboard) return;
  mem::std_mem().destroy(_dashboard);
  // The null pointer is what the other dashboard methods test, and it lets init_dashboard make a
  // new one.
  _dashboard = nullptr;
}

void App_Mission::set_dashboard_active(bool on)
{
  if (!_dashboard) return;
  _dashboard->set_active(on);
  // Showing or hiding the dashboard also has to stop or release the flight, so a caller should
  // come through here and not call set_active alone.
  sync_dashboard_hold();
}

void App_Mission::sync_dashboard_hold()
{
  // The flight stands exactly while the dashboard is up; the pause hold is the pause's own.
  const bool up = _dashboard && _dashboard->is_active();
  // Only a change of state goes further. Repeated calls therefore leave the time line as it is,
  // including a freeze set by the X key.
  if (up == _dashboard_hold) return;
  _dashboard_hold = up;
  // The condition groups as (up || _mission_paused) ? 1 : 0. Closing the dashboard over a paused
  // mission thus keeps the player and the time line stopped.
  if (_has_ctrl) PC::set_paused(_player_ctrl, up || _mission_paused ? 1 : 0);
  TimeLine::instance().set_frozen(up || _mission_paused);
}

void App_Mission::on_action(uint32_t instance, uint32_t key)
{
  if (!_dashboard || instance != _dashboard->instance()) return;
  if (key == calc_hash("g-win-mission")) {
    // Closing the dashboard comes first and drops its hold. In a paused mission that leaves the
    // player control paused, so the next line releases it explicitly before the mission ends.
    set_dashboard_active(false);
    if (_has_ctrl) PC::set_paused(_player_ctrl, 0);
    end_mission(EndCompleted);
  } else if (key == calc_hash("g-lose-mission")) {
    set_dashboard_active(false);
    if (_has_ctrl) PC::set_paused(_player_ctrl, 0);
    // The fall needs a running flight, so a pause that was on before the dashboard opened is
    // lifted before the ship is destroyed.
    if (_mission_paused) resume();
    destroy_player();
  }
}

void App_Mission::on_toggle(uint32_t instance, uint32_t key, uint32_t on)
{
  // The flags set here are the ones init_dashboard shows again when it rebuilds the toggles; an
  // unknown key changes nothing.
  if (!_dashboard || instance != _dashboard->instance()) return;
  if (key == calc_hash("render-stats")) _show_render_stats = on != 0;
  else if (key == calc_hash("rendertonemap")) _show_tonemap_curve = on != 0;
  else if (key == calc_hash("game-stats")) _show_game_stats = on != 0;
  else if (key == calc_hash("engine-stats")) _show_engine_stats = on != 0;
  else if (key == calc_hash("profiler-stats")) _show_profiler_stats = on != 0;
}

void App_Mission::destroy_player()
{
  // The health part takes the blow first (looked up by class: a ship without one is no error).
  game::Handle health = game::InvalidHandle;
  // The handle starts as InvalidHandle and stays so when there is no player, which sends the code
  // on to the fall below.
  if (_player != NoHandle) game::Entity::find_part_by_class(&health, _player, FixedName(vexil::EntityPart::Health::TypeName));
  // A positive result from damage ends the call here. The fall is requested only when the part is
  // missing or the result is zero or less.
  if (health != game::InvalidHandle && vexil::EntityPart::Health::damage(health, 100) > 0) return;
  // Nothing in the flight hears the depletion yet: the destroyed ship's fall comes from here.
  if (!has_flag(MissionRunning) || falling()) return;
  // These two flags only record the request, and the guard above keeps a ship that is already
  // falling from asking for a second fall.
  _player_destroyed = true;
  _fall_requested = true;
}

void App_Mission::toggle_invert_y()
{
  qw_Settings& s = CurProfile_Settings();
  // The setting is held as 0 or 1 and is written before apply_settings, so the application works
  // with the new value.
  s.input.invert_y_axis = s.input.invert_y_axis ? 0 : 1;
  if (_app) _app->apply_settings();
  // The buffer has the size of a HUD message line, 28 bytes. The longer text, "$OPT__INVERT_Y :
  // $OPT__YES", takes 26 characters and the terminator, so a longer key would soon be cut by
  // snprintf.
  char line[MissionHud::TextMax + 1];
  std::snprintf(line, sizeof line, "$OPT__INVERT_Y : %s", s.input.invert_y_axis ? "$OPT__YES" : "$OPT__NO");
  show_message(line, s.input.invert_y_axis ? "$HUD__CONTROLS_INVERTED" : "$HUD__CONTROLS_NORMAL", 1.0f, 1.0f, 1.0f, 1.0f);
}

void App_Mission::score_cheat(int32_t base)
{
  const auto& classes = ParamDB.gameplay.speed_class;
  const int32_t sc = cur_speed_class();
  // The sign is tested before the cast, since a negative class would turn into a huge unsigned
  // index. A class outside the table scores with factor 1.
  const float class_k = sc >= 0 && uint32_t(sc) < classes.count() ? classes[uint32_t(sc)].score_multiplier : 1.0f;
  // The gain uses the multiplier as it stands before raise_multiplier below. With base 1000,
  // multiplier 3 and a class factor of 1.5 it is 4500.
  const int64_t gain = int64_t(double(_score.multiplier()) * double(base) * double(class_k));
  // The addition saturates, so repeated presses cannot wrap the points around to a negative
  // number.
  _score._points = MissionScore::add_saturated(_score._points, gain);
  _score.chain_step();
  _score.raise_multiplier(10.0f * ParamDB.gameplay.score_calc.multiplier.inc_value);
}

void App_Mission::key_word_cheat(bool wrong)
{
  const uint32_t n = KeyWord::key_count();
  const char* word = KeyWord::text();
  if (n < 2 || !word) return;
  // The last position counted by key_count is left out: with a count of 5 the loop tries positions
  // 0 to 3. Each call handles the first uncollected letter and returns, so a whole word takes
  // several presses.
  for (uint32_t j = 0; j + 1 < n; ++j) {
    if (KeyWord::is_collected(j)) continue;
    // A blank stands in for a wrong letter, so that case runs through the same collect_key path as
    // a correct one.
    collect_key(wrong ? ' ' : word[j]);
    return;
  }
}

void App_Mission::on_key_down(uint32_t key)
{
  // The order decides who gets the key. An open dashboard blocks them all, a shown tutorial uses
  // up the press to close itself, then the developer keys are asked, and only what they leave
  // reaches the play keys.
  if (_dashboard && _dashboard->is_active()) return;
  if (_tutorial_shown) {
    dismiss_tutorial();
    return;
  }
  if (!dev_keys_locked() && dev_key_down(key)) return;
  play_key_down(key);
}

bool App_Mission::dev_key_down(uint32_t key)
{
  // Returning true marks the key as used and keeps play_key_down from seeing it, so a case added
  // here hides a play key with the same code.
  const bool shift = key_held(KeyShift);
  switch (key) {
  case 'V': {
    _skin_index = (_skin_index + 1) % SkinCount;
    // The player test sits in the loop condition: without a ship the skin index still advances,
    // but no part is touched.
    for (uint32_t i = 0; _player != NoHandle && i < game::Entity::part_count(_player); ++i) {
      game::Handle part = NoHandle;
      game::Entity::part_at(&part, _player, i);
      // Other parts are left alone: asked of one, the skeletal-mesh class would report a misuse.
      if (game::handle_type(part) == game::otSkeletalMesh)
        game::EntityPart::SkeletalMesh::set_skin(part, skin_name(_skin_index));
    }
    log_line("skin : %s", skin_name(_skin_index));
    return true;
  }
  // This flips the time line alone. The mission does not count as paused and the player control is
  // not told.
  case 'X': TimeLine::instance().set_frozen(!TimeLine::instance().frozen()); return true;
  case '2': score_cheat(300000); return true;
  case '3': score_cheat(1000); return true;
  case '7': GameUI::dump(); return true;
  case '8': show_message("Test!", "x8 multiplier", 1.0f, 1.0f, 1.0f, 1.0f); return true;
  case KeyMinus:
    if (_has_ctrl) PC::consume_fuel(_player_ctrl, 100.0f);
    return true;
  case KeyPlus:
    if (_has_ctrl) PC::add_fuel(_player_ctrl, 100.0f);
    return true;
  case 'K': key_word_cheat(shift); return true;
  case 'P': {
    if (shift) {
      const char* word = KeyWord::text();
      // With Shift only the letters of the current word are collected and the portal is left
      // alone. Without it the whole alphabet is collected and the portal opened. A null word ends
      // this loop at once.
      for (uint32_t j = 0; word && j + 1 < KeyWord::key_count(); ++j) KeyWord::collect_letter(word[j]);
    } else {
      for (char c = 'a'; c <= 'z'; ++c) KeyWord::collect_letter(c);
      open_portal();
    }
    return true;
  }
  case 'U': _hud_visible = !_hud_visible; return true;
  case KeyF7: game::Entity::dump_all(); return true;
  case 'T':
    // Unlike Q, this key only pauses; a second press does not resume.
    if (!_mission_paused) pause();
    return true;
  case KeyF2: rhi::request_screenshot(&App::save_screenshot); return true;
  case 'Q':
    // Pausing this way is refused during a fall and while the free-look camera is on.
    if (has_flag(MissionRunning) && !falling() && !_free_look_on) {
      GameUI::reset();
      if (_mission_paused) resume();
      else pause();
    }
    return true;
  default: return false;
  }
}

void App_Mission::play_key_down(uint32_t key)
{
  switch (key) {
  case KeyF1:
    if (_tutorial_shown) break;
    // Read before pause() is called, this remembers whether the tutorial itself stopped the
    // mission. After the call the information would be lost.
    _tutorial_paused = !_mission_paused;
    if (!_mission_paused) pause();
    set_music_level(0.2f, 0.3f);
    _tutorial_shown = true;
    break;
  case 'Y': toggle_invert_y(); break;
  case KeyEscape:
    if (!has_flag(MissionRunning) || falling() || _settings_open) return;
    // With the menu bypassed, Escape does not pause: it stops the level, ends the mission as
    // aborted and quits the application.
    if (_app && _app->dev().bypass_menu) {
      stop_level();
      end_mission(EndAborted);
      _app->quit();
      return;
    }
    GameUI::reset();
    if (_mission_paused) resume();
    else pause();
    break;
  default: break;
  }
}

void App_Mission::on_key_up(uint32_t key)
{
  if (dev_keys_locked()) return;
  const bool modifier = key_held(KeyShift) || key_held(KeyCtrl) || key_held(KeyAlt);
  // A bare 1 or backquote toggles the dashboard on release, and this is tested before the switch,
  // so it works while the dashboard is open too. With a modifier, 1 falls through to the camera
  // animation below.
  if (!modifier && (key == KeyBackquote || key == '1')) {
    if (_dashboard) set_dashboard_active(!_dashboard->is_active());
    return;
  }
  switch (key) {
  case KeyTab:
    // The two cameras' _active fields are switched in opposite directions, so that the view passes
    // from one to the other.
    if (_free_look_on) {
      _free_look_on = false;
      if (_free_look) _free_look->set_active(false), _free_look->_active = 0;
      _fly_camera._active = 1;
      Log::printf("flight cam\n");
    } else {
      _fly_camera._active = 0;
      _free_look_on = true;
      if (_free_look) _free_look->_active = 1, _free_look->set_active(true); // it starts where the view is
      Log::printf("free-look cam\n");
    }
    break;
  case KeyF5: reload_and_restart(); break;
  // The screenshot stays on F2's key-down; the debug lines have a key of their own.
  case KeyF4:
    if (_render) _render->_phys_debug_lines = !_render->_phys_debug_lines;
    break;
  case KeyF3:
    if (_render) _render->_phys_debug_world = !_render->_phys_debug_world;
    break;
  case 'G':
    // The key only switches god mode on; pressing it again has no further effect.
    _god_mode = true;
    log_line("god-mode ON\n");
    break;
  case '1':
    if (modifier) _fly_camera.play_animation("player-hit.enemy-bullet", {1.0f, 1.0f, 0});
    break;
  default: break;
  }
}

void App_Mission::reload_and_restart()
{
  // The base camera at once (a transition of a thousandth of a second), its animations stopped; the
  // restart below activates the camera again.
  _fly_camera.set_state(ParamDB.base_camera);
  _fly_camera.begin_transition(0.001f);
  _fly_camera.stop_animations();
  // Edited motions and animation curves take effect with the restarted level.
  game::EntityPart::KeyframedMotion::load_descs("config/entity/*.tc");
  ani2::GenericAnimation::recache_all("config/entity/*.tcs");
  ani2::GenericAnimation::recache_all("config/camera/*.tcs");
  stop_level();
  if (get_game_mode() == ModeZone) {
    // A restarted zone run begins again at the first segment, with the number shown to the player
    // counted from 1. With an empty segment table no level is started.
    _zone_index = 0, _zone_number = 1;
    const auto& segs = ParamDB.gameplay.zone.segment;
    if (segs.count()) start_level(segs[0].level_cfg.c_str(), true, true);
  } else {
    // The name is copied to a local string first, so the argument stays valid even if _level_name
    // changes while the level starts.
    FixedString<59> name;
    name.set(_level_name.c_str());
    start_level(name.c_str(), true, true);
  }
  GameUI::reset();
  if (_app) {
    _app->apply_music_style();
    if (_app->has_music_player()) _app->music_player().play(FixedName("main"));
  }
  set_music_level(1.0f, 0.3f);
}

void App_Mission::on_pad_button_down(uint32_t pad, uint32_t button)
{
  // Start is tested before the tutorial, so in a running flight it toggles the pause even while
  // the tutorial is up; other buttons dismiss it. The comparison goes through pad_button because
  // the incoming number is the device's own.
  if (button == pad_button(pad, PadStart) && has_flag(MissionRunning) && !falling()) {
    GameUI::reset();
    if (_mission_paused) resume();
    else pause();
    return;
  }
  if (_tutorial_shown) {
    dismiss_tutorial();
    return;
  }
  if (button == pad_button(pad, PadTriangle)) toggle_invert_y();
}

} // namespace qw
