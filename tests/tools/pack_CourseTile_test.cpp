// Generated course tiles: every kind meets its neighbours on the centre line, its collision is the
// drawn floor and walls, its markers stand on the floor, and a wrong description names its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/pack/pack_CourseTile.h"

namespace {

// Returns the first marker of that name, or null when there is none. The pointer reaches into the
// set passed in, so that set must outlive it.
const pack::MarkerSet2Marker* find_marker(const pack::MarkerSet2Desc& s, const std::string& name)
{
  for (const pack::MarkerSet2Marker& m : s.markers)
    if (m.name == name) return &m;
  return nullptr;
}

// A tile description with the centre, floor height and half width expected halfway along it.
struct KindCase {
  const char* text;
  float mid_centre, mid_floor, mid_half_width;
};

TEST(CourseTile, EveryKindMeetsItsNeighboursAndFollowsItsShape)
{
  // Each kind changes one value at mid depth. For the narrow kind the amount is the half width
  // itself: 30 with amount 12 gives 12, not 18.
  const KindCase cases[] = {
      {"kind straight\ndepth 100\nhalf_width 30\n", 0, 0, 30},
      {"kind bend\ndepth 120\nhalf_width 30\namount 6\nsegments 12\n", 6, 0, 30},
      {"kind narrow\ndepth 80\nhalf_width 30\namount 12\n", 0, 0, 12},
      {"kind ramp\ndepth 120\nhalf_width 30\namount 6\n", 0, 6, 30},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.text);
    pack::CourseTileDesc d;
    std::string what;
    ASSERT_TRUE(pack::parse_CourseTileDescription(std::string(c.text) + "spot -5 1 40\nnospawn 3 20 4 2\n", &d, &what)) << what;
    // The two ends must be the same for each kind, bent, narrowed or raised, or tiles placed in a
    // row would not join.
    for (float t : {0.0f, 1.0f}) {
      const pack::CourseTileSlice s = pack::course_tile_slice(d, t);
      EXPECT_NEAR(s.centre_x, 0, 1e-4f);
      EXPECT_NEAR(s.floor_y, 0, 1e-4f);
      EXPECT_NEAR(s.half_width, 30, 1e-4f);
    }
    const pack::CourseTileSlice mid = pack::course_tile_slice(d, 0.5f);
    EXPECT_NEAR(mid.centre_x, c.mid_centre, 1e-4f);
    EXPECT_NEAR(mid.floor_y, c.mid_floor, 1e-4f);
    EXPECT_NEAR(mid.half_width, c.mid_half_width, 1e-4f);

    const pack::CourseTileRecords r = pack::generate_course_tile("t", d);
    // The locators: begin at the origin, end at the depth, both on the centre line.
    const pack::MarkerSet2Marker *b = find_marker(r.markers, "locator_begin"), *e = find_marker(r.markers, "locator_end");
    ASSERT_TRUE(b && e);
    EXPECT_EQ(b->pos[0], 0);
    EXPECT_EQ(b->pos[2], 0);
    EXPECT_EQ(e->pos[0], 0);
    EXPECT_EQ(e->pos[1], 0);
    EXPECT_EQ(e->pos[2], d.depth);
    // The spot and the volume stand on the floor of their depth.
    const pack::MarkerSet2Marker *spot = find_marker(r.markers, "Entity"), *ns = find_marker(r.markers, "nospawn");
    ASSERT_TRUE(spot && ns);
    // Slices take a fraction of the depth, so depth 40 is 0.4 on the 100-deep straight and a third
    // on the 120-deep bend.
    const pack::CourseTileSlice at40 = pack::course_tile_slice(d, 40 / d.depth), at20 = pack::course_tile_slice(d, 20 / d.depth);
    // A spot's x and height are offsets from the centre line and floor at its own depth, so the
    // same statement shifts with a bend and climbs with a ramp.
    EXPECT_NEAR(spot->pos[0], at40.centre_x - 5, 1e-4f);
    EXPECT_NEAR(spot->pos[1], at40.floor_y + 1, 1e-4f);
    EXPECT_NEAR(ns->pos[1], at20.floor_y + 2, 1e-4f);
    EXPECT_EQ(ns->extent[0], 4);
    EXPECT_EQ(ns->extent[1], 2);

    // The ground is the world's floor; every ground triangle faces up and spans the tile's width.
    ASSERT_FALSE(r.ground.indices.empty());
    // The world mesh holds the walls besides the ground, hence strictly more indices.
    EXPECT_GT(r.world.indices.size(), r.ground.indices.size());
    float min_x = 1e9f, max_x = -1e9f, min_z = 1e9f, max_z = -1e9f;
    for (size_t i = 0; i < r.ground.indices.size(); i += 3) {
      const float* p0 = &r.ground.positions[r.ground.indices[i] * 3];
      const float* p1 = &r.ground.positions[r.ground.indices[i + 1] * 3];
      const float* p2 = &r.ground.positions[r.ground.indices[i + 2] * 3];
      const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
      // This is the vertical part of the edges' cross product, twice the triangle's area seen from
      // above. Taking its absolute value tests for area and not for winding.
      EXPECT_GT(std::fabs(e1[2] * e2[0] - e1[0] * e2[2]), 0.0f) << "a degenerate floor triangle";
    }
    // Positions are flat x, y, z triples. The width checks below are one-sided because a bend
    // pushes the floor out: its centre reaches 6, so its right edge reaches 36 while the ends stay
    // at 30.
    for (size_t i = 0; i < r.ground.positions.size(); i += 3) {
      min_x = std::min(min_x, r.ground.positions[i]);
      max_x = std::max(max_x, r.ground.positions[i]);
      min_z = std::min(min_z, r.ground.positions[i + 2]);
      max_z = std::max(max_z, r.ground.positions[i + 2]);
    }
    EXPECT_EQ(min_z, 0);
    EXPECT_EQ(max_z, d.depth);
    EXPECT_LE(min_x, -30 + 1e-3f);
    EXPECT_GE(max_x, 30 - 1e-3f);
    // The drawn meshes cover what the collision covers.
    EXPECT_LE(r.floor.box_min[0], min_x + 1e-3f);
    EXPECT_GE(r.floor.box_max[0], max_x - 1e-3f);
    ASSERT_EQ(r.scene.entries.size(), 3u);
    EXPECT_EQ(r.scene.entries[0].mesh, "t.floor");
    EXPECT_EQ(r.scene.entries[1].mesh, "t.wall_left");
    EXPECT_EQ(r.scene.entries[2].mesh, "t.wall_right");
    // Each wall's box holds its own side alone (a box round both would hold the air between them, which
    // the shadow blurs' bound then takes as a receiver): x from its inner face at the segments' ends to
    // one unit beyond, up to the wall's top over the highest floor.
    float left[2] = {1e9f, -1e9f}, right[2] = {1e9f, -1e9f}, top = -1e9f;
    // Both end slices count, so 12 segments give 13 slices. On the bend the left wall's x runs
    // from -31 at the ends to -24 at the middle, and the right wall's from 30 to 37.
    for (uint32_t i = 0; i <= d.segments; ++i) {
      const pack::CourseTileSlice s = pack::course_tile_slice(d, float(i) / float(d.segments));
      left[0] = std::min(left[0], s.centre_x - s.half_width - 1);
      left[1] = std::max(left[1], s.centre_x - s.half_width);
      right[0] = std::min(right[0], s.centre_x + s.half_width);
      right[1] = std::max(right[1], s.centre_x + s.half_width + 1);
      top = std::max(top, s.floor_y + d.wall_height);
    }
    // The meshes are held by reference, so the records must stay alive while this array is used.
    // Each x points at a least and greatest pair.
    const struct {
      const pack::StaticMesh3& mesh;
      const float* x;
    } walls[] = {{r.wall_left, left}, {r.wall_right, right}};
    for (const auto& w : walls) {
      EXPECT_NEAR(w.mesh.box_min[0], w.x[0], 1e-3f);
      EXPECT_NEAR(w.mesh.box_max[0], w.x[1], 1e-3f);
      EXPECT_NEAR(w.mesh.box_min[1], 0, 1e-3f);
      EXPECT_NEAR(w.mesh.box_max[1], top, 1e-3f);
      EXPECT_NEAR(w.mesh.box_min[2], 0, 1e-3f);
      EXPECT_NEAR(w.mesh.box_max[2], d.depth, 1e-3f);
      ASSERT_EQ(w.mesh.presets.size(), 1u);
      EXPECT_EQ(w.mesh.presets[0].uid, "t.walls");
      // Both walls use one preset uid, so the contents must match to the byte as well, or the uid
      // would stand for two different presets.
      EXPECT_EQ(pack::write_MaterialPreset(w.mesh.presets[0]), pack::write_MaterialPreset(r.wall_left.presets[0]));
    }
    EXPECT_LT(r.wall_left.box_max[0], r.wall_right.box_min[0]);
  }
}

