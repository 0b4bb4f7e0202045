#pragma once
// Monotonic high-resolution counter and the clock seam that timing code reads through.
#include <cstdint>

namespace os {

// Raw monotonic counter in ticks; perf_frequency() ticks make one second.
uint64_t perf_counter();
uint64_t perf_frequency();

// Wall-clock time in microseconds since 1970-01-01 UTC.
int64_t wall_time_us();

// Sleeps the calling thread; 0 yields.
void sleep_ms(uint32_t ms);

// What timing code asks for the time; tests install a fake one.
class Clock {
public:
  virtual ~Clock() = default;
  virtual uint64_t ticks() const = 0;
  virtual uint64_t frequency() const = 0;
  virtual int64_t wall_time_us() const = 0;

  double seconds() const { return double(ticks()) / double(frequency()); }
  double milliseconds() const { return double(ticks()) * 1000.0 / double(frequency()); }
};

// The real monotonic clock.
Clock& system_clock();

// The clock engine code reads; the system clock unless a test swapped it.
Clock& clock();
// Installs a clock (null restores the system clock); returns the previous one.
Clock* set_clock(Clock* c);

} // namespace os
