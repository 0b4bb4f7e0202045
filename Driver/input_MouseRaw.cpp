/*
 * Turns the raw input messages of one mouse into movement and button events. initialize binds the
 * object to a device id and registers it for window messages; on_wnd_msg then drops reports of
 * other devices, derives movement from relative or absolute data, and passes button changes on
 * through button_change.
 */
#include "Driver/input_MouseRaw.h"

#include <cmath>

#include "Core/dbg_Log.h"
#include "Platform/input/inp_RawMice.h"
#include "Platform/window/win_Window.h"

namespace {
constexpr const char* MouseRawChannel = "MouseRaw";
}

MouseRaw::~MouseRaw() { uninitialize(); }

bool MouseRaw::initialize(uint32_t index)
{
  // A repeated call keeps the listener registration and the device first chosen, whatever index it
  // is given, and only clears the buttons.
  if (!_initialized) {
    add_wnd_msg_listener(this);
    _device = inp::raw_mouse(index);
    _has_position = 0;
    _initialized = 1;
    Log::note(MouseRawChannel, "initialized\n");
  }
  _buttons[Left] = _buttons[Right] = _buttons[Middle] = 0;
  return true;
}

void MouseRaw::uninitialize()
{
  if (!_initialized) return;
  remove_wnd_msg_listener(this);
  Log::note(MouseRawChannel, "un-initialized\n");
  _initialized = 0;
}

void MouseRaw::button_change(uint32_t b, bool down)
{
  // Stored before the dispatch, so a listener that asks button() sees the new state.
  _buttons[b] = down ? 1 : 0;
  if (down) _listeners.dispatch(&MouseListener::on_button_down, b);
  else _listeners.dispatch(&MouseListener::on_button_up, b);
}

int MouseRaw::on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t)
{
  if (win::MsgType(message) != win::MsgType::Input) return 1;
  const win::Msg& m = *reinterpret_cast<const win::Msg*>(param1);
  const win::RawMouse* r = m.raw;
  if (!r || r->device != _device) return 1;
  if (r->flags & win::RawAttributesChanged) return 1;

  if (r->flags & win::RawMoveAbsolute) {
    const float x = float(r->last_x), y = float(r->last_y);
    // The first absolute report after initialize or set_mode has nothing to be measured from and
    // only sets the position. At sensitivity 2, going from (100, 50) to (110, 50) reports a move
    // of (20, 0).
    if (_has_position && (std::fabs(x - _position.x) > MoveThreshold || std::fabs(y - _position.y) > MoveThreshold))
      _listeners.dispatch(&MouseListener::on_move, _sensitivity * (x - _position.x), _sensitivity * (y - _position.y),
                          0u);
    _position = Vector2{x, y};
    _mode = Absolute;
    _has_position = 1;
  } else {
    _mode = Relative;
    // A report without movement, such as a plain click, sends no move.
    if (std::fabs(float(r->last_x)) > MoveThreshold || std::fabs(float(r->last_y)) > MoveThreshold)
      _listeners.dispatch(&MouseListener::on_move, _sensitivity * float(r->last_x), _sensitivity * float(r->last_y),
                          0u);
  }

  // Every transition in the report counts: taking only the first would leave a released button held
  // when one report carries two changes. A press and a release of one button in one report go in
  // that order.
  static constexpr struct {
    uint32_t flag;
    uint32_t button;
    bool down;
  } Transitions[] = {
      {win::RawLeftDown, Left, true},     {win::RawLeftUp, Left, false},   {win::RawRightDown, Right, true},
      {win::RawRightUp, Right, false},    {win::RawMiddleDown, Middle, true}, {win::RawMiddleUp, Middle, false},
  };
  for (const auto& t : Transitions)
    if (r->button_flags & t.flag) button_change(t.button, t.down);
  return 1;
}
