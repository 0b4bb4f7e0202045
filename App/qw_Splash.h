#pragma once
// The splash image the program carries in its data: a PNG drawn by the content build
// (content/embedded/splash.texgen), painted while the engine's modules start.
#include <cstdint>

extern const uint8_t qw_splash_png[];
extern const uint32_t qw_splash_png_size;