// Generates twice from one description and compares the written bytes, which catches differences a
// field-by-field check might leave out. The optional words after a spot's position must also
// arrive as marker variables, in the order given.
TEST(CourseTile, TheSameDescriptionMakesTheSameRecords)
{
  pack::CourseTileDesc d;
  std::string what;
  ASSERT_TRUE(pack::parse_CourseTileDescription("kind bend\namount 5\nspot 1 1 10 Rock01 always\n", &d, &what)) << what;
  const pack::CourseTileRecords a = pack::generate_course_tile("x", d), b = pack::generate_course_tile("x", d);
  EXPECT_EQ(pack::write_StaticMesh3(a.floor), pack::write_StaticMesh3(b.floor));
  EXPECT_EQ(pack::write_StaticMesh3(a.wall_left), pack::write_StaticMesh3(b.wall_left));
  EXPECT_EQ(pack::write_StaticMesh3(a.wall_right), pack::write_StaticMesh3(b.wall_right));
  EXPECT_EQ(pack::write_CollisionGeometry2(a.world), pack::write_CollisionGeometry2(b.world));
  EXPECT_EQ(pack::write_MarkerSet2(a.markers), pack::write_MarkerSet2(b.markers));
  const pack::MarkerSet2Marker* spot = find_marker(a.markers, "Entity");
  ASSERT_TRUE(spot);
  ASSERT_EQ(spot->vars.size(), 2u);
  EXPECT_EQ(spot->vars[0].name, "type");
  EXPECT_EQ(spot->vars[0].s, "Rock01");
  EXPECT_EQ(spot->vars[1].name, "always_spawn");
}

