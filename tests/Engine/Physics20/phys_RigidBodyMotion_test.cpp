/*
 * Steps dynamic and kinematic bodies through simulated frames and compares their position and
 * velocity with values from simple mechanics. A test starts the world, creates a body, sets its
 * mass, gravity, damping or force, and calls step with a frame count and, if needed, a frame
 * length in milliseconds. Most expectations are in engine units, so they hold at any world scale.
 * Tests that vary the config tear the world down after each case.
 */
#include <cmath>

#include "tests/Engine/Physics20/phys_TestWorld.h"

namespace {

using phys::RigidBody;
using phystest::kFrameMs;

class Motion : public phystest::WorldTest {};

// A world scale and the gap between the sphere's lowest point and the top of the box.
struct DropCase {
  const char* scale;
  float height;
};

// A mass-2 sphere under the default gravity force of 10 falls at 5 units/s^2 in engine units, so it
// lands after sqrt(2h / 5) seconds whatever the world scale.
TEST_F(Motion, DroppedSphereLandsOnTime)
{
  // Expected landing times are sqrt(0.4) = 0.63 s, about frame 38, for height 1 and sqrt(1.6) =
  // 1.26 s, about frame 76, for height 4. The limit of 240 frames leaves ample room.
  const DropCase cases[] = {{"1", 1.0f}, {"1", 4.0f}, {"2", 1.0f}, {"2", 4.0f}};
  for (const DropCase& c : cases) {
    SCOPED_TRACE(std::string("scale ") + c.scale + ", height " + std::to_string(c.height));
    start(std::string("scale = ") + c.scale);
    body_at(*box(20, 0.5f, 20), RigidBody::bodyStatic, Vector3(0, -0.5f, 0));
    RigidBody* ball = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(0, c.height + 0.5f, 0));
    ball->set_mass(2.0f);

    float landed_at = -1.0f;
    float previous_vy = 0.0f;
    for (int frame = 1; frame <= 240 && landed_at < 0.0f; ++frame) {
      step(1);
      float vy = velocity(ball).y;
      // In free fall vy drops by about 0.083 per frame, so the first clear rise marks the contact.
      // The first frame is skipped because previous_vy is not yet a measured value. If no contact
      // comes, landed_at stays at -1 and the comparison fails.
      if (frame > 1 && vy > previous_vy + 0.01f) landed_at = float(frame) / 60.0f;
      previous_vy = vy;
    }
    float expected = std::sqrt(2.0f * c.height / 5.0f);
    EXPECT_NEAR(landed_at, expected, 2.0f / 60.0f);
    step(60);
    EXPECT_NEAR(position(ball).y, 0.5f, 0.05f); // resting on the box
    TearDown();
  }
}

TEST_F(Motion, ZeroGravityFloatsDespiteTheWorldsGravity)
{
  start();
  RigidBody* b = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(1, 2, 3));
  b->set_gravity(0, 0, 0);
  // One second is enough to tell: under the default force of 10, a body of mass 1 would have
  // fallen about 5 units.
  step(60);
  EXPECT_NEAR(position(b).x, 1.0f, 1e-5f);
  EXPECT_NEAR(position(b).y, 2.0f, 1e-5f);
  EXPECT_NEAR(position(b).z, 3.0f, 1e-5f);
  EXPECT_FLOAT_EQ(velocity(b).length(), 0.0f);
}

TEST_F(Motion, KinematicTransformReadsBackAtOnce)
{
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(scale);
    start(std::string("scale = ") + scale);
    RigidBody* b = own(RigidBody::create(*box(1, 1, 1), RigidBody::bodyKinematic, -1, -1));
    Matrix4 m = Matrix4::rotation_y(0.5f);
    m.set_translation(Vector3(3, -2, 7));
    b->set_xform(m);
    Matrix4 got;
    // Read without a step in between, so the transform must be there as soon as it is set. At
    // scale 2 the translation also has to survive the conversion both ways.
    b->get_xform(got);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], m.m[i], 1e-5f) << i;
    TearDown();
  }
}

