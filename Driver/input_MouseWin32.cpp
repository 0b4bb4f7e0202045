#include "Driver/input_MouseWin32.h"

#include <SDL.h>

#include "Core/core_Core.h"
#include "Core/dbg_Log.h"
#include "Platform/input/inp_Cursor.h"
#include "Platform/window/win_Window.h"

namespace {
constexpr const char* MouseWin32Channel = "MouseWin32";
}

MouseWin32::~MouseWin32() { uninitialize(); }

bool MouseWin32::initialize(uint32_t)
{
  if (_initialized) return true;
  add_wnd_msg_listener(this);
  _has_position = 0;
  _initialized = 1;
  if (_mode == Relative) recentre();
  Log::note(MouseWin32Channel, "initialized\n");
  return true;
}

void MouseWin32::uninitialize()
{
  if (!_initialized) return;
  remove_wnd_msg_listener(this);
  Log::note(MouseWin32Channel, "un-initialized\n");
  _initialized = 0;
}

void MouseWin32::set_mode(uint32_t mode)
{
  _mode = mode;
  if (mode == Relative) recentre();
  _has_position = 0;
}

// The centre of the client area, where the window is: half the outer size as a screen point would pin
// the cursor outside any window not at the screen's corner.
void MouseWin32::recentre()
{
  int w = 0, h = 0;
  Core::instance().window_size(0, &w, &h);
  inp::set_cursor_pos(w / 2, h / 2);
  int32_t x = 0, y = 0;
  if (inp::cursor_pos(&x, &y)) _reference[0] = x, _reference[1] = y;
}

void MouseWin32::set_position(const Vector2& point)
{
  inp::set_cursor_pos(int32_t(point.x), int32_t(point.y));
  _position = point;
}

void MouseWin32::update()
{
  if (_mode != Relative) return;
  int32_t x = 0, y = 0;
  if (inp::cursor_pos(&x, &y) && (x != _reference[0] || y != _reference[1]))
    _listeners.dispatch(&MouseListener::on_move, _sensitivity * float(x - _reference[0]),
                        _sensitivity * float(y - _reference[1]), 0u);
  recentre();
}

int MouseWin32::button_change(uint32_t b, bool down)
{
  if (down) _listeners.dispatch(&MouseListener::on_button_down, b);
  else _listeners.dispatch(&MouseListener::on_button_up, b);
  _buttons[b] = down ? 1 : 0;
  return 0;
}

int MouseWin32::on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t)
{
  const win::Msg& m = *reinterpret_cast<const win::Msg*>(param1);
  const win::MsgType type = win::MsgType(message);
  const bool mouse = type == win::MsgType::MouseMove || type == win::MsgType::MouseDown ||
                     type == win::MsgType::MouseUp || type == win::MsgType::MouseWheel;
  if (!mouse || m.mouse_id == SDL_TOUCH_MOUSEID) return 1;
  switch (type) {
  case win::MsgType::MouseMove: {
    _buttons[Left] = (m.buttons & win::MouseLeft) ? 1 : 0;
    _buttons[Right] = (m.buttons & win::MouseRight) ? 1 : 0;
    _buttons[Middle] = (m.buttons & win::MouseMiddle) ? 1 : 0;
    if (_mode != Absolute) return 1;
    const float x = float(int16_t(m.x)), y = float(int16_t(m.y));
    // Absolute moves are cursor distances in pixels: the sensitivity is not theirs.
    // Stored before the listeners hear of it, so one that reads the position sees where the cursor is.
    const Vector2 before = _position;
    const bool had_position = _has_position != 0;
    _position = Vector2{x, y};
    _has_position = 1;
    if (had_position) _listeners.dispatch(&MouseListener::on_move, x - before.x, y - before.y, 0u);
    return 0;
  }
  case win::MsgType::MouseDown:
  case win::MsgType::MouseUp: {
    const bool down = type == win::MsgType::MouseDown;
    switch (m.button) {
    case SDL_BUTTON_LEFT: return button_change(Left, down);
    case SDL_BUTTON_RIGHT: return button_change(Right, down);
    case SDL_BUTTON_MIDDLE: return button_change(Middle, down);
    default: return 1;  // side buttons have no message of their own
    }
  }
  case win::MsgType::MouseWheel:
    _listeners.dispatch(&MouseListener::on_wheel, float(int16_t(m.wheel)) / 120.0f, 0u);
    return 0;
  default: return 1;
  }
}
