#pragma once
// The start-up splash: the game's artwork fitted to the main window while the engine's modules start.
#include <cstdint>

class Image32;

// The splash image the program carries in its data: a PNG drawn by the content build
// (content/embedded/splash.texgen).
extern const uint8_t qw_splash_png[];
extern const uint32_t qw_splash_png_size;

namespace win {
class Painter;
}

namespace qw {

// Fills the client area black and copies the image into it at the client's height and the image's own
// aspect, centred across (cropped at both sides when wider). An image of another size is rescaled first
// and copied at its rescaled size, so no row is read past its end. False for an empty image or a failed
// rescale (the area is black then).
bool paint_splash_image(win::Painter& painter, const Image32& image, int32_t client_width, int32_t client_height);

} // namespace qw
