// The score on a fixture corridor: walls at known distances in the real physics world, the player moved
// by the test, the probes swept every update.
#include <gtest/gtest.h>

#include <climits>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Switches.h"
#include "App/Game/qw_App_Mission.h"
#include "audio/a_Sound.h"
#include "Core/da_TagSet.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/App/Game/Mission/qw_MissionShip.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "Engine/Game/g_Entity.h"

namespace {

using qw::App_Mission;
using qw::MissionScore;

// Each test gets a fresh App_Mission in Arcade mode with a spawned ship at (0, 50, 0) and score
// settings small enough to work out by hand. Time passes only through fly() or a direct update, so
// a run's length and age follow from the number of calls. The tests read and set the score's own
// members to start from an exact state.
class MissionScoring : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    saved_param = ParamDB;
    qw::reset_switches();
    qw::set_game_mode(qw::ModeArcade);
    // These bonus ranges fix the arithmetic of the tests below. A side wall counts from 2 to 6
    // units away, so the wall 3 units off that many tests use lies inside the range and a ship 30
    // units to the side lies outside it.
    auto& calc = ParamDB.gameplay.score_calc;
    calc.side_proximity_bonus.min_distance = 2.0f;
    calc.side_proximity_bonus.max_distance = 6.0f;
    calc.side_proximity_bonus.min_value = 1;
    calc.side_proximity_bonus.max_value = 2;
    // Back to its defaults, so that ground settings already in ParamDB cannot add to the expected
    // points.
    calc.ground_proximity_bonus = {};
    calc.zoom_proximity_bonus.min_distance = 2.0f;
    calc.zoom_proximity_bonus.max_distance = 20.0f;
    calc.zoom_proximity_bonus.min_value = 1;
    calc.zoom_proximity_bonus.max_value = 2;
    calc.zoom_proximity_bonus.min_length = 5.0f;
    // The length in units after which a running probe ticks; the tests count their steps of 1 unit
    // against it.
    ParamDB.ui.hud_score.interval = 10.0f;
    // Both speed classes carry the factor 1, so the expected points don't depend on the class the
    // ship is in.
    ParamDB.gameplay.speed_class.resize(2);
    ParamDB.gameplay.speed_class[0].score_multiplier = 1.0f;
    ParamDB.gameplay.speed_class[1].score_multiplier = 1.0f;
    mission = std::make_unique<App_Mission>();
    mission->init();
    // The ship, moved by the test: no world update runs, so its flight part never moves it.
    ASSERT_TRUE(ship.load());
    // The spawn goes by type name, so the ship has to be loaded before it. The control part is
    // then looked up and started by hand, and _has_ctrl is set to match.
    game::Entity::spawn(&mission->_player, FixedName(mission_test::MissionShip::Type), Matrix4());
    game::Entity::find_part(&mission->_player_ctrl, mission->_player, FixedName("ctrl"));
    ASSERT_NE(mission->_player_ctrl, qw::NoHandle);
    qw::EntityPart::PlayerCtrl::start(mission->_player_ctrl);
    mission->_has_ctrl = true;
    score().reset();
    place(0.0f, 50.0f, 0.0f);
  }
  void TearDown() override
  {
    if (mission) game::Entity::destroy_all();
    mission.reset();
    // Each collision object was created on one of the shapes by reference, so the objects go first
    // and the shapes after them.
    for (phys::CollisionObject* o : walls) phys::destroy_object(o);
    for (phys::CollisionShape* s : shapes) delete s;
    qw::set_game_mode(qw::ModeArcade);
    // The whole parameter block goes back, so a test may resize its lists or change any value
    // without undoing it.
    ParamDB = saved_param;
    a_Sound::clear_all(); // the 2-D sounds played keep their records until cleared
    PlayCaseTest::TearDown();
  }
  MissionScore& score() { return mission->_score; }
  void place(float x, float y, float z) { game::Entity::set_xform(mission->_player, Matrix4::translation_matrix(Vector3{x, y, z})); }
  // A wall box: its face towards the corridor at x = face (left when side < 0), along z from z0 to z1.
  void wall_x(float face, float side, float z0, float z1, float y = 50.0f)
  {
    // Half extents: the centre lies hx beyond the face. For face -3 and side -1 the box spans x
    // from -5 to -3, and z0 = -5 with z1 = 6 gives hz = 5.5 and a centre at z = 0.5.
    const float hx = 1.0f, hz = 0.5f * (z1 - z0);
    phys::CollisionShape* s = phys::create_shape(phys::ShapeBox, hx, 20.0f, hz);
    shapes.push_back(s);
    const int32_t world = int32_t(da::TagSet::parse("CollisionGroup", "world"));
    phys::CollisionObject* o = phys::CollisionObject::create(*s, world, -1);
    o->set_xform(Matrix4::translation_matrix(Vector3{face + side * hx, y, z0 + hz}));
    walls.push_back(o);
  }
  void wall_ahead(float z_face, float y = 50.0f)
  {
    phys::CollisionShape* s = phys::create_shape(phys::ShapeBox, 10.0f, 10.0f, 1.0f);
    shapes.push_back(s);
    const int32_t world = int32_t(da::TagSet::parse("CollisionGroup", "world"));
    phys::CollisionObject* o = phys::CollisionObject::create(*s, world, -1);
    // The box is 2 units deep, so its centre lies 1 unit behind the face at z_face. It reaches 10
    // units to each side of x = 0 and above and below y, which leaves room for a ship that climbs
    // a few units.
    o->set_xform(Matrix4::translation_matrix(Vector3{0.0f, y, z_face + 1.0f}));
    walls.push_back(o);
  }
  // Flies along +z by step per update, n updates.
  void fly(int n, float step, float dx = 0.0f, float dy = 0.0f)
  {
    // The position is read anew on each pass, so step, dx and dy add up over the calls. An update
    // lasts 1/60 s: fly(60, 0) keeps the ship in place and lets one second pass.
    for (int i = 0; i < n; ++i) {
      Vector3 p = mission->player_position();
      place(p.x + dx, p.y + dy, p.z + step);
      score().update(1.0f / 60.0f);
    }
  }

  // Outlives TearDown, as a member of the fixture; its destructor then clears the character
  // catalog that load() filled.
  mission_test::MissionShip ship;
  qw_Param saved_param;
  std::unique_ptr<App_Mission> mission;
  std::vector<phys::CollisionObject*> walls;
  // Owned here and deleted in TearDown. Tests that destroy their walls between cases empty only
  // the list of objects and leave the shapes for the end.
  std::vector<phys::CollisionShape*> shapes;
};

