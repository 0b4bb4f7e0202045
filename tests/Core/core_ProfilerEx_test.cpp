/*
 * Drives a profiler of nested timed sections, and after it an interval timer, on clocks the tests
 * move by hand, so the expected times are exact. Profiler tests open and close sections by id
 * between begin_frame and end_frame; after a ring of 100 frames the report gives averaged rows.
 * The fixture resets the profiler's shared state before each test. The timer tests cover pausing,
 * resolution and the fallback to wall time.
 */
#include "Core/core_ProfilerEx.h"
#include "Core/core_Timer.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_FakeClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace core_ProfilerEx_test_local {

const char* const Names[] = {"frame", "app.update", "module.update", "app.draw", "four", "five", "six", "seven"};

class Profiler : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Ids 0 to 63 are valid and a ring holds 100 frames. run_ring has to loop exactly as often,
    // since the report comes only when the ring is full.
    ASSERT_TRUE(ProfilerEx::init(64, 100));
    ProfilerEx::reset();
    for (uint32_t i = 0; i < 8; ++i) ProfilerEx::set_name(i, Names[i]);
  }

  // Runs whole frames of the given body; the last frame of the ring gives the report.
  std::vector<ProfilerEx::Row> run_ring(const std::function<void(uint32_t frame)>& body)
  {
    for (uint32_t f = 0; f < 100; ++f) {
      ProfilerEx::begin_frame();
      body(f);
      ProfilerEx::end_frame();
    }
    Array<ProfilerEx::Row> out;
    EXPECT_TRUE(ProfilerEx::report(out));
    return std::vector<ProfilerEx::Row>(out.begin(), out.end());
  }

  // The clock moves between begin and end, so a section's time includes what its inner sections
  // add.
  void section(uint32_t id, uint64_t us, const std::function<void()>& inner = {})
  {
    ProfilerEx::begin(id);
    clock.advance_us(us);
    if (inner) inner();
    ProfilerEx::end(id);
  }

  support::FakeClock clock;
};

// "name time count parent depth" per row, for whole-report comparisons.
std::vector<std::string> rows(const std::vector<ProfilerEx::Row>& report)
{
  std::vector<std::string> out;
  for (const ProfilerEx::Row& r : report)
    out.push_back(std::string(r.name ? r.name : "?") + " " + std::to_string(r.time) + " " + std::to_string(r.count) + " " +
                  std::to_string(r.parent) + " " + std::to_string(r.depth));
  return out;
}

} // namespace core_ProfilerEx_test_local
using namespace core_ProfilerEx_test_local;

TEST_F(Profiler, RecursiveOpeningsCountTwiceAndTimeTheOuterPairOnce)
{
  // app.update is opened twice but timed once, from outer begin to outer end: 5 + 3 + 2 = 10.
  // frame adds its own 10 and the final 1, giving 21.
  auto report = run_ring([&](uint32_t) {
    section(0, 10, [&] {
      ProfilerEx::begin(1);
      clock.advance_us(5);
      section(1, 3);
      clock.advance_us(2);
      ProfilerEx::end(1);
      clock.advance_us(1);
    });
  });
  EXPECT_EQ(rows(report), (std::vector<std::string>{"frame 21 1 -1 0", "app.update 10 2 0 1"}));
}

TEST_F(Profiler, ReopenedSectionTakesItsParentAnew)
{
  // Opened inside "frame", closed, then opened again with nothing open: it ends up a root.
  auto report = run_ring([&](uint32_t) {
    section(0, 4, [&] { section(2, 1); });
    section(2, 2);
  });
  EXPECT_EQ(rows(report), (std::vector<std::string>{"frame 5 1 -1 0", "module.update 3 2 -1 0"}));

  // With the order reversed, the later opening lies inside frame, so module.update becomes its
  // child. The times still add up: 2 + 1 = 3.
  report = run_ring([&](uint32_t) {
    section(2, 2);
    section(0, 4, [&] { section(2, 1); });
  });
  EXPECT_EQ(rows(report), (std::vector<std::string>{"frame 5 1 -1 0", "module.update 3 2 0 1"}));
}

TEST_F(Profiler, ReportOrdersRootsByTimeAndChildrenByIdDepthFirst)
{
  // Times include children: module.update 5 + 4 = 9, app.update 2 + 1 + 3 = 6, app.draw 5, hence
  // the order of the roots. Under app.update, id 5 precedes id 6 although it is opened later. The
  // parent number is a row of the report: 2 is app.update's. The count of 9 set by hand replaces
  // the single opening.
  auto report = run_ring([&](uint32_t) {
    section(3, 5);
    section(1, 2, [&] {
      section(6, 1);
      section(5, 2, [&] { section(7, 1); });
    });
    section(2, 5, [&] { section(4, 4); });
    ProfilerEx::set_count(4, 9);
  });
  EXPECT_EQ(rows(report), (std::vector<std::string>{
                              "module.update 9 1 -1 0",
                              "four 4 9 0 1",
                              "app.update 6 1 -1 0",
                              "five 3 1 2 1",
                              "seven 1 1 3 2",
                              "six 1 1 2 1",
                              "app.draw 5 1 -1 0",
                          }));
}

