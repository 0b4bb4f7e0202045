/*
 * Turns the polled controller into gamepad state and listener events. update() saves the old
 * sticks and d-pad, then polls; on_state overwrites them, and the buffered handlers compare new
 * records with the saved values to report changes. initialize() settles the axis choice, the
 * ranges and the button map that all of this depends on.
 */
#include "Driver/input_GamepadDX7.h"

#include <cstring>

#include "Core/dbg_Log.h"
#include "Driver/input_GamepadButtonMap.h"
#include "Driver/input_InputDX7.h"

namespace {

constexpr const char* GamepadDX7Channel = "GamepadDX7";

// Indexed by virtual button. Entries 100 to 103 are DpadCode plus a direction, so Left, button 6,
// gives 103, and 1111 marks a button with no device button.
constexpr uint32_t FiveAxisMap[16] = {0, 2, 3, 1, 4, 5, 103, 101, 100, 102, 6, 7, 1111, 1111, 8, 9};
constexpr uint32_t DualShock4Map[16] = {1, 0, 3, 2, 4, 5, 103, 101, 100, 102, 9, 13, 6, 7, 10, 11};

int32_t dx7_read_i32(const uint8_t* state, uint32_t offset)
{
  int32_t v;
  std::memcpy(&v, state + offset, 4);
  return v;
}

} // namespace

float di_normalise(int32_t v, int32_t minimum, int32_t maximum)
{
  if (maximum == minimum) return 0.0f;
  // Doubles keep the differences from overflowing 32 bits. In a range of -10000 to 10000, 5000
  // gives 15000 * 2 / 20000 - 1 = 0.5.
  return float(double(v) - double(minimum)) * 2.0f / float(double(maximum) - double(minimum)) - 1.0f;
}

float di_device_units(float s, int32_t minimum, int32_t maximum)
{
  return float(double(minimum) + (double(s) + 1.0) * (double(maximum) - double(minimum)) / 2.0);
}

void di_hat_directions(uint32_t v, uint8_t out[4])
{
  std::memset(out, 0, 4);
  if ((v & 0xFFFFu) == 0xFFFFu) return;
  // The bounds are strict, so a diagonal holds two directions and a main direction just one: 4500
  // is up and right, 9000 is right alone.
  out[0] = v == 0 || v > 27000 || (v > 0 && v < 9000);
  out[1] = v > 0 && v < 18000;
  out[2] = v > 9000 && v < 27000;
  out[3] = v > 18000;
}

bool GamepadDX7::initialize(uint32_t number)
{
  if (number >= InputDX7::gamepad_count()) {
    Log::error(GamepadDX7Channel, "%u gamepads exists, but no.%u is queried\n", InputDX7::gamepad_count(), number);
    return false;
  }
  if (!ForceFeedbackDeviceDI7::initialize(InputDX7::gamepad_device(number))) return false;
  if (_axis_count == 5) {
    _axis[0] = 0, _axis[1] = 1, _axis[2] = 3, _axis[3] = 4;
    _five_axis_layout = true;
  }
  int32_t lo[6], hi[6];
  set_axis_ranges(10000, lo, hi);
  // The ranges are kept per stick component, not per device axis, so _range[i] belongs to axis
  // _axis[i].
  for (uint32_t i = 0; i < 4; ++i) _range[i][0] = lo[_axis[i]], _range[i][1] = hi[_axis[i]];
  set_buffer_size(256);
  if (!set_axis_mode(true)) {
    Log::error(GamepadDX7Channel, "FATAL: cannot set absolute axis-mode\n");
    return false;
  }
  if (!set_calibration(true)) {
    Log::error(GamepadDX7Channel, "FATAL: cannot set data-calibration\n");
    return false;
  }
  Log::note(GamepadDX7Channel, "switched to absolute mode, calibrated data\n");
  set_dead_zone(0.05f);
  set_auto_center(false);
  _number = int32_t(number);
  if (!initialize_force_feedback()) return false;
  // The five-axis layout wins over DualShock 4, and the configured map comes last. It is copied
  // here, so it must be loaded before this runs.
  for (uint32_t vb = 0; vb < 16; ++vb)
    _button_map[vb] = _five_axis_layout ? FiveAxisMap[vb] : _is_dualshock4 ? DualShock4Map[vb] : configured_gamepad_button(vb);
  return true;
}

