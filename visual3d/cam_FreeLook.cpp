/*
 * Turns keyboard, mouse and gamepad input into camera movement and rotation. The listener
 * callbacks mostly record state: target speeds, turbo, the fly speed and the pending yaw and
 * pitch. on_update then applies it in each sub-step: speeds first, then the move, then a pending
 * turn, and last the right-button look or the shake. Keyboard with mouse and the gamepad exclude
 * each other, and on_update picks its branch by whether _gamepad is set. While the right button is
 * held, on_move also turns the camera's axes directly.
 */
#include "visual3d/cam_FreeLook.h"

#include <cmath>

#include "Core/core_Core.h"
#include "Core/core_Quaternion.h"
#include "Core/dbg_Assert.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_Keyboard.h"
#include "Driver/input_Mouse.h"
#include "Platform/input/inp_VirtualKey.h"
#include "visual3d/cam_Camera.h"

namespace {

// Shared tolerance for angle comparisons, vector lengths and the smallest setting that counts as
// set.
constexpr float FreeLookEpsilon = 1e-6f;
constexpr uint32_t FreeLookVkLeft = 37, FreeLookVkUp = 38, FreeLookVkRight = 39, FreeLookVkDown = 40;

// Into [0, 2pi) the way these angles have always been reduced.
float freelook_reduce(float x)
{
  while (x - cam::FreeLook::TwoPi >= FreeLookEpsilon) x -= cam::FreeLook::TwoPi;
  while (x <= -FreeLookEpsilon) x += cam::FreeLook::TwoPi;
  // The tolerance lets a value of exactly TwoPi through unchanged. Otherwise whole turns are
  // removed or added: 7.0 gives 0.716816 and -1.0 gives 5.283184.
  return x;
}

// v turned about the axis by a, in the sense of the camera's own turns.
Vector3 freelook_turn(const Vector3& v, const Vector3& axis, float a)
{
  // Rodrigues' rotation formula needs a unit axis, so callers may pass one of any length. With y
  // as the axis, a positive angle carries +z towards +x; with x as the axis, it carries +z towards
  // -y, which is a tilt downwards.
  Vector3 n = axis.normalized();
  float c = std::cos(a), s = std::sin(a);
  return v * c + n.cross(v) * s + n * (n.dot(v) * (1.0f - c));
}

// Settings below the epsilon mean "off" (or, for factors, "unscaled"): the fallback.
float freelook_setting(float x, float fallback) { return x >= FreeLookEpsilon ? x : fallback; }

Vector3 freelook_unit(const Vector3& v)
{
  // A vector too short to have a usable direction comes back as it is, which avoids a division by
  // zero.
  float len = v.length();
  return len > FreeLookEpsilon ? v / len : v;
}

// A missing keyboard holds nothing.
bool freelook_held(uint32_t vk)
{
  Keyboard* k = InputSystem::instance().keyboard();
  return k && Keyboard::is_pressed(k, vk);
}

// Maps an arrow key to its index in _speed and _speed_target; -1 means the key does not move the
// camera.
int freelook_arrow(uint32_t vk)
{
  switch (vk) {
  case FreeLookVkUp: return cam::FreeLook::spForward;
  case FreeLookVkDown: return cam::FreeLook::spBackward;
  case FreeLookVkRight: return cam::FreeLook::spRight;
  case FreeLookVkLeft: return cam::FreeLook::spLeft;
  default: return -1;
  }
}

} // namespace

