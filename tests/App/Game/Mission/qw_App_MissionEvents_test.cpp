// The world's events reaching the mission through the real game world, and the mission end: hits,
// pickups, portals and fuel spawns, keys, impacts, shots; trophies through the recording store, the
// summary lines, the board of the mode.
#include <gtest/gtest.h>

#include <string>

#include "App/Entities/qw_Behaviours.h"
#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Data/qw_TrophySet.h"
#include "App/Data/steam_Steam.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Game/qw_App_Mission.h"
#include "audio/a_Sound.h"
#include "App/Game/qw_MissionEvents.h"
#include "Core/core_Hash.h"
#include "Core/core_TimeLine.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_World.h"
#include "Services/store/store_RecordingClient.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/App/Game/Mission/qw_MissionShip.h"

namespace {

using qw::App_Mission;
namespace ev = qw::event_name;

// Each name goes both into the store client's manifest and into the TrophySet text in SetUp. The
// higher survivor trophies checked in the hit-count case are absent because that case compares
// returned names and unlocks nothing.
const char* const kMissionTrophies[] = {"TROPHY__PILOT_ROKIE", "TROPHY__PILOT_MASTER", "TROPHY__FIRST_IMPACT",
                                        "TROPHY__SECOND_IMPACT", "TROPHY__PERFECT_FLIGHT", "TROPHY__SURVIVOR",
                                        "TROPHY__MULTIPLIER_NICE", "TROPHY__MULTIPLIER_GREAT", "TROPHY__EXPLORER_NOVICE"};

// Holds one mission that is initialized but not entered. A case sets the game mode and its ParamDB
// values first, then calls enter(), then drives the mission either with world events or by calling
// its methods directly, and reads the outcome from the mission's members, the captured log or the
// recorded store calls.
class MissionEvents : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    ASSERT_TRUE(ship.load());
    // Cases overwrite zone segments, abilities and pickup scales in the global ParamDB, so
    // TearDown puts this copy back.
    saved_param = ParamDB;
    qw::reset_switches();
    qw::set_game_mode(qw::ModeArcade);
    std::string text = "TrophySet {\n";
    for (const char* n : kMissionTrophies) {
      client.add_to_manifest(n);
      text += std::string("  trophy { name = \"") + n + "\" }\n";
    }
    text += "}\n";
    // The recording client goes in before Steam_Init, so that the trophy calls counted by
    // unlocked() end up in its log.
    steam::set_client(&client);
    ASSERT_TRUE(Steam_Init());
    DataParser p;
    // Parsed into a fixture member rather than a local tree, so the node given to TrophySet stays
    // valid for the whole case.
    ASSERT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), trophies, DataParser::FormatText, "test"));
    ASSERT_TRUE(TrophySet::instance().initialize(trophies.root_node()->find_child("TrophySet")));
    // Drops whatever the setup itself recorded; a case counts only its own calls.
    client.clear_log();
    // The fuel values sit on both sides of the effect limits, 50 and 100. Every type carries one
    // Debug part, because pickup events name a part and not an entity.
    prototypes(R"(
      entity { type = "fuel-a" part { type = "Debug" ; id = "c" } var { value = 49.9 } }
      entity { type = "fuel-b" part { type = "Debug" ; id = "c" } var { value = 50 } }
      entity { type = "fuel-c" part { type = "Debug" ; id = "c" } var { value = 100 } }
      entity { type = "fuel-d" part { type = "Debug" ; id = "c" } var { value = 100.1 } }
      entity { type = "key-a" part { type = "Debug" ; id = "c" } var { key = "a" } }
      entity { type = "thing" part { type = "Debug" ; id = "c" } })");
    qw::cur_profile().needs_tutorial = 0;
    // The impact trophies depend on this running count, so it has to start from zero.
    CurProfile_GameStat().impact_count = 0;
    mission = std::make_unique<App_Mission>();
    mission->init();
  }
  void TearDown() override
  {
    // Also runs for a mission that was never entered or that the case has already left, so leave()
    // must accept both.
    if (mission) mission->leave();
    mission.reset();
    // The client is a member of the fixture and dies with it; the global pointer must not outlast
    // it. The mission is gone by now and can make no further calls.
    steam::set_client(nullptr);
    TimeLine::instance().set_frozen(false);
    qw::set_game_mode(qw::ModeArcade);
    qw::reset_switches();
    ParamDB = saved_param;
    a_Sound::clear_all(); // the 2-D sounds played keep their records until cleared
    PlayCaseTest::TearDown();
  }
  void prototypes(const std::string& text)
  {
    DataTree tree;
    DataParser parser;
    ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "protos"));
    // A type that is already registered keeps its first definition. Changed text under the same
    // type name has no effect while the old prototype is still there.
    for (uint32_t i = 0; i < tree.root_node()->child_count(); ++i)
      if (!game::Entity::has_prototype(tree.root_node()->child(i)->find_attribute("type")->get_string())) {
        ASSERT_TRUE(game::Entity::add_prototype(tree.root_node()->child(i)));
      }
  }
  // An entity of the type and its first part.
  game::Handle spawn(const char* type, game::Handle* part)
  {
    game::Handle e = game::InvalidHandle;
    game::Entity::spawn(&e, FixedName(type), Matrix4());
    // Index 0 is enough, as the prototypes above have a single part.
    game::Entity::part_at(part, e, 0);
    return e;
  }
  // One 16 ms step, which also delivers the events queued with post_event; send_event needs no
  // such step.
  void world_update() { game::World::instance()->on_update(16.0f); }
  uint32_t unlocked(const char* name) const
  {
    // Counts calls, not state, so expecting 1 also catches a trophy that is set twice.
    return client.count_calls((std::string("set_achievement ") + name).c_str());
  }

  // Members are destroyed in reverse order, so the ship, client and trophy tree outlive the
  // mission that is declared last.
  mission_test::MissionShip ship;
  qw_Param saved_param;
  store::RecordingClient client;
  DataTree trophies;
  std::unique_ptr<App_Mission> mission;
};

