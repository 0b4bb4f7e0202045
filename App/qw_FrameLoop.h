#pragma once
// One pass of the frame loop after its message step: the elapsed time gathers in an accumulator (times
// the time line's scale, clamped), an update runs once more than the minimum span has gathered, a draw
// at most at the frame-rate limit, and the frozen time line runs its draw-only passes and single steps.
#include <cstdint>

#include "Core/core_Stopwatch.h"

class AppShell;
class CommandLine;

namespace qw {
class ScriptPlayer;
}

namespace qw {

// The profiler with the counters the loop opens (64 counters, a ring of 100 frames), named once, and
// with the statistics counters handed to the application as the sources of its overlays.
void init_profiler();

struct FrameTiming {
  float max_update_ms = 1000.0f;
  float min_update_ms = 1.0f;
  uint32_t fps_limit = 10000;  // 0: no limit
  bool sleep_when_inactive = false;
  // Above 0: every pass updates by exactly this span instead of the clock's, and every draw_every-th
  // update draws, so a run depends on its input alone, not on the machine's speed.
  double fixed_step_ms = 0.0;
  uint32_t draw_every = 1;
};

// The fixed-step options ("-fixed_step_ms=16.667 -draw_every=4") into timing; false with an error line
// when a value is not a positive number.
bool fixed_timing_from(CommandLine& cmd, FrameTiming& timing);

class FrameLoop {
public:
  using Sleep = void (*)(uint32_t ms);

  // Starts the frame timer and sets the draw period, accumulator and countdown.
  void start(const FrameTiming& timing);
  // One pass; had_message: the pass's message step took a message (no frame work then).
  // False when the loop ends: the application quits, or a smoke test has drawn its frames.
  bool pass(bool had_message);

  AppShell* app = nullptr;
  bool started = false;        // the deferred start-up has run
  bool window_active = false;
  bool frame_stats_request = false;
  Sleep sleep = nullptr;       // null: the system's sleep
  ScriptPlayer* script = nullptr;  // scripted input, played at the start of each update

  uint32_t frame_counter() const { return _frame_counter; }
  uint32_t drawn_frames() const { return _drawn_frames; }
  double last_update_ms() const { return _last_update_ms; }
  double last_draw_ms() const { return _last_draw_ms; }
  float accumulator() const { return _accumulator; }

private:
  void frozen_pass();
  void normal_pass();
  float tick_ms();

  FrameTiming _timing;
  Stopwatch _stopwatch;
  uint64_t _last_ticks = 0;
  float _accumulator = 0.0f;   // ms
  float _countdown = 0.0f;     // s
  float _draw_period = 0.0f;   // s
  uint32_t _frame_counter = 0;
  uint32_t _drawn_frames = 0;
  uint32_t _fixed_updates = 0;
  double _last_update_ms = 0.0;
  double _last_draw_ms = 0.0;
};

} // namespace qw
