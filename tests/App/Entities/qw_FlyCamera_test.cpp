// The flight camera over real Bullet ground of the course kit, driving a real engine camera on a
// 1280 x 720 offscreen window: its pose against the formulas written out here, the turn-rate limit,
// transitions, strafe, jitter, animations, settings files and what odd set-ups and misuse do.
#include "App/Entities/qw_FlyCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "App/Entities/vexil_Game.h"
#include "tests/App/Entities/qw_FlyCameraChase.h"
#include "Core/core_Core.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Platform/window/win_Window.h"
#include "animation/ani_GenericAnimation.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_CoreWindow.h"
#include "tests/support/support_ExpectNear.h"
#include "tests/support/support_PlayHarness.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_NullNode3D.h"
#include "visual3d/v3_StaticScene.h"

namespace {

using qw::FlyCamera;
using support::expect_near;

constexpr float kDeg = 0.017453289f;
constexpr float kStepMs = 1000.0f / 60.0f;
constexpr int kW = 1280, kH = 720;

Vector3 unit(const Vector3& v) { return v / v.length(); }

float angle_deg(const Vector3& a, const Vector3& b)
{
  float c = unit(a).dot(unit(b));
  c = c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
  return std::acos(c) / kDeg;
}

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The pose written out from the camera's rules: eye behind and above the node, look point ahead on the
// horizontal, shifted by the factors and lifted onto the ground when the ground is higher.
struct ExpectedPose {
  Vector3 eye, look;
};
ExpectedPose expected_pose(const Config& c, const Matrix4& m, float ground_y, float heading = 0.0f, float pitch = 0.0f)
{
  const Vector3 p = m.translation();
  const Vector3 f = unit(m.column(2));
  const Vector3 h = unit(Vector3{f.x, 0.0f, f.z});
  ExpectedPose e;
  e.look = p + h * c.lookahead_distance;
  e.look.x += heading * c.heading_offset;
  e.look.y += pitch * c.pitch_offset;
  if (ground_y > e.look.y) e.look.y = ground_y;
  e.eye = p - f * c.back_offset;
  e.eye.y += c.height - pitch * c.pitch_offset;
  return e;
}

Matrix4 node_xform(const Vector3& at, float yaw_deg, float pitch_deg = 0.0f)
{
  return Matrix4::translation_matrix(at) * Matrix4::rotation_y(yaw_deg * kDeg) * Matrix4::rotation_x(pitch_deg * kDeg);
}

// One flat tile of floor at y = 0 under the whole course (and a rising one for the flights).
class FlyCameraTest : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    window = std::make_unique<support::CoreTestWindow>(kW, kH, "fly-camera");
    ASSERT_TRUE(window->ok) << win::last_error();
    support::KitPrefab flat;
    flat.name = "fc_flat";
    flat.depth = 40;
    flat.half_width = 60;
    flat.wall_height = 3;
    kit.add(flat);
    ASSERT_TRUE(start_level("section { length = 100000 environment { prefab = fc_flat ; weight = 1 } }\n", 1));
    play->place_player(0, 10, 0);
    play->frame();
    ASSERT_GT(vexil::Game::instance().placed_count(), 3u);
    camera = std::make_unique<cam::Camera>();
    fly = std::make_unique<FlyCamera>();
    attach(*fly);
  }
  void TearDown() override
  {
    fly.reset();
    camera.reset();
    window.reset();
    PlayCaseTest::TearDown();
  }

  // What the owner does at the start of a level.
  void attach(FlyCamera& f)
  {
    f._camera = camera.get();
    f.release_targets();
    f.set_target(&node);
    f.set_active(true);
    f._active = 1;
    f.set_enabled(true);
  }
  void place(const Matrix4& m) { node.set_local_xform(m); }
  void steps(int n, float ms = kStepMs)
  {
    for (int i = 0; i < n; ++i) fly->update(ms);
  }
  Vector2 screen(const Vector3& p)
  {
    Vector2 px;
    camera->project(p, kW, kH, &px);
    return px;
  }

  std::unique_ptr<support::CoreTestWindow> window;
  std::unique_ptr<cam::Camera> camera;
  NullNode3D node;
  std::unique_ptr<FlyCamera> fly;
};