TEST_F(MissionScoring, ACloseCallEndingBeforeItsFirstTickPaysTheBaseBonus)
{
  // Both classes get the factor 2, so the doubled pay doesn't depend on the ship's speed.
  ParamDB.gameplay.speed_class[0].score_multiplier = ParamDB.gameplay.speed_class[1].score_multiplier = 2.0f;
  wall_x(-3.0f, -1.0f, -5.0f, 6.0f); // 3 units left of the ship, 6 units long
  support::CaptureLog log;
  fly(2, 1.0f);
  // Probe 1 is the one that meets a wall on this side; probe 0 looks ahead, as the forward-run
  // test shows.
  ASSERT_TRUE(score()._probe[1].active);
  EXPECT_NEAR(score()._probe_distance[1], 3.0f, 0.05f);
  fly(8, 1.0f); // past the wall's end: the run ends before the 10-unit tick
  EXPECT_FALSE(score()._probe[1].active);
  EXPECT_EQ(score()._points, 20); // 10 x multiplier 1 x speed factor 2
  // The log line carries the base bonus before the factors, so it reads +10 while 20 points are
  // paid.
  EXPECT_TRUE(log.contains("Close Call  +10"));
}

// With the base of 10, a run of 40 pays 40 + 10 and a run of 47 pays 40 + 10 as well, hence 50 for
// both.
TEST_F(MissionScoring, RunPointsRoundDownToTensBeforeTheBase)
{
  for (int32_t run : {40, 47}) {
    score().reset();
    // The walls stand at z = 40000 and z = 47000, so the first case's wall is out of reach in the
    // second.
    wall_x(-3.0f, -1.0f, 1000.0f * float(run), 1000.0f * float(run) + 5.0f);
    place(0.0f, 50.0f, 1000.0f * float(run));
    score().update(1.0f / 60.0f);
    ASSERT_TRUE(score()._probe[1].active) << run;
    // Set by hand to get an exact run total; the single update before it only had to start the
    // run.
    score()._probe[1].run_points = run;
    // A jump to x = 30 puts the wall 33 units away, far past the range of 6, so the next update
    // ends the run and pays it.
    place(30.0f, 50.0f, 1000.0f * float(run) + 1.0f);
    score().update(1.0f / 60.0f);
    EXPECT_EQ(score()._points, 50) << run;
  }
}

