/*
 * Keeps input listeners in a fixed table of pointers and offers each message to them in slot order
 * until one returns 0. The table does not own the listeners, so one must be removed before it is
 * destroyed.
 */
#include "Core/core_WndMsg.h"

#include "Core/core_ExitCode.h"
#include "Platform/os/os_Process.h"

namespace {
WndMsgListener* g_listeners[MaxWndMsgListeners] = {};
}

bool add_wnd_msg_listener(WndMsgListener* listener)
{
  if (!listener) return false;
  for (WndMsgListener* l : g_listeners)
    if (l == listener) return false;
  for (WndMsgListener*& l : g_listeners)
    if (!l) {
      l = listener;
      return true;
    }
  return false;
}

void remove_wnd_msg_listener(WndMsgListener* listener)
{
  // The others keep their slots, so a later add may fill this gap and be asked before older
  // listeners.
  for (WndMsgListener*& l : g_listeners)
    if (l == listener) l = nullptr;
}

WndMsgListener* wnd_msg_listener(uint32_t slot) { return slot < MaxWndMsgListeners ? g_listeners[slot] : nullptr; }

int dispatch_wnd_msg(uint32_t message, uintptr_t param1, intptr_t param2)
{
  for (WndMsgListener* l : g_listeners)
    if (l && l->on_wnd_msg(message, param1, param2) == 0) return 0;
  return 1;
}

void fatal_exit() { os::exit_process(exit_code::Fatal); }