// The extra factor applies once per frame, whatever the frame's length.
TEST_F(Motion, DampingFactorHalvesVelocityEveryFrame)
{
  start();
  // At 5 ms the first three frames add up to 15 ms, less than one default substep of 1/60 s, while
  // a 50 ms frame covers about three. Velocity must still go 8, 4, 2, 1, 0.5.
  for (float ms : {5.0f, kFrameMs, 50.0f}) {
    SCOPED_TRACE(ms);
    RigidBody* b = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(0, 0, 0));
    b->set_gravity(0, 0, 0);
    b->set_linear_damping(0.0f, 0.5f);
    b->apply_impulse(Vector3(8, 0, 0), Vector3(0, 0, 0)); // mass 1: 8 units/s
    float v = 8.0f;
    for (int frame = 0; frame < 4; ++frame) {
      step(1, ms);
      v *= 0.5f;
      EXPECT_NEAR(velocity(b).x, v, 1e-4f);
    }
    release(b);
  }
}

TEST_F(Motion, ImpulseAddsImpulseOverMassInEngineUnits)
{
  start("scale = 2");
  RigidBody* b = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(0, 0, 0));
  b->set_gravity(0, 0, 0);
  b->set_mass(4.0f);
  b->apply_impulse(Vector3(6, 0, -2), Vector3(0, 0, 0));
  // 6 / 4 = 1.5 and -2 / 4 = -0.5 in engine units; Bullet holds twice that at scale 2. Half a
  // second at 1.5 then gives 0.75.
  EXPECT_NEAR(velocity(b).x, 1.5f, 1e-5f);
  EXPECT_NEAR(velocity(b).z, -0.5f, 1e-5f);
  EXPECT_NEAR(b->bt_body()->getLinearVelocity().x(), 3.0f, 1e-5f); // physics units
  step(30);
  EXPECT_NEAR(position(b).x, 0.75f, 1e-3f);
}

struct SubstepCase {
  const char* config;
  float simulated_seconds; // of a one-second frame
};

TEST_F(Motion, LongFrameSimulatesAtMostTheSubstepLimit)
{
  // Time beyond the substep limit is dropped. At 6 units/s the body covers 1.0 with the default
  // ten steps of 1/60 s, 0.3 with three, and 1.2 with twenty steps of 0.01 s.
  const SubstepCase cases[] = {
      {"", 10.0f / 60.0f},
      {"simulation { max_substep_count = 3 }", 3.0f / 60.0f},
      {"simulation { fixed_time_step = 0.01 max_substep_count = 20 }", 0.2f},
  };
  for (const SubstepCase& c : cases) {
    SCOPED_TRACE(c.config);
    start(c.config);
    RigidBody* b = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(0, 0, 0));
    b->set_gravity(0, 0, 0);
    b->apply_impulse(Vector3(6, 0, 0), Vector3(0, 0, 0));
    step(1, 1000.0f);
    EXPECT_NEAR(position(b).x, 6.0f * c.simulated_seconds, 1e-3f);
    TearDown();
  }
}

struct CountingListener : RigidBody::Listener {
  int pre = 0, post = 0;
  void pre_step(RigidBody*) override { ++pre; }
  void post_step(RigidBody*) override { ++post; }
};

// Three frames of zero length must call each listener method three times and leave y at exactly 5.
// A real frame then adds one more call and lets the body fall.
TEST_F(Motion, ZeroFrameStepsNothingButRunsTheBodyPasses)
{
  start();
  RigidBody* b = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(0, 5, 0));
  RigidBody* held = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(3, 5, 0));
  CountingListener l, l_held;
  b->listener = &l;
  held->listener = &l_held;
  held->set_suspended(true);
  step(3, 0.0f);
  EXPECT_EQ(l.pre, 3);
  EXPECT_EQ(l.post, 3);
  EXPECT_EQ(position(b).y, 5.0f);
  step(1);
  EXPECT_EQ(l.pre, 4);
  EXPECT_LT(position(b).y, 5.0f);
  EXPECT_EQ(l_held.pre + l_held.post, 0); // a suspended body is left out of both passes
}

TEST_F(Motion, OwnForceAndTorqueApplyWhileSwitchedOn)
{
  start();
  RigidBody* b = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(0, 0, 0));
  b->set_gravity(0, 0, 0);
  b->set_force(Vector3(0, 0, 6), Vector3(0, 0, 0), true);
  step(1);
  EXPECT_NEAR(velocity(b).z, 6.0f / 60.0f, 1e-4f);
  // The force is the same as before and just the switch changes. The first frame gave 6 / 60 =
  // 0.1; a force still acting would bring it to 0.2.
  b->set_force(Vector3(0, 0, 6), Vector3(0, 0, 0), false);
  step(1);
  EXPECT_NEAR(velocity(b).z, 6.0f / 60.0f, 1e-4f);
}

} // namespace
