/*
 * Merges mouse, keyboard, gamepad and touch events into one GuiState that a caller reads through
 * update. The listener callbacks write cursor, key and button values as events arrive, while
 * update polls the modifiers and sticks, ages the pointer timer, copies the state out and only
 * then lets postponed releases take effect. Mouse and touch share the cursor and mouse slot 0, and
 * the d-pad and sticks share pad slots. initialize has to run first, since it registers the
 * listeners and fills the map that gamepad button events go through.
 */
#include "Engine/Render2D/gui_GuiInput.h"

#include <cmath>
#include <cstring>

#include "Core/core_Core.h"
#include "Core/core_Vector.h"
#include "Core/dbg_Log.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_Keyboard.h"
#include "Driver/input_Mouse.h"
#include "Driver/input_TouchPanel.h"

namespace {

constexpr const char* guiinput_channel = "GameUI";

Mouse* gui_mouse() { return InputSystem::instance().mouse(0); }

// Crossings of one stick axis at the threshold: +1 crossed past it, -1 came back, 0 neither.
int gui_crossing(float previous, float current, double threshold)
{
  // The sign of the threshold decides which way is "past": with -0.8, going from -0.5 to -0.9
  // gives +1 and returning to -0.5 gives -1.
  const double p = previous, c = current;
  if (threshold < 0) {
    if (p > threshold && c < threshold) return 1;
    if (p < threshold && c > threshold) return -1;
  } else {
    if (p < threshold && c > threshold) return 1;
    if (p > threshold && c < threshold) return -1;
  }
  return 0;
}

} // namespace

GuiInput& GuiInput::instance()
{
  static GuiInput g;
  return g;
}

void GuiInput::initialize()
{
  _options = 0;
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  InputSystem& in = InputSystem::instance();
  if (Mouse* m = gui_mouse()) m->listeners().add(static_cast<MouseListener*>(this), Priority);
  if (Keyboard* k = in.keyboard()) k->listeners().add(static_cast<KeyboardListener*>(this), Priority);
  RawGamepad* pad = in.get_raw_gamepad(0);
  if (pad) pad->listeners().add(static_cast<GamepadListener*>(this), Priority);
  if (TouchPanel* t = in.get_touch_panel(false)) t->listeners().add(static_cast<TouchListener*>(this), Priority);
  // The cursor starts at the window centre, so a 1280 by 720 window gives 640, 360. The float pair
  // is the working position and _state holds its truncated copy.
  _px = float(w) * 0.5f;
  _py = float(h) * 0.5f;
  _state.x = int32_t(_px);
  _state.y = int32_t(_py);
  _timer = _timeout;
  std::memset(_state.key, 0, sizeof _state.key);
  std::memset(_state.pad, 0, sizeof _state.pad);
  _touch = -1;
  for (MapSlot& s : _map) s = MapSlot{};
  if (pad)
    for (uint32_t vb = 0; vb <= vb_PS_Start; ++vb) map_store(pad->button_code(vb) + 1, vb);
}

// Open addressing with linear probing. Keys are device codes plus one, which leaves 0 free to mark
// an empty slot; a code of all ones wraps to 0 and is not stored. A repeated key overwrites its
// earlier vb, and a full table drops the entry.
void GuiInput::map_store(uint32_t key, uint32_t vb)
{
  if (key == 0) return;
  for (uint32_t n = 0; n < MapSlots; ++n) {
    MapSlot& s = _map[(key + n) % MapSlots];
    if (s.key == 0 || s.key == key) {
      s = {key, vb};
      return;
    }
  }
}

int32_t GuiInput::mapped(uint32_t device_button) const
{
  // Must apply the same plus one as initialize, or no lookup would match.
  const uint32_t key = device_button + 1;
  for (uint32_t n = 0; n < MapSlots; ++n) {
    const MapSlot& s = _map[(key + n) % MapSlots];
    if (s.key == key) return int32_t(s.vb);
  }
  return -1;
}

