// The end of a mission (statistics, trophies, the board of the mode, experience, the results and the
// summary, the save) and the course end by game mode.
#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_RankTables.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_ScoreBoardRequest.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/vexil_Game.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_App_Mission.h"
#include "App/Game/qw_ui_Notification.h"
#include "Core/core_Format.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Engine/Render2D/gui_GameUI.h"

namespace qw {

namespace {
using PC = EntityPart::PlayerCtrl;
}

// Thresholds are tested from the highest down, so the first match wins: 80 hits fail 128, pass 77
// and give TROPHY__TRUE_SURVIVOR. From 1 to 12 hits the result is null, which on_course_end tests
// before hashing the name.
const char* App_Mission::hit_count_trophy(uint32_t hits)
{
  if (hits == 0) return "TROPHY__PERFECT_FLIGHT";
  if (hits >= 128) return "TROPHY__REAL_TRUE_SURVIVOR";
  if (hits >= 77) return "TROPHY__TRUE_SURVIVOR";
  if (hits >= 13) return "TROPHY__SURVIVOR";
  return nullptr;
}

void App_Mission::end_mission(int32_t code)
{
  _flags = uint8_t((_flags & ~(MissionRunning | MissionCompleted)) | MissionEnded | (code == EndCompleted ? MissionCompleted : 0));
  vexil::Game& game = vexil::Game::instance();
  const float built = built_length();
  // In Dark Flight on_course_end has already added the length of the courses flown through, so
  // this adds the last, unfinished one: 3000 and 2000 passed, then 500 here, submits 5500 below.
  _total_distance += built;
  game.stop_building();
  if (_has_ctrl) PC::set_paused(_player_ctrl, 1);
  // Whatever ended it, nothing out there flies at the ship any more.
  mark_player_dead();
  mission_step("player dead");

  qw_GameStat& stat = CurProfile_GameStat();
  // The fraction is dropped: 1234.9 adds 1234. The limits below are strict, so a total of exactly
  // 10000 unlocks nothing yet.
  stat.distance_travelled += int32_t(built);
  stat.time_played += _time;
  if (stat.distance_travelled > 10000) unlock_trophy(calc_hash("TROPHY__EXPLORER_NOVICE"));
  if (stat.distance_travelled > 100000) unlock_trophy(calc_hash("TROPHY__EXPLORER_MASTER"));
  if (stat.distance_travelled > 1000000) unlock_trophy(calc_hash("TROPHY__EXPLORER_EXPERT"));
  release_proximity_fx();

  const int32_t score = _score._points;
  // Integer division: a score of 1999 earns nothing, 5000000 earns 2500. Zen and Dark Flight set
  // it back to zero below.
  int32_t experience = score / 2000;
  if (score >= 100000) {
    unlock_trophy(calc_hash("TROPHY__PILOT_ROKIE"));
    if (score >= 1000000) {
      unlock_trophy(calc_hash("TROPHY__PILOT_MASTER"));
      if (score >= 5000000) {
        unlock_trophy(calc_hash("TROPHY__PILOT_ACE"));
        if (score >= 10000000) unlock_trophy(calc_hash("TROPHY__PILOT_OVRA"));
      }
    }
  }

  const int32_t mode = get_game_mode();
  ScoreBoardRequest* board = nullptr;
  int32_t value = 0;
  switch (mode) {
  case ModeArcade: {
    // Without the catalogs' boards (no world, no character) there is nothing to submit to.
    const int32_t sc = cur_profile().cur_speedclass_i;
    // The sign is tested before the cast, since -1 as unsigned would be a huge index. Outside the
    // range the board stays null and nothing is submitted.
    if (sc >= 0 && uint32_t(sc) < arcade_rank_count()) board = &cur_arcade_rank();
    value = score;
    break;
  }
  case ModeChallenge: board = &challenge_rank(), value = int32_t(_score._chain); break;
  case ModeDarkFlight: board = &darkflight_rank(), value = int32_t(uint32_t(_total_distance)); break;
  case ModeZone: board = &zone_rank(), value = int32_t(_zone_index); break;
  default: break;
  }
  // -1 stands for "nothing submitted", which keeps a submitted 0 distinct and drops the value of
  // an earlier mission.
  _submitted = -1;
  if (board) board->submit(value), _submitted = value;
  if (mode == ModeZen || mode == ModeDarkFlight) experience = 0;
  else if (experience != 0 && cur_char_index() >= 0 && uint32_t(cur_char_index()) < global_rank_count())
    cur_global_rank().submit(0);

  // Experience and level are taken before and after add_experience, as two pairs; moving that call
  // would make the pairs equal or wrong.
  _results[0] = cur_experience();
  _results[1] = cur_char_level();
  add_experience(experience);
  _results[2] = cur_experience();
  _results[3] = cur_char_level();

  if (code != EndCompleted) {
    // An end that is not an abort is told apart by the tank: 0.4 units left reads "Fuel Depleted",
    // 30 left "Ship Destroyed", as does a ship without a control part.
    const char* why = code == EndAborted ? "Abort" : (_has_ctrl && PC::get_fuel(_player_ctrl) < 1.0f ? "Fuel Depleted" : "Ship Destroyed");
    log_line("mission failed : %s", why);
    log_line("survived %s meters", format_number(int64_t(built), "'").c_str());
  } else {
    log_line("survived to the end");
  }
  log_line("score      : %s", format_number(score, "'").c_str());
  log_line("distance   : %s", format_number(int64_t(built), "'").c_str());

  GameUI::reset();
  clear_pickup_notifications();
  if (_app) {
    _app->stop_frame_recording();
    _app->print_frame_summary();
  }
  // Refused (silently) while the cheat room is on.
  if (!is_cheat_room_enabled()) SaveData_Save();
  mission_step("save");
}

// Reached from the PortalActivated event. The mode decides whether the mission ends, the run
// falls, or another level starts at the bottom with reset off, so that score, time and total
// distance carry on.
void App_Mission::on_course_end()
{
  const int32_t mode = get_game_mode();
  // With the menu bypassed the same level restarts from zero, before the switch, so no trophy is
  // given and no world changes. Zone is left out because its segments must advance.
  if (_app && _app->dev().bypass_menu && mode != ModeZone) {
    stop_level(false);
    FixedString<59> name;
    name.set(_level_name.c_str());
    start_level(name.c_str(), false, true);
    GameUI::reset();
    return;
  }
  // Read now because start_level replaces the ship and fills the new one's tank.
  const float kept_fuel = _has_ctrl ? PC::get_fuel(_player_ctrl) : 0.0f;
  switch (mode) {
  case ModeArcade: {
    if (const char* t = hit_count_trophy(_score._hits)) unlock_trophy(calc_hash(t));
    if (cur_world_trophy()) unlock_trophy(cur_world_trophy());
    unlock_next_world();
    next_world();
    break;
  }
  case ModeChallenge: end_mission(EndCompleted); return;
  case ModeZen: pick_random_world(); break;
  case ModeZone: {
    // With 5 segments, index 3 moves to 4 and flies on. Index 4 moves to 5, requests the fall and
    // returns without starting a level, as start_level needs an index below the count. end_mission
    // then submits 5.
    const uint32_t n = ParamDB.gameplay.zone.segment.count();
    if (_zone_index + 1 < n) {
      ++_zone_index, ++_zone_number;
    } else {
      ++_zone_number, ++_zone_index;
      _fall_requested = true;
      return;
    }
    break;
  }
  case ModeDarkFlight: {
    if (cur_world_darkflight_trophy1()) unlock_trophy(cur_world_darkflight_trophy1());
    // start_level sets _no_pickup and a fuel pickup clears it, so this trophy judges one course
    // and not the whole run.
    if (_no_pickup && cur_world_darkflight_trophy2()) unlock_trophy(cur_world_darkflight_trophy2());
    _total_distance += built_length();
    next_world();
    break;
  }
  default: break;
  }
  if (!has_flag(MissionRunning)) return;
  vexil::Game::instance().reset_sections();
  mission_step("reset sections");
  vexil::Game::instance().release_tiles();
  mission_step("release tiles");
  FixedString<256> next;
  next.set(cur_level_path(_zone_index));
  start_level(next.c_str(), true, false);
  // A zone segment goes on with the tank the last one left (plus one unit, so it is never empty).
  if (mode == ModeZone && _has_ctrl) {
    // With 120 units kept, keep is 121; a new tank of 500 is drained by 379. A tank already at or
    // below keep is left alone, since this step can drain but not add.
    const float keep = kept_fuel + 1.0f, now = PC::get_fuel(_player_ctrl);
    if (now > keep) PC::consume_fuel(_player_ctrl, now - keep);
  }
}

} // namespace qw
