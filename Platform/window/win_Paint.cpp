#include "Platform/window/win_Paint.h"

#include <SDL.h>

#include <cstring>

#include "Platform/window/win_Window.h"

namespace win {

Bitmap::~Bitmap()
{
  if (_surface) SDL_FreeSurface(_surface);
}

bool Bitmap::load(const char* path)
{
  if (_surface) SDL_FreeSurface(_surface);
  _surface = path ? SDL_LoadBMP(path) : nullptr;
  return _surface != nullptr;
}

bool Bitmap::set_pixels(const void* bgra, uint32_t width, uint32_t height)
{
  if (_surface) SDL_FreeSurface(_surface);
  _surface = nullptr;
  if (!bgra || !width || !height) return false;
  _surface = SDL_CreateRGBSurfaceWithFormat(0, int(width), int(height), 32, SDL_PIXELFORMAT_ARGB8888);
  if (!_surface) return false;
  // ARGB8888 is those bytes in that order on this little-endian machine; copied row by row for the pitch.
  SDL_LockSurface(_surface);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(_surface->pixels) + size_t(y) * size_t(_surface->pitch),
                static_cast<const uint8_t*>(bgra) + size_t(y) * width * 4, size_t(width) * 4);
  SDL_UnlockSurface(_surface);
  SDL_SetSurfaceBlendMode(_surface, SDL_BLENDMODE_NONE);
  return true;
}

uint32_t Bitmap::width() const { return _surface ? uint32_t(_surface->w) : 0; }
uint32_t Bitmap::height() const { return _surface ? uint32_t(_surface->h) : 0; }

Painter::Painter(Window& window) : Painter(window.sdl_window()) {}

Painter::Painter(SDL_Window* window) : _sdl(window)
{
  // Left to itself SDL may back a window's surface with an OpenGL renderer, which makes a context of its
  // own current on this thread and leaves the device's GL state behind it drawing nothing. Paint in memory.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (window) _target = SDL_GetWindowSurface(window);
}

Painter::~Painter()
{
  if (_target) SDL_UpdateWindowSurface(_sdl);
}

void Painter::fill(const Rect& r, uint32_t rgb)
{
  if (!_target) return;
  SDL_Rect d{r.left, r.top, r.right - r.left, r.bottom - r.top};
  SDL_FillRect(_target, &d, SDL_MapRGB(_target->format, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb)));
}

void Painter::stretch(const Bitmap& bitmap, const Rect& r)
{
  if (!_target || !bitmap.surface()) return;
  SDL_Rect d{r.left, r.top, r.right - r.left, r.bottom - r.top};
  SDL_BlitScaled(bitmap.surface(), nullptr, _target, &d);
}

void Painter::blit(const Bitmap& bitmap, int32_t x, int32_t y)
{
  if (!_target || !bitmap.surface()) return;
  SDL_Rect d{x, y, int(bitmap.width()), int(bitmap.height())};
  SDL_BlitSurface(bitmap.surface(), nullptr, _target, &d);
}

uint32_t Painter::pixel(int32_t x, int32_t y) const
{
  if (!_target || x < 0 || y < 0 || x >= _target->w || y >= _target->h) return 0;
  SDL_LockSurface(_target);
  const uint8_t* row = static_cast<const uint8_t*>(_target->pixels) + y * _target->pitch;
  Uint32 raw = 0;
  const int bpp = _target->format->BytesPerPixel;
  for (int i = 0; i < bpp && i < 4; ++i) raw |= Uint32(row[x * bpp + i]) << (8 * i);
  SDL_UnlockSurface(_target);
  Uint8 cr, cg, cb;
  SDL_GetRGB(raw, _target->format, &cr, &cg, &cb);
  return uint32_t(cr) << 16 | uint32_t(cg) << 8 | cb;
}

} // namespace win
