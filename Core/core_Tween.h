#pragma once
// One float moved from a begin value to an end value over a duration: once, in a loop, or back and
// forth. The core advances it every frame; the owner reads value() when it draws.
#include <cstdint>

#include "Core/core_Updatable.h"

enum AnimationType : uint32_t {
  AnimationNone = 0,
  AnimationOnce = 1,
  AnimationLoop = 2,
  AnimationLoopBack = 3,
  AnimationLoopWithDelay = 4,
};

class Tween : public Updatable {
public:
  Tween();

  // Registers the enum "AnimationType" unless it exists.
  static void register_enum();

  // Stores the motion and puts the value at begin; whether the tween runs does not change. Equal ends
  // turn it into "None" with a warning. A duration of 0 jumps to the end at the next update.
  void set(float begin, float end, uint32_t type, uint32_t duration_ms, uint32_t delay_ms);
  void rewind();
  void start() { _enabled = true; }
  void stop() { _enabled = false; }
  void update(float dt_ms) override;

  uint32_t type() const { return _type; }
  float value() const { return _value; }
  bool running() const { return _enabled; }

private:
  // The speed from the ends and the duration; equal ends make the tween "None", with the warning.
  void aim();
  void reverse();

  uint32_t _type = AnimationNone;
  uint32_t _duration = 0;
  uint32_t _delay = 0;
  uint32_t _elapsed = 0;
  float _value = 0.0f;
  float _begin = 0.0f;
  float _end = 0.0f;
  float _speed = 0.0f;
};
