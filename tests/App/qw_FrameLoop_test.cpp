#include <gtest/gtest.h>

#include <vector>

#include "App/qw_FrameLoop.h"
#include "Core/core_AppShell.h"
#include "Core/core_Core.h"
#include "Core/core_TimeLine.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_FakeClock.h"

namespace {

class RecordingApp final : public AppShell {
public:
  void pre_initialize() override {}
  void update(int32_t ms) override { updates.push_back(ms); }
  void draw() override { ++draws; }
  void end_of_frame() override { ++ends; }
  bool wants_draw() const override { return want_draw; }
  bool force_update() const override { return force; }

  std::vector<int32_t> updates;
  int draws = 0;
  int ends = 0;
  bool want_draw = false;
  bool force = false;
};

std::vector<uint32_t> g_sleeps;
void record_sleep(uint32_t ms) { g_sleeps.push_back(ms); }

class FrameLoopTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    TimeLine::instance().set_frozen(false);
    TimeLine::instance().set_scale(1.0f);
    TimeLine::instance().clear_step();
    Core::instance().set_smoke_test(false);
    g_sleeps.clear();
    app.set_active(true);
    loop.app = &app;
    loop.started = true;
    loop.window_active = true;
    loop.sleep = &record_sleep;
  }
  void TearDown() override
  {
    TimeLine::instance().set_frozen(false);
    TimeLine::instance().set_scale(1.0f);
    TimeLine::instance().clear_step();
    Core::instance().set_smoke_test(false);
  }
  // One pass after the clock moved by ms.
  bool pass_after(double ms)
  {
    clock.advance_ms(ms);
    return loop.pass(false);
  }

  support::FakeClock clock;
  support::CaptureLog log;
  RecordingApp app;
  qw::FrameLoop loop;
};

TEST_F(FrameLoopTest, DefaultsUpdateAfterOneMillisecondAndDrawEveryUpdate)
{
  loop.start(qw::FrameTiming{});
  EXPECT_TRUE(pass_after(1.0));  // exactly the minimum span is not more than it
  EXPECT_TRUE(app.updates.empty());
  EXPECT_TRUE(pass_after(0.5));
  ASSERT_EQ(app.updates, std::vector<int32_t>{1});
  EXPECT_EQ(app.draws, 1);
  EXPECT_EQ(app.ends, 1);
  // The half millisecond that truncation left stays gathered.
  EXPECT_NEAR(loop.accumulator(), 0.5f, 1e-3f);
  EXPECT_TRUE(pass_after(2.75));
  EXPECT_EQ(app.updates.back(), 3);
  EXPECT_EQ(app.draws, 2);
  EXPECT_EQ(loop.frame_counter(), 2u);
  EXPECT_EQ(loop.drawn_frames(), 2u);
}

TEST_F(FrameLoopTest, LongPassIsClampedToTheMaximumSpan)
{
  loop.start(qw::FrameTiming{});
  pass_after(2000.0);
  ASSERT_EQ(app.updates, std::vector<int32_t>{1000});
  qw::FrameTiming t;
  t.max_update_ms = 50.0f;
  loop.start(t);
  pass_after(400.0);
  EXPECT_EQ(app.updates.back(), 50);
}

TEST_F(FrameLoopTest, TimeScaleShrinksEachUpdate)
{
  TimeLine::instance().set_scale(0.5f);
  loop.start(qw::FrameTiming{});
  for (int i = 0; i < 4; ++i) pass_after(10.0);
  EXPECT_EQ(app.updates, (std::vector<int32_t>{5, 5, 5, 5}));
}

TEST_F(FrameLoopTest, FpsLimitSpacesTheDrawsAndZeroMeansUnlimited)
{
  qw::FrameTiming t;
  t.fps_limit = 10;  // a draw every 100 ms
  loop.start(t);
  for (int i = 0; i < 30; ++i) pass_after(10.0);
  EXPECT_EQ(app.updates.size(), 30u);
  EXPECT_EQ(app.draws, 3);  // the first pass, then after each 100 ms more
  app.want_draw = true;
  pass_after(10.0);
  EXPECT_EQ(app.draws, 4);

  // A limit of 0 draws on every update instead of never.
  RecordingApp other;
  other.set_active(true);
  loop.app = &other;
  t.fps_limit = 0;
  loop.start(t);
  for (int i = 0; i < 5; ++i) pass_after(10.0);
  EXPECT_EQ(other.draws, 5);
}

TEST_F(FrameLoopTest, ForcedUpdateRunsWithoutGatheredTime)
{
  loop.start(qw::FrameTiming{});
  app.force = true;
  loop.pass(false);
  ASSERT_EQ(app.updates, std::vector<int32_t>{0});
}

TEST_F(FrameLoopTest, FrozenTimeLineDrawsAndASingleStepUpdatesOnce)
{
  loop.start(qw::FrameTiming{});
  TimeLine& tl = TimeLine::instance();
  tl.set_frozen(true);
  pass_after(16.0);
  pass_after(16.0);
  EXPECT_TRUE(app.updates.empty());
  EXPECT_EQ(app.draws, 2);
  tl.step(0.01f);
  pass_after(0.5);
  ASSERT_EQ(app.updates, std::vector<int32_t>{10});
  EXPECT_TRUE(tl.frozen());
  EXPECT_LE(tl.pending_step(), 1e-6f);
  pass_after(16.0);
  EXPECT_EQ(app.updates.size(), 1u);
}

TEST_F(FrameLoopTest, SmokeTestEndsWithThePassThatDrawsThe101stFrame)
{
  Core::instance().set_smoke_test(true);
  loop.start(qw::FrameTiming{});
  int passes = 0;
  while (pass_after(5.0)) ASSERT_LT(++passes, 1000);
  EXPECT_EQ(loop.drawn_frames(), 101u);
  EXPECT_EQ(app.draws, 101);
  EXPECT_TRUE(log.contains(LogLevel::Note, "main", "SMOKETEST passed, exiting"));
}

TEST_F(FrameLoopTest, NoFrameWorkBeforeStartUpWhileInactiveOrOnAMessagePass)
{
  qw::FrameTiming t;
  loop.start(t);
  loop.started = false;
  pass_after(10.0);
  loop.started = true;
  EXPECT_TRUE(loop.pass(true));  // a message pass does no frame work
  app.set_active(false);
  pass_after(10.0);
  app.set_active(true);
  EXPECT_TRUE(app.updates.empty());

  // A running application whose window is not active: no frames, a sleep only when configured.
  loop.window_active = false;
  pass_after(10.0);
  EXPECT_TRUE(g_sleeps.empty());
  t.sleep_when_inactive = true;
  loop.start(t);
  pass_after(10.0);
  EXPECT_EQ(g_sleeps, std::vector<uint32_t>{100});
  EXPECT_TRUE(app.updates.empty());
  // Time gathered meanwhile is clamped: the first update after activation gets at most the maximum.
  pass_after(5000.0);
  loop.window_active = true;
  pass_after(1.0);
  ASSERT_EQ(app.updates.size(), 1u);
  EXPECT_LE(app.updates[0], 1000);
}

TEST_F(FrameLoopTest, QuitEndsTheLoop)
{
  loop.start(qw::FrameTiming{});
  EXPECT_TRUE(pass_after(5.0));
  app.quit();
  EXPECT_FALSE(loop.pass(true));
}

} // namespace
