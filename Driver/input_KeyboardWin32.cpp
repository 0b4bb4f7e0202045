/*
 * Turns the window's key messages into listener calls and spots double presses. on_wnd_msg routes
 * downs and ups to key_down and key_up, which also keep a down flag for each watched key and a
 * short history of its transitions; key_up compares that history with the double-press interval.
 * initialize must run first, since it fills the watched list and registers for messages.
 */
#include "Driver/input_KeyboardWin32.h"

#include "Core/dbg_Log.h"
#include "Platform/input/inp_Events.h"
#include "Platform/input/inp_Keys.h"
#include "Platform/window/win_Window.h"

namespace {

constexpr const char* KeyboardChannel = "KeyboardWin32";

// The mouse buttons' virtual keys are no keyboard keys.
bool is_mouse_button_vk(uint32_t vk) { return vk == 1 || vk == 2 || vk == 4; }

} // namespace

KeyboardWin32::~KeyboardWin32() { uninitialize(); }

bool KeyboardWin32::initialize(uint32_t)
{
  if (_initialized) return true;
  add_wnd_msg_listener(this);
  Log::note(KeyboardChannel, "initialized\n");
  // Editing and navigation keys, digits, letters, the Windows keys, the keypad digits, F1-F12 and the
  // key left of 1; kept sorted.
  _watched.clear();
  auto watch = [this](uint32_t from, uint32_t to) {
    for (uint32_t vk = from; vk <= to; ++vk) {
      Watched w{vk, 0};
      _watched.add(1, &w, 32);
    }
  };
  watch(8, 9);
  watch(13, 13);
  watch(16, 18);
  watch(27, 27);
  watch(33, 40);
  watch(45, 46);
  watch(48, 105);
  watch(112, 123);
  watch(192, 192);
  _initialized = true;
  return true;
}

bool KeyboardWin32::uninitialize()
{
  if (_initialized) {
    remove_wnd_msg_listener(this);
    _initialized = false;
  }
  return true;
}

bool KeyboardWin32::is_down(uint32_t vk) { return inp::key_down(vk) || tapped(vk); }

bool KeyboardWin32::is_watched(uint32_t vk) const
{
  for (const Watched& w : _watched)
    if (w.vk == vk) return true;
  return false;
}

KeyboardWin32::Watched* KeyboardWin32::find_watched(uint32_t vk)
{
  // Binary search for the first entry not below vk, which relies on initialize adding its ranges
  // in ascending order. Key 10, not watched, stops at the entry for 13 and gives null.
  uint32_t lo = 0, hi = _watched.count();
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (_watched[mid].vk < vk) lo = mid + 1;
    else hi = mid;
  }
  return lo < _watched.count() && _watched[lo].vk == vk ? &_watched[lo] : nullptr;
}

void KeyboardWin32::remember(uint32_t kind, uint32_t vk)
{
  Transition t{kind, inp::ticks_ms(), vk};
  _history.add(1, &t, 8);
  // Drops from the front, so the newest four transitions remain with the oldest first, the order
  // key_up indexes them in.
  if (_history.count() > HistoryLength) _history.remove(0, _history.count() - HistoryLength);
}

int KeyboardWin32::key_down(uint32_t vk, bool repeat)
{
  if (is_mouse_button_vk(vk)) return 1;
  // The flag admits one down per press; without it auto-repeat would fill the history with downs
  // and the down-up-down-up pattern could not form.
  if (Watched* w = find_watched(vk); w && !w->down) {
    remember(0, vk);
    w->down = 1;
  }
  if (repeat) return 0;
  note_key_down(vk);
  _listeners.dispatch(&KeyboardListener::on_key_down, vk);
  return 0;
}

int KeyboardWin32::key_up(uint32_t vk)
{
  if (is_mouse_button_vk(vk)) return 1;
  // A generic Shift released on one side while the other is held is still down.
  if (Watched* w = find_watched(vk); w && w->down && !is_held(vk, inp::key_down(vk))) {
    remember(1, vk);
    w->down = 0;
  }
  _listeners.dispatch(&KeyboardListener::on_key_up, vk);
  // Downs at 1000 and 1200 ms with ups at 1080 and 1300 ms span 300 ms, under the default 500, and
  // so make a double press.
  if (_history.count() == HistoryLength) {
    const Transition* h = _history.begin();
    bool same = h[1].vk == h[0].vk && h[2].vk == h[0].vk && h[3].vk == h[0].vk;
    bool order = h[0].kind == 0 && h[1].kind == 1 && h[2].kind == 0 && h[3].kind == 1;
    // The unsigned difference stays right when the ms counter wraps.
    if (same && order && h[3].tick - h[0].tick < _double_press_ms)
      _listeners.dispatch(&KeyboardListener::on_key_double_press, h[0].vk);
  }
  return 0;
}

int KeyboardWin32::on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t)
{
  const win::Msg& m = *reinterpret_cast<const win::Msg*>(param1);
  switch (win::MsgType(message)) {
  case win::MsgType::KeyDown: return m.vk ? key_down(m.vk, (m.key_flags & win::KeyRepeatBit) != 0) : 1;
  case win::MsgType::KeyUp: return m.vk ? key_up(m.vk) : 1;
  case win::MsgType::Char: _listeners.dispatch(&KeyboardListener::on_char, m.ch); return 1;
  default: return 1;
  }
}
