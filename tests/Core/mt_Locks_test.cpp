#include "Core/mt_CriticalSection.h"
#include "Core/mt_OptionalLock.h"
#include "Core/mt_ScopedLock.h"
#include "Core/mt_SpinLock.h"
#include "Platform/os/os_Thread.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>
#include "tests/support/support_AssertProbe.h"

namespace {

// Runs `threads` workers that each enter the lock `rounds` times and, inside, check that nobody else is
// inside and bump a plain counter; lost updates or a second occupant show a broken lock.
template <class Lock>
void contention_stress(Lock& lock, int threads, int rounds)
{
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  uint64_t counter = 0;
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      while (!go.load()) os::yield_thread();
      for (int i = 0; i < rounds; ++i) {
        ScopedLock<Lock> hold(lock);
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        uint64_t v = counter;
        if ((i & 7) == 0) os::spin_pause();
        counter = v + 1;
        inside.fetch_sub(1);
      }
    });
  }
  go.store(true);
  for (auto& th : pool) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, uint64_t(threads) * uint64_t(rounds));
}

TEST(SpinLock, ExcludesUnderContention)
{
  SpinLock lock;
  contention_stress(lock, 4, 20000);
  EXPECT_EQ(lock.owner(), 0u);
}

TEST(CriticalSection, ExcludesUnderContention)
{
  CriticalSection cs;
  contention_stress(cs, 4, 20000);
}

TEST(OptionalLock, ExcludesUnderContention)
{
  OptionalLock lock("test");
  contention_stress(lock, 4, 5000);
}

TEST(CriticalSection, OwnerMayLockAgain)
{
  CriticalSection cs;
  cs.lock();
  cs.lock();
  cs.unlock();
  // Still held once: another thread must not get in until the second unlock.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    cs.lock();
    entered.store(true);
    cs.unlock();
  });
  for (int i = 0; i < 20000 && !entered.load(); ++i) os::yield_thread();
  EXPECT_FALSE(entered.load());
  cs.unlock();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(SpinLock, NestedLocksAreCountedAndTheOuterSectionStaysProtected)
{
  SpinLock lock;
  lock.lock();
  lock.lock();
  EXPECT_EQ(lock.owner(), os::current_thread_id());
  lock.unlock();
  // The inner unlock must not free the lock while the outer section still runs.
  EXPECT_EQ(lock.owner(), os::current_thread_id());
  std::atomic<bool> entered{false};
  std::thread other([&] {
    lock.lock();
    entered.store(true);
    lock.unlock();
  });
  for (int i = 0; i < 20000 && !entered.load(); ++i) os::yield_thread();
  EXPECT_FALSE(entered.load());
  lock.unlock();
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(lock.owner(), 0u);
}

TEST(SpinLock, UnlockByANonOwnerIsReportedAndChangesNothing)
{
  support::CaptureLog log;
  support::AssertProbe probe; // the stranger's report is recorded after its thread joined
  SpinLock lock;
  lock.lock();
  std::thread stranger([&] { lock.unlock(); });
  stranger.join();
  EXPECT_TRUE(log.contains("*** Assert failure ***"));
  EXPECT_TRUE(log.contains("owner == me"));
  EXPECT_EQ(lock.owner(), os::current_thread_id());
  lock.unlock();
  EXPECT_EQ(lock.owner(), 0u);

  // One unlock too many on the owner's thread is reported the same way.
  log.clear();
  lock.unlock();
  EXPECT_EQ(log.count("*** Assert failure ***"), 1u);
}

TEST(SpinLock, TakenMarkerCannotBeAThreadId)
{
  // Linux thread ids are bounded by pid_max (at most 2^22); the marker must lie outside that range.
  EXPECT_GT(SpinLock::TakenMarker, (1u << 22));
  EXPECT_NE(SpinLock::TakenMarker, SpinLock::FreeValue);
  EXPECT_LT(os::current_thread_id(), SpinLock::TakenMarker);
}

} // namespace
