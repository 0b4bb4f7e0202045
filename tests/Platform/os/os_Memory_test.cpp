/*
 * Checks the system layer's memory, clock and thread id calls against the real system, with a fake
 * clock standing in for one part.
 */
#include "Platform/os/os_Memory.h"
#include "Platform/os/os_Thread.h"
#include "Platform/os/os_Time.h"
#include "tests/support/support_FakeClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

TEST(OsMemory, ReserveThenCommitGivesWritableMemory)
{
  size_t g = os::allocation_granularity();
  // g & (g - 1) clears the lowest set bit, so 0 means a power of two.
  ASSERT_EQ(g & (g - 1), 0u);
  ASSERT_EQ(os::page_size() & (os::page_size() - 1), 0u);
  auto* p = static_cast<unsigned char*>(os::reserve(4 * g));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(os::commit(p, 2 * g));
  // Only the committed half of the reserved range may be touched.
  std::memset(p, 0xAB, 2 * g);
  EXPECT_EQ(p[2 * g - 1], 0xAB);
}

TEST(OsTime, CounterIsMonotonicAndFakeClockReplacesIt)
{
  uint64_t a = os::perf_counter();
  uint64_t b = os::perf_counter();
  EXPECT_LE(a, b);
  {
    support::FakeClock fake;
    uint64_t t0 = os::clock().ticks();
    fake.advance_ms(2000);
    // Ticks are taken as microseconds here, so dividing by 1000 gives milliseconds.
    EXPECT_DOUBLE_EQ(os::clock().milliseconds() - double(t0) / 1000.0, 2000.0);
  }
  // The end of the fake's scope must put the system clock back.
  EXPECT_EQ(&os::clock(), &os::system_clock());
}

TEST(OsThread, ThreadIdsDifferBetweenThreads)
{
  uint32_t mine = os::current_thread_id();
  uint32_t other = 0;
  std::thread([&] { other = os::current_thread_id(); }).join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(other, 0u);
  EXPECT_NE(mine, other);
  EXPECT_EQ(mine, os::current_thread_id());
}