TEST_F(Profiler, EqualRootsKeepIdOrderAndTimesAreAveraged)
{
  auto report = run_ring([&](uint32_t f) {
    section(3, f % 2 ? 10 : 20); // 15 on average
    section(1, 15);
    section(2, 1);
    ProfilerEx::set_count(2, f); // 0..99: 49 on average (integer division)
  });
  EXPECT_EQ(rows(report), (std::vector<std::string>{"app.update 15 1 -1 0", "app.draw 15 1 -1 0",
                                                   "module.update 1 49 -1 0"}));
}

TEST_F(Profiler, ReportComesOncePerRing)
{
  Array<ProfilerEx::Row> out;
  std::vector<int> produced;
  for (int f = 1; f <= 250; ++f) {
    ProfilerEx::begin_frame();
    section(0, 1);
    ProfilerEx::end_frame();
    if (ProfilerEx::report(out)) produced.push_back(f);
  }
  EXPECT_EQ(produced, (std::vector<int>{100, 200}));
  // The last 50 calls return false and leave the array alone, so it still holds the report of
  // frame 200.
  ASSERT_EQ(out.count(), 1u);
  EXPECT_STREQ(out[0].name, "frame");
}

TEST_F(Profiler, MisuseIsReportedAndNotRecorded)
{
  support::AssertProbe probe;
  ProfilerEx::end_frame();
  EXPECT_TRUE(probe.reported("_Started"));
  ProfilerEx::begin_frame();
  ProfilerEx::begin_frame();
  EXPECT_TRUE(probe.reported("!_Started"));
  ProfilerEx::end_frame();
  // The frame just ended has already gone into the ring; without a reset the ring would no longer
  // fill up on run_ring's last frame.
  ProfilerEx::reset();

  auto report = run_ring([&](uint32_t) {
    ProfilerEx::begin(64);
    ProfilerEx::end(64);
    // Closing a section that is not open leaves it closed: the next pair is timed as usual.
    ProfilerEx::end(4);
    section(4, 3);
    // A section left open at the end of the frame adds no time.
    ProfilerEx::begin(5);
    clock.advance_us(7);
  });
  EXPECT_TRUE(probe.reported("id < _MaxCounterCount"));
  EXPECT_EQ(rows(report), (std::vector<std::string>{"four 3 1 -1 0", "five 0 1 -1 0"}));
}

TEST(Timer, TicksOnTheInjectableClock)
{
  support::FakeClock clock;
  Timer t;
  EXPECT_FALSE(t.tick()); // not started
  ASSERT_TRUE(t.start(1));
  clock.advance_us(2500);
  ASSERT_TRUE(t.tick());
  EXPECT_DOUBLE_EQ(double(t.delta_ms()), 2.5);
  clock.advance_us(16667);
  ASSERT_TRUE(t.tick());
  EXPECT_NEAR(double(t.delta_ms()), 16.667, 1e-9);
  EXPECT_EQ(t.elapsed_ticks(), 2500u + 16667u);

  // While paused, ticks are ignored and the last interval stays.
  t.set_paused(true);
  clock.advance_us(1000);
  EXPECT_FALSE(t.tick());
  EXPECT_NEAR(double(t.delta_ms()), 16.667, 1e-9);
  t.set_paused(false);
  ASSERT_TRUE(t.tick());
  // No time passes after the pause ends, so this 1 ms is the 1000 us that went by during it: the
  // interval runs from the last accepted tick.
  EXPECT_DOUBLE_EQ(double(t.delta_ms()), 1.0);

  // The resolution divides the result.
  ASSERT_TRUE(t.start(4));
  clock.advance_us(2000);
  t.tick();
  EXPECT_DOUBLE_EQ(double(t.delta_ms()), 0.5);
}

TEST(Timer, WithoutACounterItRunsOnWholeMilliseconds)
{
  // A frequency of zero means there is no counter, which makes the timer fall back to
  // wall_time_us.
  struct NoCounter final : os::Clock {
    uint64_t ticks() const override { return 0; }
    uint64_t frequency() const override { return 0; }
    int64_t wall_time_us() const override { return wall; }
    int64_t wall = 5000000;
  } clock;
  os::Clock* prev = os::set_clock(&clock);
  support::CaptureLog log;
  Timer t;
  ASSERT_TRUE(t.start());
  Timer second;
  second.start();
  clock.wall += 2700; // 2.7 ms
  ASSERT_TRUE(t.tick());
  EXPECT_DOUBLE_EQ(double(t.delta_ms()), 2.0);
  // Readings are cut to whole milliseconds before subtracting. This one is 5004.1, cut to 5004;
  // less the earlier 5002 that gives 2, although only 1.4 ms went by.
  clock.wall += 1400;
  t.tick();
  EXPECT_DOUBLE_EQ(double(t.delta_ms()), 2.0);
  // The clock is a local object, so it has to be detached before the test returns.
  os::set_clock(prev == &os::system_clock() ? nullptr : prev);
  // Reported once for the process, not once per timer.
  EXPECT_EQ(log.count("hardware does not support a high-resolution performance counter"), 1u);
}
