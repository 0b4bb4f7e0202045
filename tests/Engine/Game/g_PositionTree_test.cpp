/*
 * Checks a tree that splits points on x, y and z in turn by depth and searches it for the points
 * nearest to a centre. reset reserves the room, insert walks down from the root and goes low when
 * the coordinate is less than or equal to the node's, and find_nearest gives at most max points
 * strictly inside the radius, nearest first. The two helpers turn points into payload numbers and
 * search results back into them, so expectations are plain lists of numbers. Hand-made cases pin
 * the rules, and random trees are compared with a full scan.
 */
#include "Engine/Game/g_PositionTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct TreePoint {
  float x, y, z;
};

// Payloads are the points' insertion numbers.
void tree_build(game::PositionTree& t, const std::vector<TreePoint>& pts)
{
  t.reset(uint32_t(pts.size()));
  for (size_t i = 0; i < pts.size(); ++i)
    ASSERT_TRUE(t.insert(pts[i].x, pts[i].y, pts[i].z, reinterpret_cast<void*>(i + 1)));
}

std::vector<size_t> tree_search(game::PositionTree& t, TreePoint c, float r, uint32_t max)
{
  // One result more than max is allocated and filled with -1, a value no squared distance can
  // have, so a write past the end shows up.
  std::vector<game::PositionTree::Result> out(max + 1, game::PositionTree::Result{nullptr, -1.0f});
  uint32_t n = t.find_nearest(c.x, c.y, c.z, r, max, out.data());
  EXPECT_EQ(out[max].distance_sq, -1.0f); // nothing written past max
  std::vector<size_t> ids;
  for (uint32_t i = 0; i < n; ++i) ids.push_back(reinterpret_cast<size_t>(out[i].node->payload));
  return ids;
}

TEST(PositionTree, EqualCoordinatesGoLowAndTheAxisFollowsTheDepth)
{
  game::PositionTree t;
  // The sixth point (1,-5,2) shows all three axes: x 1 > 0 goes high, y -5 <= 0 goes low, and z 2
  // > 0 goes high below (1,-5,0).
  tree_build(t, {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {1, 5, 0}, {1, -5, 0}, {1, -5, 2}, {0, 9, 9}});
  const auto* root = t.root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->high->payload, reinterpret_cast<void*>(2));
  EXPECT_EQ(root->low->payload, reinterpret_cast<void*>(3));
  // Below (1,0,0) the split is on y, below that on z.
  EXPECT_EQ(root->high->high->payload, reinterpret_cast<void*>(4));
  EXPECT_EQ(root->high->low->payload, reinterpret_cast<void*>(5));
  EXPECT_EQ(root->high->low->high->payload, reinterpret_cast<void*>(6));
  EXPECT_EQ(root->low->high->payload, reinterpret_cast<void*>(7)); // x 0 <= 0 goes low, then y 9 > 0
}

TEST(PositionTree, SearchCases)
{
  struct Case {
    const char* what;
    std::vector<TreePoint> points;
    TreePoint centre;
    float radius;
    uint32_t max;
    std::vector<size_t> expect;
  };
  // The numbers in expect count points from 1. In the second row the squared distances are 9, 1,
  // 16 and 4, so max = 2 keeps points 2 and 4. In the row of equal distances the centre lies on
  // the root's split and the low side is met first: 3, its child 4, then 2 on the high side.
  const Case cases[] = {
      {"exactly at the radius is outside", {{3, 0, 0}, {0, 2.999f, 0}}, {0, 0, 0}, 3, 8, {2}},
      {"max keeps the nearest, sorted", {{3, 0, 0}, {0, 1, 0}, {0, 0, 4}, {-2, 0, 0}}, {0, 0, 0}, 10, 2, {2, 4}},
      {"all inside, sorted", {{3, 0, 0}, {0, 1, 0}, {0, 0, 4}, {-2, 0, 0}}, {0, 0, 0}, 10, 8, {2, 4, 1, 3}},
      {"equal distances in the order met", {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}}, {0, 0, 0}, 2, 8, {1, 3, 4, 2}},
      {"radius 0 finds nothing", {{0, 0, 0}}, {0, 0, 0}, 0, 8, {}},
      {"empty tree", {}, {0, 0, 0}, 100, 8, {}},
      {"points exactly at the radius on the near side", {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}}, {0.5f, 0, 0}, 0.5f, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game::PositionTree t;
    tree_build(t, c.points);
    EXPECT_EQ(tree_search(t, c.centre, c.radius, c.max), c.expect);
  }
}

