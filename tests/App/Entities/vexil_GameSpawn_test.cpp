// Entities along the course: the scan's rhythm, marker spots (window, once per laid tile), spots on
// open ground (bounds, slope, height, no-spawn volumes), always-spawn spots, and the ground probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "App/Entities/vexil_Game.h"
#include "Engine/Game/g_Entity.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"

namespace {

using support::kit_marker;
using support::kit_spot;
using vexil::Game;

class CourseSpawning : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    ASSERT_TRUE(support::CourseKit::add_prototypes({"a", "b", "Rock01"}));
  }
  Game& game() { return Game::instance(); }
  support::KitPrefab prefab(const std::string& name, float depth = 30.0f)
  {
    support::KitPrefab p;
    p.name = name;
    p.depth = depth;
    return p;
  }
  std::vector<support::PlayHarness::Spawned> of_type(const std::string& type) const
  {
    std::vector<support::PlayHarness::Spawned> out;
    for (const auto& s : play->spawned)
      if (s.type == type) out.push_back(s);
    return out;
  }
};

TEST_F(CourseSpawning, APeriodOf2SpawnsAtTheNinthStepAndEveryEighthAfter)
{
  kit.add(prefab("floor"));
  ASSERT_TRUE(start_level("world_limit { x_min = -10 ; x_max = 10 }\n"
                          "section { environment { prefab = floor } entity { period = 2 type { id = Rock01 } "
                          "spotless_spawn { enabled = true ; radius = 1 ; height = 2 } } }",
                          1));
  play->place_player(0, 10, 0);
  game().build_next_section(play->camera, play->player, 40);
  play->record();
  std::vector<float> zs;
  for (const auto& r : of_type("Rock01")) zs.push_back(r.position.z);
  std::sort(zs.begin(), zs.end());
  ASSERT_GE(zs.size(), 10u);
  // Samples every 0.25 from the player's z: the 9th (z = 2) has 2.25 > 2 due, then every 8th.
  for (size_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(zs[i], 2.0f * float(i + 1)) << i;
}

TEST_F(CourseSpawning, MarkerSpotsHonourTheWindowAndServeOncePerLaidTile)
{
  support::KitPrefab p = prefab("spots");
  p.markers = {kit_spot(-5, 1, 10.125f, "a"), kit_spot(0, 1, 10.125f, "a"), kit_spot(5, 1, 10.125f), kit_spot(5, 1, 20, "b")};
  kit.add(p);
  struct WindowCase {
    float range;
    size_t per_tile;
  };
  // Samples lie on multiples of 0.25, each spot 0.125 from the nearest: 0.05 counts as 0.5.
  for (const WindowCase& c : {WindowCase{0.05f, 3}, WindowCase{0.11f, 0}, WindowCase{0.2f, 3}}) {
    SCOPED_TRACE(c.range);
    support::CaptureLog log;
    ASSERT_TRUE(start_level("entity_placing { spot_search_range = " + std::to_string(c.range) +
                                " }\nsection { environment { prefab = spots } entity { period = 0.1 type { id = a } } }",
                            1));
    // The scan starts at z = 0, so its samples lie on multiples of 0.25.
    play->place_player(0, 10, 0);
    play->forget();
    game().build_next_section(play->camera, play->player, play->look_ahead);
    play->fly_to(1000);
    const auto spawned = of_type("a");
    std::map<int, std::multiset<float>> per_tile;
    for (const auto& s : spawned) {
      EXPECT_FLOAT_EQ(std::fmod(s.position.z, 30.0f), 10.125f);
      per_tile[int(std::floor(s.position.z / 30.0f))].insert(s.position.x);
    }
    // Every tile the scan passed (relaid ones from the pool too) gave each of its three spots for "a"
    // once: never the same spot twice, never the spot for "b".
    const float scanned = play->player_position().z + 300.0f;
    size_t tiles_passed = 0;
    for (const auto& t : play->laid) tiles_passed += t.begin_z + 10.625f < scanned;
    EXPECT_EQ(spawned.size(), tiles_passed * c.per_tile);
    for (const auto& [tile, xs] : per_tile) {
      EXPECT_EQ(xs.size(), c.per_tile) << tile;
      EXPECT_EQ(std::set<float>(xs.begin(), xs.end()).size(), xs.size()) << tile;
    }
    EXPECT_GT(game().tile_count(), 0u);
    EXPECT_LT(game().tile_count(), tiles_passed); // tiles came back from the pool
    // Starved between spots: the spawner keeps its due spawns and says so once a spell, not a sample.
    const size_t warned = log.count("can't spawn entity \"a\" for too long, probably wrong/missing spawn-marker(s)");
    if (c.per_tile) EXPECT_LE(warned, per_tile.size() + 1);
    else EXPECT_EQ(warned, 1u);
    ASSERT_EQ(game().active_spawners().count(), 1u);
    EXPECT_GT(game().active_spawners()[0]->pending, 300u);
    game().reset_sections();
    game().clear();
    game::Entity::destroy_all();
  }
}

TEST_F(CourseSpawning, SpotlessSpawnsStayInBoundsOnLowFlatOpenGround)
{
  support::KitPrefab flat = prefab("flat");
  flat.markers = {kit_marker("nospawn", -10, 0, 15, 6, 5, 6)};
  kit.add(flat);
  ASSERT_TRUE(start_level("world_limit { x_min = -12 ; x_max = 10 }\n"
                          "entity_placing { spotless_spawn_range_extension = 4 }\n"
                          "section { environment { prefab = flat } entity { period = 0.5 type { id = Rock01 } "
                          "spotless_spawn { enabled = true ; add_nospawn_volume = true ; radius = 3 ; height = 2 } } }",
                          1));
  play->fly_to(1500);
  const auto rocks = of_type("Rock01");
  ASSERT_GT(rocks.size(), 100u);
  for (size_t i = 0; i < rocks.size(); ++i) {
    const Vector3 p = rocks[i].position;
    EXPECT_GE(p.x, -16.0f);
    EXPECT_LT(p.x, 14.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    // The tile's no-spawn marker (radius 6 about x = -10, z = 15 of every tile).
    const float tz = std::fmod(p.z, 30.0f);
    EXPECT_GE((p.x + 10) * (p.x + 10) + (tz - 15) * (tz - 15), 36.0f - 1e-3f) << p.x << " " << p.z;
    // Each spawn keeps the next of its spawner on the same tile a radius away.
    for (size_t j = 0; j < i; ++j) {
      const Vector3 q = rocks[j].position;
      if (int(p.z / 30) != int(q.z / 30)) continue;
      const float dx = p.x - q.x, dz = p.z - q.z;
      EXPECT_GE(dx * dx + dz * dz, 9.0f - 1e-3f) << i << " " << j;
    }
  }
}

TEST_F(CourseSpawning, SpotlessSpawnsRefuseSteepAndHighGround)
{
  struct GroundCase {
    const char* name;
    float slope;     // rise per unit of x
    float floor_y;
    float max_y;
    bool spawns;
  };
  const GroundCase cases[] = {
      {"flat below max_y", 0.0f, 4.99f, 5.0f, true},
      {"flat at max_y", 0.0f, 5.0f, 5.0f, false},
      {"normal y 0.640", 1.2f, 0.0f, 100.0f, true},   // cos(atan(1.2))
      {"normal y 0.598", 1.34f, 0.0f, 100.0f, false}, // cos(atan(1.34))
  };
  for (uint32_t i = 0; i < 4; ++i) {
    support::KitPrefab p = prefab("g" + std::to_string(i));
    p.floor_slope = cases[i].slope;
    p.floor_y = cases[i].floor_y;
    p.wall_height = 100;
    kit.add(p);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    const GroundCase& c = cases[i];
    SCOPED_TRACE(c.name);
    support::CaptureLog quiet;
    ASSERT_TRUE(start_level("world_limit { x_min = -8 ; x_max = 8 }\nentity_placing { default_ground_y = -50 }\n"
                            "section { environment { prefab = g" + std::to_string(i) +
                                " } entity { period = 1 type { id = Rock01 } "
                                "spotless_spawn { enabled = true ; radius = 1 ; height = 5 ; max_y = " +
                                std::to_string(c.max_y) + " } } }",
                            1));
    play->place_player(0, 40, 0);
    play->forget();
    play->fly_to(300);
    size_t on_ground = 0;
    for (const auto& s : of_type("Rock01")) on_ground += s.position.y > -49.0f;
    EXPECT_EQ(on_ground > 0, c.spawns) << on_ground;
    game().reset_sections();
    game().clear();
    game::Entity::destroy_all();
  }
}

TEST_F(CourseSpawning, SpotlessSearchIsBoundedPerCall)
{
  kit.add(prefab("floor"));
  // Ground never low enough: every attempt fails, for three spawners together.
  std::string spawner = "entity { period = 0.25 type { id = Rock01 } spotless_spawn { enabled = true ; max_y = -500 } }";
  ASSERT_TRUE(start_level("section { environment { prefab = floor } " + spawner + spawner + spawner + " }", 1));
  for (int f = 0; f < 30; ++f) {
    game().ray_count = 0;
    play->frame();
    EXPECT_LE(game().ray_count, 5000u) << f;
    EXPECT_GE(game().ray_count, 1000u) << f;
  }
  EXPECT_TRUE(of_type("Rock01").empty());
}

TEST_F(CourseSpawning, APeriodFarBelowTheStepCountsItsDueSpawnsWithoutWrapping)
{
  kit.add(prefab("bare"));
  // Just above the smallest period allowed: some 250 000 spawns come due every step, with no spot.
  ASSERT_TRUE(start_level("section { environment { prefab = bare } entity { period = 0.00000101 type { id = a } } }", 1));
  support::CaptureLog log;
  play->fly_to(100);
  ASSERT_EQ(game().active_spawners().count(), 1u);
  const uint32_t early = game().active_spawners()[0]->pending;
  EXPECT_GT(early, 300u * 1000u * 1000u);
  play->fly_to(6000); // 24 000 steps more: far past what 32 bits count
  EXPECT_EQ(game().active_spawners()[0]->pending, 0xFFFFFFFFu);
  EXPECT_EQ(log.count("can't spawn entity \"a\" for too long"), 1u);
}

TEST_F(CourseSpawning, AlwaysSpawnSpotsSpawnWithEveryLaidTile)
{
  support::KitPrefab one = prefab("one");
  one.markers = {kit_spot(0, 1, 5, "a", true)};
  support::KitPrefab two = prefab("two");
  two.markers = {kit_spot(0, 1, 5, "a;b", true), kit_spot(0, 1, 15, "b;a", true)};
  kit.add(one);
  kit.add(two);
  ASSERT_TRUE(start_level("entity_type_macro { name = AB ; value = \"a,b\" }\n"
                          "section { length = 300 environment { prefab = one } }\n"
                          "section { environment { prefab = two } }",
                          1));
  play->fly_to(1000);
  size_t tiles_one = 0, tiles_two = 0;
  for (const auto& t : play->laid) (t.prefab == "one" ? tiles_one : tiles_two)++;
  ASSERT_GT(tiles_two, 5u);
  // A one-name spot spawns its name every time; a two-name list ("a;b" takes "a" only) likewise.
  std::vector<std::string> types;
  for (const auto& s : play->spawned) types.push_back(s.type);
  EXPECT_EQ(of_type("a").size(), tiles_one + tiles_two);
  EXPECT_EQ(of_type("b").size(), tiles_two);
}

TEST_F(CourseSpawning, GroundProbes)
{
  support::KitPrefab both = prefab("both");
  both.floor_y = 2;
  support::KitPrefab world_only = prefab("wonly");
  world_only.ground = false;
  world_only.floor_y = 3;
  kit.add(both);
  kit.add(world_only);
  ASSERT_TRUE(start_level("entity_placing { default_ground_y = -7 }\n"
                          "section { length = 50 environment { prefab = both } }\n"
                          "section { environment { prefab = wonly } }",
                          1));
  play->look_ahead = 100;
  play->frame();
  ASSERT_EQ(game().placed(2).element->prefab, FixedName("wonly"));
  const float wz = game().placed(2).world_begin.translation().z + 10;

  struct ProbeCase {
    const char* name;
    bool spotless;
    Vector3 at;
    float y;
    bool hit;
  };
  const ProbeCase cases[] = {
      {"ground on the floor", false, {0, 10, 10}, 2, true},
      {"ground beside the canyon", false, {500, 10, 10}, -100, false},
      {"ground of a world-only tile", false, {0, 10, wz}, -100, false},
      {"spotless on the floor", true, {0, 10, 10}, 2, true},
      // Its begin locator (at its floor, y = 3) sits on the last end (y = 2): its floor is at 2 too.
      {"spotless on a world-only tile", true, {0, 10, wz}, 2, true},
      {"spotless beside the canyon", true, {500, 10, 10}, -7, false},
      {"ground from below the floor", false, {0, -1, 10}, -100, false},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 p{9, 9, 9}, n{9, 9, 9};
    if (c.spotless) {
      game().probe_spotless_ground(c.at.x, c.at.y, c.at.z, 1.0f, &p, &n);
    } else {
      EXPECT_EQ(game().find_ground(c.at.x, c.at.y, c.at.z, 1.0f, &p, &n), c.hit);
    }
    EXPECT_NEAR(p.y, c.y, 1e-3f);
    EXPECT_EQ(p.x, c.at.x);
    EXPECT_EQ(p.z, c.at.z);
    EXPECT_NEAR(n.y, 1.0f, 1e-4f);
  }
  // The outputs are optional.
  EXPECT_TRUE(game().find_ground(0, 10, 10, 1.0f));
}

} // namespace