TEST_F(MissionEvents, AChallengeWallHitEmptiesTheTankAndStartsAHitFall)
{
  qw::set_game_mode(qw::ModeChallenge);
  mission->enter();
  game::Event e(ev::PlayerHitWall);
  // The obstacle handle is invalid on purpose: the hit has to count without an obstacle entity.
  e.params.set_handle(calc_hash("obstacle"), "obstacle", game::InvalidHandle);
  e.params.set_vector3f(calc_hash("normal"), "normal", 1, 0, 0);
  game::World::instance()->post_event(e);
  EXPECT_FALSE(mission->falling()); // queued until the world's update
  world_update();
  EXPECT_LE(mission_test::fuel(*mission), 0.0f);
  // An empty tank alone could pass for a depletion; the pair of flags shows that the wall caused
  // this fall.
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionHitfall));
  EXPECT_FALSE(mission->has_flag(App_Mission::MissionOutfall));
  EXPECT_EQ(mission->_score._hits, 1u);
}

TEST_F(MissionEvents, FuelPickupsSpawnTheirEffectByAmountAndDarkFlightScalesTheFuel)
{
  struct Case {
    const char* type;
    const char* effect;
  } cases[] = {{"fuel-a", "PickupPowerSmall"}, {"fuel-b", "PickupPower"}, {"fuel-c", "PickupPower"}, {"fuel-d", "PickupPowerLarge"}};
  // Both limits belong to the middle effect: 49.9 is small, 50 and 100 are plain, 100.1 is large.
  for (const Case& c : cases) {
    float amount = 0.0f;
    game::Handle part, e = spawn(c.type, &part);
    ASSERT_TRUE(game::Entity::get_number_var(e, calc_hash("value"), &amount));
    EXPECT_STREQ(App_Mission::pickup_effect(amount), c.effect) << c.type;
    game::Entity::destroy(e);
  }
  qw::set_game_mode(qw::ModeDarkFlight);
  ParamDB.gameplay.dark_flight.energy_pickup_scale = 3.0f;
  mission->enter();
  mission_test::set_fuel(*mission, 10.0f);
  EXPECT_TRUE(mission->_no_pickup);
  support::CaptureLog log;
  game::Handle part;
  spawn("fuel-c", &part);
  // The event carries only the touched part; the amount, 100, is a variable of the entity that
  // owns it.
  game::Event e(ev::PickupFuel);
  e.params.set_handle(calc_hash("collider_part"), "collider_part", part);
  game::World::instance()->send_event(e);
  EXPECT_TRUE(log.contains("+300 fuel")) << log.text();
  // 10 in the tank plus 100 x 3 gives 310.
  EXPECT_FLOAT_EQ(mission_test::fuel(*mission), 310.0f);
  EXPECT_FALSE(mission->_no_pickup);
}

