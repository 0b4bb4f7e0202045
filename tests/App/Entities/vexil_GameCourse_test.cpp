// Laying the course: where each tile goes, when sections change, which tiles are released behind the
// camera, the course queries, reproducible courses from a seed, and a steady state that creates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "App/Entities/vexil_Game.h"
#include "Core/core_StatCounters.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace {

using support::kit_marker;
using support::kit_spot;
using vexil::Game;

// Lays courses from small made-up prefabs and reads back the tiles the game has placed. A test
// adds prefabs to the kit, starts a level from its text, then moves the player through the play
// harness or calls build_next_section itself, and checks the placed list, the travelled distance
// or the course queries. The tests work on the one Game instance, whose tiles and section state
// outlast a loop pass. Loops therefore restart the section, or reset the sections and clear the
// tiles, before their next case.
class CourseLaying : public support::PlayCaseTest {
protected:
  Game& game() { return Game::instance(); }
  // The default depth of 30 is what the lengths and camera positions in the tests below are worked
  // out from.
  support::KitPrefab prefab(const std::string& name, float depth = 30.0f)
  {
    support::KitPrefab p;
    p.name = name;
    p.depth = depth;
    return p;
  }
  float begin_z(uint32_t i) { return game().placed(i).world_begin.translation().z; }
};

TEST_F(CourseLaying, TilesChainEndToBeginFromTheCourseOrigin)
{
  support::KitPrefab offset = prefab("offset");
  // The begin locator sits off the tile's origin: the first tile is placed by its origin all the same.
  offset.markers = {};
  // The begin and end locators come from the markers list instead, which puts them 5 and 35 along
  // the tile.
  offset.locators = false;
  offset.markers = {kit_marker("locator_begin", 3, 0, 5), kit_marker("locator_end", 3, 0, 35)};
  support::KitPrefab bare = prefab("bare", 40);
  bare.has_marker_set = false;
  kit.add(offset);
  kit.add(bare);
  // The first section is 1000 long, so the early checks see only the offset tiles and the bare
  // ones need a flight past 1000.
  ASSERT_TRUE(start_level("section { length = 1000 environment { prefab = offset } }\n"
                          "section { environment { prefab = bare } }",
                          1));
  play->frame();
  ASSERT_GT(game().placed_count(), 3u);
  EXPECT_EQ(game().placed(0).xform.translation(), (Vector3{0, 0, 0}));
  for (uint32_t i = 1; i < game().placed_count(); ++i) {
    // The joint is between locators, not origins: tile 0 ends at (3, 0, 35) and the begin locator
    // sits at (3, 0, 5), so tile 1 has its origin at (0, 0, 30). The sideways 3 cancels out, which
    // keeps x at 0 in the next check.
    EXPECT_EQ(game().placed(i).world_begin.translation(), game().placed(i - 1).loc_end[0].translation()) << i;
    EXPECT_FLOAT_EQ(game().placed(i).xform.translation().x, 0.0f) << i;
  }

  // Without locators a tile runs from its visual's smallest to its largest z, back to back.
  play->fly_to(1200);
  uint32_t bare_tiles = 0;
  for (uint32_t i = 0; i < game().placed_count(); ++i) {
    const Game::PlacedTile& p = game().placed(i);
    // Tiles of the first section may still be placed behind the player, so they are passed over
    // here.
    if (std::string(p.element->prefab.c_str()) != "bare") continue;
    ++bare_tiles;
    EXPECT_FLOAT_EQ(p.loc_end[0].translation().z - p.world_begin.translation().z, 40.0f) << i;
    if (i + 1 < game().placed_count()) { EXPECT_EQ(game().placed(i + 1).world_begin.translation(), p.loc_end[0].translation()); }
  }
  EXPECT_GT(bare_tiles, 3u);
}

TEST_F(CourseLaying, TheNextTileTakesTheEndNearestThePlayer)
{
  support::KitPrefab fork = prefab("fork");
  fork.locators = false;
  // The begin locator is at the tile's origin, so the second tile's x equals the x of the end that
  // was chosen.
  fork.markers = {kit_marker("locator_begin", 0, 0, 0), kit_marker("locator_end_l", -20, 0, 30),
                  kit_marker("locator_end_r", 20, 0, 30)};
  kit.add(fork);
  ASSERT_TRUE(start_level("section { environment { prefab = fork } }", 1));
  struct EndCase {
    float player_x;
    float second_x;
  };
  // With the player at 15 the right end is 5 away sideways and the left one 35, so the second tile
  // lands at 20. At 0 both are 20 away and the left end, listed first, is taken.
  for (const EndCase& c : {EndCase{15, 20}, EndCase{-15, -20}, EndCase{0, -20}, EndCase{900, 20}}) {
    game().restart_section();
    play->place_player(c.player_x, 10, 0);
    play->look_ahead = 30;
    // An empty script keeps the player at the case's position while the frame lays the tiles.
    play->script = [](support::PlayHarness&) {};
    play->frame();
    ASSERT_GE(game().placed_count(), 2u);
    // A tie (the player midway) goes to the first end; no end within 1000 still takes the nearest.
    EXPECT_FLOAT_EQ(game().placed(1).xform.translation().x, c.second_x) << c.player_x;
  }
}

