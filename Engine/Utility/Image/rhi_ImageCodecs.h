#pragma once
// The picture codecs the image calls from its dependencies (PNG and PSD decoding, PNG encoding, JPEG).
#include <cstddef>
#include <cstdint>

namespace img {

// Decoded pixels as red, green, blue, alpha in a TmpMem block; free with free_decoded().
struct Decoded {
  uint8_t* rgba = nullptr;
  int width = 0;
  int height = 0;
  int channels_in_file = 0;
};

bool decode_png(const uint8_t* data, size_t size, Decoded& out);
bool decode_psd(const uint8_t* data, size_t size, Decoded& out);
// Why the last PNG or PSD decode failed.
const char* decode_failure_reason();
void free_decoded(Decoded& d);

// JPEG as blue, green, red, alpha straight into a buffer the callback hands out once the size is known.
using JpegTarget = uint8_t* (*)(void* user, uint32_t width, uint32_t height);
bool decode_jpeg(const uint8_t* data, size_t size, JpegTarget target, void* user);

// Encodes red, green, blue, alpha pixels as PNG and writes the file; false when any step fails.
bool encode_png_file(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height);

} // namespace img