// The first number is the depth and the second an optional height: "start 5 10" stands at z 5, y
// 10, and "start 20" at z 20 on the floor, here y 0.
TEST(CourseTile, TheStartStandsAtItsHeightOrOnTheFloor)
{
  const struct {
    const char* text;
    float y, z;
  } rows[] = {{"start 5 10\n", 10.0f, 5.0f}, {"start 20\n", 0.0f, 20.0f}};
  for (const auto& r : rows) {
    pack::CourseTileDesc d;
    std::string what;
    ASSERT_TRUE(pack::parse_CourseTileDescription(r.text, &d, &what)) << what;
    const pack::CourseTileRecords t = pack::generate_course_tile("x", d);
    const pack::MarkerSet2Marker* start = find_marker(t.markers, "locator_start");
    ASSERT_TRUE(start) << r.text;
    EXPECT_EQ(start->pos[0], 0.0f) << r.text;
    EXPECT_EQ(start->pos[1], r.y) << r.text;
    EXPECT_EQ(start->pos[2], r.z) << r.text;
  }
}

TEST(CourseTile, AWrongDescriptionNamesItsLine)
{
  const struct {
    const char* text;
    const char* fragment;
  } cases[] = {
      {"kind spiral\n", "1: error: kind is one of"},
      {"# a comment\ndepth -3\n", "2: error: \"depth\" must be above 0"},
      {"depth ten\n", "1: error: \"ten\" is not a number"},
      {"segments 1\n", "segments is a whole number"},
      {"segments 65\n", "segments is a whole number"},
      {"floor_color 1 1\n", "\"floor_color\" takes 3"},
      {"colour 1 1 1\n", "unknown statement \"colour\""},
      {"wall_material tower\n", "1: error: \"wall_material\" takes a material and its preset"},
      {"kind narrow\nhalf_width 10\namount 12\n", "half width at mid depth"},
      {"kind narrow\n", "half width at mid depth"},
      {"depth 50\nspot 0 1 60\n", "outside the tile's depth"},
      {"start -1\n", "outside the tile's depth"},
      {"start 5 10 2\n", "\"start\" takes a depth and a height"},
  };
  for (const auto& c : cases) {
    // A fresh description and message for each case keep an earlier case's values or error text
    // from deciding the result.
    pack::CourseTileDesc d;
    std::string what;
    EXPECT_FALSE(pack::parse_CourseTileDescription(c.text, &d, &what)) << c.text;
    EXPECT_NE(what.find(c.fragment), std::string::npos) << c.text << " -> " << what;
  }
}

} // namespace
