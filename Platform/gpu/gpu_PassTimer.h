#pragma once
// Device time of the passes of a frame: the device stamps the time it finished each pass, and a pass takes
// from the stamp before it to its own (the first from the device's time when it was handed over), so the
// passes of a frame add up to its device time. The results are read a few frames later, when the device
// has long finished them, so the reading never waits for the device.
//
// Stamps, not elapsed-time queries: the software rasteriser starts an elapsed time at the last tile each
// of its threads began, so a query opened inside a pass measures only the pass's last tiles, and one
// opened before the pass's targets are bound starts within the pass before it.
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
  // Ends the open pass: its stamp, and the device is handed what it was given so far, so that the next
  // pass starts apart from it even on the same targets.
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
    uint32_t queries[MaxPasses] = {}; // each pass's end
    uint64_t start = 0;               // the device's time when the first pass was handed over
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
