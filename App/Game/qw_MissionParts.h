#pragma once
// The mission's small timed pieces: the warning blinkers, the HUD's shaking value, one proximity-effect
// channel. Plain values the mission owns and ticks every frame.
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Core/core_Random.h"
#include "Core/core_Vector.h"
#include "Engine/Game/g_Handle.h"

namespace qw {

inline constexpr game::Handle NoHandle = game::Handle(-1);

// Effects and helpers the content may not define (yet): an unknown type spawns nothing, silently.
game::Handle spawn_known(const char* type, const Matrix4& xform);
// At the identity transform, attached to the parent.
game::Handle spawn_attached(const char* type, game::Handle parent);
// A 2-D sound of the application's sound set; the play slot (for a later stop).
uint32_t play_sound_2d(const char* name, float volume, float pitch = 1.0f, bool looped = false);
// The entity's part of that id when it is a 3-D sound part, else NoHandle: the sound calls check the
// part's class and would report any other part as a fault.
game::Handle find_sound_part(game::Handle entity, const char* id);

struct Blinker {
  float critical_period = 0.0f;
  float mild_period = 0.0f;
  float period = 0.0f;
  float countdown = 0.0f;
  float lit_time = 0.0f;
  float lit_duration = 0.0f;
  bool active = false;
  bool lit = false;
  float level = 0.0f;

  // The period runs from mild (value at high) to critical (value at low).
  void set_level(float value, float low, float high);
  // True when a blink starts.
  bool tick(float dt);
  void stop();
  // Level start: flags and countdown.
  void reset();
};

struct Wobble {
  enum Easing : int32_t { Linear = 0, Smooth = 1, Smoother = 2 };

  int32_t count = 0;
  Random random;
  float duration_min = 0.0f, duration_max = 0.0f;
  float amplitude_min = 0.0f, amplitude_max = 0.0f;
  float elapsed = 0.0f;
  float duration = 0.0f;
  float amplitude = 0.0f;
  float value = 0.0f;
  int32_t easing = Linear;
  bool endless = false;
  bool sign = false;

  // True once the swings are done.
  bool advance(float dt);
};

struct ProximityFx {
  game::Handle entity = NoHandle;
  game::Handle sound = NoHandle;
  game::Handle particles = NoHandle;
  bool fading = false;
  float fade_countdown = 0.0f;
  bool stopping = false;
  float stop_countdown = 0.0f;

  void update(float dt);
  // Spawns the "Proximity" entity on first use, else moves it; plays its "sfx" unless fading.
  void place(const Vector3& position);
  void release();
  void clear_flags() { fading = stopping = false, fade_countdown = stop_countdown = 0.0f; }
};

} // namespace qw