TEST_F(MissionScoring, ATickPaysByTheAverageDistanceAndTheLength)
{
  wall_x(-3.0f, -1.0f, -5.0f, 200.0f);
  fly(12, 1.0f); // the first tick after 10 units: 1 x (1 + 2 x (1 - (2 - 2) / 4)) x length
  const int32_t run = score()._probe[1].run_points;
  EXPECT_GT(run, 0);
  // a = 3 clamps to min_distance 2: factor 3, length 10 or a little more (the first step counts).
  EXPECT_GE(run, 30);
  // At factor 3 a tick that is 10 to 11 units long gives 30 to 33 points.
  EXPECT_LE(run, 34);
  EXPECT_EQ(score()._chain, 1u);
  EXPECT_GT(score()._multiplier, 1.0f);
  // Twelve units hold a single tick, so the last pop-up equals the points of the whole run so far.
  EXPECT_EQ(score()._last_popup, uint32_t(run));
}

// The new value is the whole part less one, plus 0.1: 3.7 has the whole part 3 and becomes 2.1.
// The whole part doesn't go below 1, so 1.4 becomes 1.1, and as the player still sees x1 no
// message appears.
TEST_F(MissionScoring, HitsLowerTheMultiplierByOneWholeStep)
{
  struct Case {
    float before, after;
    bool shown;
  } cases[] = {{3.7f, 2.1f, true}, {1.4f, 1.1f, false}};
  for (const Case& c : cases) {
    score().reset();
    // The message belongs to the mission and not to the score, so the reset above is not relied on
    // to clear it.
    mission->_message_shown = 0;
    score()._multiplier = c.before;
    score().on_hit();
    EXPECT_NEAR(score()._multiplier, c.after, 1e-4f) << c.before;
    EXPECT_EQ((mission->_message_shown & 1u) != 0, c.shown) << c.before;
    if (c.shown) {
      EXPECT_STREQ(mission->_message_title.c_str(), "Multiplier Down");
      EXPECT_STREQ(mission->_message_subtitle.c_str(), "x2 $SCORE_MULTIPLIER");
    }
    EXPECT_EQ(score()._hits, 1u);
  }
  score().reset();
  // The raises add up to 20, which would take the multiplier from 1 to 21; it stops at 10.5, and
  // multiplier() gives the whole part, 10.
  for (int i = 0; i < 2000; ++i) score().raise_multiplier(0.01f);
  EXPECT_FLOAT_EQ(score()._multiplier, 10.5f);
  EXPECT_EQ(score().multiplier(), 10);
}

