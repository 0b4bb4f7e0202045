#pragma once
// A CPU image of 32-bit pixels (blue, green, red, alpha; rows top to bottom, no padding), read from the
// common picture formats, written as PNG and rescaled.
#include "Core/core_FixedString.h"

#include <cstddef>
#include <cstdint>

namespace io {
class InStream;
}

class Image32 {
public:
  Image32() = default;
  virtual ~Image32();
  Image32(const Image32&) = delete;
  Image32& operator=(const Image32&) = delete;

  // Makes the buffer fit width x height and copies the pixels when given.
  bool alloc(uint32_t width, uint32_t height, const void* pixels = nullptr);
  void free();

  // Reads an image from the stream's current position, telling the format by its first bytes.
  bool load(io::InStream* stream);
  // The same over a block of memory (what load() does once it has the bytes).
  bool load_memory(const void* data, size_t size);

  bool save_png(const char* path) const;

  // kind 0 nearest, 1 bilinear, 2 automatic.
  bool rescale(uint32_t w2, uint32_t h2, Image32& target, int kind) const;
  bool rescale_bilinear(uint32_t w2, uint32_t h2, Image32& target) const;
  bool rescale_bilinear_lerp(uint32_t w2, uint32_t h2, Image32& target) const;
  bool downscale_area(uint32_t w2, uint32_t h2, Image32& target) const;

  // The readers, each over the whole remaining data.
  bool load_tga(const uint8_t* data, size_t size);
  bool load_bmp(const uint8_t* data, size_t size);
  bool load_jpeg(const uint8_t* data, size_t size);
  bool load_png(const uint8_t* data, size_t size);
  bool load_psd(const uint8_t* data, size_t size);
  bool load_dds(const uint8_t* data, size_t size);
  bool load_hdr(const uint8_t* data, size_t size);

  uint8_t* pixels() { return _pixels; }
  const uint8_t* pixels() const { return _pixels; }
  uint32_t width() const { return _width; }
  uint32_t height() const { return _height; }
  uint32_t source_bpp() const { return _source_bpp; }
  const char* last_error() const { return _last_error.c_str(); }

  // Pixel (x, y) as the little-endian value 0xAARRGGBB.
  uint32_t pixel(uint32_t x, uint32_t y) const;

  // The name of the data being read, used in messages.
  static const char* source_name();
  static void set_source_name(const char* name);

  // Largest width or height any reader accepts; larger pictures are refused before allocating.
  static constexpr uint32_t MaxDimension = 32768;

private:
  struct DdsHeader;
  bool decode_dxt(const uint8_t* data, size_t size, const DdsHeader& h);
  // Records a reading error in the last-error text and logs it on the image channel.
  void fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool fit(uint32_t width, uint32_t height);
  bool load_detected(const uint8_t* data, size_t size);
  // Takes over a TmpMem block of width x height pixels.
  void adopt(uint8_t* pixels, uint32_t width, uint32_t height);

  uint8_t* _pixels = nullptr;
  uint32_t _width = 0;
  uint32_t _height = 0;
  uint32_t _source_bpp = 0;
  FixedString<59> _last_error;
};
