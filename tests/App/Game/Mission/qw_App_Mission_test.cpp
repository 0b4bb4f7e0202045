// The mission's state: fuel by game mode, the warnings, pause and the tutorial hold, the fall.
#include <gtest/gtest.h>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Game/qw_App_Mission.h"
#include "audio/a_Sound.h"
#include "App/Game/qw_MissionEvents.h"
#include "Core/core_TimeLine.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_World.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/App/Game/Mission/qw_MissionShip.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"

namespace {

using qw::App_Mission;
using PC = qw::EntityPart::PlayerCtrl;
using mission_test::fuel;
using mission_test::set_fuel;

// Fixture for the mission tests. It loads a ship and an App_Mission for each test, and the tests
// then drive the mission by frames, direct updates, key and pad calls, or fuel changes. Fuel
// parameters, switches, game mode and the time line are global, so they are put in a known state
// before a test or restored after it.
class MissionState : public support::PlayCaseTest {
protected:
  // ParamDB is copied before the test body runs, so a test may overwrite any tuning value freely.
  // The mission is built and initialised last, in arcade mode; a test wanting another mode sets it
  // before entering.
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    ASSERT_TRUE(ship.load());
    saved_param = ParamDB;
    qw::reset_switches();
    qw::set_game_mode(qw::ModeArcade);
    mission = std::make_unique<App_Mission>();
    mission->init();
  }
  // The mission leaves and is destroyed before the globals are restored. The time line is unfrozen
  // explicitly because a test may end, or stop at a failed assertion, while paused.
  void TearDown() override
  {
    // Only an entered mission is left, so a test that calls leave itself must also reset the
    // entered flag.
    if (mission && entered) mission->leave();
    mission.reset();
    TimeLine::instance().set_frozen(false);
    qw::set_game_mode(qw::ModeArcade);
    ParamDB = saved_param;
    a_Sound::clear_all(); // the 2-D sounds played keep their records until cleared
    PlayCaseTest::TearDown();
  }
  // Clears the tutorial request first, as an entry with it set starts paused on the tutorial
  // screen and needs a key press before play.
  void enter()
  {
    qw::cur_profile().needs_tutorial = 0;
    mission->enter();
    entered = true;
  }
  // Advances n whole frames of ms milliseconds each; the default of 16 makes 30 frames 0.48 s.
  void frames(int n, int ms = 16)
  {
    for (int i = 0; i < n; ++i) mission_test::mission_frame(*mission, ms);
  }

  mission_test::MissionShip ship;
  qw_Param saved_param;
  std::unique_ptr<App_Mission> mission;
  bool entered = false;
};

TEST_F(MissionState, EnterArmsTheFlightAndLeaveClearsIt)
{
  support::CaptureLog log;
  enter();
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionRunning));
  EXPECT_FALSE(mission->falling());
  EXPECT_TRUE(log.contains("level started : "));
  mission->leave();
  // Tells TearDown that the mission has already been left.
  entered = false;
  EXPECT_FALSE(mission->has_flag(App_Mission::MissionRunning));
  EXPECT_EQ(mission->_player, qw::NoHandle);
  EXPECT_TRUE(log.contains("level stopped"));
}

TEST_F(MissionState, ZenKeepsTheTankFullWhateverTheDrain)
{
  qw::set_game_mode(qw::ModeZen);
  enter();
  ASSERT_TRUE(mission->_has_ctrl);
  // The loop asks for 1800 units of fuel over 9.6 s, and the tank must still read exactly its
  // maximum at the end.
  for (int i = 0; i < 600; ++i) {
    PC::consume_fuel(mission->_player_ctrl, 3.0f);
    frames(1);
  }
  EXPECT_EQ(fuel(*mission), PC::get_max_fuel(mission->_player_ctrl));
  EXPECT_FALSE(mission->falling());
}

TEST_F(MissionState, ZoneAndDarkFlightDrainByTheirOwnConsumption)
{
  ParamDB.gameplay.zone.fuel_consumption = 10.0f;
  ParamDB.gameplay.dark_flight.fuel_consumption = 20.0f;
  ParamDB.gameplay.zone.segment.resize(1);
  // Each pass sets the mode before entering and leaves at its end, so the second mode starts from
  // a fresh entry rather than from the first one's drained tank.
  for (int32_t mode : {qw::ModeZone, qw::ModeDarkFlight}) {
    qw::set_game_mode(mode);
    enter();
    PC::set_fuel_rate(mission->_player_ctrl, 0.0f); // the ship's own drain aside: the mode's alone
    const float before = fuel(*mission);
    frames(100, 10); // one second
    EXPECT_NEAR(before - fuel(*mission), mode == qw::ModeZone ? 10.0f : 20.0f, 0.01f) << mode;
    mission->leave();
    entered = false;
  }
}

