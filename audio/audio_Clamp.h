#pragma once
// The audio layer's one clamp: values within 0.001 outside the range are kept as given, so a slider or
// a stored setting that lands a hair past a bound is not nudged.

inline float audio_clamp(float v, float lo, float hi)
{
  if (v <= lo - 0.001f) return lo;
  if (v >= hi + 0.001f) return hi;
  return v;
}
