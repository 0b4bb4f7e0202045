#include "Core/core_Stopwatch.h"

#include "Platform/os/os_Time.h"

Stopwatch::Stopwatch() : _freq(os::clock().frequency()) {}

// The frequency is read again with the start: the clock may have been replaced since construction
// (a stopwatch made once for the run outlives any one clock).
void Stopwatch::start()
{
  os::Clock& c = os::clock();
  _freq = c.frequency();
  _start = c.ticks();
}
void Stopwatch::stop() { _stop = os::clock().ticks(); }

// A counter without a frequency measures nothing: every reading is 0 rather than a division by zero.
double Stopwatch::elapsed_ms() const { return _freq ? double(_stop - _start) * 1000.0 / double(_freq) : 0.0; }

float Stopwatch::running_ms() const
{
  return _freq ? float(double(os::clock().ticks() - _start) * 1000.0 / double(_freq)) : 0.0f;
}

uint64_t Stopwatch::elapsed_us() const
{
  if (!_freq) return 0;
  // Split into whole seconds and the rest so that ticks * 1000000 cannot overflow on long runs.
  uint64_t d = os::clock().ticks() - _start;
  return d / _freq * 1000000 + d % _freq * 1000000 / _freq;
}
