#pragma once
// One image reader fed arbitrary bytes: it must refuse or decode, never read or write out of bounds.
#include "Core/dbg_Log.h"
#include "Engine/Utility/Image/rhi_Image32.h"

#include <cstddef>
#include <cstdint>

template <bool (Image32::*Reader)(const uint8_t*, size_t)>
int fuzz_image_reader(const uint8_t* data, size_t size)
{
  Log::set_verbosity(0);
  Image32 img;
  if ((img.*Reader)(data, size) && img.pixels()) {
    // Touch both ends of every row so a buffer smaller than width x height shows up under the
    // sanitizer; every byte would cost seconds on the large images a few header bytes can ask for.
    volatile uint32_t sum = 0;
    const size_t row = size_t(img.width()) * 4;
    for (size_t y = 0; row && y < img.height(); ++y)
      sum = sum + img.pixels()[y * row] + img.pixels()[y * row + row - 1];
  }
  return 0;
}
