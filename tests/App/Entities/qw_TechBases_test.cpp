// The floating tech bases: the cube's bob and spin, the debris tower's layout and motion.
#include "tests/App/Entities/qw_BehaviourFixture.h"

#include <cmath>
#include <string>

#include "App/Entities/qw_BehaviourClasses.h"

namespace qwbehave {

class TechBases : public BehaviourWorld {
protected:
  void SetUp() override
  {
    BehaviourWorld::SetUp();
    ASSERT_NO_FATAL_FAILURE(lay_floor());
    ASSERT_TRUE(prototype("rb.TechCube01", ""));
    const char* debris[] = {"rb-debris-01", "rb-debris-03", "rb-debris-05", "rb-debris-11", "rb-debris-13",
                            "rb-debris-15", "rb-debris-21", "rb-debris-23", "rb-debris-25"};
    for (const char* d : debris) ASSERT_TRUE(prototype(d, ""));
  }
  // Frames of dt until `seconds` have passed.
  void run_for(float seconds, float dt)
  {
    const int n = int(std::lround(seconds / dt));
    for (int i = 0; i < n; ++i) still_frame(dt);
  }
};

TEST_F(TechBases, TheCubeBobsBetweenItsKeysEasingAtEachAndSpins)
{
  const Handle m = marker("qw.TechBase01");
  auto* b = static_cast<qw::TechBase01*>(object_of(m));
  ASSERT_NE(b, nullptr);
  const Handle cube = b->cube;
  ASSERT_TRUE(game::Entity::is_valid(cube));
  const float dt = 0.05f;
  struct Key {
    float at, height;
  };
  // 0 + 5 + 7.5 at the ends, 15 higher half-way; the height eases: the step before and after a key
  // is smaller than one mid-way between keys.
  float t = 0.0f;
  float last_angle = 0.0f;
  for (const Key& k : {Key{0.0f, 12.5f}, Key{2.25f, 27.5f}, Key{4.5f, 12.5f}}) {
    SCOPED_TRACE(k.at);
    if (k.at > 0.0f) {
      run_for(k.at - t - dt, dt);
      const float before = b->height();
      still_frame(dt);
      EXPECT_NEAR(b->height(), k.height, 1e-3f);
      EXPECT_NEAR(position_of(cube).y, k.height, 1e-3f);
      EXPECT_LT(std::fabs(b->height() - before), 0.05f);
      t = k.at;
    } else {
      still_frame(0.0f);
      EXPECT_NEAR(b->height(), k.height, 1e-4f);
    }
  }
  // Mid-way between keys the height moves fastest.
  run_for(1.1f, dt);
  const float before = b->height();
  still_frame(dt);
  EXPECT_GT(std::fabs(b->height() - before), 0.2f);
  // 30 degrees a second, wrapped below one turn; the cube's own rotation follows the angle.
  last_angle = b->angle;
  still_frame(dt);
  EXPECT_NEAR(b->angle - last_angle, 30.0f * 0.017453289f * dt, 1e-5f);
  run_for(12.0f, 0.25f);
  EXPECT_GE(b->angle, 0.0f);
  EXPECT_LT(b->angle, 6.283184f);
  Matrix4 w;
  game::Entity::get_world_xform(&w, cube);
  EXPECT_NEAR(w(0, 0), std::cos(b->angle), 1e-4f);
  EXPECT_NEAR(w(0, 2), std::sin(b->angle), 1e-4f);
}

TEST_F(TechBases, ALongStepWrapsIntoThePeriodAndABadPeriodFallsBack)
{
  const Handle m = marker("qw.TechBase01");
  auto* b = static_cast<qw::TechBase01*>(object_of(m));
  ASSERT_NE(b, nullptr);
  const Handle reference = marker("qw.TechBase01");
  auto* r = static_cast<qw::TechBase01*>(object_of(reference));
  still_frame(10.0f);
  EXPECT_NEAR(b->time, 1.0f, 1e-4f);
  // Where a channel run 1 s from its start is.
  ani2::Channel::State s;
  r->height_channel.begin(&s);
  r->height_channel.advance(1.0f, &s);
  EXPECT_NEAR(b->height(), s._value[0], 1e-4f);

  for (const char* bad : {"0", "-3"}) {
    SCOPED_TRACE(bad);
    support::CaptureLog log;
    const Handle z = marker("qw.TechBase01", std::string("floating_period = ") + bad);
    EXPECT_EQ(log.count("is not a positive number, 4.5 is used"), 1u);
    auto* zb = static_cast<qw::TechBase01*>(object_of(z));
    ASSERT_NE(zb, nullptr);
    EXPECT_FLOAT_EQ(zb->period, 4.5f);
    still_frame(100.0f); // would never end with its own period
    EXPECT_LE(zb->time, 4.5f);
  }
}

TEST_F(TechBases, TheCubeGoesItsOwnWayWhenDestroyed)
{
  const Handle m = marker("qw.TechBase01");
  auto* b = static_cast<qw::TechBase01*>(object_of(m));
  ASSERT_NE(b, nullptr);
  game::Entity::destroy(b->cube);
  still_frame();
  EXPECT_EQ(b->cube, InvalidHandle);
  still_frame();
  EXPECT_TRUE(game::Entity::is_valid(m));
}

TEST_F(TechBases, TheDebrisTowerStandsInLayersAndOrbitsItsAxis)
{
  const Handle m = marker("qw.TechBase02", "", Matrix4::translation_matrix(Vector3(4, 2, 300)));
  auto* b = static_cast<qw::TechBase02*>(object_of(m));
  ASSERT_NE(b, nullptr);
  const qw::TechBase02::Piece* p = b->pieces;
  ASSERT_NE(game::Entity::parse_tags("DynObj"), 0u);
  EXPECT_FLOAT_EQ(p[0].centre.y, 22.0f);
  EXPECT_GE(p[15].centre.y - 2.0f, 320.0f);
  EXPECT_LT(p[15].centre.y - 2.0f, 380.0f);
  for (uint32_t i = 0; i < qw::TechBase02::PieceCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(game::Entity::is_valid(p[i].entity));
    EXPECT_GT(p[i].radius, 24.0f);
    EXPECT_LE(p[i].radius, 30.0f);
    EXPECT_FLOAT_EQ(p[i].centre.x, 4.0f);
    EXPECT_FLOAT_EQ(p[i].centre.z, 300.0f);
    if (i) {
      EXPECT_GE(p[i].centre.y - p[i - 1].centre.y, 20.0f);
      EXPECT_LT(p[i].centre.y - p[i - 1].centre.y, 24.0f);
    }
    EXPECT_TRUE(game::Entity::has_tags(p[i].entity, game::Entity::parse_tags("DynObj")));
    const std::string type = game::Entity::pool().get(p[i].entity)->_type.c_str();
    EXPECT_EQ(type.rfind("rb-debris-", 0), 0u) << type;
  }
  // Moving: each piece keeps its radius about the axis and its own bob about its centre.
  for (int f = 0; f < 30; ++f) still_frame(0.1f);
  for (uint32_t i = 0; i < qw::TechBase02::PieceCount; ++i) {
    SCOPED_TRACE(i);
    const Vector3 at = position_of(p[i].entity);
    EXPECT_NEAR(std::hypot(at.x - 4.0f, at.z - 300.0f), p[i].radius, 1e-3f);
    EXPECT_NEAR(at.y - p[i].centre.y, std::sin(6.283184f * p[i].time / p[i].bob_period) * p[i].bob_amplitude, 1e-3f);
  }
  // One destroyed elsewhere is dropped; the others move on.
  const Handle gone = p[3].entity;
  game::Entity::destroy(gone);
  const Vector3 before = position_of(p[4].entity);
  still_frame(0.1f);
  EXPECT_EQ(p[3].entity, InvalidHandle);
  const Vector3 after = position_of(p[4].entity);
  EXPECT_GT(std::hypot(after.x - before.x, after.z - before.z), 1e-3f);
}

} // namespace qwbehave

namespace qwbehave {

// A cube with a collider floats higher by half the collider's height, from the start.
class ColliderCube : public BehaviourWorld {
protected:
  void SetUp() override
  {
    BehaviourWorld::SetUp();
    ASSERT_NO_FATAL_FAILURE(lay_floor());
    ASSERT_TRUE(prototype("rb.TechCube01", R"(part { type = "Collider" ; id = "c"
        collision { group = "obstacle" ; mask = "*" ; shape { type = "Box" ; extent { x = 1 ; y = 2 ; z = 1 } } } })"));
  }
};

TEST_F(ColliderCube, FloatsHalfItsColliderHigher)
{
  const Handle m = marker("qw.TechBase01", "floating_height = 1 ; floating_offset = 2",
                          Matrix4::translation_matrix(Vector3(0, 3, 100)));
  auto* b = static_cast<qw::TechBase01*>(object_of(m));
  ASSERT_NE(b, nullptr);
  // 3 + 1 + 0.5 x 2, plus half of the box's 4: moved there at once.
  EXPECT_NEAR(position_of(b->cube).y, 7.0f, 1e-3f);
  still_frame(0.0f);
  EXPECT_NEAR(b->height(), 7.0f, 1e-3f);
}

} // namespace qwbehave
