#include "Platform/window/win_Paint.h"

#include <SDL.h>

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

uint32_t Bitmap::width() const { return _surface ? uint32_t(_surface->w) : 0; }
uint32_t Bitmap::height() const { return _surface ? uint32_t(_surface->h) : 0; }

Painter::Painter(Window& window) : _window(window)
{
  if (window.sdl_window()) _target = SDL_GetWindowSurface(window.sdl_window());
}

Painter::~Painter()
{
  if (_target) SDL_UpdateWindowSurface(_window.sdl_window());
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
