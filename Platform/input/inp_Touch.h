#pragma once
// Touch input: what kind of digitizer the machine has, and SDL's fingers renamed to small ids that stay
// the same from a finger's down to its up. A touch message carries a batch of inputs in client pixels.
#include <cstdint>

namespace inp {

enum : uint32_t {
  DigitizerIntegratedTouch = 0x01,
  DigitizerExternalTouch = 0x02,
  DigitizerIntegratedPen = 0x04,
  DigitizerExternalPen = 0x08,
  DigitizerReady = 0x80,
};

// A direct touch device counts as an integrated touch panel, ready; a touchpad is no touch panel.
uint32_t digitizer_flags();
// Tests (and machines whose panel SDL cannot see) set the flags; a negative value clears the override.
void override_digitizer_flags(int64_t flags);

enum : uint32_t { TouchDown = 0x1, TouchUp = 0x2, TouchMove = 0x4 };

struct TouchInput {
  uint32_t id = 0;       // small finger id
  int32_t x = 0, y = 0;  // client pixels
  uint32_t flags = 0;    // TouchDown, TouchUp or TouchMove
};

constexpr uint32_t MaxTouchInputs = 16;

struct TouchBatch {
  uint32_t count = 0;
  TouchInput inputs[MaxTouchInputs];
};

constexpr uint32_t MaxFingers = 256;

// The small id of a finger; a finger going down takes a free one, its up frees it. False when all are
// taken (or an unknown finger moves or lifts).
bool finger_id(int64_t touch, int64_t finger, uint32_t flags, uint32_t* id);
void forget_fingers();

} // namespace inp
