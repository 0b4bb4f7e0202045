/*
 * Starts and stops SDL's joystick, controller and haptic subsystems together, remembering whether
 * they run so that repeated calls do nothing more.
 */
#include "Platform/input/inp_PadSystem.h"

#include <SDL.h>

namespace inp {

namespace {
constexpr Uint32 PadSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC;
bool g_running = false;
bool g_refused = false;
} // namespace

bool start_pad_system(const char** reason)
{
  // Tested before the refusal, so refusing affects only a later start, not a system already
  // running.
  if (g_running) return true;
  if (g_refused) {
    if (reason) *reason = "refused for a test";
    return false;
  }
  if (SDL_InitSubSystem(PadSubsystems) != 0) {
    if (reason) *reason = SDL_GetError();
    return false;
  }
  g_running = true;
  return true;
}

void stop_pad_system()
{
  if (!g_running) return;
  SDL_QuitSubSystem(PadSubsystems);
  g_running = false;
}

bool pad_system_running() { return g_running; }
void refuse_pad_system(bool on) { g_refused = on; }

} // namespace inp
