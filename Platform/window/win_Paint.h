#pragma once
// Plain 2-D painting into a window before any GPU device exists: the splash screen and its progress bar.
#include <cstdint>

struct SDL_Surface;
struct SDL_Window;

namespace win {

class Window;

struct Rect {
  int32_t left, top, right, bottom;  // right and bottom exclusive
};

class Bitmap {
public:
  Bitmap() = default;
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // A ".bmp" file; false when it cannot be read.
  bool load(const char* path);
  // A copy of 32-bit pixels (blue, green, red, alpha bytes; rows top to bottom, no padding), drawn
  // opaque; false for an empty or unmade image.
  bool set_pixels(const void* bgra, uint32_t width, uint32_t height);
  uint32_t width() const;
  uint32_t height() const;
  SDL_Surface* surface() const { return _surface; }

private:
  SDL_Surface* _surface = nullptr;
};

// Paints into the window's own surface between begin and end; end shows the result.
class Painter {
public:
  explicit Painter(Window& window);
  // The same for a window known only by its SDL handle (the core's main window); null paints nothing.
  explicit Painter(SDL_Window* window);
  ~Painter();
  bool ok() const { return _target != nullptr; }

  void fill(const Rect& r, uint32_t rgb);
  // Stretches the whole bitmap into the rectangle, cropping where it leaves the window.
  void stretch(const Bitmap& bitmap, const Rect& r);
  // Copies the bitmap at its own size with its top left at (x, y), clipped by the window.
  void blit(const Bitmap& bitmap, int32_t x, int32_t y);
  // The colour of one pixel as 0xRRGGBB (for checks); 0 outside.
  uint32_t pixel(int32_t x, int32_t y) const;

private:
  SDL_Window* _sdl = nullptr;
  SDL_Surface* _target = nullptr;
};

} // namespace win
