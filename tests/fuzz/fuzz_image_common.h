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
    // Touch every pixel so a buffer smaller than width x height shows up.
    volatile uint32_t sum = 0;
    for (size_t i = 0; i < size_t(img.width()) * img.height() * 4; ++i) sum = sum + img.pixels()[i];
  }
  return 0;
}
