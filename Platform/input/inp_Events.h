#pragma once
// The seam between SDL's event queue and the input devices. The window layer hands every SDL event here
// before it becomes a window message, so an event pushed onto the queue takes the same road as one from a
// device: the key table, the buffered system mouse, the cursor, the finger ids and the tilt source all
// learn from it.
#include <cstdint>

#include "Platform/input/inp_Hid.h"

union SDL_Event;
struct SDL_Window;

namespace inp {

// What the window layer needs back to build its messages.
struct EventInfo {
  uint32_t vk = 0;         // key events: the virtual key
  uint32_t finger = 0;     // finger events: the small id of the finger
  bool finger_ok = false;  // false when the finger could not be given an id
  const HidReport* hid = nullptr;  // joystick events of an opened pad: its report now
};

void process_event(const SDL_Event& e, EventInfo* info);

// Hints the input layer needs before video starts (touches make no mouse events of their own).
void set_hints();

// The game window the devices work on: the first window made that is still open.
void window_created(SDL_Window* w);
void window_destroyed(SDL_Window* w);
SDL_Window* main_window();
// Whether the main window has the input focus, as the focus events told.
bool has_focus();

// Milliseconds from the os clock, for time stamps (a pushed event's own stamp is the push time).
uint32_t ticks_ms();

} // namespace inp
