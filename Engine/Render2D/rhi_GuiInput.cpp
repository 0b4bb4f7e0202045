/*
 * Turns device callbacks into one GuiState record. initialize hooks four listeners onto the
 * devices and rebuilds the button map; from then on the callbacks write keys, buttons and pointer
 * straight into _state. update adds what has to be polled, modifiers and stick crossings, runs
 * down the pointer timer and copies the record out. Mouse activity refills that timer and touch
 * forces it negative, which with a pad connected decides whether the pointer is active. The first
 * finger down also acts as mouse button 0.
 */
#include "Engine/Render2D/rhi_GuiInput.h"

#include <cstring>

#include "Core/core_Core.h"
#include "Core/dbg_Log.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_Keyboard.h"
#include "Driver/input_Mouse.h"
#include "Driver/input_TouchPanel.h"

namespace {

constexpr const char* GuiInputChannel = "GameUI";

// Window 1 is the one the game renders into.
constexpr int GuiRenderWindow = 1;

// A stick axis compared with its previous value: +1 when it went past the threshold on the far side,
// -1 when it came back from there, 0 when it did neither.
int gui_crossing(float previous, float current, bool negative)
{
  // The comparisons are strict. With the threshold at 0.8, going from 0.5 to 0.9 gives 1, from 0.9
  // to 0.5 gives -1 and from 0.85 to 0.95 gives 0; on the negative side -0.5 to -0.9 gives 1.
  const double t = double(GuiInput::StickThreshold);
  if (negative) {
    if (double(previous) > -t && double(current) < -t) return 1;
    if (double(previous) < -t && double(current) > -t) return -1;
    return 0;
  }
  if (double(previous) < t && double(current) > t) return 1;
  if (double(previous) > t && double(current) < t) return -1;
  return 0;
}

} // namespace

GuiInput& GuiInput::instance()
{
  static GuiInput gui;
  return gui;
}

GuiInput::GuiInput()
{
  _mouse.gui = this;
  _keyboard.gui = this;
  _gamepad.gui = this;
  _touch.gui = this;
}

void GuiInput::initialize()
{
  // This also undoes set_ignore_mouse and set_sticks_as_dpad, so those belong after this call.
  _options = 0;
  int w = 0, h = 0;
  Core::instance().window_size(GuiRenderWindow, &w, &h);
  InputSystem& input = InputSystem::instance();
  // The contains tests let initialize run again without registering a listener twice.
  if (Mouse* m = input.mouse(0); m && !m->listeners().contains(&_mouse)) m->listeners().add(&_mouse, ListenerPriority);
  if (Keyboard* k = input.keyboard(); k && !k->listeners().contains(&_keyboard))
    k->listeners().add(&_keyboard, ListenerPriority);
  Gamepad* pad = input.raw_gamepad(0);
  if (pad && !pad->listeners().contains(&_gamepad)) pad->listeners().add(&_gamepad, ListenerPriority);
  if (TouchPanel* t = input.get_touch_panel(false); t && !t->listeners().contains(&_touch))
    t->listeners().add(&_touch, ListenerPriority);
  _pointer_x = float(w) * 0.5f;
  _pointer_y = float(h) * 0.5f;
  _timer = _timeout;
  std::memset(_state.key, 0, sizeof _state.key);
  std::memset(_state.pad, 0, sizeof _state.pad);
  _active_touch = -1;
  // Without a pad the old map stays. With one it is emptied first, since store_button adds or
  // replaces entries but removes none.
  if (pad) {
    for (MapSlot& s : _map) s = MapSlot{};
    for (uint32_t v = Gamepad::vb_PS_Cross; v <= Gamepad::vb_PS_Start; ++v) store_button(pad->map_button(v), v);
  }
}

void GuiInput::store_button(uint32_t device_button, uint32_t virtual_button)
{
  // Keys are the device button plus 1, so that 0 can mark an empty slot; 0xFFFFFFFF would wrap to
  // 0 and is refused. Probing starts at key % 64: button 63 has key 64 and starts at slot 0,
  // button 127 has key 128 and moves on to slot 1 if slot 0 is taken. A button stored twice keeps
  // the later mapping.
  const uint32_t key = device_button + 1;
  if (key == 0) {
    Log::error(GuiInputChannel, "device button %u cannot be mapped\n", device_button);
    return;
  }
  for (uint32_t n = 0; n < MapSlots; ++n) {
    MapSlot& s = _map[(key + n) % MapSlots];
    if (s.key == 0 || s.key == key) {
      s = MapSlot{key, virtual_button};
      return;
    }
  }
}

int32_t GuiInput::lookup_button(uint32_t device_button) const
{
  const uint32_t key = device_button + 1;
  if (key == 0) return -1;
  // Same probe order as store_button, but an empty slot does not end the search, so an unmapped
  // button costs all 64 steps.
  for (uint32_t n = 0; n < MapSlots; ++n) {
    const MapSlot& s = _map[(key + n) % MapSlots];
    if (s.key == key) return int32_t(s.button);
  }
  return -1;
}

