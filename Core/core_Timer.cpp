/*
 * Measures intervals between ticks on the os clock. start() picks the clock and its frequency,
 * tick() moves the last reading forward and stores the difference, and delta_ms() converts that to
 * milliseconds.
 */
#include "Core/core_Timer.h"

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Platform/os/os_Time.h"

#include <atomic>

namespace {
std::atomic<bool> g_no_counter_reported{false};
constexpr uint64_t MillisecondFrequency = 1000;
} // namespace

uint64_t Timer::read_clock() const
{
  os::Clock& c = os::clock();
  // Microseconds become milliseconds here, matching the frequency of 1000 that start() sets for
  // this clock.
  if (_millisecond_clock) return uint64_t(c.wall_time_us() / 1000);
  uint64_t now = c.ticks();
  // A counter that reads 0 is read again, but not forever.
  for (int i = 0; now == 0 && i < 3; ++i) now = c.ticks();
  return now;
}

bool Timer::start(uint64_t resolution)
{
  TASSERT(resolution);
  _freq = os::clock().frequency();
  _millisecond_clock = _freq == 0;
  if (_millisecond_clock) {
    // The exchange lets one caller per process log this, however many timers start.
    if (!g_no_counter_reported.exchange(true))
      Log::error("Timer", "hardware does not support a high-resolution performance counter\n");
    _freq = MillisecondFrequency;
  }
  _resolution = resolution ? resolution : 1;
  _paused = false;
  _not_started = false;
  _start = _last = read_clock();
  _elapsed = _interval = 0;
  return true;
}

bool Timer::tick()
{
  if (_paused || _not_started) return false;
  uint64_t now = read_clock();
  _interval = now - _last;
  _elapsed += _interval;
  _last = now;
  return true;
}

long double Timer::delta_ms() const
{
  TASSERT_MSG(_freq, "_Freq");
  TASSERT_MSG(_resolution, "_resolution");
  if (!_freq || !_resolution) return 0;
  // With 10,000,000 ticks per second and resolution 1, an interval of 166,667 ticks gives about
  // 16.67 ms.
  return (long double)_interval * 1000.0L / (long double)_freq / (long double)_resolution;
}
