/*
 * Builds small image files in memory from pixels the caller knows, so that a reader's result can
 * be compared byte for byte. Most writers start from a Picture and rearrange its rows and channels
 * into the order of their format, after a header put together from the little-endian or big-endian
 * put functions. PNG and JPEG go through stb and libjpeg instead. Arguments are not checked: a
 * Picture must hold w * h * 4 bytes, and tests patch the finished headers by byte offset, so the
 * field layout must stay as it is.
 */
#include "tests/Engine/Utility/Image/image_Writers.h"

#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <stb/stb_image_write.h>

namespace imgtest {

// Each channel follows its own formula and wraps at 256, so swapped channels or rows change the
// values. Pixel (1, 0) is 37, 7, 119 with alpha 12, or 255 when alpha is false.
Picture gradient(uint32_t w, uint32_t h, bool alpha)
{
  Picture p;
  p.w = w;
  p.h = h;
  p.bgra.resize(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* d = p.at(x, y);
      d[0] = uint8_t(x * 37 + y * 3);
      d[1] = uint8_t(y * 53 + 7);
      d[2] = uint8_t((x ^ y) * 19 + 100);
      d[3] = alpha ? uint8_t(x * 11 + y * 29 + 1) : 255;
    }
  return p;
}

// Low byte first; bits above the lower 16 are dropped, so 0x12345 is stored as 45 23.
void put16(Bytes& b, uint32_t v)
{
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Low half first: 0x11223344 becomes 44 33 22 11.
void put32(Bytes& b, uint32_t v)
{
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put16be(Bytes& b, uint32_t v)
{
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
// High half first: 0x11223344 becomes 11 22 33 44.
void put32be(Bytes& b, uint32_t v)
{
  put16be(b, v >> 16);
  put16be(b, v & 0xFFFF);
}

namespace {
// Writes 18 bytes: image type at offset 2, map length at 5, width at 12, height at 14 and bits per
// pixel at 16. Width and height keep 16 bits.
void tga_header(Bytes& b, uint8_t map_type, uint8_t type, uint16_t map_len, uint8_t map_bits, uint32_t w,
                uint32_t h, uint8_t bpp, uint8_t descriptor)
{
  b.push_back(0);
  b.push_back(map_type);
  b.push_back(type);
  put16(b, 0);
  put16(b, map_len);
  b.push_back(map_bits);
  put16(b, 0);
  put16(b, 0);
  put16(b, w);
  put16(b, h);
  b.push_back(bpp);
  b.push_back(descriptor);
}
} // namespace

Bytes tga(const Picture& p, int bpp, bool top_first, bool right_to_left)
{
  Bytes b;
  // Type 3 is grey and type 2 true colour. In the descriptor, bit 0x20 marks the top row first and
  // 0x10 pixels running right to left.
  tga_header(b, 0, bpp == 8 ? 3 : 2, 0, 0, p.w, p.h, uint8_t(bpp),
             uint8_t((top_first ? 0x20 : 0) | (right_to_left ? 0x10 : 0)));
  for (uint32_t r = 0; r < p.h; ++r) {
    // For a height of 3 stored bottom first, the rows come out as 2, 1, 0.
    uint32_t y = top_first ? r : p.h - 1 - r;
    for (uint32_t i = 0; i < p.w; ++i) {
      uint32_t x = right_to_left ? p.w - 1 - i : i;
      const uint8_t* s = &p.bgra[(size_t(y) * p.w + x) * 4];
      // Grey takes the blue byte alone, so the picture needs equal channels to survive the round
      // trip. The wider depths copy the first 3 or 4 bytes, as the file order is also blue, green,
      // red, alpha.
      if (bpp == 8) b.push_back(s[0]);
      else b.insert(b.end(), s, s + bpp / 8);
    }
  }
  return b;
}

Bytes tga_mapped(uint32_t w, uint32_t h, const std::vector<uint8_t>& indices, const std::vector<uint8_t>& map_bgr)
{
  Bytes b;
  // Three bytes make one map entry, so map_bgr should be a multiple of 3 long. The indices are not
  // checked against the map or against w * h.
  tga_header(b, 1, 1, uint16_t(map_bgr.size() / 3), 24, w, h, 8, 0x20);
  b.insert(b.end(), map_bgr.begin(), map_bgr.end());
  b.insert(b.end(), indices.begin(), indices.end());
  return b;
}

Bytes bmp(const Picture& p, int bpp, bool top_first)
{
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and a stride
  // of 16.
  const uint32_t row = p.w * uint32_t(bpp / 8), stride = (row + 3) & ~3u;
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  put32(b, 54 + stride * p.h);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, p.w);
  // A height of 3 stored top first is written as -3, 0xFFFFFFFD.
  put32(b, top_first ? uint32_t(-int32_t(p.h)) : p.h);
  put16(b, 1);
  put16(b, uint32_t(bpp));
  put32(b, 0);
  put32(b, stride * p.h);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  for (uint32_t r = 0; r < p.h; ++r) {
    uint32_t y = top_first ? r : p.h - 1 - r;
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint8_t* s = &p.bgra[(size_t(y) * p.w + x) * 4];
      b.insert(b.end(), s, s + bpp / 8);
    }
    // The padding is not zero, so a reader that takes it for pixels gives visibly wrong colours.
    for (uint32_t i = row; i < stride; ++i) b.push_back(0xEE);
  }
  return b;
}

namespace {
Bytes dds_header(uint32_t w, uint32_t h, uint32_t flags, uint32_t pitch, uint32_t pf_flags, uint32_t fourcc,
                 uint32_t bits)
{
  Bytes b = {'D', 'D', 'S', ' '};
  Bytes hd(124, 0);
  // Offsets count from after the 4-byte signature, so a field at 84 lies at 88 in the file. memcpy
  // stores the host's byte order, which is right on a little-endian machine.
  auto set = [&](size_t off, uint32_t v) { std::memcpy(&hd[off], &v, 4); };
  set(0, 124);
  set(4, flags);
  set(8, h);
  set(12, w);
  set(16, pitch);
  set(72, 32);
  set(76, pf_flags);
  set(80, fourcc);
  set(84, bits);
  b.insert(b.end(), hd.begin(), hd.end());
  return b;
}
} // namespace

Bytes dds(const Picture& p, int bpp, uint32_t pitch)
{
  const uint32_t row = p.w * uint32_t(bpp / 8);
  Bytes b = dds_header(p.w, p.h, pitch ? 0x8 : 0, pitch, 0x40, 0, uint32_t(bpp));
  // A pitch smaller than the row is written to the header as given, but the rows keep their full
  // length, which makes a contradictory file.
  const uint32_t stride = pitch ? pitch : row;
  for (uint32_t y = 0; y < p.h; ++y) {
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint8_t* s = &p.bgra[(size_t(y) * p.w + x) * 4];
      b.insert(b.end(), s, s + bpp / 8);
    }
    for (uint32_t i = row; i < stride; ++i) b.push_back(0x77);
  }
  return b;
}

Bytes dds_fourcc(uint32_t w, uint32_t h, uint32_t fourcc, const Bytes& payload)
{
  Bytes b = dds_header(w, h, 0, 0, 0x4, fourcc, 0);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes hdr(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgbe, const std::string& extra_header)
{
  std::string head = "#?RADIANCE\n" + extra_header + "FORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) +
                     " +X " + std::to_string(w) + "\n";
  Bytes b(head.begin(), head.end());
  for (uint32_t y = 0; y < h; ++y) {
    // Each line starts with 2, 2 and its width, high byte first. Its four components then follow
    // as separate planes, not pixel by pixel.
    b.push_back(2);
    b.push_back(2);
    b.push_back(uint8_t(w >> 8));
    b.push_back(uint8_t(w));
    for (int c = 0; c < 4; ++c) {
      // Alternate runs and literals so both encodings are read.
      uint32_t x = 0;
      while (x < w) {
        uint8_t v = rgbe[(size_t(y) * w + x) * 4 + c];
        uint32_t run = 1;
        while (x + run < w && run < 127 && rgbe[(size_t(y) * w + x + run) * 4 + c] == v) ++run;
        // Runs of 3 or more become 128 + length and the value; anything shorter goes into a
        // literal, a count and its values, that stops where such a run begins. 5 5 5 5 7 8 is
        // stored as 132 5, then 2 7 8.
        if (run >= 3) {
          b.push_back(uint8_t(128 + run));
          b.push_back(v);
          x += run;
        } else {
          uint32_t n = 0;
          while (x + n < w && n < 128) {
            uint32_t r2 = 1;
            while (x + n + r2 < w && r2 < 3 && rgbe[(size_t(y) * w + x + n + r2) * 4 + c] ==
                                                   rgbe[(size_t(y) * w + x + n) * 4 + c])
              ++r2;
            if (r2 >= 3) break;
            ++n;
          }
          if (n == 0) n = 1;
          b.push_back(uint8_t(n));
          for (uint32_t i = 0; i < n; ++i) b.push_back(rgbe[(size_t(y) * w + x + i) * 4 + c]);
          x += n;
        }
      }
    }
  }
  return b;
}

Bytes psd(const Picture& p, int channels)
{
  Bytes b = {'8', 'B', 'P', 'S'};
  put16be(b, 1);
  b.insert(b.end(), 6, 0);
  put16be(b, uint32_t(channels));
  // PSD puts the height before the width.
  put32be(b, p.h);
  put32be(b, p.w);
  put16be(b, 8);
  put16be(b, 3); // RGB mode, whatever the channel count
  // Three zero lengths leave the colour, resource and layer sections empty; the 16-bit zero after
  // them marks raw planes.
  put32be(b, 0);
  put32be(b, 0);
  put32be(b, 0);
  put16be(b, 0);
  // Planes in the order red, green, blue, alpha (grey: one plane).
  const int order[4] = {2, 1, 0, 3};
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i) b.push_back(p.bgra[i * 4 + size_t(channels == 1 ? 0 : order[c])]);
  return b;
}

namespace {
// stb may hand over its output in several pieces, so each is added to the end of the Bytes that
// png() passes as ctx.
void append(void* ctx, void* data, int size)
{
  auto* b = static_cast<Bytes*>(ctx);
  b->insert(b->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}
std::vector<uint8_t> to_rgba(const Picture& p)
{
  std::vector<uint8_t> rgba(p.bgra.size());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = p.bgra[i + 2];
    rgba[i + 1] = p.bgra[i + 1];
    rgba[i + 2] = p.bgra[i];
    rgba[i + 3] = p.bgra[i + 3];
  }
  return rgba;
}
} // namespace

Bytes png(const Picture& p)
{
  Bytes out;
  std::vector<uint8_t> rgba = to_rgba(p);
  stbi_write_png_to_func(append, &out, int(p.w), int(p.h), 4, rgba.data(), int(p.w * 4));
  return out;
}

Bytes jpeg(const Picture& p, bool grey, int quality)
{
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Null and zero make libjpeg allocate the output buffer itself; it belongs to the caller
  // afterwards and is released with free() below.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = p.w;
  c.image_height = p.h;
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so it has to be set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(p.w) * 3);
  // jpeg_write_scanlines() advances next_scanline, which is what ends the loop.
  while (c.next_scanline < c.image_height) {
    uint32_t y = c.next_scanline;
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint8_t* s = &p.bgra[(size_t(y) * p.w + x) * 4];
      if (grey) row[x] = s[1];
      else {
        row[x * 3] = s[2];
        row[x * 3 + 1] = s[1];
        row[x * 3 + 2] = s[0];
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Destroying the compressor does not release the output buffer, so it can still be copied here.
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

} // namespace imgtest
