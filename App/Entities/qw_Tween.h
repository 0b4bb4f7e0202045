#pragma once
// Small timed values advanced by the frame time: a float moving to a target, a weight running through
// fade-in, hold, fade-out and tail, and a unit direction turning towards a target. Plain values: they
// own nothing and are copied freely (the player control, the behaviours and the mission keep them).
#include "Core/core_Vector.h"

#include <cstdint>

namespace qw {

struct FloatTween {
  enum Kind : int32_t { Linear = 0, Smooth = 1 };

  int32_t kind = Linear; // any other kind only jumps to the target at the end
  float duration = 0.0f;
  float value = 0.0f;
  float from = 0.0f;
  float to = 0.0f;
  float elapsed = 0.0f;

  // A duration of 1e-6 or less keeps the current one.
  void set_target(float target, float new_duration);
  // True exactly on the call that reaches the duration.
  bool advance(float dt);
  bool is_done() const { return elapsed >= duration; }
};

struct FadeEnvelope {
  float fade_in = 0.0f;
  float hold = 0.0f;
  float fade_out = 0.0f;
  float tail = 0.0f;
  float elapsed = 0.0f;
  float weight = 0.0f;

  // True exactly on the call that enters the hold phase.
  bool advance(float dt);
  bool is_done() const;
};

struct DirectionBlend {
  float duration = 0.0f;
  Vector3 current{0.0f, 0.0f, 1.0f};
  Vector3 from{0.0f, 0.0f, 1.0f};
  Vector3 to{0.0f, 0.0f, 1.0f};
  float elapsed = 0.0f;

  // A duration of 1e-6 or less keeps the current one.
  void set_target(float x, float y, float z, float new_duration);
  void advance(float dt);
};

} // namespace qw
