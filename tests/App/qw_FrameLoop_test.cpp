#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "App/qw_FrameLoop.h"
#include "App/qw_InputScript.h"
#include "Core/core_AppShell.h"
#include "Core/core_Array.h"
#include "Core/core_CommandLine.h"
#include "Core/core_Core.h"
#include "Core/core_ProfilerEx.h"
#include "Core/core_AppServices.h"
#include "Core/core_StatCounters.h"
#include "Core/core_TimeLine.h"
#include "Core/da_Serializable.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_FakeClock.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_TimeLine.h"

// A described object that a test binds to a file.
struct qw_LoopTuning {
  int32_t gravity = 0;
  DA_DESCRIBED(qw_LoopTuning);
};
void qw_LoopTuning::da_describe(da::TypeDesc& d) { d.add_int("gravity", DA_OFFSET(qw_LoopTuning, gravity), 0); }
DA_DESCRIBE_TYPE(qw_LoopTuning, "qw_LoopTuning", nullptr)

namespace qw_FrameLoop_test_local {

class FrameLoopApp final : public AppShell {
public:
  void pre_initialize() override {}
  void update(int32_t ms) override
  {
    updates.push_back(ms);
    if (on_update) on_update();
  }
  void draw() override
  {
    ++draws;
    if (on_draw) on_draw();
  }
  void end_of_frame() override { ++ends; }
  bool wants_draw() const override { return want_draw; }
  bool force_update() const override { return force; }

  std::vector<int32_t> updates;
  int draws = 0;
  int ends = 0;
  bool want_draw = false;
  bool force = false;
  std::function<void()> on_update, on_draw;
};

std::vector<uint32_t> g_sleeps;
void record_sleep(uint32_t ms) { g_sleeps.push_back(ms); }

class FrameLoopTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    support::reset_time_line();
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
    support::reset_time_line();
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
  FrameLoopApp app;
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
  FrameLoopApp other;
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
  EXPECT_EQ(loop.drawn_frames(), 2u); // a paused game's frames count as drawn (the smoke test ends)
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

// The counters nest as the loop opens them: module, application update and draw inside the frame, each
// timed over its own call only.
TEST_F(FrameLoopTest, ProfilerCountersFrameTheUpdateAndDraw)
{
  qw::init_profiler();
  ASSERT_TRUE(ProfilerEx::is_initialized());
  ProfilerEx::reset();
  app.on_update = [&] { clock.advance_ms(2.0); };
  app.on_draw = [&] { clock.advance_ms(3.0); };
  loop.start(qw::FrameTiming{});
  for (uint32_t i = 0; i < ProfilerEx::frame_count(); ++i) pass_after(10.0);
  Array<ProfilerEx::Row> rows;
  ASSERT_TRUE(ProfilerEx::report(rows));
  ASSERT_EQ(rows.count(), 4u);
  struct Want {
    const char* name;
    int32_t depth;
    uint32_t time_us;
  };
  const Want want[] = {{"frame", 0, 5000}, {"app.update", 1, 2000}, {"module.update", 1, 0}, {"app.draw", 1, 3000}};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(rows[i].name, want[i].name);
    EXPECT_EQ(rows[i].depth, want[i].depth);
    EXPECT_EQ(rows[i].count, 1u);
    EXPECT_EQ(rows[i].time, want[i].time_us);
    EXPECT_EQ(rows[i].parent, i ? 0 : -1);
  }
  EXPECT_DOUBLE_EQ(loop.last_update_ms(), 2.0);
  EXPECT_DOUBLE_EQ(loop.last_draw_ms(), 3.0);

