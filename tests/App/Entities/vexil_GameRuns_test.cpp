// Whole flights over the kit: the same seed lays and spawns the same course, prefab choices keep their
// weighted no-repeat shares, steady flying creates nothing, and the laid course is what is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "App/Entities/vexil_Game.h"
#include "Core/mem_Allocator.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace {

using support::kit_spot;
using vexil::Game;

// Floor colours of w1, w2 and w3, indexed by the digit in the name minus 1. SetUp paints with them
// and the top-down test expects them, so both must use the same index.
const float kRunColors[3][4] = {{0.8f, 0.2f, 0.2f, 1}, {0.2f, 0.8f, 0.2f, 1}, {0.2f, 0.2f, 0.8f, 1}};

// Fixture with three prefabs that differ in depth and colour, so that a tile can be told from its
// length as well as from the picture.
class CourseRuns : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    ASSERT_TRUE(support::CourseKit::add_prototypes({"Rock01", "Gem"}));
    const float depths[3] = {30, 45, 60};
    for (int i = 0; i < 3; ++i) {
      support::KitPrefab p;
      p.name = "w" + std::to_string(i + 1);
      p.depth = depths[i];
      for (int k = 0; k < 4; ++k) p.color[k] = kRunColors[i][k];
      // Two Gem spots on each tile, 7 in from either end: for w1 at z = 7 and 23, for w3 at z = 7
      // and 53.
      p.markers = {kit_spot(-6, 1, 7, "Gem"), kit_spot(6, 1, depths[i] - 7, "Gem")};
      kit.add(p);
    }
  }
  Game& game() { return Game::instance(); }

  // A section with prefab weights 1 : 2 : 3 and two spawners, one using the Gem marker spots and
  // one placing rocks on open ground.
  static std::string section_text(float length)
  {
    return "section { length = " + std::to_string(length) +
           " environment { prefab = w1 ; weight = 1 } environment { prefab = w2 ; weight = 2 } "
           "environment { prefab = w3 ; weight = 3 } "
           "entity { period = 40 type { id = Gem } } "
           "entity { period = 25 type { id = Rock01 } spotless_spawn { enabled = true ; radius = 2 } } }\n";
  }
  // The first two sections end around z = 3000, and the third is far longer than the longest
  // flight here, so no test runs off the course.
  static std::string run_level() { return section_text(1500) + section_text(1500) + section_text(100000); }

  struct Run {
    std::string tiles, spawns;
  };
  // Flies one seeded course from a cleared game and returns its tiles and spawns as text, so that
  // runs can be compared after the harness has moved on to the next.
  Run fly(uint32_t seed, float distance)
  {
    game().reset_sections();
    game().clear();
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    play->place_player(0, 10, 0);
    // The texts below are built from everything in play->laid and play->spawned, so records of an
    // earlier run must be gone before the new level starts.
    play->forget();
    // gtest's ASSERT macros need a function returning void; this one returns a Run, so a failed
    // start is only reported and the flight goes on.
    EXPECT_TRUE(start_level("world_limit { x_min = -15 ; x_max = 15 }\n" + run_level(), seed));
    play->fly_to(distance);
    Run r;
    std::ostringstream t, s;
    // The stream prints floats with its default six significant digits, so smaller differences do
    // not count.
    for (const auto& l : play->laid) t << l.serial << ' ' << l.prefab << ' ' << l.begin_z << '\n';
    // Entities appear in the pool's order within a frame: the run's set is what counts.
    std::vector<std::string> spawns;
    for (const auto& e : play->spawned) {
      std::ostringstream line;
      line << e.type << ' ' << e.position.x << ' ' << e.position.y << ' ' << e.position.z;
      spawns.push_back(line.str());
    }
    std::sort(spawns.begin(), spawns.end());
    for (const std::string& l : spawns) s << l << '\n';
    r.tiles = t.str();
    r.spawns = s.str();
    return r;
  }
};

TEST_F(CourseRuns, TheSeedDecidesTheCourseAndItsEntities)
{
  const Run a = fly(1111111, 5000), b = fly(1111111, 5000);
  // play->laid now holds the second flight only; the no-repeat check below therefore reads b,
  // whose tiles must equal a's.
  ASSERT_GT(play->laid.size(), 100u);
  EXPECT_GT(play->spawned.size(), 200u);
  // Compared inside EXPECT_TRUE, so a mismatch does not print both whole courses.
  EXPECT_TRUE(a.tiles == b.tiles);
  EXPECT_TRUE(a.spawns == b.spawns);

  // Within a section no prefab follows itself.
  for (size_t i = 1; i < play->laid.size(); ++i)
    if (play->laid[i].section == play->laid[i - 1].section) {
      // Each section has its own choice, so the same prefab may stand on both sides of a section
      // border; only pairs within one section are checked.
      EXPECT_NE(play->laid[i].prefab, play->laid[i - 1].prefab) << i;
    }

  // The first 20 tiles as checked in.
  std::istringstream lines(a.tiles);
  std::string first20, line;
  for (int i = 0; i < 20 && std::getline(lines, line); ++i) first20 += line + "\n";
  const std::string golden_path = std::string(QW_ENTITIES_TEST_DIR) + "/golden/course-seed-1111111.txt";
  // With the variable set, the file is rewritten first and the comparison below then reads back
  // the text just written. Run again without it to test against the stored course.
  if (std::getenv("QW_UPDATE_GOLDEN")) std::ofstream(golden_path) << first20;
  std::ifstream golden(golden_path);
  ASSERT_TRUE(golden.good()) << golden_path;
  std::stringstream want;
  want << golden.rdbuf();
  EXPECT_EQ(first20, want.str());

  const Run c = fly(2, 5000);
  EXPECT_TRUE(a.tiles != c.tiles);
  EXPECT_TRUE(a.spawns != c.spawns);
}