TEST_F(CourseLaying, SectionsChangeWhenTheirLengthIsLaidAndStopAfterTheLast)
{
  kit.add(prefab("a30"));
  kit.add(prefab("b30"));
  support::CaptureLog log;
  ASSERT_TRUE(start_level("section { length = 100 environment { prefab = a30 } }\n"
                          "section { length = 100 ; is_last = true environment { prefab = b30 } }\n"
                          "section { environment { prefab = a30 } }",
                          1));
  play->fly_to(2000);
  std::string prefabs;
  // One letter per laid tile, in laying order, so the whole course can be compared as a string.
  for (const auto& t : play->laid) prefabs += t.prefab[0];
  // 4 x 30 passes 100: the fifth tile is the next section's; after the last one nothing more.
  EXPECT_EQ(prefabs, "aaaabbbb");
  // Once the last section's length is laid there is no current section, and -1 stands for that;
  // the third section is in the text only to show that it is not begun.
  EXPECT_EQ(game().current_section(), -1);
  EXPECT_TRUE(log.contains("section 1 (last)")) << log.text();
  EXPECT_FALSE(log.contains("section 2")) << log.text();
  EXPECT_FALSE(game().section(2).flags & Game::Section::Begun);
}

TEST_F(CourseLaying, ATileIsReleasedOnlyWhenAllThreeConditionsHold)
{
  kit.add(prefab("t30"));
  support::KitPrefab far = prefab("far");
  // The tile's origin lies 70 ahead of its visual.
  far.z_offset = -100.0f;
  kit.add(far);
  ASSERT_TRUE(start_level("section { environment { prefab = t30 } }\n", 1));

  struct ReleaseCase {
    const char* name;
    Vector3 camera;
    float dir_z;
    bool released;
  };
  // The first tile ends at z = 30. A camera at 46 is 16 past it and releases it, while at 45 the
  // distance is exactly 15 and must not be enough. Turning the camera round at 46 brings the tile
  // into view; at -100, facing away, the tile is out of view but further along the course than the
  // camera.
  const ReleaseCase cases[] = {
      {"out of view, behind, past by 16", {0, 10, 46}, 1, true},
      {"past by exactly 15", {0, 10, 45}, 1, false},
      {"in view", {0, 10, 46}, -1, false},
      {"out of view ahead of the camera", {0, 10, -100}, -1, false},
  };
  cam::Camera c;
  c.set_fov(75.0f);
  c.set_clip_planes(1.0f, 5000.0f);
  for (const ReleaseCase& rc : cases) {
    game().restart_section();
    play->place_player(0, 10, 0);
    play->look_ahead = 40; // tiles [0, 30] and [30, 60]
    // Lays with the harness's camera first, so that the second call, with the same player and
    // look-ahead, differs only in the camera and adds no tile.
    game().build_next_section(play->camera, play->player, play->look_ahead);
    ASSERT_EQ(game().placed_count(), 2u) << rc.name;
    // After a release the next tile moves up to index 0, so the serial, not the index, tells
    // whether the first tile is still there.
    const uint32_t first = game().placed(0).tile_serial;
    c.set_position(rc.camera);
    c.look_at(rc.camera + Vector3{0, 0, rc.dir_z});
    game().build_next_section(c, play->player, play->look_ahead);
    EXPECT_EQ(game().placed(0).tile_serial != first, rc.released) << rc.name;
    EXPECT_EQ(game().placed_count(), rc.released ? 1u : 2u) << rc.name;
  }

  // Behind the camera by more than 15 and out of view, but its origin lies ahead: it stays.
  game().reset_sections();
  game().clear();
  ASSERT_TRUE(start_level("section { environment { prefab = far } }\n", 1));
  play->place_player(0, 10, -100);
  play->look_ahead = 0;
  game().build_next_section(play->camera, play->player, 0);
  ASSERT_GE(game().placed_count(), 1u);
  AABB box;
  game().placed(0).get_bounds(&box);
  EXPECT_FLOAT_EQ(box.max_pt.z, -70.0f);
  // The box ends at -70, so the camera is 20 past it and looks away from it; only the origin at 0,
  // 50 ahead, can hold the tile back.
  c.set_position(Vector3{0, 10, -50});
  c.look_at(Vector3{0, 10, 0});
  const uint32_t n = game().placed_count();
  game().build_next_section(c, play->player, 0);
  EXPECT_EQ(game().placed_count(), n);
}

