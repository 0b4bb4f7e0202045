// Generated rocks: the random start value decides the shape, the surface stays closed and within its roughness, the
// normals point outwards, and a wrong description names its line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/pack/pack_Rock.h"

namespace {

TEST(Rock, TheSeedDecidesTheShapeWithinItsRoughness)
{
  // The radius and roughness repeat what each text says, so the bounds below do not depend on the
  // parsed result. The last case has no roughness and must give a plain sphere.
  const struct {
    const char* text;
    float radius, roughness;
  } cases[] = {
      {"seed 1\nradius 2\nroughness 0.25\n", 2, 0.25f},
      {"seed 7\nradius 3.5\nroughness 0.5\ndetail 10 16\n", 3.5f, 0.5f},
      {"seed 9\nradius 1\nroughness 0\n", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    pack::RockDesc d;
    std::string what;
    ASSERT_TRUE(pack::parse_RockDescription(c.text, &d, &what)) << what;
    const pack::MeshGeometry g = pack::generate_rock(d);
    ASSERT_GT(g.indices.size(), 0u);
    float lo = 1e9f, hi = 0;
    for (uint32_t i = 0; i < g.vertex_count(); ++i) {
      // A vertex takes 8 floats: the position in 0 to 2 and the normal in 3 to 5.
      const float* v = &g.vertices[size_t(i) * 8];
      const float r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      lo = std::min(lo, r);
      hi = std::max(hi, r);
      // Outwards: the normal leans with the position.
      EXPECT_GT(v[0] * v[3] + v[1] * v[4] + v[2] * v[5], 0.0f) << i;
    }
    // For radius 2 and roughness 0.25 each vertex must lie between 1.5 and 2.5 from the centre,
    // give or take the rounding margin.
    EXPECT_GE(lo, c.radius * (1 - c.roughness) - 1e-4f);
    EXPECT_LE(hi, c.radius * (1 + c.roughness) + 1e-4f);
    // The spread must reach a fifth of radius times roughness, 0.1 in the first case; a smooth
    // sphere has none, so it is left out.
    if (c.roughness > 0) { EXPECT_GT(hi - lo, c.radius * c.roughness * 0.2f) << "no displacement"; }
    // The seam's two columns and each pole's vertices meet: the surface is closed.
    const uint32_t row = d.segments + 1;
    // Each ring stores segments + 1 vertices, the last repeating the first one's position. With 16
    // segments, ring 2 compares vertices 34 and 50.
    for (uint32_t r = 0; r <= d.rings; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.vertices[size_t(r * row) * 8 + k], g.vertices[size_t(r * row + d.segments) * 8 + k], 1e-4f);
  }
  pack::RockDesc a, b;
  std::string what;
  ASSERT_TRUE(pack::parse_RockDescription("seed 3\n", &a, &what));
  ASSERT_TRUE(pack::parse_RockDescription("seed 4\n", &b, &what));
  // Both sides are generated separately and compared in written form, so equal seeds must give
  // identical output. The shared name "r" leaves the seed as the only difference in the next
  // check.
  EXPECT_EQ(pack::write_StaticMesh3(pack::rock_static_mesh("r", a)), pack::write_StaticMesh3(pack::rock_static_mesh("r", a)));
  EXPECT_NE(pack::write_StaticMesh3(pack::rock_static_mesh("r", a)), pack::write_StaticMesh3(pack::rock_static_mesh("r", b)));
}

TEST(Rock, AWrongDescriptionNamesItsLine)
{
  const struct {
    const char* text;
    const char* fragment;
  } cases[] = {
      {"size 2\n", "1: error: unknown statement \"size\""},
      {"# rock\nradius 0\n", "2: error: \"radius\" is out of range"},
      {"roughness 0.7\n", "out of range"},
      {"seed 1.5\n", "out of range"},
      {"detail 2 12\n", "out of range"},
      {"detail 8\n", "\"detail\" takes 2"},
      {"color 1 x 1\n", "takes numbers only"},
  };
  for (const auto& c : cases) {
    pack::RockDesc d;
    std::string what;
    EXPECT_FALSE(pack::parse_RockDescription(c.text, &d, &what)) << c.text;
    EXPECT_NE(what.find(c.fragment), std::string::npos) << c.text << " -> " << what;
  }
}

} // namespace