TEST_F(CourseRuns, PrefabSharesApproachTheWeightedNoRepeatShares)
{
  // A single section longer than the flight, so one choice makes all the draws and no border
  // allows a repeat.
  ASSERT_TRUE(start_level(section_text(1e9f), 1111111));
  play->speed = 3000;
  size_t counts[3] = {0, 0, 0};
  while (play->laid.size() < 2000) play->frame();
  // The name's digit picks the counter. The last frame may lay more than one tile, so exactly the
  // first 2000 are counted.
  for (size_t i = 0; i < 2000; ++i) ++counts[play->laid[i].prefab[1] - '1'];
  // Without repeats, weight w of total W is chosen w (W - w) / sum of them: 5 : 8 : 9.
  const double share[3] = {5.0 / 22, 8.0 / 22, 9.0 / 22};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(double(counts[i]) / 2000.0, share[i], 0.03) << i;
}

TEST_F(CourseRuns, SteadyFlyingCreatesNothing)
{
  ASSERT_TRUE(start_level("world_limit { x_min = -15 ; x_max = 15 }\n" + run_level(), 1111111));
  play->fly_to(10000); // every prefab laid many times, in the last section
  // Past both short sections, so no section change disturbs the counts taken next.
  ASSERT_EQ(game().current_section(), 2);
  // Baselines, read only after the flight to 10000 has filled the pools and caches; taken earlier,
  // they would count the warm-up as growth.
  const uint32_t scenes = VisualWorld3D::instance()->scenes().count();
  const uint32_t objects = phys::CollisionObject::live_count(), shapes = phys::CollisionShape::live_count();
  const uint32_t tiles = game().tile_count(), geometry = game().geometry_cache_count();
  const int32_t game_blocks = mem::std_mem().stats().live;
  uint32_t most_placed = 0;
  for (float z = 11000; z <= 20000; z += 1000) {
    play->fly_to(z);
    most_placed = std::max(most_placed, game().placed_count());
    EXPECT_EQ(VisualWorld3D::instance()->scenes().count(), scenes) << z;
    EXPECT_EQ(phys::CollisionObject::live_count(), objects) << z;
    EXPECT_EQ(phys::CollisionShape::live_count(), shapes) << z;
    EXPECT_EQ(game().tile_count(), tiles) << z;
    EXPECT_EQ(game().geometry_cache_count(), geometry) << z;
    // The live entities come and go at the spawners' rate; the blocks do not pile up.
    EXPECT_LE(mem::std_mem().stats().live, game_blocks + 64) << z;
  }
  // Each shown tile holds three meshes, each one "World" buffer of the visual world's 1024.
  EXPECT_LT(most_placed * 3, 256u);
  // The count from z = 10000, which the loop checked to be unchanged: at most 18, or six tiles for
  // each of the three prefabs on average.
  EXPECT_LE(tiles, 3u * 6u);
}

TEST_F(CourseRuns, TheLaidCourseIsWhatATopDownViewShows)
{
  ASSERT_TRUE(start_level(run_level(), 1111111));
  play->fly_to(600);
  support::WorldFrame frame(256);
  // Black stands for ground without a tile; none of the floor colours is black, so released
  // stretches can be told from laid ones.
  frame.clear[0] = frame.clear[1] = frame.clear[2] = 0.0f;
  cam::Camera top;
  // Looking down from 900 with a field of view of 10 degrees, the picture covers about 79 to
  // either side of z = 560. The player is near 600, so it shows both released ground behind and
  // tiles still laid.
  const float centre = 560.0f, height = 900.0f;
  top.set_fov(10.0f);
  top.set_clip_planes(1.0f, 5000.0f);
  top.set_position(Vector3{0, height, centre});
  top.look_at(Vector3{0, 0, 1}, Vector3{0, 0, centre});
  const gpu::test::Image img = frame.draw(top);
  ASSERT_EQ(img.width, 256u);

  // The floor lies parallel to the image: z maps to rows linearly, +z up the picture.
  const float half = (height + 0.5f) * std::tan(5.0f * 3.14159265f / 180.0f);
  std::vector<gpu::test::Probe> probes;
  size_t released_rows = 0, tile_rows = 0;
  for (uint32_t row = 4; row < 252; row += 4) {
    // Uses the row's centre: row 4 gives 560 + 123.5 / 128 * 78.8, about z = 636, and row 248
    // about z = 486.
    const float z = centre + (128.0f - (float(row) + 0.5f)) / 128.0f * half;
    uint32_t want = gpu::test::argb(0, 0, 0);
    bool near_edge = false;
    for (uint32_t i = 0; i < game().placed_count(); ++i) {
      const Game::PlacedTile& p = game().placed(i);
      const float z0 = p.world_begin.translation().z, z1 = p.loc_end[0].translation().z;
      // A row covers about 0.6 in z, so rows within 2 of a tile's begin or end could show either
      // side and are left out.
      if (std::fabs(z - z0) < 2.0f || std::fabs(z - z1) < 2.0f) near_edge = true;
      if (z > z0 && z < z1) {
        const int k = p.element->prefab.c_str()[1] - '1';
        want = gpu::test::argb(kRunColors[k][0], kRunColors[k][1], kRunColors[k][2]);
      }
    }
    if (near_edge) continue;
    (want == gpu::test::argb(0, 0, 0) ? released_rows : tile_rows)++;
    probes.push_back({128, row, want});
  }
  // Both kinds of row must occur in number, or the pixel comparison could pass on a picture that
  // is all floor or all black.
  EXPECT_GT(released_rows, 3u);
  EXPECT_GT(tile_rows, 10u);
  EXPECT_TRUE(gpu::test::pixels_match(img, probes, 3));
}

} // namespace
