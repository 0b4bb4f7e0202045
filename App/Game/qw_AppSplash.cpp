/*
 * Blackens the client area, then scales the image to the client's height and copies it centred, so
 * a wide client keeps black bars at the sides.
 */
#include "App/Game/qw_AppSplash.h"

#include <cmath>

#include "Engine/Utility/Image/rhi_Image32.h"
#include "Platform/window/win_Paint.h"

namespace qw {

bool paint_splash_image(win::Painter& painter, const Image32& image, int32_t client_width, int32_t client_height)
{
  painter.fill({0, 0, client_width, client_height}, 0);
  if (!image.width() || !image.height() || client_width <= 0 || client_height <= 0) return false;
  const float aspect = float(image.width()) / float(image.height());
  // A 1920 by 1080 image in a 1280 by 600 client gives 600 * 1.7778 = 1066.7, so w is 1067 and the
  // copy starts at x = 106.
  const uint32_t w = uint32_t(std::lround(float(client_height) * aspect));
  const uint32_t h = uint32_t(client_height);
  if (!w) return false;
  const Image32* shown = &image;
  Image32 fitted;
  if (image.width() != w || image.height() != h) {
    if (!image.rescale(w, h, fitted, 2)) return false;
    shown = &fitted;
  }
  win::Bitmap bitmap;
  if (!bitmap.set_pixels(shown->pixels(), shown->width(), shown->height())) return false;
  painter.blit(bitmap, (client_width - int32_t(w)) / 2, 0);
  return true;
}

} // namespace qw