TEST_F(MissionState, AnEmptyTankDrainsNoFurtherThroughTheFallAndTheResults)
{
  ParamDB.gameplay.zone.fuel_consumption = 50.0f;
  ParamDB.gameplay.dark_flight.fuel_consumption = 50.0f;
  ParamDB.gameplay.zone.segment.resize(1);
  for (int32_t mode : {qw::ModeZone, qw::ModeDarkFlight}) {
    qw::set_game_mode(mode);
    enter();
    PC::set_fuel_rate(mission->_player_ctrl, 0.0f);
    // At 50 units a second, 5 units last 0.1 s, or 10 of the 20 frames below; the other 10 already
    // run inside the fall.
    mission_test::set_fuel(*mission, 5.0f);
    frames(20, 10); // empty after 0.1 s: the depletion starts the out-fall
    ASSERT_TRUE(mission->falling()) << mode;
    const float empty = fuel(*mission);
    EXPECT_LT(empty, 1e-3f) << mode;
    // One 10 ms frame drains 0.5, so the last step may overshoot zero slightly but must stay above
    // -1.
    EXPECT_GT(empty, -1.0f) << mode;
    frames(300, 10); // the fall, then the results
    // The comparison is exact on purpose: even a tiny drain during these 3 s would show.
    EXPECT_EQ(fuel(*mission), empty) << mode;
    mission->leave();
    entered = false;
  }
}

TEST_F(MissionState, FuelWarningStartsBelowHalfAtTheMildPeriodAndReachesTheCriticalAtEmpty)
{
  ParamDB.ui.hud_warning.min_period = 0.15f;
  ParamDB.ui.hud_warning.max_period = 0.92f;
  // Initialised again because the fixture's init ran before the warning periods above were
  // changed.
  mission->init();
  enter();
  // The mission's own update alone: the ship's drain would move the tank off the figures.
  const float max_fuel = PC::get_max_fuel(mission->_player_ctrl);
  set_fuel(*mission, max_fuel * 0.5f);
  mission->update(16);
  // Exactly half a tank is still outside the warning; the threshold is strict.
  EXPECT_FALSE(mission->_fuel_blinker.active);
  set_fuel(*mission, max_fuel * 0.5f - 1.0f);
  mission->update(16);
  EXPECT_TRUE(mission->_fuel_blinker.active);
  EXPECT_NEAR(mission->_fuel_blinker.period, 0.92f, 0.01f);
  set_fuel(*mission, max_fuel * 0.25f);
  mission->update(16);
  // A quarter tank lies midway between empty and the half-tank threshold, so the period is midway
  // too: (0.92 + 0.15) / 2 = 0.535 s.
  EXPECT_NEAR(mission->_fuel_blinker.period, (0.92f + 0.15f) * 0.5f, 0.01f);
  // Empty, but kept from the fall so the warning runs: the critical period.
  mission->_fuel_blinker.set_level(0.0f, 0.0f, max_fuel * 0.5f);
  EXPECT_FLOAT_EQ(mission->_fuel_blinker.period, 0.15f);
}

TEST_F(MissionState, ChallengeEmptiesTheTankWhenTheChainRunsOut)
{
  qw::set_game_mode(qw::ModeChallenge);
  ParamDB.gameplay.score_calc.chain.fade_duration = 0.5f;
  enter();
  // A chain has to be started first, since it is the running out of its time that empties the
  // tank.
  mission->_score.chain_step();
  // 0.16 s have passed, within the 0.5 s fade; the next 30 frames bring the total to 0.64 s.
  frames(10);
  EXPECT_GT(fuel(*mission), 0.0f);
  frames(30); // 0.5 s of chain time gone
  EXPECT_LE(fuel(*mission), 0.0f);
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionOutfall));
}

TEST_F(MissionState, PauseIsRefusedDuringAFallAndTheTutorialDismissalClearsTheFlag)
{
  enter();
  mission->on_pad_button_down(0, App_Mission::PadStart);
  EXPECT_TRUE(mission->_mission_paused);
  EXPECT_TRUE(TimeLine::instance().frozen());
  mission->on_pad_button_down(0, App_Mission::PadStart);
  EXPECT_FALSE(mission->_mission_paused);
  EXPECT_FALSE(TimeLine::instance().frozen());

  // Far more than the tank holds, so the fall begins within this call, without a frame being run.
  PC::consume_fuel(mission->_player_ctrl, 1e9f);
  ASSERT_TRUE(mission->falling());
  mission->on_pad_button_down(0, App_Mission::PadStart);
  EXPECT_FALSE(mission->_mission_paused);
  mission->leave();
  entered = false;

  // Entered directly here, because the fixture's enter would clear the tutorial request.
  qw::cur_profile().needs_tutorial = 1;
  mission->enter();
  entered = true;
  EXPECT_TRUE(mission->_tutorial_shown);
  EXPECT_TRUE(mission->_mission_paused);
  mission->on_key_down(32);
  EXPECT_FALSE(mission->_tutorial_shown);
  EXPECT_FALSE(mission->_mission_paused);
  EXPECT_EQ(qw::cur_profile().needs_tutorial, 0);
  mission->leave();
  // The dismissal cleared the profile's request, so a second entry goes straight to play. The
  // entered flag is still true, which lets TearDown leave this run.
  mission->enter();
  EXPECT_FALSE(mission->_tutorial_shown);
}