TEST_F(MissionEvents, PortalsPastTheLimitRemoveLaterFuelSpawns)
{
  for (int32_t mode : {qw::ModeArcade, qw::ModeZen}) {
    qw::set_game_mode(mode);
    mission->enter();
    mission->_course_length = 1e9f;
    const uint32_t limit = mode == qw::ModeArcade ? 3u : 2u; // the portal count that starts the removal
    // Fuel is spawned before the portal in each round, so round i sees exactly i earlier portals.
    // Arcade keeps the fuel of rounds 0 to 2 and removes that of round 3; Zen already removes it
    // in round 2.
    for (uint32_t i = 0; i < 4; ++i) {
      game::Handle part, fuel = spawn("thing", &part);
      game::Event f(ev::FuelSpawned);
      f.params.set_handle(calc_hash("entity"), "entity", fuel);
      game::World::instance()->send_event(f);
      EXPECT_EQ(game::Entity::is_valid(fuel), i < limit) << mode << " after " << i << " portals";
      game::Handle pp, portal = spawn("thing", &pp);
      game::Event p(ev::PortalSpawned);
      p.params.set_handle(calc_hash("entity"), "entity", portal);
      game::World::instance()->send_event(p);
    }
    // The count goes on past the limit.
    EXPECT_EQ(mission->_portal_count, 4u);
    mission->leave();
  }
}

TEST_F(MissionEvents, ALetterPickedTwicePlaysTheWrongOneAndThePortalOpensOnce)
{
  qw::set_game_mode(qw::ModeZone);
  ParamDB.gameplay.zone.segment.resize(1);
  mission->enter();
  qw::KeyWord::set("ab");
  game::Handle pp, portal = spawn("thing", &pp);
  mission->_portal = portal;
  support::CaptureLog log;
  // The first "a" unlocks its letter, the second finds it taken. The key entity is destroyed both
  // times.
  for (int i = 0; i < 2; ++i) {
    game::Handle part;
    const game::Handle key = spawn("key-a", &part);
    game::Event e(ev::KeyPickup);
    e.params.set_handle(calc_hash("collider_part"), "collider_part", part);
    game::World::instance()->send_event(e);
    EXPECT_FALSE(game::Entity::is_valid(key));
  }
  EXPECT_TRUE(log.contains("got \"a\" key (unlock)"));
  EXPECT_TRUE(log.contains("got \"a\" key (unused)"));
  EXPECT_STREQ(mission->_last_voice, "wrong-one");
  EXPECT_EQ(mission->_key_wobble.count, 4);
  EXPECT_EQ(mission->_portal_openings, 0u);
  // The first "b" completes the word "ab" and opens the portal; the second must not open it again.
  mission->collect_key('b');
  mission->collect_key('b');
  EXPECT_EQ(mission->_portal_openings, 1u);
  EXPECT_EQ(log.count("keyword unlocked"), 1u);
}