  // The application's overlays read the same report, and the statistics counters through the core,
  // which zeroes the per-frame ones as each frame begins and keeps the persistent ones.
  EXPECT_EQ(app_services::profiler(), &ProfilerEx::source());
  ASSERT_EQ(app_services::counters(), &StatCounters::source());
  const uint32_t per_frame = StatCounters::register_counter("qw'loop-frame", "loop frame", 0);
  const uint32_t kept = StatCounters::register_persistent("qw'loop-kept", "loop kept", 0);
  StatCounters::set(per_frame, 7, 7);
  StatCounters::set(kept, 9, 9);
  EXPECT_EQ(app_services::counters()->find("qw'loop-frame"), int(per_frame));
  pass_after(10.0);
  EXPECT_EQ(StatCounters::count(per_frame), 0u);
  EXPECT_EQ(StatCounters::count(kept), 9u);
  ProfilerEx::reset();
}

// The loop hands the bindings seconds, not milliseconds, from normal passes, frozen passes and single
// steps alike; a file whose time moved on is re-read once its check comes round.
TEST_F(FrameLoopTest, BindingsAreCheckedInSecondsAndReloadAChangedFile)
{
  support::TempDir tmp;
  std::string path = tmp.write("tuning.tc", "qw_LoopTuning\n{\n    gravity:n = 5\n}\n");
  qw_LoopTuning tuning;
  da::Serializable* s = da::find_or_create(&tuning);
  da::Serializable::bind(s, path.c_str(), "/qw_LoopTuning");
  ASSERT_EQ(tuning.gravity, 5);
  Core::instance().set_autoreload(true);
  // Spend the check due at once, so the countdown starts near a full second.
  da::Serializable::update_bindings(0.001f);
  float c0 = da::Serializable::reload_countdown();
  ASSERT_GT(c0, 0.9f);

  tmp.write("tuning.tc", "qw_LoopTuning\n{\n    gravity:n = 9\n}\n");
  ASSERT_TRUE(support::set_mtime(path, time(nullptr) + 100));

  loop.start(qw::FrameTiming{});
  pass_after(250.0);
  EXPECT_NEAR(da::Serializable::reload_countdown(), c0 - 0.25f, 1e-4f);
  TimeLine::instance().set_frozen(true);
  pass_after(16.0);
  EXPECT_NEAR(da::Serializable::reload_countdown(), c0 - 0.266f, 1e-4f);
  TimeLine::instance().step(0.01f);
  loop.pass(false);
  EXPECT_NEAR(da::Serializable::reload_countdown(), c0 - 0.276f, 1e-4f);
  TimeLine::instance().set_frozen(false);
  EXPECT_EQ(tuning.gravity, 5);

  pass_after(500.0);
  pass_after(500.0);
  EXPECT_EQ(tuning.gravity, 9);

  Core::instance().set_autoreload(false);
  da::Serializable::forget(&tuning);
}

// A stats request prints the header with the frame number, the counters, then a blank line, once.
TEST_F(FrameLoopTest, FrameStatsRequestDumpsTheCountersAfterTheFrame)
{
  uint32_t id = StatCounters::register_persistent("qw'loop-test", "loop test", 0);
  StatCounters::set(id, 42, 0);
  loop.start(qw::FrameTiming{});
  pass_after(5.0);
  log.clear();
  loop.frame_stats_request = true;
  pass_after(5.0);
  EXPECT_FALSE(loop.frame_stats_request);
  const std::vector<support::CapturedLine>& lines = log.lines();
  size_t header = lines.size(), counter = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text == "\nframe #2 stats:\n--------------------\n") header = i;
    if (lines[i].text.find("qw'loop-test") == 0) counter = i;
  }
  ASSERT_LT(header, lines.size());
  ASSERT_LT(counter, lines.size());
  EXPECT_LT(header, counter);
  EXPECT_NE(lines[counter].text.find("= 42\n"), std::string::npos);
  EXPECT_EQ(lines.back().text, "\n");

  log.clear();
  pass_after(5.0);
  EXPECT_FALSE(log.contains("stats:"));
}

} // namespace qw_FrameLoop_test_local
using namespace qw_FrameLoop_test_local;

