#pragma once
// A stopwatch on the monotonic counter (read through os::clock(), so tests can drive it).
#include <cstdint>

class Stopwatch {
public:
  Stopwatch();

  void start();
  void stop();

  // stop - start in milliseconds.
  double elapsed_ms() const;
  // now - start in milliseconds.
  float running_ms() const;
  // now - start in whole microseconds.
  uint64_t elapsed_us() const;

private:
  uint64_t _freq = 0;
  uint64_t _start = 0;
  uint64_t _stop = 0;
};
