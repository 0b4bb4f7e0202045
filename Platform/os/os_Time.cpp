/*
 * Reads the system clocks and lets timing code go through a replaceable Clock. clock() returns the
 * one set_clock installed, or the system clock when that pointer is null. An installed clock is
 * not owned here and must outlive its use.
 */
#include "Platform/os/os_Time.h"

#include <atomic>
#include <ctime>
#include <sched.h>
#include <unistd.h>

namespace os {

uint64_t perf_counter()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t perf_frequency() { return 1000000000ull; }

int64_t wall_time_us()
{
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleep_ms(uint32_t ms)
{
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep writes the time left into ts, so the next round
  // sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

namespace {
class SystemClock final : public Clock {
public:
  uint64_t ticks() const override { return perf_counter(); }
  uint64_t frequency() const override { return perf_frequency(); }
  // Without the os:: the name would find this method and recurse.
  int64_t wall_time_us() const override { return os::wall_time_us(); }
};
std::atomic<Clock*> g_clock{nullptr};
} // namespace

Clock& system_clock()
{
  static SystemClock c;
  return c;
}

Clock& clock()
{
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : system_clock();
}

Clock* set_clock(Clock* c)
{
  Clock* prev = g_clock.exchange(c, std::memory_order_acq_rel);
  // Never null, so a caller can pass the result back later to undo its change.
  return prev ? prev : &system_clock();
}

} // namespace os
