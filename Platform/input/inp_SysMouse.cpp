/*
 * Holds the one mouse device in a static struct with its flags, a ring of records and a running
 * state. It must be created before it can be acquired, and acquiring needs a main window with
 * focus. While it is acquired, sys_mouse_record feeds both the state and the ring, which
 * sys_mouse_state and sys_mouse_data drain independently.
 */
#include "Platform/input/inp_SysMouse.h"

#include <SDL.h>

#include "Platform/input/inp_Events.h"

namespace inp {

namespace {

struct SysMouse {
  bool created = false;
  bool acquired = false;
  bool lost = false;
  MouseRecord records[MouseBufferSize];
  // first is the oldest record and used the number waiting, so the next free slot is (first +
  // used) % 256: with first 250 and used 10, slot 4.
  uint32_t first = 0, used = 0;  // a ring
  MouseState state;
};
SysMouse g_mouse;

// Also zeroes the held buttons, so nothing from before an acquisition reaches a later reader.
void clear_records()
{
  g_mouse.first = g_mouse.used = 0;
  g_mouse.state = MouseState{};
}

} // namespace

bool sys_mouse_create(const char** reason)
{
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (reason) *reason = "video is not initialized";
    return false;
  }
  g_mouse.created = true;
  return true;
}

void sys_mouse_release()
{
  sys_mouse_unacquire();
  g_mouse.created = false;
  g_mouse.lost = false;
  clear_records();
}

bool sys_mouse_created() { return g_mouse.created; }
const char* sys_mouse_name() { return "system mouse"; }

DevResult sys_mouse_acquire()
{
  if (!g_mouse.created) return DevResult::NotAcquired;
  // Returning early here keeps the unread records of a device that is already acquired.
  if (g_mouse.acquired) return DevResult::Ok;
  if (!main_window()) return DevResult::NoWindow;
  if (!has_focus()) return DevResult::NotAcquired;
  // Drivers without relative mode (offscreen) still deliver relative motion in their events.
  SDL_SetRelativeMouseMode(SDL_TRUE);
  g_mouse.acquired = true;
  g_mouse.lost = false;
  clear_records();
  return DevResult::Ok;
}

void sys_mouse_unacquire()
{
  // Relative mode is left only if this device entered it and video still runs, so a release after
  // video has stopped makes no call into it.
  if (g_mouse.acquired && SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_FALSE);
  g_mouse.acquired = false;
}

bool sys_mouse_acquired() { return g_mouse.acquired; }

DevResult sys_mouse_state(MouseState* out)
{
  if (!g_mouse.acquired) {
    if (g_mouse.lost) return DevResult::InputLost;
    return DevResult::NotAcquired;
  }
  *out = g_mouse.state;
  // Only the movement restarts from zero; the buttons stay as they were last reported.
  g_mouse.state.x = g_mouse.state.y = g_mouse.state.z = 0;
  return DevResult::Ok;
}

DevResult sys_mouse_data(MouseRecord* out, uint32_t max, uint32_t* count)
{
  *count = 0;
  if (!g_mouse.acquired) {
    if (!g_mouse.lost) return DevResult::NotAcquired;
    g_mouse.lost = false;  // told once
    return DevResult::InputLost;
  }
  while (g_mouse.used && *count < max) {
    out[(*count)++] = g_mouse.records[g_mouse.first];
    g_mouse.first = (g_mouse.first + 1) % MouseBufferSize;
    --g_mouse.used;
  }
  return DevResult::Ok;
}

void sys_mouse_record(MouseOffset offset, int32_t data, uint32_t stamp)
{
  if (!g_mouse.acquired) return;
  // The state is updated before the ring is checked, so the sums stay right even when the record
  // is dropped.
  MouseState& s = g_mouse.state;
  switch (offset) {
  case MouseOffset::X: s.x += data; break;
  case MouseOffset::Y: s.y += data; break;
  case MouseOffset::Z: s.z += data; break;
  // Button offsets are consecutive: Button2 is 14, less 12 gives entry 2.
  default: s.buttons[uint32_t(offset) - uint32_t(MouseOffset::Button0)] = uint8_t(data); break;
  }
  // A full buffer keeps the older records, as a buffered device overflows.
  if (g_mouse.used == MouseBufferSize) return;
  g_mouse.records[(g_mouse.first + g_mouse.used) % MouseBufferSize] = {uint32_t(offset), data, stamp};
  ++g_mouse.used;
}

void sys_mouse_focus_lost()
{
  if (!g_mouse.acquired) return;
  sys_mouse_unacquire();
  g_mouse.lost = true;
  clear_records();
}

} // namespace inp