void GamepadDX7::uninitialize()
{
  uninitialize_force_feedback();
  DeviceDI7::release();
}

void GamepadDX7::update(float)
{
  // Must come before poll_state, which overwrites sticks and dpad. The sticks go back to device
  // units because axis records arrive in those.
  for (uint32_t i = 0; i < 4; ++i) _previous[i] = di_device_units(sticks[i], _range[i][0], _range[i][1]);
  std::memcpy(_previous_dpad, dpad, 4);
  poll_state();
}

bool GamepadDX7::is_down(uint32_t vb) const
{
  // Accepts d-pad buttons both as virtual buttons, 6 to 9, and as codes, 100 to 103. Their mapped
  // codes lie past MaxButtons, so the lookup below could not find them.
  switch (vb) {
  case 6: case 103: return dpad[DpadLeft] != 0;
  case 7: case 101: return dpad[DpadRight] != 0;
  case 8: case 100: return dpad[DpadUp] != 0;
  case 9: case 102: return dpad[DpadDown] != 0;
  default: break;
  }
  // Virtual buttons past the map and unmapped entries are never down.
  const uint32_t b = map_button(vb);
  return b < MaxButtons && buttons[b] != 0;
}

void GamepadDX7::on_state(const uint8_t* state)
{
  for (uint32_t b = 0; b < MaxButtons; ++b) buttons[b] = (state[48 + b] & 0x80) ? 1 : 0;
  uint32_t hat;
  std::memcpy(&hat, state + 32, 4);
  di_hat_directions(hat, dpad);
  for (uint32_t i = 0; i < 4; ++i) sticks[i] = di_normalise(dx7_read_i32(state, _axis[i] * 4), _range[i][0], _range[i][1]);
}

void GamepadDX7::on_pov(uint32_t index, uint32_t value, uint32_t)
{
  if (index != 0) return;
  uint8_t now[4];
  di_hat_directions(value, now);
  const uint32_t n = uint32_t(_number);
  for (uint32_t d = 0; d < 4; ++d) {
    // Only changes are sent: going from 0 to 4500 keeps up held and reports right as code 101.
    // Storing the result lets a second record in the same poll compare with the first.
    if (now[d] == _previous_dpad[d]) continue;
    if (now[d]) {
      _listeners.dispatch(&GamepadListener::on_button_down, DpadCode + d, n);
      _listeners.dispatch(&GamepadListener::on_dpad_down, d, n);
    } else {
      _listeners.dispatch(&GamepadListener::on_button_up, DpadCode + d, n);
      _listeners.dispatch(&GamepadListener::on_dpad_up, d, n);
    }
    _previous_dpad[d] = now[d];
  }
}

void GamepadDX7::on_button(uint32_t index, uint32_t value, uint32_t)
{
  if (value & 0x80) _listeners.dispatch(&GamepadListener::on_button_down, index, uint32_t(_number));
  else _listeners.dispatch(&GamepadListener::on_button_up, index, uint32_t(_number));
}

void GamepadDX7::on_axes(const uint8_t* changed, const int32_t* values, uint32_t time)
{
  for (uint32_t s = 0; s < 2; ++s) {
    const uint32_t xi = s * 2, yi = s * 2 + 1;
    const bool cx = changed[_axis[xi]] != 0, cy = changed[_axis[yi]] != 0;
    if (!cx && !cy) continue;
    // Movement since update()'s snapshot, scaled so the full range counts as 2: from 0 to 5000
    // over a span of 20000 gives 0.5.
    auto delta = [&](uint32_t i) {
      const int32_t span = _range[i][1] - _range[i][0];
      return span == 0 ? 0.0f : (float(values[_axis[i]]) - _previous[i]) * 2.0f / float(span);
    };
    const float dx = cx ? delta(xi) : 0.0f, dy = cy ? delta(yi) : 0.0f;
    _listeners.dispatch(&GamepadListener::on_stick, s, dx, dy, time - _last_stick_time, uint32_t(_number));
    _last_stick_time = time;
  }
}
