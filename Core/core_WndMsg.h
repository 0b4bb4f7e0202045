#pragma once
// The receivers of the game window's input messages (input devices), in an 8-slot table, and the
// shell's immediate exit.
#include <cstdint>

class WndMsgListener {
public:
  virtual ~WndMsgListener() = default;
  // 0 consumes the message: later listeners do not see it.
  virtual int on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t param2) = 0;
};

constexpr uint32_t MaxWndMsgListeners = 8;

// Takes the first free slot; false when all eight are taken (or the listener is already in).
bool add_wnd_msg_listener(WndMsgListener* listener);
void remove_wnd_msg_listener(WndMsgListener* listener);
WndMsgListener* wnd_msg_listener(uint32_t slot);

// Offers the message to the listeners in slot order; 0 when one consumed it, else 1.
int dispatch_wnd_msg(uint32_t message, uintptr_t param1, intptr_t param2);

// Ends the process at once with exit code 13; runs no clean-up.
[[noreturn]] void fatal_exit();