TEST_F(MissionScoring, AfterAHitNoEvadeArmsAndTheMultiplierHolds)
{
  ParamDB.gameplay.score_calc.obstacle_evade_bonus.resize(1);
  ParamDB.gameplay.score_calc.obstacle_evade_bonus[0].distance = 15.0f;
  ParamDB.gameplay.score_calc.obstacle_evade_bonus[0].value = 7;
  score().reset();
  // The wall is 10 units ahead, inside the evade distance of 15, and the ship stands still. Only
  // the time since the hit can therefore keep the evade from arming.
  wall_ahead(10.0f);
  score().on_hit();
  fly(60, 0.0f); // 1 s
  EXPECT_FALSE(score()._evade[0].armed);
  fly(40, 0.0f); // past 1.5 s
  EXPECT_TRUE(score()._evade[0].armed);
  const float m = score()._multiplier;
  score().raise_multiplier(1.0f);
  EXPECT_FLOAT_EQ(score()._multiplier, m); // held for 3 s
  // This makes 200 updates since the hit, about 3.33 s, so the hold of 3 s is over.
  fly(100, 0.0f);
  score().raise_multiplier(1.0f);
  EXPECT_GT(score()._multiplier, m);
}

TEST_F(MissionScoring, ChallengePopUpsReadOneAndRefreshTheChain)
{
  qw::set_game_mode(qw::ModeChallenge);
  wall_x(-3.0f, -1.0f, -5.0f, 200.0f);
  fly(12, 1.0f);
  EXPECT_EQ(score()._last_popup, 1u);
  EXPECT_EQ(score()._chain, 1u);
  // The tick sets the chain time back to its full length and the update after it takes off 1/60 s.
  // The tolerance of 0.05 allows for a tick that falls up to three updates earlier or later.
  EXPECT_NEAR(score()._chain_time, ParamDB.gameplay.score_calc.chain.fade_duration - 1.0f / 60.0f, 0.05f);
  EXPECT_FLOAT_EQ(score()._multiplier, 1.0f); // it rises in Arcade only
}

TEST_F(MissionScoring, AForwardRunThatDriftsOrSinksPaysNothing)
{
  // Each case breaks one condition alone: the first drifts sideways but still climbs, the second
  // sinks without drifting. The wall stays 12 units ahead, within the range of 2 to 20, so
  // distance doesn't end the run.
  struct Case {
    float dx, dy;
  } cases[] = {{0.2f, 1.0f}, {0.0f, -0.5f}};
  for (const Case& c : cases) {
    score().reset();
    place(0.0f, 50.0f, 0.0f);
    wall_ahead(12.0f);
    fly(3, 0.0f, 0.0f, 1.0f); // climbing: the run starts
    ASSERT_TRUE(score()._probe[0].active);
    fly(1, 0.0f, c.dx, c.dy);
    EXPECT_FALSE(score()._probe[0].active) << c.dx << " " << c.dy;
    for (phys::CollisionObject* o : walls) phys::destroy_object(o);
    walls.clear();
    // Two more updates give a late payment the chance to show up before the points are checked.
    fly(2, 0.0f);
    EXPECT_EQ(score()._points, 0);
  }
}

TEST_F(MissionScoring, ADistanceIntervalCrossedTwicePaysAgainOnTheNextAdvance)
{
  ParamDB.gameplay.score_calc.distance_bonus.resize(1);
  ParamDB.gameplay.score_calc.distance_bonus[0].distance = 100.0f;
  ParamDB.gameplay.score_calc.distance_bonus[0].value = 5;
  score().reset();
  support::CaptureLog log;
  // 250 units cross the interval of 100 twice, at 100 and 200, but a call pays for one crossing.
  // The second payment waits for a call with a greater distance, here 251; 252 then finds nothing
  // owed, as the next crossing is at 300.
  score().update_distance(250.0f, 0.016f);
  EXPECT_EQ(score()._points, 5);
  score().update_distance(250.0f, 0.016f); // not advancing: nothing
  EXPECT_EQ(score()._points, 5);
  score().update_distance(251.0f, 0.016f);
  EXPECT_EQ(score()._points, 10);
  score().update_distance(252.0f, 0.016f);
  EXPECT_EQ(score()._points, 10);
  EXPECT_EQ(log.count("score +5 : distance bonus"), 2u);
  EXPECT_TRUE(log.contains("Survived 300m")); // 250 to the nearest hundred
}