TEST_F(MissionState, AnOutFallEndsTheMissionWhenItFinishes)
{
  support::CaptureLog log;
  enter();
  PC::consume_fuel(mission->_player_ctrl, 1e9f);
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionOutfall));
  EXPECT_FALSE(PC::is_out_fall_done(mission->_player_ctrl));
  // A second depletion during the fall is ignored.
  game::World::instance()->send_event(game::Event(qw::event_name::FuelDepleted));
  // 200 frames make 3.2 s, enough for the fall to finish and end the mission.
  frames(200);
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionEnded));
  EXPECT_FALSE(mission->has_flag(App_Mission::MissionRunning));
  EXPECT_TRUE(log.contains("mission failed : Fuel Depleted"));
}

TEST_F(MissionState, F5RestartsTheLevelWithTheFlightCameraFollowingAndItsAnimationsStopped)
{
  enter();
  frames(30);
  // The camera in the middle of a long blend and a slot playing, as after a hit.
  mission->_fly_camera.begin_transition(5.0f);
  mission->_fly_camera._anims[0].active = true;
  frames(2);
  Vector3 flown{0, 0, 0}, after{0, 0, 0};
  game::Entity::get_position(&flown, mission->_player);
  // Makes sure the ship really moved away, or the final position comparison would prove nothing.
  ASSERT_GT(flown.z, 1.0f);
  // Capturing starts after the first entry, so the start message found below can only come from
  // the restart.
  support::CaptureLog log;
  // 0x74 is the F5 key code, and the restart happens on release.
  mission->on_key_up(0x74);
  EXPECT_TRUE(log.contains("level started : "));
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionRunning));
  EXPECT_TRUE(mission->_fly_camera._following);
  for (const auto& slot : mission->_fly_camera._anims) EXPECT_FALSE(slot.active);
  game::Entity::get_position(&after, mission->_player);
  EXPECT_LT(after.z, flown.z) << "the ship is back at the course start";
}

TEST_F(MissionState, TheScoreStandsStillWhileTheFreeLookCameraIsOn)
{
  enter();
  frames(10);
  const float before = mission->_score._time_since_hit;
  // Shows that the timer advances in normal flight, so its standing still later means something.
  EXPECT_GT(before, 0.0f);
  mission->on_key_up(0x09); // Tab: free-look
  ASSERT_TRUE(mission->_free_look_on);
  frames(20);
  EXPECT_FLOAT_EQ(mission->_score._time_since_hit, before);
  mission->on_key_up(0x09); // back to the flight camera
  frames(5);
  EXPECT_GT(mission->_score._time_since_hit, before);
}

TEST_F(MissionState, BlinkerTicksAndLightsForItsLitDuration)
{
  qw::Blinker b;
  b.critical_period = 0.5f, b.mild_period = 1.0f;
  EXPECT_FALSE(b.tick(1.0f));
  // Level 0 on a range from 0 to 1 selects the critical period of 0.5 s. Before this call the
  // blinker is inactive and a tick does nothing.
  b.set_level(0.0f, 0.0f, 1.0f);
  // The first tick after activation blinks at once instead of waiting a full period.
  EXPECT_TRUE(b.tick(0.01f));
  EXPECT_TRUE(b.lit);
  EXPECT_FALSE(b.tick(0.2f));
  EXPECT_TRUE(b.lit);
  EXPECT_FALSE(b.tick(0.25f)); // lit 0.45 s, past 0.8 x 0.5
  EXPECT_FALSE(b.lit);
  // 0.2 + 0.25 + 0.05 s since the first blink make up the 0.5 s period.
  EXPECT_TRUE(b.tick(0.05f)); // the next blink after one period
  b.stop();
  // A stopped blinker stays silent even though this step spans two periods.
  EXPECT_FALSE(b.tick(1.0f));
}

TEST_F(MissionState, LogLineCarriesTheFlightTime)
{
  support::CaptureLog log;
  mission->_time = 83.4f;
  mission->log_line("hello %d", 7);
  // 83.4 s splits into 1 minute and 23 seconds, and the remaining 0.4 s is printed as 04.
  EXPECT_TRUE(log.contains("01:23'04  hello 7")) << log.text();
}

} // namespace