TEST_F(CourseLaying, BuildingWithoutALevelDoesNothing)
{
  // Each case runs in a process of its own: here no level was ever started.
  for (int f = 0; f < 10; ++f) play->frame();
  EXPECT_EQ(game().placed_count(), 0u);
  EXPECT_EQ(game().get_travelled(), 0.0f);
  EXPECT_FALSE(game().find_ground(0, 10, 0, 1.0f));
}

TEST_F(CourseLaying, MovingBackLaysReleasesAndTravelsNothing)
{
  kit.add(prefab("t30"));
  ASSERT_TRUE(start_level("section { environment { prefab = t30 } }", 1));
  play->fly_to(500);
  const float travelled = game().get_travelled();
  const uint32_t placed = game().placed_count(), first = game().placed(0).tile_serial;
  const Vector3 p = play->player_position();
  // The jump back goes straight to build_next_section, with no frame between, so the values saved
  // above must come out unchanged.
  play->place_player(p.x, p.y, p.z - 200);
  game().build_next_section(play->camera, play->player, play->look_ahead);
  EXPECT_EQ(game().get_travelled(), travelled);
  EXPECT_EQ(game().placed_count(), placed);
  EXPECT_EQ(game().placed(0).tile_serial, first);
  // The last position follows the player backwards too. The next step is measured from here, so
  // going from -200 to -190 adds 10 instead of nothing until the old furthest point is passed.
  EXPECT_EQ(game().last_position().z, p.z - 200);
  // From there on it counts forward again.
  play->place_player(p.x, p.y, p.z - 190);
  game().build_next_section(play->camera, play->player, play->look_ahead);
  EXPECT_FLOAT_EQ(game().get_travelled(), travelled + 10.0f);
}

TEST_F(CourseLaying, QueriesOnTheLaidCourse)
{
  support::KitPrefab bent = prefab("bent", 40);
  bent.bend = 10.0f;
  bent.markers = {kit_marker("locator_start", 1, 2, 3)};
  support::KitPrefab ramp = prefab("ramp", 50);
  ramp.locators = false;
  ramp.markers = {kit_marker("locator_begin", 0, 0, 0), kit_marker("locator_end", 0, 10, 50)};
  kit.add(bent);
  kit.add(ramp);
  // One bent tile of 40 already passes the section's length of 30, so the second tile is a ramp,
  // from z = 40 to 90.
  ASSERT_TRUE(start_level("start_pos { x = 7 ; y = 8 ; z = 9 }\n"
                          "section { length = 30 environment { prefab = bent } }\n"
                          "section { environment { prefab = ramp } }",
                          1));
  Vector3 start;
  game().get_start_locator(&start, 0);
  EXPECT_EQ(start, (Vector3{7, 8, 9})); // no tile yet
  // The first two tiles reach only 90, so a look-ahead of 100 takes a third.
  play->look_ahead = 100;
  play->frame();
  ASSERT_GE(game().placed_count(), 3u);
  game().get_start_locator(&start, 0);
  EXPECT_EQ(start, (Vector3{1, 2, 3}));
  // The tile has a single start marker, so index 1 falls back to the level's start_pos, as it does
  // before any tile is laid.
  game().get_start_locator(&start, 1);
  EXPECT_EQ(start, (Vector3{7, 8, 9}));

  // The bent path of the first tile: towards +x on its first half, back on its second; the ramp's own
  // straight path runs along +z.
  const Vector3 d1 = game().get_course_direction(Vector3{2, 5, 10});
  const Vector3 d2 = game().get_course_direction(Vector3{8, 5, 30});
  const Vector3 d3 = game().get_course_direction(Vector3{0, 10, 70});
  EXPECT_GT(d1.x, 0.2f);
  EXPECT_LT(d2.x, -0.2f);
  EXPECT_NEAR(d3.x, 0.0f, 1e-5f);
  EXPECT_NEAR(d3.z, 1.0f, 1e-5f);
  for (const Vector3& d : {d1, d2, d3}) {
    // The direction is level and of unit length, even on the climbing ramp.
    EXPECT_FLOAT_EQ(d.y, 0.0f);
    EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
  }

  // Heights: 0 on the flat tile, rising 10 over the ramp from z = 40.
  struct HeightCase {
    float z, height;
  };
  // The height follows the line between the ramp's locators: z = 65 is 25 of 50 along, which gives
  // 5 of the 10. A z before the first tile gives 0.
  for (const HeightCase& c : {HeightCase{20, 0}, HeightCase{65, 5}, HeightCase{89.9f, 9.98f}, HeightCase{-5, 0}})
    EXPECT_NEAR(game().get_track_height(c.z), c.height, 0.01f) << c.z;
  EXPECT_EQ(game().find_placed_tile(0, 0, -0.5f), nullptr);
  // A tile's box reaches slightly past its end at 40: 40.005 still finds the first tile, 40.02 no
  // longer does.
  EXPECT_EQ(game().find_placed_tile(0, 0, 40.005f), &game().placed(0)); // boxes meet: the first one wins
  EXPECT_EQ(game().find_placed_tile(0, 0, 40.02f), &game().placed(1));
  float laid_end = 0;
  for (uint32_t i = 0; i < game().placed_count(); ++i) laid_end = std::max(laid_end, game().placed(i).loc_end[0].translation().z);
  EXPECT_EQ(game().get_laid_end_z(), laid_end);
}

