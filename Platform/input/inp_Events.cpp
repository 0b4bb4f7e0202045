/*
 * Sorts each SDL event to the device state that needs it: joystick, key, mouse, wheel, finger and
 * sensor events take their own branches, and what the window layer needs comes back in EventInfo.
 * The window slots decide which window is the main one, and window focus events count only for
 * that window. Losing the focus or the main window is passed on to the system mouse. A window must
 * go through window_created before its focus events can count.
 */
#include "Platform/input/inp_Events.h"

#include <SDL.h>

#include "Platform/input/inp_Cursor.h"
#include "Platform/input/inp_DiDevice.h"
#include "Platform/input/inp_Keys.h"
#include "Platform/input/inp_SysMouse.h"
#include "Platform/input/inp_Tilt.h"
#include "Platform/input/inp_Touch.h"
#include "Platform/input/inp_VirtualKey.h"
#include "Platform/os/os_Time.h"

namespace inp {

namespace {

constexpr uint32_t MaxSeamWindows = 8;
SDL_Window* g_windows[MaxSeamWindows] = {};
bool g_focus = false;

bool is_main(uint32_t window_id)
{
  SDL_Window* w = main_window();
  return w && SDL_GetWindowID(w) == window_id;
}

// For a button without a place here ok becomes false and the returned Button0 is only a filler, so
// the caller must test ok before recording.
MouseOffset button_offset(uint8_t sdl_button, bool* ok)
{
  *ok = true;
  switch (sdl_button) {
  case SDL_BUTTON_LEFT: return MouseOffset::Button0;
  case SDL_BUTTON_RIGHT: return MouseOffset::Button1;
  case SDL_BUTTON_MIDDLE: return MouseOffset::Button2;
  case SDL_BUTTON_X1: return MouseOffset::Button3;
  default: *ok = false; return MouseOffset::Button0;
  }
}

bool is_accelerometer(SDL_SensorID which)
{
  // A pushed reading names no opened sensor; only a known gyroscope is refused.
  SDL_Sensor* s = SDL_WasInit(SDL_INIT_SENSOR) ? SDL_SensorFromInstanceID(which) : nullptr;
  return !s || SDL_SensorGetType(s) == SDL_SENSOR_ACCEL;
}

void finger(const SDL_TouchFingerEvent& f, uint32_t flags, EventInfo* info)
{
  info->finger_ok = finger_id(int64_t(f.touchId), int64_t(f.fingerId), flags, &info->finger);
}

} // namespace

void process_event(const SDL_Event& e, EventInfo* info)
{
  // info->hid points at this one static report, so its contents hold only until the next joystick
  // event of an opened pad overwrites them; a caller that needs them longer must copy them.
  static HidReport report;
  *info = EventInfo{};
  // Runs for every event, whatever its type, so a long rumble is renewed while events of any kind
  // arrive.
  hid_keep_rumbling(ticks_ms());
  switch (e.type) {
  case SDL_JOYAXISMOTION:
  case SDL_JOYHATMOTION:
  case SDL_JOYBUTTONDOWN:
  case SDL_JOYBUTTONUP:
    DiDevice::on_event(e);
    // Each of these events carries the joystick's instance id at the same place.
    if (hid_report(uint32_t(e.jaxis.which), &report)) info->hid = &report;
    break;
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    info->vk = vk_from_key(e.key.keysym.scancode, e.key.keysym.sym);
    key_event(info->vk, e.key.keysym.scancode, e.type == SDL_KEYDOWN);
    break;
  case SDL_WINDOWEVENT:
    if (!is_main(e.window.windowID)) break;
    if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) g_focus = true;
    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      g_focus = false;
      sys_mouse_focus_lost();
      DiDevice::on_focus_lost();
    }
    break;
  case SDL_MOUSEMOTION:
    if (e.motion.which == SDL_TOUCH_MOUSEID) break;
    cursor_moved(e.motion.x, e.motion.y);
    if (e.motion.xrel) sys_mouse_record(MouseOffset::X, e.motion.xrel, ticks_ms());
    if (e.motion.yrel) sys_mouse_record(MouseOffset::Y, e.motion.yrel, ticks_ms());
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    if (e.button.which == SDL_TOUCH_MOUSEID) break;
    cursor_moved(e.button.x, e.button.y);
    bool ok = false;
    MouseOffset b = button_offset(e.button.button, &ok);
    if (ok) sys_mouse_record(b, e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0, ticks_ms());
    break;
  }
  case SDL_MOUSEWHEEL: {
    if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
    // A flipped wheel reports the opposite sign, so it is turned back: a y of 1 when flipped gives
    // -1 notch, recorded as -120.
    int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
    if (notches) sys_mouse_record(MouseOffset::Z, notches * 120, ticks_ms());
    break;
  }
  case SDL_FINGERDOWN: finger(e.tfinger, TouchDown, info); break;
  case SDL_FINGERUP: finger(e.tfinger, TouchUp, info); break;
  case SDL_FINGERMOTION: finger(e.tfinger, TouchMove, info); break;
  case SDL_SENSORUPDATE:
    if (is_accelerometer(e.sensor.which)) sdl_tilt().reading(e.sensor.data);
    break;
  case SDL_CONTROLLERSENSORUPDATE:
    if (e.csensor.sensor == SDL_SENSOR_ACCEL) sdl_tilt().reading(e.csensor.data);
    break;
  default: break;
  }
}

void set_hints()
{
  // The touch panel reads the fingers; mouse events made from them would move the mice as well.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  // The window procedure drops controller reports while the game window lacks the focus, as it drops
  // keys; SDL's own rule asks the desktop, which a headless window never has.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

void window_created(SDL_Window* w)
{
  for (SDL_Window*& slot : g_windows)
    if (!slot) {
      slot = w;
      break;
    }
  // The window may already hold the focus when it is registered, so the flag is read from the
  // window and not left to a later event.
  if (w == main_window()) g_focus = (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void window_destroyed(SDL_Window* w)
{
  // Asked before the slots are cleared, since afterwards main_window would name another window or
  // none.
  bool was_main = w == main_window();
  for (SDL_Window*& slot : g_windows)
    if (slot == w) slot = nullptr;
  if (!was_main) return;
  g_focus = false;
  sys_mouse_focus_lost();
  forget_cursor();
  forget_fingers();
}

SDL_Window* main_window()
{
  for (SDL_Window* w : g_windows)
    if (w) return w;
  return nullptr;
}

bool has_focus() { return g_focus; }

// Wraps to 0 after 2^32 ms, about 49.7 days, so elapsed time must be taken as an unsigned
// difference.
uint32_t ticks_ms() { return uint32_t(uint64_t(os::clock().milliseconds())); }

} // namespace inp