TEST(PositionTree, AgreesWithABruteForceScan)
{
  std::mt19937 rng(127);
  std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
  game::PositionTree t;
  for (int round = 0; round < 20; ++round) {
    std::vector<TreePoint> pts(1 + rng() % 2000);
    // Cutting z to a multiple of ten, 37.8 to 30 and -4.2 to 0, produces many ties on the z split,
    // where equal values must go low and still be found.
    for (auto& p : pts) p = {coord(rng), coord(rng), float(int(coord(rng)) / 10 * 10)}; // many equal z
    tree_build(t, pts);
    for (int q = 0; q < 50; ++q) {
      TreePoint c{coord(rng), coord(rng), coord(rng)};
      float r = float(rng() % 60);
      uint32_t max = 1 + rng() % 40;
      std::vector<std::pair<float, size_t>> brute;
      for (size_t i = 0; i < pts.size(); ++i) {
        float dx = c.x - pts[i].x, dy = c.y - pts[i].y, dz = c.z - pts[i].z;
        float d = dx * dx + dy * dy + dz * dz;
        // The comparison is strict like the tree's own, so a point exactly at the radius is left
        // out and a radius of 0 finds nothing.
        if (r * r > d) brute.push_back({d, i + 1});
      }
      std::stable_sort(brute.begin(), brute.end(), [](auto& a, auto& b) { return a.first < b.first; });
      std::vector<size_t> got = tree_search(t, c, r, max);
      ASSERT_EQ(got.size(), std::min<size_t>(brute.size(), max));
      // Ties may come in another order than the scan's: compare the distances, and the sets off the ties.
      for (size_t i = 0; i < got.size(); ++i) {
        const TreePoint& g = pts[got[i] - 1];
        // The distance is computed with the same operations as in the scan, so the two floats can
        // be compared for exact equality.
        float d = (c.x - g.x) * (c.x - g.x) + (c.y - g.y) * (c.y - g.y) + (c.z - g.z) * (c.z - g.z);
        EXPECT_EQ(d, brute[i].first);
      }
    }
  }
}

TEST(PositionTree, InsertingBeyondTheReservationIsRefusedAndNodesNeverMove)
{
  game::PositionTree t;
  t.reset(3);
  // The reservation may hold more than the 3 asked for, so the real room is found by inserting
  // until refusal; the limit of 1000 ends the loop if none comes.
  uint32_t room = 0;
  while (room < 1000 && t.insert(float(room), 0, 0, nullptr)) ++room;
  EXPECT_GE(room, 3u);
  EXPECT_LT(room, 1000u);
  const auto* root = t.root();
  EXPECT_FALSE(t.insert(100, 0, 0, nullptr));
  EXPECT_EQ(t.root(), root);
  EXPECT_EQ(t.count(), room);
  // Points in a row make one unbalanced chain; the search walks all of it.
  t.reset(20000);
  for (uint32_t i = 0; i < 20000; ++i) ASSERT_TRUE(t.insert(float(i), float(i), float(i), nullptr));
  game::PositionTree::Result out[4];
  // Only the last point qualifies: its neighbour at 19998 differs by 1 on each axis, a squared
  // distance of 3 against a squared radius of 1.
  EXPECT_EQ(t.find_nearest(19999, 19999, 19999, 1, 4, out), 1u);
}

} // namespace
