#pragma once
// Device time of the passes of a frame: each pass is bracketed on the immediate context by an elapsed-
// time query, and the results are read a few frames later, when the device has long finished them, so
// the reading never waits for the device.
#include <cstdint>

namespace gpu {

class PassTimer {
public:
  static constexpr uint32_t MaxPasses = 32;
  static constexpr uint32_t Frames = 4; // frames in flight before a frame's queries are read
  static constexpr uint32_t LabelSize = 32;

  struct Pass {
    char label[LabelSize];
    double ms;
  };

  PassTimer() = default;
  ~PassTimer();
  PassTimer(const PassTimer&) = delete;
  PassTimer& operator=(const PassTimer&) = delete;

  // Starts the next pass of this frame, ending the one before; a pass beyond MaxPasses is not timed.
  void begin(const char* label);
  void end();
  // Closes the frame: reads the oldest frame whose queries are all done.
  void end_frame();

  // The passes of the newest frame read back (none before the first has arrived).
  uint32_t pass_count() const { return _ready_count; }
  const Pass& pass(uint32_t i) const { return _ready[i]; }
  // Frames read back so far.
  uint32_t frames_read() const { return _frames_read; }
  void release();

private:
  struct Frame {
    uint32_t queries[MaxPasses] = {};
    char labels[MaxPasses][LabelSize] = {};
    uint32_t count = 0;
    bool pending = false;
  };
  bool read(Frame& f);

  Frame _frames[Frames];
  uint32_t _current = 0;
  bool _open = false;
  Pass _ready[MaxPasses] = {};
  uint32_t _ready_count = 0;
  uint32_t _frames_read = 0;
};

} // namespace gpu
