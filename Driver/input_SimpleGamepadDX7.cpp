/*
 * Turns DirectInput joystick data from DeviceDI7 into a stick position, button flags and listener
 * calls. update() saves the current stick position and polls; on_state() replaces the position and
 * buttons, while on_axes() measures movement against the saved values. initialize() has to succeed
 * first, because it fills the axis ranges and the number that listeners receive.
 */
#include "Driver/input_SimpleGamepadDX7.h"

#include <cstring>

#include "Core/dbg_Log.h"
#include "Driver/input_GamepadDX7.h"
#include "Driver/input_InputDX7.h"

namespace {
constexpr const char* SimpleGamepadChannel = "GamepadDX7";
}

bool SimpleGamepadDX7::initialize(uint32_t number)
{
  if (number >= InputDX7::simple_gamepad_count()) {
    Log::error(SimpleGamepadChannel, "%u simple gamepads exists, but no.%u is queried\n", InputDX7::simple_gamepad_count(), number);
    return false;
  }
  if (!DeviceDI7::initialize(InputDX7::simple_gamepad_device(number))) return false;
  int32_t lo[6], hi[6];
  set_axis_ranges(10000, lo, hi);
  _x_range[0] = lo[0], _x_range[1] = hi[0];
  _y_range[0] = lo[1], _y_range[1] = hi[1];
  set_buffer_size(256);
  if (!set_axis_mode(true)) {
    Log::error(SimpleGamepadChannel, "FATAL: cannot set absolute axis-mode\n");
    return false;
  }
  if (!set_calibration(true)) {
    Log::error(SimpleGamepadChannel, "FATAL: cannot set data-calibration\n");
    return false;
  }
  Log::note(SimpleGamepadChannel, "switched to absolute mode, calibrated data\n");
  set_dead_zone(0.05f);
  set_auto_center(false);
  _number = int32_t(number);
  return true;
}

void SimpleGamepadDX7::update()
{
  // Saved before polling because on_state() overwrites x and y. They are converted back to device
  // units since on_axes() gets its values in those.
  _previous_x = di_device_units(x, _x_range[0], _x_range[1]);
  _previous_y = di_device_units(y, _y_range[0], _y_range[1]);
  poll_state();
}

void SimpleGamepadDX7::on_state(const uint8_t* state)
{
  for (uint32_t b = 0; b < 32; ++b) buttons[b] = (state[48 + b] & 0x80) ? 1 : 0;
  int32_t vx, vy;
  // Copied bytewise, as a uint8_t pointer promises no alignment for an int32_t.
  std::memcpy(&vx, state + 0, 4);
  std::memcpy(&vy, state + 4, 4);
  x = di_normalise(vx, _x_range[0], _x_range[1]);
  y = di_normalise(vy, _y_range[0], _y_range[1]);
}

void SimpleGamepadDX7::on_button(uint32_t index, uint32_t value, uint32_t)
{
  if (value & 0x80) _listeners.dispatch(&SimpleGamepadListener::on_button_down, index, uint32_t(_number));
  else _listeners.dispatch(&SimpleGamepadListener::on_button_up, index, uint32_t(_number));
}

void SimpleGamepadDX7::on_axes(const uint8_t* changed, const int32_t* values, uint32_t time)
{
  if (!changed[0] && !changed[1]) return;
  const int32_t sx = _x_range[1] - _x_range[0], sy = _y_range[1] - _y_range[0];
  // An unchanged axis or an empty range gives 0, which also avoids a division by zero. Over a
  // range of 20000 units a move of 5000 gives 0.5, so full travel is 2.
  const float dx = changed[0] && sx ? (float(values[0]) - _previous_x) * 2.0f / float(sx) : 0.0f;
  const float dy = changed[1] && sy ? (float(values[1]) - _previous_y) * 2.0f / float(sy) : 0.0f;
  _listeners.dispatch(&SimpleGamepadListener::on_move, dx, dy, time - _last_move_time, uint32_t(_number));
  _last_move_time = time;
}