TEST_F(FlyCameraTest, TheFirstStepAfterResetShowsTheTargetPose)
{
  Config shifted;
  shifted.heading_offset = 2.0f;
  shifted.pitch_offset = 1.0f;
  struct {
    const char* name;
    Vector3 at;
    float yaw, pitch_deg, heading, pitch;
  } cases[] = {
      {"ahead", {0, 10, 50}, 0, 0, 0, 0},
      {"turned", {5, 8, 80}, 30, 0, 0, 0},
      {"nose up", {-4, 12, 60}, -20, -15, 0, 0},
      {"heading factor", {0, 10, 50}, 0, 0, 1, 0},
      {"pitch factor", {0, 10, 50}, 0, 0, 0, 1},
      {"both, negative", {3, 9, 70}, 45, 0, -0.5f, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Looking somewhere else first: the reset must not turn from there.
    place(node_xform(Vector3{0, 10, 40}, 120));
    fly->set_state(shifted);
    steps(5);
    const Matrix4 m = node_xform(c.at, c.yaw, c.pitch_deg);
    place(m);
    fly->set_active(true);
    fly->set_heading_factor(c.heading);
    fly->set_pitch_factor(c.pitch);
    steps(1);
    const ExpectedPose e = expected_pose(shifted, m, 0.0f, c.heading, c.pitch);
    expect_near(camera->position(), e.eye, 1e-4f);
    expect_near(camera->dir(), unit(e.look - e.eye), 1e-5f);
    const Vector2 px = screen(e.look);
    EXPECT_NEAR(px.x, kW * 0.5f, 0.5f);
    EXPECT_NEAR(px.y, kH * 0.5f, 0.5f);
    // Level without bank: the side axis is horizontal and the up axis points up.
    EXPECT_NEAR(camera->right().y, 0.0f, 1e-5f);
    EXPECT_GT(camera->up().y, 0.0f);
    EXPECT_NEAR(camera->horz_fov(), 75.0f * kDeg, 1e-5f);
    EXPECT_NEAR(camera->near_dist(), 1.0f, 0.0f);
    EXPECT_NEAR(camera->far_dist(), 5000.0f, 0.0f);
  }

  // Pitch factor 1 with offset 1: the eye 1 lower and the look point 1 higher than without.
  const Matrix4 m = node_xform(Vector3{0, 10, 50}, 10);
  place(m);
  fly->set_active(true);
  steps(1);
  const Vector3 eye0 = camera->position(), look0 = fly->_look;
  fly->set_active(true);
  fly->set_pitch_factor(1.0f);
  steps(1);
  expect_near(camera->position(), eye0 - Vector3{0, 1, 0}, 1e-4f);
  expect_near(fly->_look, look0 + Vector3{0, 1, 0}, 1e-4f);
}

TEST_F(FlyCameraTest, TheGroundLiftsTheLookPointOnlyWhenHigher)
{
  // The floor is at y = 0; the ray starts 0.2 above the look point.
  struct {
    float node_y, look_y;
  } cases[] = {{-0.1f, 0.0f}, {-0.15f, 0.0f}, {0.5f, 0.5f}, {3.0f, 3.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node_y);
    const Matrix4 m = node_xform(Vector3{0, c.node_y, 100}, 0);
    place(m);
    fly->set_active(true);
    steps(1);
    EXPECT_NEAR(fly->_look.y, c.look_y, 1e-3f);
    const ExpectedPose raw = expected_pose(fly->_state, m, -1e9f);
    const ExpectedPose lifted = expected_pose(fly->_state, m, 0.0f);
    expect_near(camera->dir(), unit(lifted.look - lifted.eye), 1e-4f);
    // Lifted, the camera looks higher than at the raw point.
    if (c.look_y > c.node_y) { EXPECT_GT(camera->dir().y, unit(raw.look - raw.eye).y + 1e-4f); }
  }
}

TEST_F(FlyCameraTest, TurningIsRateLimited)
{
  // The limit holds while the remaining turn over full_slerp_time is faster: down to 40 and 80 degrees.
  struct {
    float max_speed;
    int limited_steps;
  } cases[] = {{200.0f, 8}, {400.0f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_speed);
    Config cfg;
    cfg.angular_motion.max_speed = c.max_speed;
    fly->set_state(cfg);
    place(node_xform(Vector3{0, 10, 50}, 0));
    fly->set_active(true);
    steps(3);
    place(node_xform(Vector3{0, 10, 50}, 90));
    Vector3 before = camera->dir();
    float largest = 0.0f;
    for (int i = 0; i < 180; ++i) {
      steps(1);
      const float turn = angle_deg(before, camera->dir());
      if (i < c.limited_steps) { EXPECT_NEAR(turn, c.max_speed / 60.0f, 0.01f) << "step " << i; }
      largest = std::max(largest, turn);
      before = camera->dir();
    }
    // The limit is taken on the arc between the forward axes and the whole orientation turns along
    // that fraction of its own arc, so the forward axis may run a hair (well under 1%) over.
    EXPECT_LE(largest, c.max_speed / 60.0f * 1.005f);
    // Three seconds later the view has arrived.
    const ExpectedPose e = expected_pose(cfg, node_xform(Vector3{0, 10, 50}, 90), 0.0f);
    EXPECT_LT(angle_deg(camera->dir(), e.look - e.eye), 0.05f);
  }
}

TEST_F(FlyCameraTest, AFrameRunsInSubStepsOfAtMostAFifteenth)
{
  // Without the rate limit each step covers dt / full_slerp_time of the remaining turn, so a 100 ms
  // frame as 66.7 + 33.3 ms leaves (1 - 1/3)(1 - 1/6) of it, where one step would leave half.
  Config cfg;
  cfg.angular_motion.max_speed = 1e6f;
  fly->set_state(cfg);
  place(node_xform(Vector3{0, 10, 50}, 0));
  fly->set_active(true);
  steps(1);
  const Vector3 start = camera->dir();
  const Matrix4 turned = node_xform(Vector3{0, 10, 50}, 60);
  place(turned);
  const ExpectedPose e = expected_pose(cfg, turned, 0.0f);
  const float total = angle_deg(start, e.look - e.eye);
  fly->update(100.0f);
  EXPECT_NEAR(angle_deg(camera->dir(), e.look - e.eye), total * (2.0f / 3.0f) * (5.0f / 6.0f), 0.2f);
}

TEST_F(FlyCameraTest, FactorsClampWithTolerance)
{
  struct {
    float in, stored;
  } cases[] = {{1.0005f, 1.0005f}, {1.002f, 1.0f}, {-1.002f, -1.0f}, {-0.25f, -0.25f}, {40.0f, 1.0f}};
  for (const auto& c : cases) {
    fly->set_strafe_factor(c.in);
    fly->set_heading_factor(c.in);
    fly->set_pitch_factor(c.in);
    EXPECT_EQ(fly->_strafe_factor, c.stored) << c.in;
    EXPECT_EQ(fly->_heading_factor, c.stored) << c.in;
    EXPECT_EQ(fly->_pitch_factor, c.stored) << c.in;
  }
  fly->set_active(true);
  EXPECT_EQ(fly->_strafe_factor, 0.0f);
  EXPECT_EQ(fly->_pitch_factor, 0.0f);
}

TEST_F(FlyCameraTest, ATransitionBlendsThenKeepsTheSecondSetUp)
{
  Config a, b;
  b.horz_fov = 90.0f;
  b.back_offset = 6.0f;
  b.height = 4.0f;
  b.lookahead_distance = 30.0f;
  const Matrix4 m = node_xform(Vector3{0, 10, 50}, 0);
  place(m);
  fly->set_state(a);
  fly->set_active(true);
  steps(1);
  fly->begin_transition_to(b, 0.5f);
  const ExpectedPose ea = expected_pose(a, m, 0.0f), eb = expected_pose(b, m, 0.0f);
  // Step k blends at (k - 1) / 60 s for the field of view and at k / 60 s for the pose.
  for (int k = 1; k <= 16; ++k) steps(1);
  EXPECT_NEAR(camera->horz_fov() / kDeg, 82.5f, 0.05f);
  // The pose is blended by the same smoothstep, one step further on.
  const float t = 16.0f / 60.0f / 0.5f, s = t * t * (3 - 2 * t);
  expect_near(camera->position(), ea.eye + (eb.eye - ea.eye) * s, 1e-3f);
  steps(20);
  EXPECT_NEAR(camera->horz_fov() / kDeg, 90.0f, 0.002f);
  expect_near(camera->position(), eb.eye, 1e-4f);
  // The set-up in force no longer follows the set one.
  for (int k = 0; k < 10; ++k) {
    fly->set_state(a);
    steps(1);
  }
  expect_near(camera->position(), eb.eye, 1e-4f);
  EXPECT_NEAR(camera->horz_fov() / kDeg, 90.0f, 0.002f);
  EXPECT_EQ(fly->_state.back_offset, 3.0f);

  // begin_transition heads for the set Config; reset follows it at once.
  fly->begin_transition(0.2f);
  steps(30);
  expect_near(camera->position(), ea.eye, 1e-4f);
  fly->set_state(b);
  fly->set_active(true);
  steps(1);
  expect_near(camera->position(), eb.eye, 1e-4f);
}

TEST_F(FlyCameraTest, StrafeSettlesAtItsBankAndOffsetWithoutOvershoot)
{
  const float periods[] = {0.25f, 0.01f, 0.0f, -1.0f};
  for (float period : periods) {
    SCOPED_TRACE(period);
    Config cfg;
    cfg.strafe.period = period;
    cfg.strafe.offset.period = period;
    fly->set_state(cfg);
    const Matrix4 m = node_xform(Vector3{0, 10, 50}, 0);
    place(m);
    fly->set_active(true);
    float prev_bank = 0.0f, prev_offset = 0.0f;
    for (int i = 0; i < 240; ++i) {
      fly->set_strafe_factor(1.0f);
      steps(1);
      EXPECT_LE(fly->_bank, prev_bank);
      EXPECT_GE(fly->_bank, -15.0f);
      EXPECT_GE(fly->_strafe_offset, prev_offset);
      EXPECT_LE(fly->_strafe_offset, 1.0f);
      prev_bank = fly->_bank;
      prev_offset = fly->_strafe_offset;
      // A period that is not positive takes the target at once.
      if (!(period > 0.0f)) { EXPECT_EQ(fly->_bank, -15.0f); }
    }
    EXPECT_NEAR(fly->_bank, -15.0f, 1e-3f);
    EXPECT_NEAR(fly->_strafe_offset, 1.0f, 1e-4f);
    // Settled: one unit along the unrolled side axis (+x here), rolled by 15 degrees, right side down.
    const ExpectedPose e = expected_pose(cfg, m, 0.0f);
    const Vector3 side{1, 0, 0};
    expect_near(camera->position(), e.eye + side, 1e-4f);
    EXPECT_NEAR(angle_deg(camera->right(), side), 15.0f, 0.01f);
    EXPECT_LT(camera->right().y, 0.0f);
    expect_near(camera->dir(), unit(e.look - e.eye), 1e-5f);
  }
}

TEST_F(FlyCameraTest, JitterPulsesAlternateAndTheirEnvelopesFade)
{
  const Matrix4 m = node_xform(Vector3{0, 10, 50}, 0);
  place(m);
  fly->set_active(true);
  steps(1);
  const Vector3 rest = camera->position();
  fly->start_jitter(1, 1.0f);
  std::vector<float> pulse_signs;
  float last = 0.0f, peak = 0.0f;
  bool moved_with_value = true;
  for (int i = 0; i < 120; ++i) {
    steps(1);
    const float v = fly->_jitter[1].value;
    if (v != 0.0f && (last == 0.0f || (v > 0) != (last > 0))) pulse_signs.push_back(v > 0 ? 1.0f : -1.0f);
    peak = std::max(peak, std::fabs(v));
    last = v;
    // Channel 1 moves the camera along its side axis by envelope x value x side_offset.
    const float along = (camera->position() - rest).dot(Vector3{1, 0, 0});
    if (std::fabs(along - fly->_envelope[1].value * v * 0.5f) > 1e-4f) moved_with_value = false;
  }
  EXPECT_TRUE(moved_with_value);
  ASSERT_GE(pulse_signs.size(), 6u);
  EXPECT_EQ(pulse_signs[0], 1.0f) << "the first pulse moves the positive way";
  for (size_t i = 1; i < pulse_signs.size(); ++i) EXPECT_EQ(pulse_signs[i], -pulse_signs[i - 1]) << i;
  EXPECT_LE(peak, 1.3f);
  EXPECT_GT(peak, 0.5f);

  // Starting a running channel again fades its envelope in from 0.
  EXPECT_EQ(fly->_envelope[1].value, 1.0f);
  fly->start_jitter(1, 0.5f);
  EXPECT_EQ(fly->_envelope[1].value, 0.0f);
  steps(3); // 0.05 s of 0.1
  EXPECT_NEAR(fly->_envelope[1].value, 0.25f, 1e-4f);
  steps(6);
  EXPECT_EQ(fly->_envelope[1].value, 0.5f);
  // Stopping fades out over 0.1 s; the channel keeps running underneath.
  fly->stop_jitter(1);
  steps(3);
  EXPECT_NEAR(fly->_envelope[1].value, 0.25f, 1e-4f);
  steps(4);
  EXPECT_EQ(fly->_envelope[1].value, 0.0f);
  EXPECT_EQ(fly->_jitter[1].count, -1);

  fly->start_jitter(2, 1.0f);
  fly->start_jitter(3, 1.0f);
  steps(10);
  fly->reset_jitter();
  steps(7);
  for (uint32_t k = 0; k < FlyCamera::JitterCount; ++k) EXPECT_EQ(fly->_envelope[k].value, 0.0f) << k;
  expect_near(camera->position(), rest, 1e-5f);
}

TEST_F(FlyCameraTest, ResetTakesJitterPeriodsAndSilencesOnlyTheGroundChannel)
{
  Config cfg;
  cfg.jitter.period_min = 0.3f;
  cfg.jitter.period_max = 0.4f;
  fly->set_state(cfg);
  place(node_xform(Vector3{0, 10, 50}, 0));
  fly->start_jitter(0, 1.0f);
  fly->start_jitter(2, 0.8f);
  steps(12);
  fly->set_active(true);
  for (uint32_t k = 0; k < FlyCamera::JitterCount; ++k) {
    const FlyCamera::JitterChannel& j = fly->_jitter[k];
    EXPECT_EQ(j.period_min, 0.3f) << k;
    EXPECT_EQ(j.period_max, 0.4f) << k;
    EXPECT_EQ(j.amp_min, 1.0f) << k;
    EXPECT_EQ(j.amp_max, 1.3f) << k;
    EXPECT_EQ(j.easing, 1) << k;
  }
  EXPECT_EQ(fly->_jitter[0].count, -1) << "running channels keep running";
  EXPECT_EQ(fly->_envelope[0].value, 0.0f);
  EXPECT_EQ(fly->_envelope[0].to, 0.0f);
  EXPECT_EQ(fly->_envelope[2].value, 0.8f) << "envelopes 1 to 3 keep their state";
  steps(1);
  EXPECT_EQ(fly->_envelope[0].value, 0.0f) << "envelope 0 is finished, not fading";
  EXPECT_EQ(fly->_envelope[2].value, 0.8f);
  // New pulses are drawn between the new periods.
  steps(60);
  EXPECT_GE(fly->_jitter[2].period, 0.3f);
  EXPECT_LE(fly->_jitter[2].period, 0.4f);
}

// Camera animations: a fixture of known values beside the content's two.
class FlyCameraAnimTest : public FlyCameraTest {
protected:
  void SetUp() override
  {
    FlyCameraTest::SetUp();
    if (HasFatalFailure()) return;
    // x_offset 0 -> 2 and banking 0 -> 10 over 1 s, y_offset 1 throughout, z_offset and pitch 0.
    const std::string chan = "channel { name = \"%s\" data_type = \"float1\" interp_type = \"linear\" "
                             "key { type = \"linear\" time = 0 val_0 = %g } key { type = \"linear\" time = 1 val_0 = %g } }\n";
    std::string text = "channel_set { uid = \"test-sweep\"\n";
    const struct {
      const char* name;
      float a, b;
    } chans[] = {{"x_offset", 0, 2}, {"y_offset", 1, 1}, {"z_offset", 0, 0}, {"banking", 0, 10}, {"pitch", 0, 0}};
    for (const auto& c : chans) {
      char line[256];
      std::snprintf(line, sizeof(line), chan.c_str(), c.name, c.a, c.b);
      text += line;
    }
    tmp.write("config/camera/test-sweep.tcs", text + "}\n");
    for (const char* f : {"player-hit.obstacle.tcs", "player-hit.ground.tcs"}) {
      const std::string bytes = support::content_file(std::string("data/config/camera/") + f);
      ASSERT_FALSE(bytes.empty()) << f;
      tmp.write(std::string("config/camera/") + f, bytes);
    }
    support::CaptureLog quiet;
    ani2::GenericAnimation::cache_all("config/camera/*.tcs");
    ASSERT_NE(ani2::GenericAnimation::find_hash(calc_hash("test-sweep")), nullptr);
    place(node_xform(Vector3{0, 10, 50}, 0));
    fly->set_active(true);
    steps(1);
    rest = camera->position();
  }
  Vector3 rest;
};

TEST_F(FlyCameraAnimTest, AnAnimationAddsWeightedValuesMirroredInX)
{
  FlyCamera::AnimParams p;
  p.speed = 0.5f;
  p.weight = 0.5f;
  p.flags = FlyCamera::AnimMirror;
  ASSERT_EQ(fly->play_animation("test-sweep", p), 0);
  steps(30); // at 0.25 s: x 0.5, y 1, banking 2.5, each times 0.5, x mirrored
  expect_near(camera->position() - rest, Vector3{-0.25f, 0.5f, 0.0f}, 1e-4f);
  EXPECT_NEAR(angle_deg(camera->right(), Vector3{1, 0, 0}), 1.25f, 0.01f);

  // A second one at double speed adds its own share.
  ASSERT_EQ(fly->play_animation("test-sweep", FlyCamera::AnimParams{2.0f, 1.0f, 0}), 1);
  steps(15); // the first at 0.375 s (x 0.75), the second at 0.5 s (x 1)
  expect_near(camera->position() - rest, Vector3{-0.375f + 1.0f, 0.5f + 1.0f, 0.0f}, 1e-4f);

  // Past its end the second one frees its slot; its last values counted in that step.
  steps(16);
  EXPECT_FALSE(fly->_anims[1].active);
  EXPECT_TRUE(fly->_anims[0].active);
  steps(60);
  EXPECT_FALSE(fly->_anims[0].active);
  steps(1);
  expect_near(camera->position(), rest, 1e-5f);
  EXPECT_NEAR(camera->right().y, 0.0f, 1e-6f);
  EXPECT_EQ(fly->play_animation("test-sweep"), 0) << "the freed slot is taken again";
}

TEST_F(FlyCameraAnimTest, HeldAndLoopedAnimationsKeepTheirSlots)
{
  ASSERT_EQ(fly->play_animation("test-sweep", FlyCamera::AnimParams{1.0f, 1.0f, FlyCamera::AnimHold}), 0);
  ASSERT_EQ(fly->play_animation("test-sweep"), 1);
  fly->_anims[1].player.set_looped(true);
  steps(90);
  EXPECT_TRUE(fly->_anims[0].active);
  EXPECT_TRUE(fly->_anims[1].active);
  // Held at the end (x 2) plus the loop half way through its second round (x 1).
  EXPECT_NEAR((camera->position() - rest).x, 2.0f + 1.0f, 1e-3f);
  fly->stop_animations();
  steps(1);
  expect_near(camera->position(), rest, 1e-5f);
}

TEST_F(FlyCameraAnimTest, SlotsRunOutAndUnknownNamesChangeNothing)
{
  EXPECT_EQ(fly->play_animation("no-such-animation"), -1);
  EXPECT_FALSE(fly->_anims[0].active);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(fly->play_animation("player-hit.ground"), i);
  EXPECT_EQ(fly->play_animation("player-hit.obstacle"), -1);
  fly->stop_animations();
  for (const FlyCamera::AnimSlot& s : fly->_anims) EXPECT_FALSE(s.active);
}

TEST_F(FlyCameraAnimTest, TheContentsHitAnimationsJoltAndSettle)
{
  for (const char* name : {"player-hit.obstacle", "player-hit.ground"}) {
    SCOPED_TRACE(name);
    const ani2::GenericAnimation* a = ani2::GenericAnimation::find_hash(calc_hash(name));
    ASSERT_NE(a, nullptr);
    std::vector<std::string> channels;
    for (uint32_t i = 0; i < a->channel_count(); ++i) channels.push_back(a->channel_name(i));
    EXPECT_EQ(channels, (std::vector<std::string>{"x_offset", "y_offset", "z_offset", "banking", "pitch"}));
    ASSERT_EQ(fly->play_animation(name), 0);
    float largest = 0.0f;
    int frames = 0;
    while (fly->_anims[0].active && frames < 120) {
      steps(1);
      largest = std::max(largest, (camera->position() - rest).length());
      ++frames;
    }
    EXPECT_LT(frames, 60) << "a jolt lasts under a second";
    EXPECT_GT(largest, 0.1f);
    steps(1);
    expect_near(camera->position(), rest, 1e-5f);
  }
}

TEST_F(FlyCameraTest, SettingsSaveAndLoadAsText)
{
  Config c;
  float* f = reinterpret_cast<float*>(&c);
  for (uint32_t i = 0; i < sizeof(Config) / sizeof(float); ++i) f[i] = 0.25f + float(i) * 1.5f;
  fly->set_state(c);
  ASSERT_TRUE(fly->save_settings("camera.tc"));
  EXPECT_FALSE(fly->save_settings("no-such-folder/camera.tc"));

  DataTree tree;
  DataParser parser;
  ASSERT_TRUE(parser.parse_file("camera.tc", tree));
  const DataNode* node = tree.root_node()->find_child("Config");
  ASSERT_NE(node, nullptr);
  FlyCamera other;
  EXPECT_TRUE(other.load_settings(node));
  EXPECT_EQ(std::memcmp(&other._state, &c, sizeof(Config)), 0);
  EXPECT_EQ(std::memcmp(&other._effective, &c, sizeof(Config)), 0) << "while following";
  EXPECT_FALSE(other.load_settings(nullptr));

  // During a transition a load sets only the set Config.
  FlyCamera third;
  third.begin_transition(1.0f);
  EXPECT_TRUE(third.load_settings(node));
  EXPECT_EQ(third._state.back_offset, c.back_offset);
  const Config defaults;
  EXPECT_EQ(third._effective.back_offset, defaults.back_offset);
}

TEST_F(FlyCameraTest, OddSetUpsAndAVerticalViewStayFinite)
{
  struct {
    const char* name;
    void (*edit)(Config&);
  } cases[] = {
      {"slerp time 0", [](Config& c) { c.angular_motion.full_slerp_time = 0.0f; }},
      {"slerp time -1", [](Config& c) { c.angular_motion.full_slerp_time = -1.0f; }},
      {"periods 0", [](Config& c) { c.strafe.period = c.strafe.offset.period = c.jitter.period_min = c.jitter.period_max = 0.0f; }},
      {"periods -1", [](Config& c) { c.strafe.period = c.strafe.offset.period = c.jitter.period_min = c.jitter.period_max = -1.0f; }},
      {"no turning", [](Config& c) { c.angular_motion.max_speed = 0.0f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    c.edit(cfg);
    fly->set_state(cfg);
    place(node_xform(Vector3{0, 10, 50}, 20));
    fly->set_active(true);
    fly->start_jitter(0, 1.0f);
    fly->start_jitter(1, 1.0f);
    steps(2);
    const Vector3 side_before = camera->right();
    // Pitched straight down, the eye sits above the node and looks straight down at it.
    place(node_xform(Vector3{0, 10, 60}, 20, 90));
    fly->begin_transition_to(cfg, 0.0f);
    for (int i = 0; i < 30; ++i) {
      fly->set_strafe_factor(1.0f);
      fly->update(i % 2 ? 100.0f : kStepMs);
      ASSERT_TRUE(finite(camera->position()) && finite(camera->dir()) && finite(camera->up()) && finite(camera->right()))
          << "step " << i;
      EXPECT_NEAR(camera->dir().length(), 1.0f, 1e-3f);
      EXPECT_NEAR(camera->right().length(), 1.0f, 1e-3f);
    }
    EXPECT_TRUE(std::isfinite(fly->_bank) && std::isfinite(fly->_strafe_offset));
    if (cfg.angular_motion.max_speed > 0.0f) {
      EXPECT_LT(camera->dir().y, -0.999f) << "looks straight down";
      // The side axis is the one it had, squared to the view.
      const Vector3 kept = unit(side_before - camera->dir() * camera->dir().dot(side_before));
      Matrix3 r;
      Quaternion::to_matrix33(fly->_rot, &r);
      EXPECT_LT(angle_deg(r.column(0), kept), 0.05f);
    }
  }
}

TEST_F(FlyCameraTest, AStepBeforeAnySetStateUsesTheDefaults)
{
  FlyCamera fresh;
  attach(fresh);
  const Matrix4 m = node_xform(Vector3{2, 10, 50}, 15);
  place(m);
  fresh.update(kStepMs);
  const Config defaults;
  const ExpectedPose e = expected_pose(defaults, m, 0.0f);
  expect_near(camera->position(), e.eye, 1e-4f);
  expect_near(camera->dir(), unit(e.look - e.eye), 1e-5f);
  EXPECT_NEAR(camera->horz_fov(), 75.0f * kDeg, 1e-5f);
}

TEST_F(FlyCameraTest, TargetsAndMisuse)
{
  place(node_xform(Vector3{0, 10, 50}, 0));
  camera->set_position(Vector3{7, 7, 7});
  // Switched off, or without a target, the camera is left alone.
  fly->_active = 0;
  steps(1);
  expect_near(camera->position(), Vector3{7, 7, 7}, 0.0f);
  fly->_active = 1;
  fly->clear_targets();
  steps(1);
  expect_near(camera->position(), Vector3{7, 7, 7}, 0.0f);

  NullNode3D other;
  other.set_local_xform(node_xform(Vector3{30, 10, 90}, 0));
  fly->add_target(&node);
  fly->add_target(&node);
  EXPECT_EQ(fly->_target.count(), 1u);
  fly->add_target(&other);
  fly->remove_target(nullptr);
  EXPECT_EQ(fly->_target.count(), 2u);
  {
    support::AssertProbe probe;
    fly->set_active(true);
    steps(1);
    EXPECT_TRUE(probe.reported("_target.count()==1"));
  }
  const ExpectedPose e = expected_pose(fly->_state, node_xform(Vector3{0, 10, 50}, 0), 0.0f);
  // The first target is used.
  expect_near(camera->position(), e.eye, 1e-4f);
  fly->remove_target(&node);
  ASSERT_EQ(fly->_target.count(), 1u);
  EXPECT_EQ(fly->_target[0], &other);
  fly->set_target(&node);
  EXPECT_EQ(fly->_target.count(), 1u);
  EXPECT_EQ(fly->_target[0], &node);
  EXPECT_FALSE(fly->reset_from_camera());
  EXPECT_TRUE(fly->update_when_frozen());
}


// Flights over the kit: the player flies the course with scripted steering and the camera follows it as
// the mission drives it, after every frame of play.
class FlyCameraCourseTest : public support::PlayCaseTest {
protected:
  static constexpr float ShipHalfWidth = 0.3f, ShipDepth = 0.8f, ShipWall = 0.2f, ShipFloor = 1.0f;

  void SetUp() override
  {
    PlayCaseTest::SetUp();
    window = std::make_unique<support::CoreTestWindow>(kW, kH, "fly-camera");
    ASSERT_TRUE(window->ok) << win::last_error();
    play->camera_follows = false;
    fly._camera = &play->camera;
    fly.set_target(&node);
  }
  void TearDown() override
  {
    ship.reset();
    fly.release_targets();
    window.reset();
    PlayCaseTest::TearDown();
  }

  // Two tiles of their own colours in turn; bent ones curve the course, and every other one's floor
  // rises along its depth.
  void add_tiles(float bend, float rise)
  {
    const float colours[2][4] = {{0.1f, 0.7f, 0.1f, 1}, {0.1f, 0.2f, 0.8f, 1}};
    for (int i = 0; i < 2; ++i) {
      support::KitPrefab p;
      p.name = "fcc" + std::to_string(i);
      p.depth = 40;
      p.half_width = 25;
      p.wall_height = 6;
      p.bend = i ? -bend : bend;
      p.floor_rise = i ? rise : 0.0f;
      for (int k = 0; k < 4; ++k) p.color[k] = colours[i][k];
      kit.add(p);
    }
    // The ship: a small red tray, centred on its node.
    support::KitPrefab s;
    s.name = "fcc_ship";
    s.depth = ShipDepth;
    s.z_offset = -ShipDepth * 0.5f;
    s.half_width = ShipHalfWidth;
    s.wall_height = ShipWall;
    s.floor_y = ShipFloor;
    s.world = s.ground = s.has_marker_set = false;
    s.color[0] = 1.0f;
    s.color[1] = s.color[2] = 0.0f;
    kit.add(s);
  }
  bool start(float bend, float rise, const Config& c)
  {
    setup = c;
    add_tiles(bend, rise);
    if (!start_level("section { length = 100000 environment { prefab = fcc0 ; weight = 1 } "
                     "environment { prefab = fcc1 ; weight = 1 } }\n",
                     7))
      return false;
    play->place_player(0, 3, 0);
    play->frame();
    ship = std::make_unique<viz3::StaticScene>();
    if (!ship->load("fcc_ship")) return false;
    ship->set_visible(true);
    attach();
    return true;
  }
  void attach()
  {
    fly.set_state(setup);
    fly.set_active(true);
    fly._active = 1;
    fly.set_enabled(true);
  }
  float ground_under(float x, float y, float z)
  {
    Vector3 g;
    vexil::Game::instance().find_ground(x, y, z, 50.0f, &g);
    return g.y;
  }
  // The scripted steering: the ship weaves across the canyon (x = weave sin(z / 25)) 3 above the ground,
  // climbing with a rising floor and sinking at most 8 a second where it drops; its nose points level
  // where it goes. The steering ratio is the weave's phase.
  void steer(float weave)
  {
    const Vector3 old = play->player.translation();
    Vector3 p = old;
    const float slope = weave / 25.0f * std::cos(p.z / 25.0f);
    const Vector3 ahead = unit(Vector3{slope, 0.0f, 1.0f});
    p += ahead * (play->speed * play->dt);
    p.x = weave * std::sin(p.z / 25.0f);
    const float want = ground_under(p.x, p.y, p.z) + 3.0f;
    p.y = want > p.y ? want : std::max(want, p.y - 8.0f * play->dt);
    steering = std::cos(p.z / 25.0f);
    Matrix4 m;
    make_basis_from_dir(&m, unit(Vector3{p.x - old.x, 0.0f, p.z - old.z}));
    m.set_translation(p);
    play->player = m;
  }
  // A frame of play, then the mission's part: the camera's node, state and factors; then the core's
  // per-frame update of the controller.
  void frame(float strafe)
  {
    play->frame();
    node.set_local_xform(play->player);
    if (ship) ship->set_xform(play->player);
    fly.set_state(setup);
    fly.set_heading_factor(strafe);
    fly.set_strafe_factor(strafe);
    fly.update(play->dt * 1000.0f);
  }

  // The ship's three boxes (as the kit lays a tile) projected by the test's own pinhole camera at the
  // given place and axes: the pixel box they cover.
  struct PixelBox {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  };
  PixelBox project_ship(const Matrix4& m, const Vector3& eye, const Vector3& right, const Vector3& up,
                        const Vector3& dir, uint32_t w, uint32_t h)
  {
    const float cot_h = 1.0f / std::tan(fly._effective.horz_fov * kDeg * 0.5f);
    const float cot_v = cot_h * float(w) / float(h);
    const float hw = ShipHalfWidth, hd = ShipDepth * 0.5f, wh = ShipWall;
    const struct {
      Vector3 c, e;
    } boxes[] = {{{0, ShipFloor - 0.5f, 0}, {hw, 0.5f, hd}},
                 {{-hw - 0.5f, ShipFloor + wh * 0.5f, 0}, {0.5f, wh * 0.5f, hd}},
                 {{hw + 0.5f, ShipFloor + wh * 0.5f, 0}, {0.5f, wh * 0.5f, hd}}};
    PixelBox b;
    for (const auto& box : boxes)
      for (int k = 0; k < 8; ++k) {
        const Vector3 local{box.c.x + (k & 1 ? box.e.x : -box.e.x), box.c.y + (k & 2 ? box.e.y : -box.e.y),
                            box.c.z + (k & 4 ? box.e.z : -box.e.z)};
        const Vector3 v = m.transform_point(local) - eye;
        const float vz = v.dot(dir);
        const float px = 0.5f * float(w) * (1.0f + v.dot(right) / vz * cot_h);
        const float py = 0.5f * float(h) * (1.0f - v.dot(up) / vz * cot_v);
        b.x0 = std::min(b.x0, px);
        b.x1 = std::max(b.x1, px);
        b.y0 = std::min(b.y0, py);
        b.y1 = std::max(b.y1, py);
      }
    return b;
  }

  std::unique_ptr<support::CoreTestWindow> window;
  NullNode3D node;
  FlyCamera fly;
  std::unique_ptr<viz3::StaticScene> ship;
  Config setup;
  float steering = 0.0f;
};

TEST_F(FlyCameraCourseTest, ThirtySecondsOfCurvedCourseWithScriptedSteering)
{
  ASSERT_TRUE(start(8.0f, 4.0f, fly_test::chase_setup()));
  play->speed = 40.0f;
  play->script = [&](support::PlayHarness&) { steer(8.0f); };
  const float max_turn = setup.angular_motion.max_speed * play->dt * 1.005f;
  Vector3 last_dir = play->camera.dir();
  float largest_turn = 0.0f, lowest_clearance = 1e9f, lowest_margin = 1e9f;
  for (int i = 0; i < 30 * 60; ++i) {
    frame(steering);
    const cam::Camera& c = play->camera;
    const Matrix4& m = play->player;
    if (i > 0) largest_turn = std::max(largest_turn, angle_deg(last_dir, c.dir()));
    last_dir = c.dir();
    // The eye: behind and above the ship by the set-up, not smoothed; the camera itself is moved from
    // there by the strafe offset alone.
    const ExpectedPose e = expected_pose(fly._state, m, -1e9f, fly._heading_factor);
    ASSERT_LT((fly._pos - e.eye).length(), 1e-3f) << "frame " << i;
    ASSERT_LT((c.position() - fly._pos).length(), std::fabs(fly._strafe_offset) + 1e-3f) << "frame " << i;
    // The look point never below the ground under it.
    const float g = ground_under(fly._look.x, fly._look.y, fly._look.z);
    lowest_clearance = std::min(lowest_clearance, fly._look.y - g);
    // The ship inside the view.
    Vector2 px;
    ASSERT_TRUE(play->camera.project(m.translation(), kW, kH, &px)) << "frame " << i;
    lowest_margin = std::min({lowest_margin, px.x, px.y, float(kW) - px.x, float(kH) - px.y});
  }
  EXPECT_LE(largest_turn, max_turn);
  EXPECT_GT(largest_turn, 0.3f) << "the course turned the view";
  EXPECT_GE(lowest_clearance, -1e-3f);
  EXPECT_GT(lowest_margin, 20.0f);
  EXPECT_GT(play->player_position().z, 1000.0f);
}

TEST_F(FlyCameraCourseTest, TheShipIsDrawnWhereThePoseProjectsIt)
{
  ASSERT_TRUE(start(8.0f, 0.0f, fly_test::chase_setup()));
  play->speed = 40.0f;
  play->script = [&](support::PlayHarness&) { steer(8.0f); };
  support::WorldFrame frame_out(kW, kH);
  int checked = 0;
  for (int i = 0; i < 6 * 60; ++i) {
    frame(steering);
    if (i % 45 != 30) continue;
    const gpu::test::Image img = frame_out.draw(play->camera);
    ASSERT_EQ(img.width, uint32_t(kW));
    // The pose by the rules: the eye, moved along the side axis of the followed orientation by the
    // strafe offset, turned by the bank about the view axis.
    Matrix3 r;
    Quaternion::to_matrix33(fly._rot, &r);
    const Vector3 s0 = r.column(0), u0 = r.column(1), d = r.column(2);
    const float bank = fly._bank * kDeg;
    const Vector3 right = s0 * std::cos(bank) + u0 * std::sin(bank), up = u0 * std::cos(bank) - s0 * std::sin(bank);
    const ExpectedPose e = expected_pose(fly._state, play->player, -1e9f, fly._heading_factor);
    const PixelBox want = project_ship(play->player, e.eye + s0 * fly._strafe_offset, right, up, d, img.width, img.height);
    PixelBox got;
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        const uint32_t c = img.at(x, y);
        if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60) {
          got.x0 = std::min(got.x0, float(x));
          got.x1 = std::max(got.x1, float(x + 1));
          got.y0 = std::min(got.y0, float(y));
          got.y1 = std::max(got.y1, float(y + 1));
        }
      }
    const bool near = std::fabs(got.x0 - want.x0) <= 2 && std::fabs(got.x1 - want.x1) <= 2 &&
                      std::fabs(got.y0 - want.y0) <= 2 && std::fabs(got.y1 - want.y1) <= 2;
    if (!near) gpu::test::save_png(img, "fly-camera-ship-" + std::to_string(i));
    EXPECT_TRUE(near) << "frame " << i << ": drawn " << got.x0 << ".." << got.x1 << " x " << got.y0 << ".." << got.y1
                      << ", projected " << want.x0 << ".." << want.x1 << " x " << want.y0 << ".." << want.y1;
    ++checked;
  }
  EXPECT_EQ(checked, 8);
}

TEST_F(FlyCameraCourseTest, StrafeLeansTheViewOfAStraightCourse)
{
  ASSERT_TRUE(start(0.0f, 0.0f, Config()));
  play->speed = 40.0f;
  play->script = [&](support::PlayHarness&) { steer(0.0f); };
  support::WorldFrame frame_out(kW, kH);
  const struct {
    float strafe, lean_deg;
  } cases[] = {{0.0f, 0.0f}, {1.0f, 15.0f}, {-1.0f, -15.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strafe);
    for (int i = 0; i < 120; ++i) frame(c.strafe);
    ship->set_visible(false);
    const gpu::test::Image img = frame_out.draw(play->camera);
    ship->set_visible(true);
    // Where a column, from the bottom up, first passes from one tile's floor colour to the other's: the
    // nearest boundary.
    auto green = [](uint32_t px) { return ((px >> 8) & 0xFF) > 120 && (px & 0xFF) < 80; };
    auto blue = [](uint32_t px) { return (px & 0xFF) > 150 && ((px >> 8) & 0xFF) < 100; };
    auto boundary = [&](uint32_t x) {
      for (uint32_t y = img.height - 1; y > 0; --y) {
        const uint32_t a = img.at(x, y - 1), b = img.at(x, y);
        if ((green(a) && blue(b)) || (blue(a) && green(b))) return float(y);
      }
      return -1.0f;
    };
    const uint32_t xa = kW / 2 - 200, xb = kW / 2 + 200;
    const float ya = boundary(xa), yb = boundary(xb);
    if (ya < 0 || yb < 0) gpu::test::save_png(img, "fly-camera-lean");
    ASSERT_GE(ya, 0.0f);
    ASSERT_GE(yb, 0.0f);
    const float lean = std::atan2(ya - yb, float(xb - xa)) / kDeg;
    if (std::fabs(lean - c.lean_deg) > 1.0f) gpu::test::save_png(img, "fly-camera-lean");
    EXPECT_NEAR(lean, c.lean_deg, 1.0f);
  }
}

} // namespace
