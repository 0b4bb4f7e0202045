#include "Platform/input/inp_Cursor.h"

#include <SDL.h>

#include "Platform/input/inp_Events.h"

namespace inp {

namespace {
bool g_known = false;
int32_t g_x = 0, g_y = 0;
} // namespace

bool cursor_pos(int32_t* x, int32_t* y)
{
  if (!g_known) return false;
  *x = g_x;
  *y = g_y;
  return true;
}

bool set_cursor_pos(int32_t x, int32_t y)
{
  SDL_Window* w = main_window();
  if (!w) return false;
  SDL_WarpMouseInWindow(w, x, y);
  // Where the warp put it, at once: the motion event it may cause comes later through the queue.
  cursor_moved(x, y);
  return true;
}

void show_cursor(bool on)
{
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
}

bool capture_mouse(bool on) { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE) == 0; }

void cursor_moved(int32_t x, int32_t y)
{
  g_known = true;
  g_x = x;
  g_y = y;
}

void forget_cursor() { g_known = false; }

} // namespace inp
