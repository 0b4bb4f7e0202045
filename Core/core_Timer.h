#pragma once
// The interval timer the frame loop ticks once per pass, on the monotonic counter (read through
// os::clock(), so tests can drive it).
#include <cstdint>

class Timer {
public:
  // Reads the clock and makes that the start; resolution is a divisor of the results (1 in every use).
  bool start(uint64_t resolution = 1);
  // Takes the interval since the last tick; false without effect before start or while paused.
  bool tick();
  // The last interval in milliseconds.
  long double delta_ms() const;

  void set_paused(bool paused) { _paused = paused; }
  uint64_t elapsed_ticks() const { return _elapsed; }
  uint64_t interval_ticks() const { return _interval; }
  // Ticks per second of the clock the timer was started on.
  uint64_t frequency() const { return _freq; }

private:
  uint64_t read_clock() const;

  uint64_t _start = 0;
  uint64_t _last = 0;
  uint64_t _elapsed = 0;
  uint64_t _interval = 0;
  uint64_t _resolution = 1;
  bool _paused = false;
  bool _not_started = true;
  // Kept per timer rather than per process: a test may swap the clock between two timers.
  uint64_t _freq = 0;
  bool _millisecond_clock = false;
};