TEST_F(MissionEvents, ImpactTrophiesComeAtTheFirstAndSecondImpactOnly)
{
  mission->enter();
  // Hits three and four raise the count but set no trophy again.
  for (int i = 0; i < 4; ++i) mission->take_hit(qw::NoHandle, Vector3{0, 0, -1}, "fx.WallHit");
  EXPECT_EQ(unlocked("TROPHY__FIRST_IMPACT"), 1u);
  EXPECT_EQ(unlocked("TROPHY__SECOND_IMPACT"), 1u);
  EXPECT_EQ(CurProfile_GameStat().impact_count, 4);
}

TEST_F(MissionEvents, AHitCostsThreeHundredScaledByTheHullInUse)
{
  param::PlayerAbility hull;
  hull.uid = FixedName("durability");
  param::AbilityLevel l1, l2;
  // Level n uses entry n - 1 as the factor on 300: level 1 costs 300 x 0.6 = 180, level 2 costs
  // 300 x 0.45 = 135.
  l1.param = 0.6f;
  l2.param = 0.45f;
  hull.level.push(l1);
  hull.level.push(l2);
  ParamDB.gameplay.player_ability.resize(0);
  ParamDB.gameplay.player_ability.push(hull);
  struct Case {
    bool owned;
    int32_t bought, in_use;
    float cost;
  } cases[] = {{false, 0, 0, 300.0f}, {true, 1, 1, 180.0f}, {true, 2, 2, 135.0f}, {true, 2, 0, 300.0f}};
  mission->enter();
  for (const Case& c : cases) {
    qw::cur_profile().ability.resize(0);
    if (c.owned) {
      save::Ability a;
      a.uid = FixedName("durability");
      a.cur_level = c.bought;
      a.cur_eq_level = c.in_use;
      qw::cur_profile().ability.push(a);
    }
    // Refilled for each row, so costs do not add up and even the full 300 leaves 200 in the tank.
    mission_test::set_fuel(*mission, 500.0f);
    mission->take_hit(qw::NoHandle, Vector3{0, 0, -1}, "fx.WallHit");
    EXPECT_NEAR(mission_test::fuel(*mission), 500.0f - c.cost, 0.01f) << c.bought << " bought, " << c.in_use << " in use";
  }
  // The profile is not covered by the ParamDB copy, so the ability is removed here.
  qw::cur_profile().ability.resize(0);
}

TEST_F(MissionEvents, ADepletionInZenChangesNothingAndAShotWithoutPartsIsKaboom)
{
  qw::set_game_mode(qw::ModeZen);
  mission->enter();
  game::World::instance()->send_event(game::Event(ev::FuelDepleted));
  EXPECT_FALSE(mission->falling());
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionRunning));
  support::AssertProbe asserts;
  // Only a point and a normal are set. With no part handles the shot ends in the assert that the
  // probe looks for.
  game::Event shot(ev::BulletHit);
  shot.params.set_vector3f(calc_hash("point"), "point", 0, 0, 0);
  shot.params.set_vector3f(calc_hash("normal"), "normal", 0, 1, 0);
  game::World::instance()->send_event(shot);
  EXPECT_TRUE(asserts.reported("kaboom!"));
}

TEST_F(MissionEvents, PilotTrophiesStartAtOneHundredThousandPoints)
{
  struct Case {
    int32_t points;
    uint32_t rokie, master;
  } cases[] = {{99999, 0, 0}, {100000, 1, 0}};
  for (const Case& c : cases) {
    mission->enter();
    // Cleared after enter() in each round, so the counts belong to this ending alone.
    client.clear_log();
    mission->_score._points = c.points;
    mission->end_mission(App_Mission::EndFell);
    EXPECT_EQ(unlocked("TROPHY__PILOT_ROKIE"), c.rokie) << c.points;
    EXPECT_EQ(unlocked("TROPHY__PILOT_MASTER"), c.master) << c.points;
    mission->leave();
  }
}