void GuiInput::update(float dt, GuiState* out)
{
  InputSystem& input = InputSystem::instance();
  if (Keyboard* k = input.keyboard()) {
    _state.modifiers = uint8_t((Keyboard::is_pressed(k, 0x11) ? GuiState::ModCtrl : 0) |
                               (Keyboard::is_pressed(k, 0x12) ? GuiState::ModAlt : 0) |
                               (Keyboard::is_pressed(k, 0x10) ? GuiState::ModShift : 0));
  }
  if (Gamepad* pad = input.raw_gamepad(0)) {
    if (_options & SticksAsDpad) {
      const float* s = pad->sticks;
      const float* p = _previous_sticks;
      // Slot, axis, far side negative.
      const struct {
        uint32_t slot, axis;
        bool negative;
      } dirs[4] = {{Gamepad::vb_PS_Up, 1, true}, {Gamepad::vb_PS_Down, 1, false}, {Gamepad::vb_PS_Left, 0, true},
                   {Gamepad::vb_PS_Right, 0, false}};
      // d.axis + 2 is the same axis of the second stick. A slot is written just when a stick
      // crosses the threshold, so a resting stick does not clear a direction held on the d-pad,
      // which shares these slots through pad_direction. A press on one stick wins over a release
      // on the other in the same frame.
      for (const auto& d : dirs) {
        const int left = gui_crossing(p[d.axis], s[d.axis], d.negative);
        const int right = gui_crossing(p[d.axis + 2], s[d.axis + 2], d.negative);
        if (left > 0 || right > 0) _state.pad[d.slot] = 1;
        else if (left < 0 || right < 0) _state.pad[d.slot] = 0;
      }
      for (int i = 0; i < 4; ++i) _previous_sticks[i] = s[i];
    }
    // With _timeout at 2 and a dt of 0.5, an untouched mouse turns inactive on the fourth update,
    // when the timer reaches 0.
    _timer -= dt;
    const bool active = input.mouse(0) != nullptr && _timer > 0.0f;
    _state.flags = uint8_t(active ? (_state.flags | GuiState::PointerActive) : (_state.flags & ~GuiState::PointerActive));
  } else {
    _state.flags |= GuiState::PointerActive;
  }
  capture(out);
}

void GuiInput::capture(GuiState* out) const
{
  if (out) *out = _state;
}

void GuiInput::apply(const GuiState& in)
{
  _state.x = in.x;
  _state.y = in.y;
  _pointer_x = float(in.x);
  _pointer_y = float(in.y);
  Mouse* m = InputSystem::instance().mouse(0);
  if (m && m->mode() == Mouse::Absolute) {
    // Raised before the cursor moves, so that the next mouse_move does not refill the timer: a
    // pointer placed by code is not user activity.
    _options |= JustMoved;
    m->set_position(Vector2{float(in.x), float(in.y)});
  }
}

void GuiInput::mouse_button(uint32_t b, uint8_t down)
{
  if (_options & IgnoreMouse) return;
  if (b < 3) _state.mouse[b] = down;
  // Buttons past the third have no place in the record but still count as activity.
  _timer = _timeout;
}

void GuiInput::mouse_move(float dx, float dy)
{
  if (_options & IgnoreMouse) return;
  Mouse* m = InputSystem::instance().mouse(0);
  if (m && m->mode() == Mouse::Absolute) {
    const Vector2 p = m->get_position();
    _pointer_x = p.x;
    _pointer_y = p.y;
  } else {
    // The fraction is kept in the floats: from 10, two moves of 0.5 give 10 and then 11, where
    // adding to the integer _state.x would stay at 10.
    _pointer_x += dx;
    _pointer_y += dy;
  }
  _state.x = int32_t(_pointer_x);
  _state.y = int32_t(_pointer_y);
  if (!(_options & JustMoved)) _timer = _timeout;
  _options &= uint8_t(~JustMoved);
}

void GuiInput::set_key(uint32_t vk, uint8_t down)
{
  if (vk >= sizeof(_state.key) / sizeof(_state.key[0])) {
    Log::error(GuiInputChannel, "key code %u out of range, ignored\n", vk);
    return;
  }
  _state.key[vk] = down;
}

void GuiInput::pad_button(uint32_t b, uint8_t down)
{
  const int32_t v = lookup_button(b);
  // An unmapped button comes back as -1, so the sign is tested before the cast.
  if (v >= 0 && uint32_t(v) < sizeof(_state.pad)) _state.pad[v] = down;
}

void GuiInput::pad_direction(uint32_t d, uint8_t down)
{
  static constexpr uint8_t slots[4] = {Gamepad::vb_PS_Up, Gamepad::vb_PS_Right, Gamepad::vb_PS_Down, Gamepad::vb_PS_Left};
  if (d < 4) _state.pad[slots[d]] = down;
}

bool GuiInput::touch_position(uint32_t id)
{
  TouchPanel* t = InputSystem::instance().get_touch_panel(false);
  TouchPanel::Point p;
  if (!t || !t->find_point(id, &p)) return false;
  int w = 0, h = 0;
  Core::instance().window_size(GuiRenderWindow, &w, &h);
  // Touch points are scaled by the window size: 0.5 across a width of 1280 gives 640. _pointer_x
  // and _pointer_y stay, so later relative mouse motion carries on from the mouse's own place.
  _state.x = int32_t(p.x * float(w));
  _state.y = int32_t(p.y * float(h));
  return true;
}

void GuiInput::touch_begin(uint32_t id)
{
  if (_active_touch < 0) {
    touch_position(id);
    _active_touch = int32_t(id);
    _state.mouse[0] = 1;
  }
  // Fails the test in update at once instead of after the timeout, for further fingers too.
  _timer = -1.0f;
}

void GuiInput::touch_end(uint32_t id)
{
  // Another finger lifting must not release button 0 under the one that holds it.
  if (_active_touch != int32_t(id)) return;
  _active_touch = -1;
  _state.mouse[0] = 0;
}

void GuiInput::touch_move(uint32_t id)
{
  if (_active_touch != int32_t(id)) return;
  touch_position(id);
  _timer = -1.0f;
}
