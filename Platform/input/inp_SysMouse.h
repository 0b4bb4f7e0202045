#pragma once
// The system mouse as a buffered relative device: while acquired (relative mode, window focused) every
// movement, wheel notch and button change is kept as a record with a time stamp, and an immediate state
// sums what moved since it was last read. Losing the focus loses the acquisition; the next read says so
// once, then the device must be acquired again.
#include <cstdint>

namespace inp {

enum class MouseOffset : uint32_t { X = 0, Y = 4, Z = 8, Button0 = 12, Button1 = 13, Button2 = 14, Button3 = 15 };

struct MouseRecord {
  uint32_t offset = 0;  // a MouseOffset
  int32_t data = 0;     // counts moved; wheel 120 a notch; buttons 0x80 down, 0 up
  uint32_t stamp = 0;   // ms
};

struct MouseState {
  int32_t x = 0, y = 0, z = 0;  // since the previous read
  uint8_t buttons[4] = {};      // 0x80 while held
};

enum class DevResult : uint8_t {
  Ok,
  NotAcquired,
  InputLost,  // the focus went away since the device was acquired
  NoWindow,
};

constexpr uint32_t MouseBufferSize = 256;

// Creating fails when SDL's video is not running; why is in reason.
bool sys_mouse_create(const char** reason);
void sys_mouse_release();
bool sys_mouse_created();
// The product name and the mouse kind SDL cannot tell.
const char* sys_mouse_name();

DevResult sys_mouse_acquire();
void sys_mouse_unacquire();
bool sys_mouse_acquired();
DevResult sys_mouse_state(MouseState* out);
// Takes up to max records, oldest first.
DevResult sys_mouse_data(MouseRecord* out, uint32_t max, uint32_t* count);

// From the event seam.
void sys_mouse_record(MouseOffset offset, int32_t data, uint32_t stamp);
void sys_mouse_focus_lost();

} // namespace inp