namespace cam {

// Ties each setting's text name to its field. The defaults repeat the initialisers in
// FreeLookSettings, so a change to one must be made in the other.
void FreeLookSettings::da_describe(da::TypeDesc& d)
{
  using da::float_default;
  d.add_float("velocity", DA_OFFSET(FreeLookSettings, velocity), float_default(0.01f), "",
              "arrow-key movement, units per millisecond at full speed");
  d.add_float("accelerate_changestep", DA_OFFSET(FreeLookSettings, accelerate_changestep), float_default(0.001f), "",
              "how fast the arrow-key speeds follow their targets, per millisecond");
  d.add_float("turbo", DA_OFFSET(FreeLookSettings, turbo), float_default(4.0f), "", "movement factor while turbo is on");
  d.add_float("threshold", DA_OFFSET(FreeLookSettings, threshold), float_default(0.0f), "",
              "dead zone of mouse turns, in radians");
  d.add_float("horz_sensitivity", DA_OFFSET(FreeLookSettings, horz_sensitivity), float_default(1.0f), "",
              "mouse yaw factor");
  d.add_float("vert_sensitivity", DA_OFFSET(FreeLookSettings, vert_sensitivity), float_default(1.0f), "",
              "mouse pitch factor");
  d.add_float("gamepad_x_mult", DA_OFFSET(FreeLookSettings, gamepad_x_mult), float_default(0.05f), "",
              "right-stick yaw factor");
  d.add_float("gamepad_y_mult", DA_OFFSET(FreeLookSettings, gamepad_y_mult), float_default(0.05f), "",
              "right-stick pitch factor");
  d.add_float("gamepad_deadzone", DA_OFFSET(FreeLookSettings, gamepad_deadzone), float_default(0.15f), "",
              "right-stick dead zone");
  d.add_float("keyboard_delta", DA_OFFSET(FreeLookSettings, keyboard_delta), float_default(10.0f), "",
              "mouse movement simulated by Ctrl + arrow keys");
}

DA_DESCRIBE_TYPE(FreeLookSettings, "freelook-camera", nullptr)

FreeLook::FreeLook()
{
  // These stored sizes scale the _yaw and _pitch turns in on_move. The right-button look asks for
  // the window size again at each move instead.
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  _window_size[0] = w;
  _window_size[1] = h;
}

// The device lists hold plain pointers to this object, so it must leave them before it dies.
FreeLook::~FreeLook() { leave_devices(); }

void FreeLook::set_velocity(float x) { _settings.velocity = freelook_setting(x, 0.0f); }
void FreeLook::set_horz_sensitivity(float x) { _settings.horz_sensitivity = freelook_setting(x, 0.0f); }
void FreeLook::set_vert_sensitivity(float x) { _settings.vert_sensitivity = freelook_setting(x, 0.0f); }
// The fallback of 1 per millisecond makes the arrow speeds reach their targets within any sub-step
// of 1 ms or longer.
void FreeLook::set_accelerate_changestep(float x) { _settings.accelerate_changestep = freelook_setting(x, 1.0f); }
void FreeLook::set_turbo(float x) { _settings.turbo = freelook_setting(x, 1.0f); }
// The threshold is an angle, so it is reduced by whole turns instead of being floored: 6.5 becomes
// 0.216816.
void FreeLook::set_threshold(float x) { _settings.threshold = freelook_reduce(x); }

void FreeLook::leave_devices()
{
  // Each cast selects the listener base that was registered with that device. The device pointers
  // stay set, so callers replace or clear them afterwards.
  if (_keyboard) _keyboard->listeners().remove(static_cast<KeyboardListener*>(this));
  if (_mouse) _mouse->listeners().remove(static_cast<MouseListener*>(this));
  if (_gamepad) _gamepad->listeners().remove(static_cast<GamepadListener*>(this));
}

void FreeLook::attach_input(Keyboard* keyboard, Mouse* mouse)
{
  TASSERT_MSG(keyboard, "keyboard");
  TASSERT_MSG(mouse, "mouse");
  // Leaving first keeps this object from being listed twice when the same devices are attached
  // again, and drops a gamepad attached earlier.
  leave_devices();
  _keyboard = keyboard;
  _mouse = mouse;
  _gamepad = nullptr;
  if (_keyboard) _keyboard->listeners().add(static_cast<KeyboardListener*>(this), ListenerPriority);
  if (_mouse) _mouse->listeners().add(static_cast<MouseListener*>(this), ListenerPriority);
}

void FreeLook::attach_gamepad(Gamepad* gamepad)
{
  TASSERT_MSG(gamepad, "gamepad");
  leave_devices();
  _keyboard = nullptr;
  _mouse = nullptr;
  _gamepad = gamepad;
  if (_gamepad) _gamepad->listeners().add(static_cast<GamepadListener*>(this), ListenerPriority);
}

void FreeLook::detach_input()
{
  leave_devices();
  _keyboard = nullptr;
  _mouse = nullptr;
  _gamepad = nullptr;
}

// Brings _yaw and _pitch in line with the camera; bank is dropped. turn_camera uses _pitch as an
// absolute angle, so without this the first turn would jump to an old pitch. With no camera the
// angles stay, but pending deltas are still cleared.
bool FreeLook::reset_from_camera()
{
  if (_camera) {
    Quaternion q;
    Quaternion::from_matrix44(_camera->get_view(), &q);
    float attitude = 0, heading = 0, bank = 0;
    Quaternion::to_euler(q, &attitude, &heading, &bank);
    _pitch = attitude;
    _yaw = heading;
  }
  _yaw_delta = 0.0f;
  _pitch_delta = 0.0f;
  return true;
}

bool FreeLook::load_settings(const DataNode* config)
{
  if (!config) return false;
  FreeLookSettings::da_desc().load(config, &_settings);
  return true;
}

bool FreeLook::save_settings(const char* path) { return da::find_or_create(&_settings)->save_text(path); }

// Captures the first mouse and switches it to relative mode, keeping the former mode to restore on
// release. _active, which gates the input handlers and on_update, is not changed here.
void FreeLook::set_active(bool on)
{
  Mouse* first = InputSystem::instance().mouse(0);
  if (on) {
    if (first) {
      input_set_capture();
      _mouse_flags = uint8_t(_mouse_flags | mfCaptured);
      _saved_mouse_mode = first->mode();
      _mouse_mode_saved = 1;
      first->set_mode(Mouse::Relative);
    }
    reset_from_camera();
    return;
  }
  if (!first) return;
  release_capture();
  if (_mouse_mode_saved) {
    first->set_mode(_saved_mouse_mode);
    _mouse_mode_saved = 0;
  }
}

void FreeLook::release_capture()
{
  // Both set_active and mouse_look come here; the flag ensures that a capture is given back once
  // and only if this controller took it.
  if (!(_mouse_flags & mfCaptured)) return;
  input_release_capture();
  _mouse_flags = uint8_t(_mouse_flags & ~mfCaptured);
}

void FreeLook::take_pitch(float change)
{
  _pitch_delta = change;
  // A step past the limit is refused, not clamped: from 1.5, a change of -0.1 would give 1.6, so
  // the pitch stays at 1.5.
  float next = _pitch - change;
  if (next >= -MaxPitch - 0.001f && next <= MaxPitch + 0.001f) _pitch = next;
  _turned = 1;
}

void FreeLook::on_move(float dx, float dy, uint32_t)
{
  if (!_active) return;
  if ((_mouse_flags & mfLook) && _camera) {
    int w = 0, h = 0;
    Core::instance().window_size(1, &w, &h);
    if (w > 0 && h > 0) {
      // Here the full window width is a full circle: 192 pixels in a 1920-pixel window turn by
      // about 0.628 radians, or 36 degrees.
      const float a = TwoPi * dx / float(w), b = TwoPi * dy / float(h);
      Vector3 f = freelook_turn(_camera->dir(), _camera->up(), a);
      Vector3 r = freelook_turn(_camera->right(), _camera->up(), a);
      f = freelook_turn(f, r, b);
      // Right and up are rebuilt from the world's vertical, so repeated turns do not build up
      // roll.
      Vector3 right = freelook_unit(Vector3{0.0f, 1.0f, 0.0f}.cross(f));
      Vector3 up = freelook_unit(f.cross(right));
      _camera->set_axes(f, up, right, _camera->position());
    }
  }
  // The full width is half a circle at sensitivity 1: 192 of 1920 pixels give about 0.314 radians.
  // A sensitivity of 0 makes the divisor infinite and the turn 0, which the test below drops.
  const float y = Pi * dx / (float(_window_size[0]) / _settings.horz_sensitivity);
  if (std::fabs(y) - _settings.threshold >= FreeLookEpsilon) {
    _yaw_delta = y;
    _yaw = freelook_reduce(_yaw + y);
    _turned = 1;
  }
  const float p = Pi * dy / (float(_window_size[1]) / _settings.vert_sensitivity);
  if (std::fabs(p) - _settings.threshold >= FreeLookEpsilon) take_pitch(p);
}

void FreeLook::on_key_down(uint32_t vk)
{
  if (!_active) return;
  if (vk == inp::VkShift) _turbo_on = 1;
  // Ctrl is polled, not tracked from events. With it held, arrows become mouse moves and leave the
  // target speeds alone; a delta of 10 in a 1920-pixel window yaws by about 0.016 radians.
  _ctrl_down = freelook_held(inp::VkControl) ? 1 : 0;
  const float k = _settings.keyboard_delta;
  if (_ctrl_down) {
    switch (vk) {
    case FreeLookVkUp: on_move(0.0f, -k, 0); break;
    case FreeLookVkDown: on_move(0.0f, k, 0); break;
    case FreeLookVkRight: on_move(k, 0.0f, 0); break;
    case FreeLookVkLeft: on_move(-k, 0.0f, 0); break;
    default: break;
    }
    return;
  }
  int i = freelook_arrow(vk);
  if (i >= 0) _speed_target[i] = 1.0f;
}

void FreeLook::on_key_up(uint32_t vk)
{
  if (!_active) return;
  int i = freelook_arrow(vk);
  // Cleared even while Ctrl is held, so an arrow pressed before Ctrl does not leave the camera
  // gliding.
  if (i >= 0) _speed_target[i] = 0.0f;
  if (vk == inp::VkShift) _turbo_on = 0;
  if (vk == inp::VkControl) _ctrl_down = 0;
}

void FreeLook::on_wheel(float steps, uint32_t)
{
  if (!(_mouse_flags & mfLook)) return;
  // One step changes the speed by 10, kept within 1 to 100: from 10, a step down gives 1, and the
  // next step up gives 11.
  float s = _fly_speed + 10.0f * steps;
  if (s <= 1.0f - 0.001f) s = 1.0f;
  if (s >= 100.0f + 0.001f) s = 100.0f;
  _fly_speed = s;
}

void FreeLook::on_button_down(uint32_t button, uint32_t)
{
  if (_active && button == 1) _turbo_on = 1;
}

void FreeLook::on_button_up(uint32_t button, uint32_t)
{
  if (_active && button == 1) _turbo_on = 0;
}

// Yaw is applied as a change to the camera's present heading, but pitch is applied from scratch:
// the forward vector is flattened first and then tilted by the whole of _pitch. A positive pitch
// looks up, hence the minus sign in the turns about the right axis.
void FreeLook::turn_camera()
{
  const Vector3 fwd = _camera->dir();
  Vector3 f{fwd.x, 0.0f, fwd.z};
  Vector3 a{0.0f, 1.0f, 0.0f};
  if (std::fabs(fwd.x) <= FreeLookEpsilon && std::fabs(fwd.z) <= FreeLookEpsilon) {
    // Straight up or down there is no heading to keep: turn about the horizontal axis instead.
    f = fwd;
    a = Vector3{0.0f, 0.0f, fwd.y > 0.0f ? -1.0f : 1.0f};
  }
  Vector3 d = freelook_unit(freelook_turn(f, a, _yaw_delta));
  Vector3 r = freelook_unit(a.cross(d));
  Vector3 forward = freelook_unit(freelook_turn(d, r, -_pitch));
  Vector3 up = freelook_unit(freelook_turn(a, r, -_pitch));
  _camera->look_at(up, _camera->position() + forward + get_shake_a_offset());
}

void FreeLook::mouse_look(float ms)
{
  // The button is polled and compared with mfLook, so capture and cursor change only on the press
  // or the release. This comes before the camera test, so a release is handled even without a
  // camera.
  const bool right = _mouse->button(Mouse::Right);
  if (!right && (_mouse_flags & mfLook)) {
    release_capture();
    input_show_cursor(true);
    _mouse_flags = uint8_t(_mouse_flags & ~mfLook);
  } else if (right && !(_mouse_flags & mfLook)) {
    input_set_capture();
    input_show_cursor(false);
    _mouse_flags = uint8_t(_mouse_flags | mfLook | mfCaptured);
  }
  if (!_camera) return;
  if (!(_mouse_flags & mfLook)) {
    _camera->set_position(_camera->position() + get_shake_offset());
    return;
  }
  if (freelook_held(inp::VkShift) || freelook_held(inp::VkMenu) || freelook_held(inp::VkControl)) return;
  // Of two opposing keys the first one tested wins: W over S, A over D, Q over E.
  const float forward = freelook_held('W') ? 1.0f : freelook_held('S') ? -1.0f : 0.0f;
  const float side = freelook_held('A') ? -1.0f : freelook_held('D') ? 1.0f : 0.0f;
  const float lift = freelook_held('Q') ? 1.0f : freelook_held('E') ? -1.0f : 0.0f;
  // Speed is in units per second: 16 ms at speed 10 gives 0.16. The flattened vectors below are
  // not renormalised, so looking 60 degrees down halves W to 0.08.
  const float s = ms * 0.001f * _fly_speed;
  const Vector3 f = _camera->dir(), r = _camera->right();
  Vector3 p = _camera->position() + Vector3{f.x, 0.0f, f.z} * (forward * s) + Vector3{r.x, 0.0f, r.z} * (side * s) +
              Vector3{0.0f, lift * s, 0.0f};
  _camera->set_position(p);
}

void FreeLook::on_update(float ms)
{
  if (!_active) return;
  if (_gamepad) {
    // Stick values are used directly, without acceleration, so last step's speeds must be cleared
    // or a released direction would persist.
    for (float& s : _speed) s = 0.0f;
    const float x = _gamepad->sticks[0], y = _gamepad->sticks[1];
    if (x > StickDeadZone) _speed[spRight] = x;
    else if (x < -StickDeadZone) _speed[spLeft] = -x;
    if (y > StickDeadZone) _speed[spBackward] = y;
    else if (y < -StickDeadZone) _speed[spForward] = -y;
  } else {
    const float step = ms * _settings.accelerate_changestep;
    for (uint32_t i = 0; i < 4; ++i) {
      float diff = _speed_target[i] - _speed[i];
      // Snapping to the target within one step prevents swinging around it. At 0.001 per
      // millisecond, going from 0 to full speed takes 1000 ms.
      if (std::fabs(diff) <= step + FreeLookEpsilon) _speed[i] = _speed_target[i];
      else _speed[i] += diff > 0.0f ? step : -step;
    }
  }

  const float f = _turbo_on ? _settings.turbo : 1.0f;
  if (_camera) {
    // Opposite directions cancel out. At full speed, 16 ms with velocity 0.01 moves 0.16 units, or
    // 0.64 with a turbo of 4.
    _camera->move_forward((_speed[spForward] - _speed[spBackward]) * ms * f * _settings.velocity);
    _camera->move_right((_speed[spRight] - _speed[spLeft]) * ms * f * _settings.velocity);
  }

  if (_gamepad) {
    const float x = _gamepad->sticks[2], y = _gamepad->sticks[3];
    // One axis beyond the dead zone is enough for both to be applied.
    _turned = (std::fabs(x) > _settings.gamepad_deadzone || std::fabs(y) > _settings.gamepad_deadzone) ? 1 : 0;
    if (_turned) {
      _yaw_delta = x * _settings.gamepad_x_mult / Pi;
      _yaw += _yaw_delta;
      take_pitch(y * _settings.gamepad_y_mult / Pi);
    }
  }

  if (_turned) {
    if (_camera) turn_camera();
    // A turn is consumed once; a yaw delta left behind would be added again by the next turn that
    // changes only the pitch.
    _turned = 0;
    _yaw_delta = 0.0f;
    _pitch_delta = 0.0f;
  }

  if (_mouse) mouse_look(ms);
  else if (_camera) _camera->set_position(_camera->position() + get_shake_offset());
}

} // namespace cam
