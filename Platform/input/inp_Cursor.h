#pragma once
// The cursor in client coordinates of the main window: where the last mouse event put it, moved by
// warping, shown or hidden, and the mouse captured so that it keeps reporting outside the window.
#include <cstdint>

namespace inp {

// False when no mouse event or warp has told a position yet.
bool cursor_pos(int32_t* x, int32_t* y);
// Warps the cursor inside the main window; false when there is none.
bool set_cursor_pos(int32_t x, int32_t y);
void show_cursor(bool on);
bool capture_mouse(bool on);

// From the event seam.
void cursor_moved(int32_t x, int32_t y);
void forget_cursor();

} // namespace inp