TEST_F(MissionScoring, ZoneTicksGiveFuelOnlyAndDarkFlightScalesIt)
{
  for (int32_t mode : {qw::ModeZone, qw::ModeDarkFlight}) {
    qw::set_game_mode(mode);
    ParamDB.gameplay.zone.score2fuel = 0.5f;
    ParamDB.gameplay.dark_flight.score2fuel = 0.25f;
    score().reset();
    place(0.0f, 50.0f, 0.0f);
    // Set on each pass, since the first mode's ticks have already raised the tank.
    mission_test::set_fuel(*mission, 10.0f);
    // The wall ends at z = 16: the first 12 updates stay beside it and tick, the next 10 reach z =
    // 22 and end the run.
    wall_x(-3.0f, -1.0f, -5.0f, 16.0f);
    fly(12, 1.0f);
    const float s2f = mode == qw::ModeZone ? 0.5f : 0.25f;
    const uint32_t u = score()._last_popup;
    EXPECT_GT(u, 0u);
    EXPECT_NEAR(mission_test::fuel(*mission), 10.0f + float(u) * s2f, 1e-3f) << mode;
    EXPECT_EQ(score()._chain, 0u);
    fly(10, 1.0f); // past the wall: the run ends
    EXPECT_FALSE(score()._probe[1].active);
    // Zone pays no run bonus; Dark Flight does.
    EXPECT_EQ(score()._points > 0, mode == qw::ModeDarkFlight) << mode;
    // Both modes use the same stretch, so the old wall must go before the next pass puts up its
    // own.
    for (phys::CollisionObject* o : walls) phys::destroy_object(o);
    walls.clear();
  }
}

// The pitch is 0.8 + 0.07 x level with the level held at 15, so level 30 gives 1.85 and not 2.9.
// One pending sound is enough for the update to play it.
TEST_F(MissionScoring, TheScoreIncPitchStopsRisingAtLevelFifteen)
{
  score()._sfx_level = 30;
  score()._sfx_pending = 1;
  score().update(0.016f);
  EXPECT_FLOAT_EQ(score()._last_sfx_pitch, 0.8f + 0.07f * 15.0f);
  EXPECT_TRUE(score()._sfx_decaying);
}

TEST_F(MissionScoring, PointsSaturateAtTheTopOfThirtyTwoBits)
{
  // Five below the top, adding 100 would overflow a signed sum, which C++ leaves undefined. The
  // later call uses a multiplier of 10, so the product would not fit into 32 bits either, and the
  // last line checks the lower end.
  score()._points = INT32_MAX - 5;
  score().add_points(100);
  EXPECT_EQ(score()._points, INT32_MAX);
  score()._multiplier = 10.0f;
  score().add_points(INT32_MAX);
  EXPECT_EQ(score()._points, INT32_MAX);
  EXPECT_EQ(MissionScore::add_saturated(INT32_MIN + 1, -10), INT32_MIN);
}

TEST_F(MissionScoring, AnEmptyProximityRangePaysNothingAndSaysSoOncePerRun)
{
  // With both ends at 6 the range has no width, and the width is the divisor of the distance
  // factor. Three ticks in one run must give no points and a single error line.
  ParamDB.gameplay.score_calc.side_proximity_bonus.min_distance = 6.0f; // = max_distance
  score().reset();
  wall_x(-3.0f, -1.0f, -5.0f, 200.0f);
  support::CaptureLog log;
  fly(35, 1.0f); // three ticks
  EXPECT_EQ(score()._probe[1].run_points, 0);
  EXPECT_EQ(score()._points, 0);
  EXPECT_EQ(log.count(LogLevel::Error), 1u);
}

TEST_F(MissionScoring, KillsPayOneHundredUnderOneOfThreeTitles)
{
  support::CaptureLog log;
  score().on_kill();
  EXPECT_EQ(score()._points, 100);
  EXPECT_EQ(score()._chain, 1u);
  // The test leaves the choice of title open and accepts any of the three.
  EXPECT_TRUE(log.contains("Crusher") || log.contains("Smasher") || log.contains("Destroyer"));
}

} // namespace