TEST_F(FrameLoopTest, FixedStepIgnoresTheClockAndDrawsEveryNthUpdate)
{
  qw::FrameTiming t;
  t.fixed_step_ms = 16.667;
  t.draw_every = 4;
  t.max_update_ms = 50.0f;
  uint32_t core_before = Core::instance().total_elapsed_ms();
  loop.start(t);
  // A slow pass, a stalled clock and a fast pass each take one step of the same length.
  const double clock_moves[] = {500.0, 0.0, 0.1};
  for (int i = 0; i < 60; ++i) pass_after(clock_moves[i % 3]);
  ASSERT_EQ(app.updates.size(), 60u);
  int64_t sum = 0;
  for (int32_t ms : app.updates) {
    EXPECT_TRUE(ms == 16 || ms == 17) << ms;
    sum += ms;
  }
  // The carried fraction keeps the whole updates on the step's time: 60 x 16.667 = 1000.02.
  EXPECT_EQ(sum, 1000);
  EXPECT_EQ(Core::instance().total_elapsed_ms() - core_before, 1000u);
  EXPECT_EQ(app.draws, 15);
  EXPECT_EQ(loop.drawn_frames(), 15u);

  // A second run of the same length updates by the very same spans.
  std::vector<int32_t> first = app.updates;
  app.updates.clear();
  loop.start(t);
  for (int i = 0; i < 60; ++i) pass_after(i * 7.0);
  EXPECT_EQ(app.updates, first);
}

TEST_F(FrameLoopTest, AScriptChangesTheDrawPeriodAtItsTime)
{
  qw::InputScript s;
  const std::string text = "0 draw_every 10\n0.5 draw_every 2\n";
  ASSERT_TRUE(qw::parse_input_script(text.data(), text.size(), "draws.txt", s));
  qw::ScriptPlayer player(s);
  loop.script = &player;
  qw::FrameTiming t;
  t.fixed_step_ms = 16.667;
  t.draw_every = 4;
  loop.start(t);
  std::vector<size_t> drawn_at;  // the update each draw followed, 1-based
  app.on_draw = [&] { drawn_at.push_back(app.updates.size()); };
  for (int i = 0; i < 60; ++i) pass_after(16.0);
  // Every 10th update for the first half second (not the start-up's 4th), then every 2nd; the first
  // update under a new period draws.
  const std::vector<size_t> want = {1, 11, 21, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59};
  EXPECT_EQ(drawn_at, want);
  EXPECT_TRUE(log.contains(LogLevel::Note, "main", "a draw every 2 updates from t=0.500"));
  loop.script = nullptr;
}

TEST(FrameTimingOptions, FixedStepOptionsAreReadAndBadValuesRefused)
{
  struct Case {
    const char* line;
    bool ok;
    double step;
    uint32_t every;
  } cases[] = {
    {"", true, 0.0, 1},
    {"-fixed_step_ms=16.667 -draw_every=4", true, 16.667, 4},
    {"-fixed_step_ms:10", true, 10.0, 1},
    {"-fixed_step_ms=abc", false, 0.0, 1},
    {"-fixed_step_ms=0", false, 0.0, 1},
    {"-fixed_step_ms=-5", false, 0.0, 1},
    {"-fixed_step_ms=16x", false, 0.0, 1},
    {"-fixed_step_ms=", false, 0.0, 1},
    {"-fixed_step_ms=16 -draw_every=2.5", false, 16.0, 1},
    {"-fixed_step_ms=16 -draw_every=0", false, 16.0, 1},
  };
  for (const Case& c : cases) {
    support::CaptureLog log;
    CommandLine cmd(c.line);
    qw::FrameTiming t;
    EXPECT_EQ(qw::fixed_timing_from(cmd, t), c.ok) << c.line;
    EXPECT_EQ(t.fixed_step_ms, c.step) << c.line;
    EXPECT_EQ(t.draw_every, c.every) << c.line;
    EXPECT_EQ(log.count(LogLevel::Error) > 0, !c.ok) << c.line;
  }
}
