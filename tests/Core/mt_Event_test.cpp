/*
 * Checks Event and Semaphore with real threads that wait and then bump an atomic counter. A test
 * signals, waits until the counter shows the expected releases, yields for a while to let a wrong
 * extra release show up, and compares the exact count. The last signal frees whoever is left, so
 * the joins can return before the counters go out of scope.
 */
#include "Core/mt_Event.h"
#include "Core/mt_Semaphore.h"
#include "Platform/os/os_Thread.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>
#include "tests/support/support_AssertProbe.h"

namespace {

// Gives other threads a generous chance to run; used to show that something did NOT happen.
void let_others_run()
{
  for (int i = 0; i < 20000; ++i) os::yield_thread();
}

void wait_until(const std::atomic<int>& v, int want)
{
  while (v.load() < want) os::yield_thread();
}

TEST(Event, AutoResetReleasesOneWaiterPerSignal)
{
  Event ev(true);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      ev.wait();
      released.fetch_add(1);
    });
  // May come before either thread has reached wait(), so the event has to stay signalled until one
  // of them takes it.
  ev.signal();
  wait_until(released, 1);
  let_others_run();
  EXPECT_EQ(released.load(), 1);
  // Sent only after the first signal was used up, so the test does not depend on two pending
  // signals adding up.
  ev.signal();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 2);
  EXPECT_TRUE(ev.is_valid());
}

TEST(Event, ManualResetReleasesAllUntilReset)
{
  Event ev(false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      ev.wait();
      released.fetch_add(1);
    });
  ev.signal();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 3);
  // Would hang if one of the three waiters had used up the signal.
  ev.wait(); // still signalled
  ev.reset();

  std::atomic<int> late{0};
  std::thread after([&] {
    ev.wait();
    late.fetch_add(1);
  });
  let_others_run();
  EXPECT_EQ(late.load(), 0);
  ev.signal();
  after.join();
  EXPECT_EQ(late.load(), 1);
}

TEST(Semaphore, TryWaitTakesOnlyWhatWasSignalled)
{
  Semaphore sem(0, 1);
  EXPECT_FALSE(sem.try_wait(0));
  sem.signal(1);
  EXPECT_TRUE(sem.try_wait(0));
  EXPECT_FALSE(sem.try_wait(0));
  EXPECT_TRUE(sem.is_valid());
}

TEST(Semaphore, SignalPastTheMaximumIsRaisedAndChangesNothing)
{
  support::CaptureLog log;
  Semaphore sem(1, 1);
  // The count is already at its maximum of 1. The failed signal makes is_valid() false, yet the
  // one unit can still be taken below, and only once.
  sem.signal(1);
  EXPECT_FALSE(sem.is_valid());
  ASSERT_GE(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
  EXPECT_EQ(log.lines()[0].channel, "SystemError");
  EXPECT_EQ(log.lines()[0].text, "cannot signal semaphore");
  EXPECT_EQ(log.lines()[1].level, LogLevel::Print);
  EXPECT_EQ(log.lines()[1].text, "\n");
  EXPECT_TRUE(sem.try_wait(0));
  EXPECT_FALSE(sem.try_wait(0));
}

TEST(Semaphore, ImpossibleCountsAreAssertedThenRefused)
{
  struct Case {
    int32_t n, max;
  };
  // Each case breaks one part of the asserted condition: n above max, n negative, max not
  // positive.
  for (Case c : {Case{2, 1}, Case{-1, 3}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.n << "," << c.max);
    support::CaptureLog log;
    support::AssertProbe probe;
    Semaphore sem(c.n, c.max);
    EXPECT_EQ(probe.count(), 1u);
    EXPECT_TRUE(log.contains("\"n >= 0 && max > 0 && n <= max\""));
    EXPECT_TRUE(log.contains(LogLevel::Error, "SystemError", "cannot create semaphore"));
    EXPECT_FALSE(sem.is_valid());
    // An object that could not be created never blocks.
    sem.wait();
    EXPECT_FALSE(sem.try_wait(1000));
    sem.signal(1);
  }
}

TEST(Semaphore, WaitersWakeOncePerUnit)
{
  Semaphore sem(0, 8);
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      sem.wait();
      taken.fetch_add(1);
    });
  // Three units for four waiters, so one must stay blocked until the next signal.
  sem.signal(3);
  wait_until(taken, 3);
  let_others_run();
  EXPECT_EQ(taken.load(), 3);
  sem.signal(1);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(taken.load(), 4);
  EXPECT_FALSE(sem.try_wait(0));
}

} // namespace
