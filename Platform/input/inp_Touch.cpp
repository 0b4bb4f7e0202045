/*
 * Reports the touch hardware as flags and maps pairs of SDL touch and finger ids to slots of a
 * fixed table, the slot index being the small id.
 */
#include "Platform/input/inp_Touch.h"

#include <SDL.h>

namespace inp {

namespace {

int64_t g_override = -1;

struct Finger {
  bool used = false;
  int64_t touch = 0, finger = 0;
};
Finger g_fingers[MaxFingers];

} // namespace

uint32_t digitizer_flags()
{
  if (g_override >= 0) return uint32_t(g_override);
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  uint32_t flags = 0;
  for (int i = 0, n = SDL_GetNumTouchDevices(); i < n; ++i)
    if (SDL_GetTouchDeviceType(SDL_GetTouchDevice(i)) == SDL_TOUCH_DEVICE_DIRECT)
      flags |= DigitizerIntegratedTouch | DigitizerReady;
  return flags;
}

void override_digitizer_flags(int64_t flags) { g_override = flags < 0 ? -1 : flags; }

bool finger_id(int64_t touch, int64_t finger, uint32_t flags, uint32_t* id)
{
  // Known fingers are looked for first, so a repeated down keeps its id and takes no second slot.
  for (uint32_t i = 0; i < MaxFingers; ++i) {
    Finger& f = g_fingers[i];
    if (!f.used || f.touch != touch || f.finger != finger) continue;
    // The slot is freed but its id is still returned, so the up message carries it too.
    if (flags & TouchUp) f.used = false;
    *id = i;
    return true;
  }
  if (!(flags & TouchDown)) return false;
  for (uint32_t i = 0; i < MaxFingers; ++i) {
    Finger& f = g_fingers[i];
    if (f.used) continue;
    f = {true, touch, finger};
    *id = i;
    return true;
  }
  return false;
}

void forget_fingers()
{
  for (Finger& f : g_fingers) f = {};
}

} // namespace inp
