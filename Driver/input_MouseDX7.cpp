/*
 * Polls the system mouse and reports what it did since the last update. Each update reads the
 * immediate state for code that polls, then drains the buffered records: button changes are
 * dispatched while the records are walked, movement and wheel are summed and sent afterwards. The
 * stamp of the last axis record carries over between updates and gives each report its elapsed
 * time.
 */
#include "Driver/input_MouseDX7.h"

#include "Core/dbg_Log.h"
#include "Platform/input/inp_Events.h"
#include "Platform/input/inp_SysMouse.h"

namespace {
constexpr const char* MouseDX7Channel = "MouseDX7";
}

MouseDX7::~MouseDX7()
{
  if (_device) uninitialize();
}

bool MouseDX7::initialize(uint32_t)
{
  const char* reason = "";
  if (!inp::sys_mouse_create(&reason)) {
    Log::error(MouseDX7Channel, "FAILED to create mouse device:\n%s\n", reason);
    return false;
  }
  // Set before the window check, so that a device created without a window is still released by
  // uninitialize or the destructor.
  _device = true;
  if (!inp::main_window()) {
    Log::error(MouseDX7Channel, "FAILED to init mouse:\n%s\n", "there is no game window");
    return false;
  }
  // SDL cannot tell a trackball from a touchpad.
  Log::note(MouseDX7Channel, "mouse initialized, using %s mouse \"%s\"\n", "not specified", inp::sys_mouse_name());
  Log::note(MouseDX7Channel, "switched to relative mode, calibrated data\n");
  _last_stamp = inp::ticks_ms();
  return true;
}

void MouseDX7::uninitialize()
{
  if (_device) inp::sys_mouse_release();
  _device = false;
  Log::note(MouseDX7Channel, "uninitialized\n");
}

void MouseDX7::set_mode(uint32_t mode)
{
  if (mode == Absolute) Log::warning(MouseDX7Channel, "can't operate in absolute mode, ignoring set-mode\n");
}

void MouseDX7::set_sensitivity(float value)
{
  // The result lies between 0 and 10: -2 becomes 0.1, 25 becomes 10, and 0 is accepted, which
  // scales movement to nothing.
  if (value < 0.0f) {
    Log::warning(MouseDX7Channel, "attempt to set negative sensitivity, forcing to 0.1\n");
    value = 0.1f;
  }
  if (value > _max_sensitivity) {
    Log::warning(MouseDX7Channel, "attempt to set too big sensitivity (%f), forcing to %f\n", double(value),
                 double(_max_sensitivity));
    value = _max_sensitivity;
  }
  _sensitivity = value;
}

void MouseDX7::update()
{
  if (!_device) return;
  inp::sys_mouse_acquire();
  inp::MouseState st;
  switch (inp::sys_mouse_state(&st)) {
  case inp::DevResult::Ok:
    for (int b = 0; b < 3; ++b) _buttons[b] = (st.buttons[b] & 0x80) ? 1 : 0;
    _state[0] = st.x;
    _state[1] = st.y;
    _state[2] = st.z;
    break;
  // The buttons and counts of the previous read stay in place when the state cannot be read.
  case inp::DevResult::NotAcquired:
  case inp::DevResult::InputLost: inp::sys_mouse_acquire(); break;
  default: Log::error(MouseDX7Channel, "FAILED to get device state:\n%s\n", "there is no game window"); break;
  }

  inp::MouseRecord records[BufferSize];
  uint32_t n = 0;
  if (inp::sys_mouse_data(records, BufferSize, &n) != inp::DevResult::Ok) {
    // Stops at the first result other than InputLost. The return leaves the stamp and any carried
    // movement untouched for the next update.
    for (uint32_t i = 0; i < ReacquireAttempts && inp::sys_mouse_acquire() == inp::DevResult::InputLost; ++i) {}
    return;
  }

  int32_t dx = 0, dy = 0, dz = 0;
  // Only axis records move this stamp; button records leave it, so a frame with nothing but clicks
  // has zero elapsed time.
  uint32_t t = _last_stamp;
  for (uint32_t i = 0; i < n; ++i) {
    const inp::MouseRecord& r = records[i];
    switch (inp::MouseOffset(r.offset)) {
    case inp::MouseOffset::X: dx += r.data, t = r.stamp; break;
    case inp::MouseOffset::Y: dy += r.data, t = r.stamp; break;
    case inp::MouseOffset::Z: dz += r.data, t = r.stamp; break;
    case inp::MouseOffset::Button0:
    case inp::MouseOffset::Button1:
    case inp::MouseOffset::Button2: {
      uint32_t b = r.offset - uint32_t(inp::MouseOffset::Button0);
      if (r.data & 0x80) _listeners.dispatch(&MouseListener::on_button_down, b);
      else _listeners.dispatch(&MouseListener::on_button_up, b);
      break;
    }
    default: break;
    }
  }
  const uint32_t e = t - _last_stamp;
  // At sensitivity 2, a dx of 3 with an unchanged stamp carries 6; a dx of 2 stamped 8 ms later
  // then reports 10 over 8 ms.
  if (dx || dy) {
    float sx = float(dx) * _sensitivity, sy = float(dy) * _sensitivity;
    if (e == 0) {
      // Kept for the next report that has a time; a second frame at the same stamp adds to it.
      _carried[0] += sx;
      _carried[1] += sy;
    } else {
      _listeners.dispatch(&MouseListener::on_move, _carried[0] + sx, _carried[1] + sy, e);
      _carried[0] = _carried[1] = 0;
    }
  }
  // Only the direction of the summed wheel counts is sent: 240 and 120 both give 1.0.
  if (dz && t != _last_stamp) _listeners.dispatch(&MouseListener::on_wheel, dz > 0 ? 1.0f : -1.0f, e);
  _last_stamp = t;
}