TEST_F(MissionEvents, ZenAndDarkFlightAwardNoExperience)
{
  for (int32_t mode : {qw::ModeZen, qw::ModeDarkFlight, qw::ModeArcade}) {
    qw::set_game_mode(mode);
    mission->enter();
    mission->_score._points = 40000;
    mission->end_mission(App_Mission::EndFell);
    // Dark Flight submits a score although it gives no experience, while Zen leaves _submitted
    // negative.
    if (mode != qw::ModeArcade) { EXPECT_EQ(mission->_submitted >= 0, mode == qw::ModeDarkFlight) << mode; }
    // The difference between these two results is the experience gained: 20 for 40000 points in
    // Arcade, 0 in the other two modes.
    EXPECT_EQ(mission->_results[2] - mission->_results[0], mode == qw::ModeArcade ? 20 : 0) << mode;
    mission->leave();
  }
}

TEST_F(MissionEvents, AnAbortSaysAbortEvenWithAnEmptyTankAndTheSummaryGroupsDigits)
{
  mission->enter();
  // Empty without the depletion's fall: the abort is what ends this flight.
  qw::EntityPart::PlayerCtrl::set_paused(mission->_player_ctrl, 1);
  mission_test::set_fuel(*mission, 0.0f);
  // Clears any fall already begun, so that the abort is the only reason left for the end. The cast
  // is needed because ~ and | work on int.
  mission->_flags &= uint8_t(~(App_Mission::MissionOutfall | App_Mission::MissionHitfall));
  mission->_score._points = 1234567;
  support::CaptureLog log;
  mission->end_mission(App_Mission::EndAborted);
  EXPECT_TRUE(log.contains("mission failed : Abort"));
  EXPECT_TRUE(log.contains("score      : 1'234'567")) << log.text();
  EXPECT_TRUE(log.contains("distance   : 0"));
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionEnded));
  EXPECT_FALSE(mission->has_flag(App_Mission::MissionCompleted));
}

TEST_F(MissionEvents, HitCountTrophiesSkipOneToTwelveHits)
{
  struct Case {
    uint32_t hits;
    const char* trophy;
  } cases[] = {{0, "TROPHY__PERFECT_FLIGHT"}, {1, nullptr}, {12, nullptr}, {13, "TROPHY__SURVIVOR"},
               {76, "TROPHY__SURVIVOR"}, {77, "TROPHY__TRUE_SURVIVOR"}, {128, "TROPHY__REAL_TRUE_SURVIVOR"}};
  for (const Case& c : cases) {
    const char* t = App_Mission::hit_count_trophy(c.hits);
    if (c.trophy) EXPECT_STREQ(t, c.trophy) << c.hits;
    else EXPECT_EQ(t, nullptr) << c.hits;
  }
}

TEST_F(MissionEvents, ZoneWithThreeSegmentsFallsAtTheThirdCourseEndAndSubmitsThree)
{
  qw::set_game_mode(qw::ModeZone);
  ParamDB.gameplay.zone.segment.resize(3);
  mission->enter();
  // With three segments, two course ends lead to index 2, the last one; the third end has no
  // segment to go to and requests the fall instead.
  mission->on_course_end();
  mission->on_course_end();
  EXPECT_EQ(mission->_zone_index, 2u);
  EXPECT_FALSE(mission->_fall_requested);
  mission->on_course_end();
  EXPECT_TRUE(mission->_fall_requested);
  EXPECT_EQ(mission->_zone_number, 4u);
  // The request only becomes a fall in the next update.
  mission->update(16);
  EXPECT_TRUE(mission->falling());
  mission->end_mission(App_Mission::EndFell);
  // Three courses were finished, so 3 is submitted, although _zone_number already stands at 4.
  EXPECT_EQ(mission->_submitted, 3);
}

} // namespace
