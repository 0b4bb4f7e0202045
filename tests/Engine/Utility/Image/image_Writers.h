#pragma once
// Writers of small pictures in the formats the image reads, for fixtures and the fuzz seeds.
#include <cstdint>
#include <string>
#include <vector>

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// Pixels as blue, green, red, alpha, top row first.
struct Picture {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> bgra;
  uint8_t* at(uint32_t x, uint32_t y) { return &bgra[(size_t(y) * w + x) * 4]; }
};

Picture gradient(uint32_t w, uint32_t h, bool alpha);

void put16(Bytes& b, uint32_t v);
void put32(Bytes& b, uint32_t v);
void put16be(Bytes& b, uint32_t v);
void put32be(Bytes& b, uint32_t v);

// TGA type 2 (or 3 for 8 bits), rows stored bottom first unless top_first, right to left when asked.
Bytes tga(const Picture& p, int bpp, bool top_first, bool right_to_left = false);
// TGA type 1: 8-bit indices into a 24-bit colour map.
Bytes tga_mapped(uint32_t w, uint32_t h, const std::vector<uint8_t>& indices,
                 const std::vector<uint8_t>& map_bgr);
// BMP with a 40-byte information header; negative height stores the top row first.
Bytes bmp(const Picture& p, int bpp, bool top_first);
// DDS, uncompressed, with an optional pitch.
Bytes dds(const Picture& p, int bpp, uint32_t pitch = 0);
// DDS header with a four-character code followed by the given payload.
Bytes dds_fourcc(uint32_t w, uint32_t h, uint32_t fourcc, const Bytes& payload);
// Radiance picture of RGBE pixels (4 bytes each), every line run-length encoded.
Bytes hdr(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgbe, const std::string& extra_header = "");
// PSD, 8 bits per channel, raw planes; 1, 3 or 4 channels from the picture.
Bytes psd(const Picture& p, int channels);
// PNG and JPEG through the encoders of the dependencies.
Bytes png(const Picture& p);
Bytes jpeg(const Picture& p, bool grey, int quality = 95);

} // namespace imgtest