TEST_F(CourseLaying, ADegeneratePathAnswersStraightAhead)
{
  support::KitPrefab still = prefab("still");
  still.path = {Vector3{0, 5, 10}, Vector3{0, 5, 10}}; // no length: no tangent anywhere
  support::KitPrefab unnamed = prefab("unnamed");
  unnamed.bend = 10.0f;
  unnamed.path_graph = "other"; // no graph "path": the set's dummy graph
  kit.add(still);
  kit.add(unnamed);
  for (const char* name : {"still", "unnamed"}) {
    SCOPED_TRACE(name);
    support::CaptureLog quiet;
    ASSERT_TRUE(start_level(std::string("section { environment { prefab = ") + name + " } }", 1));
    play->place_player(0, 10, 0);
    play->frame();
    ASSERT_GT(game().placed_count(), 0u);
    EXPECT_EQ(game().get_course_direction(Vector3{0, 5, 10}), (Vector3{0, 0, 1}));
    // The next pass starts another level on the same Game, so this one's sections and tiles have
    // to go first.
    game().reset_sections();
    game().clear();
  }
}

TEST_F(CourseLaying, RestartStaysInItsSectionAndResetGoesBackAndRepeatsSpawnOnce)
{
  for (const char* n : {"s0", "s1", "s2", "s3"}) {
    support::KitPrefab p = prefab(n);
    // Each tile carries a spot, and a section of 60 needs at least two tiles of 30 to fill it, so
    // without spawn_once the full sections would spawn more than one entity each.
    p.markers = {kit_spot(0, 1, 15, "Once")};
    kit.add(p);
  }
  ASSERT_TRUE(support::CourseKit::add_prototypes({"Once"}));
  std::string text;
  for (const char* n : {"s0", "s1", "s2", "s3"})
    text += std::string("section { length = 60 environment { prefab = ") + n +
            " } entity { spawn_once = true ; type { id = Once } } }\n";
  support::CaptureLog log;
  ASSERT_TRUE(start_level(text, 1));
  play->look_ahead = 20;
  auto count_once = [&] {
    size_t n = 0;
    for (const auto& s : play->spawned) n += s.type == "Once";
    return n;
  };
  while (!(game().section(3).flags & Game::Section::SpawnOnceDone)) play->frame();
  // The loop above ends when section 3 has made its spawn-once pass, so each of the four sections
  // has contributed one.
  const size_t once_before = count_once();
  EXPECT_EQ(once_before, 4u);

  game().restart_section();
  EXPECT_TRUE(log.contains("section 3\n"));
  EXPECT_EQ(game().placed_count(), 0u);
  EXPECT_EQ(game().get_travelled(), 0.0f);
  // Destroys the entities of the last run and forgets the recorded spawns, so that count_once sees
  // only what the one new frame brings.
  auto fresh_start = [&] {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    play->place_player(0, 10, 0);
    play->forget();
    play->frame();
  };
  fresh_start();
  ASSERT_GT(game().placed_count(), 0u);
  EXPECT_EQ(game().placed(0).element->prefab, FixedName("s3"));
  EXPECT_EQ(count_once(), 0u); // section 3's spawn-once pass was done already

  // Unlike restart_section, this goes back to section 0 and lets its spawn-once pass run again,
  // hence the one new entity.
  game().reset_course();
  fresh_start();
  EXPECT_EQ(game().placed(0).element->prefab, FixedName("s0"));
  EXPECT_EQ(count_once(), 1u);
}

} // namespace