void GuiInput::update(float dt, GuiState* out)
{
  InputSystem& in = InputSystem::instance();
  if (Keyboard* k = in.keyboard()) {
    _state.modifiers = uint8_t((Keyboard::is_pressed(k, 17) ? GuiState::ModCtrl : 0) |
                               (Keyboard::is_pressed(k, 18) ? GuiState::ModAlt : 0) |
                               (Keyboard::is_pressed(k, 16) ? GuiState::ModShift : 0));
  }
  if (RawGamepad* pad = in.get_raw_gamepad(0)) {
    if (_options & SticksAsDpad) {
      const double t = double(0.8f);
      float now[4];
      for (uint32_t i = 0; i < 4; ++i) now[i] = pad->axis(i);
      auto direction = [&](uint32_t vb, uint32_t axis_a, uint32_t axis_b, double threshold) {
        const int a = gui_crossing(_prev_stick[axis_a], now[axis_a], threshold);
        const int b = gui_crossing(_prev_stick[axis_b], now[axis_b], threshold);
        // Only a crossing writes the slot, so a resting stick does not clear a direction held on
        // the d-pad. If one stick goes past while the other comes back, the press wins.
        if (a > 0 || b > 0) _state.pad[vb] = 1;
        else if (a < 0 || b < 0) _state.pad[vb] = 0;
      };
      direction(vb_PS_Up, 1, 3, -t);
      direction(vb_PS_Down, 1, 3, t);
      direction(vb_PS_Left, 0, 2, -t);
      direction(vb_PS_Right, 0, 2, t);
      // Saved after all four directions, because each of them compares against the same previous
      // sample.
      std::memcpy(_prev_stick, now, sizeof now);
    }
    // The timer runs down only while a gamepad is present; without one the pointer stays active.
    _timer -= dt;
    const bool active = gui_mouse() && _timer > 0;
    _state.flags = uint8_t(active ? (_state.flags | GuiState::PointerActive) : (_state.flags & ~GuiState::PointerActive));
  } else {
    _state.flags |= GuiState::PointerActive;
  }
  if (out) *out = _state;
  // Has to follow the copy, so the reader gets the press before its release clears it. This also
  // happens when out is null, so such a call uses up the pending presses.
  releases_after_read();
}

// Assigning the flags, not or-ing them, cancels a waiting release: down, up, down between two
// reads leaves the slot held afterwards.
void GuiInput::press(uint8_t* slot, uint8_t* flags)
{
  *slot = 1;
  *flags = DownSinceRead;
}

void GuiInput::release(uint8_t* slot, uint8_t* flags)
{
  // If the press has not been read yet, the slot stays 1 and the release is only noted: the next
  // update reports 1 and the one after it 0. Once the press has been read, the slot clears at
  // once.
  if (*flags & DownSinceRead) *flags |= ReleaseWaits;
  else *slot = 0;
}

void GuiInput::releases_after_read()
{
  // sizeof serves as the element count because the flags are single bytes. Each flag array must
  // not be longer than the state array it indexes.
  for (uint32_t i = 0; i < sizeof _key_flags; ++i) {
    if (_key_flags[i] & ReleaseWaits) _state.key[i] = 0;
    _key_flags[i] = 0;
  }
  for (uint32_t i = 0; i < sizeof _pad_flags; ++i) {
    if (_pad_flags[i] & ReleaseWaits) _state.pad[i] = 0;
    _pad_flags[i] = 0;
  }
  for (uint32_t i = 0; i < sizeof _mouse_flags; ++i) {
    if (_mouse_flags[i] & ReleaseWaits) _state.mouse[i] = 0;
    _mouse_flags[i] = 0;
  }
}

// Takes over only position and flags from the given state; keys and buttons keep their values.
void GuiInput::apply(const GuiState& in)
{
  _state.x = in.x;
  _state.y = in.y;
  _state.flags = in.flags;
  _px = float(in.x);
  _py = float(in.y);
  Mouse* m = gui_mouse();
  if (m && m->mode() == Mouse::Absolute) {
    // Marks the coming move as caused by this call, so on_move does not restart the pointer timer
    // for it. It is set before the position changes, in case the move is reported from within that
    // call.
    _options |= JustMoved;
    m->set_position(Vector2{float(in.x), float(in.y)});
  }
}

void GuiInput::on_button_down(uint32_t button)
{
  if (_options & IgnoreMouse) return;
  // A click pressed and let go between two reads is still seen down once.
  if (button < 3) press(&_state.mouse[button], &_mouse_flags[button]);
  _timer = _timeout;
}

void GuiInput::on_button_up(uint32_t button)
{
  if (_options & IgnoreMouse) return;
  if (button < 3) release(&_state.mouse[button], &_mouse_flags[button]);
  _timer = _timeout;
}

