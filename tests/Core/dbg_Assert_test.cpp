/*
 * Checks what a failed assertion writes, whom it asks and what it returns, mostly by calling
 * assert_failed directly and reading the lines a CaptureLog picked up. AssertHooks swaps in a
 * callback and a counting stack printer for the length of one test, and the callbacks steer the
 * outcome through the user pointer they are handed. Two tests fail a second assertion while the
 * first is still being reported, once on the same thread and once on another. The last test leaves
 * the installed handler in place and checks that a fired assertion becomes a failure of the
 * running gtest test.
 */
#include "Core/dbg_Assert.h"
#include "Core/dbg_CrashHooks.h"
#include "Core/mt_Event.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Static state, because the printer hook is a plain function pointer without a user argument.
// AssertHooks resets calls but not last_max, so last_max means something only after calls has gone
// up.
struct StackPrints {
  static inline int calls = 0;
  static inline uint32_t last_max = 0;
  static void print(uint32_t max_frames, uint32_t, bool) { ++calls, last_max = max_frames; }
};

// Installs an assert callback and a counting call-stack printer for one test.
struct AssertHooks {
  explicit AssertHooks(dbg::AssertCallback cb, void* user = nullptr)
  {
    prev = dbg::set_assert_callback(cb, user);
    dbg::set_call_stack_printers(&StackPrints::print, nullptr);
    StackPrints::calls = 0;
  }
  // Also runs when an ASSERT_ macro leaves the test early, so no callback stays installed whose
  // user pointer names a dead local.
  ~AssertHooks()
  {
    dbg::set_assert_callback(prev.callback, prev.user_data);
    dbg::set_call_stack_printers(nullptr, nullptr);
  }
  dbg::AssertHook prev;
};

TEST(Assert, ReportLineCarriesFileLineBannerExpressionAndMessage)
{
  struct Case {
    const char* expr;
    const char* msg;
    bool silent;
    const char* want;
    int stacks;
  } cases[] = {
      {"a < b", "", false, "src/x.cpp(42) : *** Assert failure ***  \"a < b\" \n", 1},
      {"", "No threads available", false, "src/x.cpp(42) : *** Assert failure ***  \", No threads available\" \n", 1},
      {"p", "null", true, "src/x.cpp(42) : *** Silent Assert ***  \"p, null\" \n", 0},
      {nullptr, nullptr, true, "src/x.cpp(42) : *** Silent Assert ***  \"\" \n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // The null callback moves the test main's handler aside; with it in place these deliberate
    // failures would fail this test.
    AssertHooks hooks(nullptr);
    support::CaptureLog log;
    EXPECT_FALSE(assert_failed(c.expr, c.msg, "src/x.cpp", 42, c.silent));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::Print);
    EXPECT_EQ(log.lines()[0].text, c.want);
    EXPECT_EQ(StackPrints::calls, c.stacks);
    if (c.stacks) {
      EXPECT_EQ(StackPrints::last_max, 20u);
    }
  }
}

TEST(Assert, MacroReportsTheSourceTextAndPlace)
{
  AssertHooks hooks(nullptr);
  support::CaptureLog log;
  int three = 3;
  // Must stay directly above the assertion, whose line it computes as its own plus one.
  const int line = __LINE__ + 1;
  TASSERT_MSG(three == 4, "three is not four");
  TASSERT(three == 3);
  // One line after two macros: the true condition wrote nothing.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, std::string(__FILE__) + "(" + std::to_string(line) +
                                     ") : *** Assert failure ***  \"three == 4, three is not four\" \n");
  TASSERT_SILENT(three > 5);
  EXPECT_TRUE(log.contains("*** Silent Assert ***  \"three > 5\""));
}

// The nonzero result is what makes assert_failed return true; the count behind user shows that the
// pointer came through.
int answer_stop(const char*, const char*, const char*, int, bool, void* user)
{
  ++*static_cast<int*>(user);
  return 1;
}

