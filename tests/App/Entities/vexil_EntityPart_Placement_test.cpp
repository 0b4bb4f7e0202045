// Placement parts on the play harness's kit floor: what each description does to a freshly spawned
// entity, the draws it takes from the shared generator, and the ground snap.
#include "App/Entities/vexil_EntityPart_Placement.h"

#include <cmath>
#include <set>
#include <string>

#include "App/Data/vexil_Level.h"
#include "tests/App/Entities/qw_BehaviourFixture.h"
#include "tests/support/support_ExpectNear.h"

namespace qwbehave {
namespace {

using Placement = vexil::EntityPart::Placement;

class Placements : public BehaviourWorld {
protected:
  void SetUp() override
  {
    BehaviourWorld::SetUp();
    game::Entity::register_part_class(Placement::get_part_class());
    ASSERT_NO_FATAL_FAILURE(lay_floor());
    // The floor's tiles are laid and in the physics world after a frame.
    still_frame();
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    BehaviourWorld::TearDown();
  }
  // An entity whose placement part has the members (and other parts), spawned at the transform.
  Matrix4 placed(const std::string& members, const Matrix4& at = Matrix4::translation_matrix(Vector3(2, 20, 100)),
                 const std::string& others = "")
  {
    const std::string type = "Prop" + std::to_string(++_props);
    EXPECT_TRUE(prototype(type, R"(part { type = "vexil.Placement" ; id = "place" )" + members + " } " + others));
    Handle e = InvalidHandle;
    game::Entity::spawn(&e, FixedName(type.c_str()), at);
    Matrix4 m;
    game::Entity::get_world_xform(&m, e);
    return m;
  }
  static float heading_degrees(const Matrix4& m)
  {
    const Vector3 f = m.column(2);
    return std::atan2(f.x, f.z) / 0.017453289f;
  }
  int _props = 0;
};

TEST_F(Placements, DefaultsAndASnapAloneChangeNothingAndDrawNothing)
{
  const Matrix4 at = Matrix4::translation_matrix(Vector3(2, 20, 100)) * Matrix4::rotation_y(0.3f);
  for (const char* members : {"", "orientation { heading_snap = 45 }"}) {
    Random before = Placement::random();
    const Matrix4 m = placed(members, at);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], at.m[i]) << members << " " << i;
    Random after = Placement::random();
    EXPECT_EQ(before.rand_float(1.0f), after.rand_float(1.0f)) << members;
  }
}

TEST_F(Placements, SnappedHeadingsAreWholeSteps)
{
  std::set<int> seen;
  for (int i = 0; i < 60; ++i) {
    const float h = heading_degrees(placed("orientation { heading_deviation = 180 ; heading_snap = 90 }"));
    const int step = int(std::lround(h / 90.0f));
    EXPECT_NEAR(h, step * 90.0f, 1e-3f) << i;
    seen.insert(step == 2 ? -2 : step); // +180 and -180 face the same way
  }
  EXPECT_EQ(seen, (std::set<int>{-2, -1, 0, 1}));
}

TEST_F(Placements, ScaleFactorsAndTheirDraws)
{
  // Uniform: one factor from the horizontal draw on all three axes; the vertical draw is made all the same.
  Random ref = Placement::random();
  const Matrix4 u = placed("scale { uniform = yes ; horz_deviation = 0.2 ; vert_deviation = 0.5 }");
  const float factor = ref.rand_float(0.4f) + 0.8f;
  ref.rand_float(1.0f);
  EXPECT_GE(factor, 0.8f);
  EXPECT_LT(factor, 1.2f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(u.column(c).length(), factor, 1e-5f) << c;
  Random now = Placement::random();
  EXPECT_EQ(ref.rand_float(1.0f), now.rand_float(1.0f)) << "two draws, no more";

  // Vertical only: width and depth stay.
  for (int i = 0; i < 20; ++i) {
    const Matrix4 v = placed("scale { uniform = no ; vert_deviation = 0.5 }");
    EXPECT_NEAR(v.column(0).length(), 1.0f, 1e-6f);
    EXPECT_NEAR(v.column(2).length(), 1.0f, 1e-6f);
    EXPECT_GE(v.column(1).length(), 0.5f - 1e-6f);
    EXPECT_LT(v.column(1).length(), 1.5f);
  }

  // Heading, bank and scale act in the entity's own axes: L = W x Ry x Rz x Sc, drawn in that order.
  const Matrix4 w = Matrix4::translation_matrix(Vector3(1, 20, 90)) * Matrix4::rotation_x(0.4f);
  Random seq = Placement::random();
  const Matrix4 all = placed("orientation { heading_deviation = 30 ; bank_deviation = 20 } scale { uniform = no ; "
                             "horz_deviation = 0.3 ; vert_deviation = 0.1 }",
                             w);
  const float hd = 30 * 0.017453289f, bd = 20 * 0.017453289f;
  const float a = seq.rand_float(2 * hd) - hd, b = seq.rand_float(2 * bd) - bd;
  const float sh = seq.rand_float(0.6f) + 0.7f, sv = 1.0f + seq.rand_float(0.2f) - 0.1f;
  const Matrix4 want = w * Matrix4::rotation_y(a) * Matrix4::rotation_z(b) * Matrix4::scale_matrix(Vector3(sh, sv, sh));
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(all.m[i], want.m[i], 1e-5f) << i;
}

TEST_F(Placements, SnappedToTheGround)
{
  // A collider box 2 high: its centre 1 above the floor; without a collider, on the floor.
  const std::string box =
      R"(part { type = "Collider" ; id = "box" ; collision { group = "world" ; mask = "*" ; shape { type = "Box" ; extent { x = 1 ; y = 1 ; z = 1 } } } })";
  const Matrix4 high = Matrix4::translation_matrix(Vector3(3, 25, 10));
  support::expect_near(placed("snap_to_ground = yes", high, box).translation(), Vector3(3, 1, 10), 1e-3f);
  support::expect_near(placed("snap_to_ground = yes", high).translation(), Vector3(3, 0, 10), 1e-3f);
}

TEST_F(Placements, TwoLevelsPlaceTheSamePropsDifferently)
{
  const std::string members = "orientation { heading_deviation = 180 ; bank_deviation = 10 }";
  std::vector<float> first, second;
  for (int i = 0; i < 5; ++i) first.push_back(heading_degrees(placed(members)));
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  ASSERT_TRUE(start_level("section { environment { prefab = floor } }", 1));
  for (int i = 0; i < 5; ++i) second.push_back(heading_degrees(placed(members)));
  EXPECT_NE(first, second);
}

TEST_F(Placements, TheDump)
{
  const std::string type = "Dumped";
  ASSERT_TRUE(prototype(type, R"(part { type = "vexil.Placement" ; id = "place" ; snap_to_ground = yes ; orientation { heading_snap = 90 } })"));
  Handle e = InvalidHandle, p = InvalidHandle;
  game::Entity::spawn(&e, FixedName(type.c_str()), Matrix4());
  game::Entity::find_part(&p, e, FixedName("place"));
  support::CaptureLog log;
  Placement::get_part_class()->dump(p, 2);
  EXPECT_EQ(log.text(), "  snap_to_ground = true\n  orientation :\n    heading_deviation = 0.000000\n"
                        "    heading_snap = 90.000000\n    bank_deviation = 0.000000\n  scale :\n    uniform = true\n"
                        "    horz_deviation = 0.000000\n    vert_deviation = 0.000000\n");
}

} // namespace
} // namespace qwbehave
