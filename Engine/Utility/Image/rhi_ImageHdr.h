#pragma once
// Radiance pictures: the text header and the run-length encoded RGBE lines.
#include <cstddef>
#include <cstdint>

namespace img {
class Bytes;
}

namespace hdr {

struct Header {
  uint32_t valid = 0; // bit 0 program type, bit 1 gamma, bit 2 exposure
  char program_type[16] = {};
  float gamma = 1.0f;
  float exposure = 1.0f;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t format_found = 0;
};

bool read_header(img::Bytes& in, Header& header);
// Three floats (red, green, blue) per pixel into `output`, line after line.
bool read_pixels(img::Bytes& in, float gamma, float* output, int32_t width, int32_t lines);

} // namespace hdr
