/*
 * Exercises the base camera controller through a recording subclass. update() takes milliseconds,
 * cuts them into sub-steps for on_update(), lets constraints correct the camera and advances the
 * shakes, whose times are in seconds. When a constraint lets go, the camera eases back to where
 * the controller wants it. The last test checks that all this goes on while the time line is
 * frozen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/core_TimeLine.h"
#include "tests/support/support_ExpectNear.h"
#include "tests/support/support_TimeLine.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/cam_Constraint.h"
#include "visual3d/cam_Controller.h"

namespace {

// Records its sub-steps; optionally holds the camera at one spot every step.
class StepRecorder : public cam::Controller {
public:
  bool reset_from_camera() override { return true; }
  bool load_settings(const DataNode*) override { return true; }
  bool save_settings(const char*) override { return true; }
  void set_active(bool) override {}
  void set_target(Node3D*) override {}
  void clear_targets() override {}
  void on_update(float ms) override
  {
    steps.push_back(ms);
    // Several tests run without a camera, so the pointer is checked before it is used.
    if (hold && _camera) _camera->set_position(hold_at);
  }

  std::vector<float> steps;
  bool hold = false;
  Vector3 hold_at;
};

// Keeps the camera at or above a floor height.
class FloorConstraint : public cam::Constraint {
public:
  // Returns true only when it has moved the position, which is how the controller learns that the
  // camera is constrained. Calls are counted before the early return, so a switched-off floor
  // still counts.
  bool apply(Vector3& pos, Quaternion&) override
  {
    ++calls;
    if (!on || pos.y >= floor) return false;
    pos.y = floor;
    return true;
  }
  bool on = true;
  float floor = 0.0f;
  int calls = 0;
};

// A plain updatable, for contrast with the controller during a pause.
class CountingUpdatable : public Updatable {
public:
  void update(float) override { ++calls; }
  int calls = 0;
};

cam::Controller::Shake make_shake(float period, float duration, float amplitude, const Vector3& dir)
{
  cam::Controller::Shake s;
  s.active = 1;
  s.period = period;
  s.duration = duration;
  s.amplitude = amplitude;
  s.direction = dir;
  return s;
}

} // namespace

TEST(CameraController, SubStepsOfAtMostOneFifteenth)
{
  // A sub-step lasts at most 1000 / 15 = 66.667 ms and the remainder comes last: 150 gives 66.667,
  // 66.667 and 16.667. Zero or negative time gives no step at all.
  struct Case {
    float ms;
    std::vector<float> steps;
  } cases[] = {
      {100.0f, {66.66667f, 33.33333f}}, {0.0f, {}},     {-20.0f, {}},
      {50.0f, {50.0f}},                 {150.0f, {66.66667f, 66.66667f, 16.66667f}},
  };
  for (const Case& k : cases) {
    StepRecorder c;
    c.update(k.ms);
    ASSERT_EQ(c.steps.size(), k.steps.size()) << k.ms;
    for (size_t i = 0; i < k.steps.size(); ++i) EXPECT_NEAR(c.steps[i], k.steps[i], 1e-3f) << k.ms << " step " << i;
  }
  StepRecorder c;
  EXPECT_TRUE(c.update_when_frozen());
  EXPECT_EQ(c._camera, nullptr);
  EXPECT_EQ(c._active, 0);
}

TEST(CameraController, ShakeEnvelope)
{
  StepRecorder c;
  c._shakes.push(make_shake(0.5f, 1.0f, 1.0f, Vector3{0, 1, 0}));
  c._shakes.push(make_shake(0.0f, 1.0f, 1.0f, Vector3{1, 0, 0})); // no period: holds at zero
  c._shake_a = make_shake(0.25f, 2.0f, 3.0f, Vector3{0, 0, 1});
  c.update(125.0f);
  // At 0.125 s, a quarter of the 0.5 s period, the sine is 1. The envelope is 2 x exp(-5.436562 x
  // 0.125 / 1.0) = 2 x exp(-0.6796), about 1.014.
  support::expect_near(c.get_shake_offset(), Vector3{0, 2.0f * std::exp(-0.6796f), 0}, 1e-3f);
  EXPECT_NEAR(c.get_shake_offset().y, 1.014f, 1e-3f);
  // _shake_a runs on its own and is not in the sum.
  float a_env = (2.0f / 2.718281f) * std::exp(1.0f - 5.436562f * 0.125f / 2.0f);
  support::expect_near(c.get_shake_a_offset(), Vector3{0, 0, 3.0f * std::sin(6.283184f * 0.125f / 0.25f) * a_env}, 1e-4f);

  c.update(875.0f); // time 1.0: not past the duration yet
  EXPECT_EQ(c._shakes.count(), 2u);
  // Now at 1.01 s both queued shakes are past their duration and leave the list, while _shake_a
  // has 2 s to run.
  c.update(10.0f);
  EXPECT_EQ(c._shakes.count(), 0u);
  EXPECT_EQ(c.get_shake_offset(), (Vector3{0, 0, 0}));
  EXPECT_TRUE(c._shake_a.active);
  // _shake_a reaches 2.01 s. It is a single slot, so it ends by clearing its active flag.
  c.update(1000.0f);
  EXPECT_FALSE(c._shake_a.active);
  EXPECT_EQ(c.get_shake_a_offset(), (Vector3{0, 0, 0}));
}

TEST(CameraController, ShakesLeaveInOrder)
{
  StepRecorder c;
  c._shakes.push(make_shake(0.5f, 2.0f, 1.0f, Vector3{1, 0, 0}));
  // This one runs out within the first 66.667 ms sub-step. Removing it must leave both neighbours
  // in place, the first still ahead of the third.
  c._shakes.push(make_shake(0.5f, 0.05f, 1.0f, Vector3{0, 1, 0}));
  c._shakes.push(make_shake(0.5f, 3.0f, 1.0f, Vector3{0, 0, 1}));
  c.update(100.0f);
  ASSERT_EQ(c._shakes.count(), 2u);
  EXPECT_EQ(c._shakes[0].direction, (Vector3{1, 0, 0}));
  EXPECT_EQ(c._shakes[1].direction, (Vector3{0, 0, 1}));
}

TEST(CameraController, ConstraintCorrectsAndTheCameraReturns)
{
  cam::Camera camera;
  // A turned camera matters here: set_orientation() and get_orientation() are conjugates of each
  // other, and an unturned one would not show a rewrite that goes the wrong way.
  camera.yaw(0.4f);
  Vector3 dir = camera._dir, up = camera._up, right = camera._right;
  StepRecorder c;
  c._camera = &camera;

  // No constraint: the axes are rewritten from the camera's own orientation, unchanged.
  camera.set_position(Vector3{1, 2, 3});
  c.update(30.0f);
  support::expect_near(camera._dir, dir, 1e-5f);
  support::expect_near(camera._up, up, 1e-5f);
  support::expect_near(camera._right, right, 1e-5f);
  support::expect_near(camera._pos, Vector3{1, 2, 3}, 1e-6f);
  EXPECT_EQ(c._constrained, 0);

  FloorConstraint floor;
  // The vector is a temporary that dies with this statement, but floor itself has to live as long
  // as updates may call it.
  c._constraints.add(1, std::vector<cam::Constraint*>{&floor}.data());
  c.hold = true;
  c.hold_at = Vector3{4, -5, 0};
  c.update(100.0f);
  // 100 ms makes two sub-steps, and the constraint is applied once in each.
  EXPECT_EQ(floor.calls, 2);
  EXPECT_EQ(c._constrained, 1);
  support::expect_near(camera._pos, Vector3{4, 0, 0}, 1e-6f);
  support::expect_near(c._saved_pos, Vector3{4, 0, 0}, 1e-6f); // the corrected position of that step

  // The floor goes away: the camera eases down to where the controller holds it.
  floor.on = false;
  c.update(1000.0f / 15.0f);
  EXPECT_EQ(c._constrained, 0);
  EXPECT_EQ(c._smoothing, 1);
  // One full sub-step covers 8/15 of the way from the saved height 0 to -5, about -2.667. The
  // remaining gap shrinks to 7/15 with each further step.
  EXPECT_NEAR(camera._pos.y, -5.0f * (8.0f / 15.0f), 1e-4f);
  int frames = 0;
  // The cap of 100 keeps the loop from hanging if smoothing never ends.
  while (c._smoothing && frames < 100) {
    c.update(1000.0f / 15.0f);
    ++frames;
  }
  EXPECT_EQ(c._smoothing, 0);
  EXPECT_LT(frames, 20);
  EXPECT_NEAR(camera._pos.y, -5.0f, 0.02f);
  c.update(1000.0f / 15.0f);
  support::expect_near(camera._pos, Vector3{4, -5, 0}, 1e-6f); // free again
}

TEST(CameraController, UpdatesGoOnWhilePaused)
{
  // The time line is shared by the whole process, so it is reset before and after.
  support::reset_time_line();
  StepRecorder c;
  c.set_enabled(true);
  CountingUpdatable plain;
  plain.set_enabled(true);
  TimeLine::instance().set_frozen(true);
  Updatable::update_all(20.0f);
  // Unfrozen before the checks, so that a failing ASSERT cannot leave the time line frozen for
  // later tests.
  TimeLine::instance().set_frozen(false);
  EXPECT_EQ(plain.calls, 0);
  ASSERT_EQ(c.steps.size(), 1u);
  EXPECT_NEAR(c.steps[0], 20.0f, 1e-4f);
  Updatable::update_all(20.0f);
  EXPECT_EQ(plain.calls, 1);
  support::reset_time_line();
}