TEST(Assert, CallbackResultAsksForTheDebuggerAndGetsItsUserData)
{
  int seen = 0;
  AssertHooks hooks(&answer_stop, &seen);
  support::CaptureLog log;
  EXPECT_TRUE(assert_failed("x", "", "f", 1, false));
  EXPECT_EQ(seen, 1);
}

int nested_assert(const char*, const char*, const char*, int, bool, void* user)
{
  // Fails again while the first report runs: must neither recurse nor be reported.
  *static_cast<bool*>(user) = assert_failed("inner", "", "g", 2, false);
  return 0;
}

TEST(Assert, FailureInsideTheReportIsNotReported)
{
  // Starts as true, so finding false later proves both that the callback ran and that the inner
  // call returned false.
  bool inner_result = true;
  AssertHooks hooks(&nested_assert, &inner_result);
  support::CaptureLog log;
  EXPECT_FALSE(assert_failed("outer", "", "f", 1, false));
  EXPECT_FALSE(inner_result);
  EXPECT_EQ(log.count("Assert failure"), 1u);
  EXPECT_FALSE(log.contains("inner"));
}

struct CrossThread {
  Event main_reporting{false};
  Event other_done{false};
  std::atomic<uint32_t> blocker{0};
};

// Runs on both threads, but waits just for the "main" expression. If "other" waited too, its
// thread could not signal other_done and both would hang.
int block_first_reporter(const char* expr, const char*, const char*, int, bool, void* user)
{
  auto* s = static_cast<CrossThread*>(user);
  if (std::string(expr) == "main") {
    s->main_reporting.signal();
    s->other_done.wait();
  }
  return 0;
}

// The order is forced: main enters its callback and signals, the other thread then fails and
// signals back, and main goes on. Were the second report to wait for the first, this test would
// hang instead of failing.
TEST(Assert, AnotherThreadsFailureIsReportedWhileOneIsInProgress)
{
  CrossThread s;
  AssertHooks hooks(&block_first_reporter, &s);
  support::CaptureLog log;
  std::thread other([&] {
    s.main_reporting.wait();
    assert_failed("other", "", "t.cpp", 9, true);
    s.other_done.signal();
  });
  assert_failed("main", "", "m.cpp", 1, true);
  other.join();
  EXPECT_TRUE(log.contains("\"main\""));
  EXPECT_TRUE(log.contains("t.cpp(9) : *** Silent Assert ***  \"other\""));
}

// The test main's own handler: an assertion inside a test fails that test, with its expression, message and
// place, whether it fired on the test's thread or on another one.
int g_fire_line = 0;

void fire_three_is_not_four()
{
  support::CaptureLog log;
  const int three = 3;
  // Has to stay on the line before the assertion; the test compares this number with the one gtest
  // recorded.
  g_fire_line = __LINE__ + 1;
  TASSERT_MSG(three == 4, "three is not four");
}

void fire_on_another_thread()
{
  support::CaptureLog log;
  // Joined at once, so the failure is recorded while the caller still intercepts results.
  std::thread([] { TASSERT_SILENT(1 + 1 == 3); }).join();
}

TEST(TestMainAssertHandler, AnAssertionFailsTheRunningTest)
{
  EXPECT_NONFATAL_FAILURE(fire_three_is_not_four(), "assertion fired: three == 4, three is not four");
  // The ALL_THREADS form is needed because the failure is raised on the spawned thread, which the
  // plain form does not intercept.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(fire_on_another_thread(), "silent assertion fired: 1 + 1 == 3");
  // The failure names the assertion's place, not the handler's.
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Lands in results and not in this test. The inner scope ends the interception before the
    // checks below, whose own failures must count.
    fire_three_is_not_four();
  }
  ASSERT_EQ(results.size(), 1);
  EXPECT_TRUE(results.GetTestPartResult(0).nonfatally_failed());
  EXPECT_STREQ(results.GetTestPartResult(0).file_name(), __FILE__);
  EXPECT_EQ(results.GetTestPartResult(0).line_number(), g_fire_line);
}

} // namespace