void GuiInput::on_move(float dx, float dy, uint32_t)
{
  if (_options & IgnoreMouse) return;
  Mouse* m = gui_mouse();
  if (m && m->mode() == Mouse::Absolute) {
    const Vector2 p = m->get_position();
    _px = p.x, _py = p.y;
  } else {
    // Summing in float keeps fractions: four moves of 0.25 from 100 reach 101, where summing
    // truncated values would stay at 100.
    _px += dx, _py += dy;
  }
  _state.x = int32_t(_px);
  _state.y = int32_t(_py);
  if (!(_options & JustMoved)) _timer = _timeout;
  _options &= ~JustMoved;
}

void GuiInput::set_key(uint32_t vk, bool down)
{
  // A code past the table would write beyond it: reported and dropped.
  if (vk >= sizeof(_state.key) / sizeof(_state.key[0])) {
    // The limit is the size of the key table, but the same index goes into _key_flags, so the two
    // must keep equal lengths.
    Log::warning(guiinput_channel, "key code %u out of range, ignored\n", vk);
    return;
  }
  if (down) press(&_state.key[vk], &_key_flags[vk]);
  else release(&_state.key[vk], &_key_flags[vk]);
}

void GuiInput::on_key_down(uint32_t vk) { set_key(vk, true); }
void GuiInput::on_key_up(uint32_t vk) { set_key(vk, false); }

void GuiInput::on_button_down(uint32_t button, uint32_t)
{
  // An unmapped button comes back as -1 and is ignored; the upper bound keeps vb inside the pad
  // slots.
  const int32_t vb = mapped(button);
  if (vb >= 0 && vb < 32) press(&_state.pad[vb], &_pad_flags[vb]);
}

void GuiInput::on_button_up(uint32_t button, uint32_t)
{
  const int32_t vb = mapped(button);
  if (vb >= 0 && vb < 32) release(&_state.pad[vb], &_pad_flags[vb]);
}

namespace {
// Indexed by the d-pad direction number, clockwise from up: 1 selects vb_PS_Right.
const uint32_t gui_dpad_slot[4] = {vb_PS_Up, vb_PS_Right, vb_PS_Down, vb_PS_Left};
}

void GuiInput::on_dpad_down(uint32_t d, uint32_t)
{
  if (d < 4) press(&_state.pad[gui_dpad_slot[d]], &_pad_flags[gui_dpad_slot[d]]);
}

void GuiInput::on_dpad_up(uint32_t d, uint32_t)
{
  if (d < 4) release(&_state.pad[gui_dpad_slot[d]], &_pad_flags[gui_dpad_slot[d]]);
}

// Scales the panel's point by the window size: 0.5 across a 1280 wide window becomes 640. On
// failure x and y are left untouched.
bool GuiInput::touch_position(uint32_t id, int32_t* x, int32_t* y) const
{
  TouchPanel* t = InputSystem::instance().get_touch_panel(false);
  TouchPanel::Point p;
  if (!t || !t->find_point(id, &p)) return false;
  // The window's size now: it may have changed since start-up.
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  *x = int32_t(p.x * float(w));
  *y = int32_t(p.y * float(h));
  return true;
}

void GuiInput::on_touch_down(uint32_t id)
{
  // The first finger owns the cursor until it lifts; others are ignored meanwhile. If its position
  // can't be found, it still presses slot 0 at the old cursor position.
  if (_touch < 0) {
    int32_t x = 0, y = 0;
    if (touch_position(id, &x, &y)) {
      _state.x = x, _state.y = y;
      _px = float(x), _py = float(y);
    }
    _touch = int32_t(id);
    _state.mouse[0] = 1;
  }
  // A negative timer makes the next update with a gamepad present turn the pointer off, whichever
  // finger touched.
  _timer = -1.0f;
}

void GuiInput::on_touch_up(uint32_t id)
{
  // Lifting a finger other than the tracked one must not release the press.
  if (int32_t(id) != _touch) return;
  _touch = -1;
  _state.mouse[0] = 0;
}

void GuiInput::on_touch_move(uint32_t id, float, float)
{
  if (int32_t(id) != _touch) return;
  int32_t x = 0, y = 0;
  // When the point can't be found, the cursor keeps its last position.
  if (touch_position(id, &x, &y)) {
    _state.x = x, _state.y = y;
    _px = float(x), _py = float(y);
  }
  _timer = -1.0f;
}
