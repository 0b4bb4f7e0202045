/*
 * Turns a run-length encoded RGBE picture into 8-bit pixels. load_hdr() has the text header parsed
 * first, which leaves the byte reader at the first encoded line, then expands the lines into a
 * temporary float buffer and clamps that into the image. Gamma is applied during expansion through
 * a global lookup table, which is rebuilt when the gamma changes and shared by all pictures.
 */
#include "Engine/Utility/Image/rhi_ImageHdr.h"

#include "Core/mem_Allocator.h"
#include "Engine/Utility/Image/rhi_Image32.h"
#include "Engine/Utility/Image/rhi_ImageBytes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace hdr {

namespace {
// Row b, column m: 256 * ((m + 0.5) * 2^-(8 + b))^(1 / gamma). Rebuilt when a picture brings another gamma.
struct Table {
  float gamma = 0;
  bool made = false;
  float v[32][256];
};
Table g_table;

// The reference points at the global table, so a later call with another gamma changes the values
// behind it.
const Table& table_for(float gamma)
{
  if (!g_table.made || g_table.gamma != gamma) {
    for (int b = 0; b < 32; ++b)
      for (int m = 0; m < 256; ++m)
        g_table.v[b][m] = float(256.0 * std::pow((m + 0.5) * std::ldexp(1.0, -(8 + b)), 1.0 / gamma));
    g_table.gamma = gamma;
    g_table.made = true;
  }
  return g_table;
}

// One line of at most 128 bytes up to and including its line feed; empty at the end of the data.
void read_line(img::Bytes& in, char line[129])
{
  size_t n = 0;
  while (n < 128 && in.left() > 0) {
    char c = char(in.u8());
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = 0;
}
} // namespace

// Expects the "#?" line, then settings up to a blank line, then the size line. Unknown settings
// are skipped, and missing ones keep the defaults of Header.
bool read_header(img::Bytes& in, Header& header)
{
  header = Header{};
  char line[129];
  read_line(in, line);
  if (line[0] != '#' || line[1] != '?') return false;
  header.valid |= 1;
  size_t i = 0;
  // Stopping at 15 characters leaves the last byte of the zeroed array as terminator.
  for (const char* p = line + 2; *p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && i < 15; ++p)
    header.program_type[i++] = *p;
  for (;;) {
    if (in.left() == 0) return false; // the blank line and the size line never came
    read_line(in, line);
    if (line[0] == 0 || line[0] == '\n') break;
    float v;
    if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0) {
      header.format_found = 1;
    } else if (std::sscanf(line, "GAMMA=%g", &v) == 1) {
      header.gamma = v;
      header.valid |= 2;
    } else if (std::sscanf(line, "EXPOSURE=%g", &v) == 1) {
      header.exposure = v;
      header.valid |= 4;
    }
  }
  read_line(in, line);
  int h = 0, w = 0;
  // Height comes first in the text, and other orientations of the picture are refused.
  if (std::sscanf(line, "-Y %d +X %d", &h, &w) != 2) return false;
  header.height = h;
  header.width = w;
  return true;
}

// Each line is unpacked into four planes of `width` bytes (red, green, blue, exponent), then
// combined into floats. `output` must hold width * lines * 3 floats, and lines finished before a
// failure stay written.
bool read_pixels(img::Bytes& in, float gamma, float* output, int32_t width, int32_t lines)
{
  // A gamma of zero or below has no meaning; treat it as linear rather than dividing by it.
  const Table& t = table_for(gamma > 0 ? gamma : 1.0f);
  if (width < 8 || width > 0x7FFF) return false;
  if (lines <= 0) return true;
  auto* line = static_cast<uint8_t*>(mem::tmp_mem().alloc(size_t(width) * 4));
  if (!line) return false;
  bool ok = true;
  for (int32_t y = 0; y < lines && ok; ++y) {
    uint8_t head[4];
    // Each line opens with 2, 2 and its width, high byte first: 512 is stored as 2, 2, 2, 0.
    if (!in.read(head, 4) || head[0] != 2 || head[1] != 2 || (head[2] & 0x80) ||
        ((head[2] << 8) | head[3]) != width) {
      ok = false;
      break;
    }
    for (int plane = 0; plane < 4 && ok; ++plane) {
      uint8_t* p = line + size_t(plane) * width;
      int32_t filled = 0;
      while (filled < width) {
        uint8_t pair[2];
        if (!in.read(pair, 2)) {
          ok = false;
          break;
        }
        int32_t count = pair[0];
        // Above 128 the pair is a run: 131, 7 writes three bytes of 7. The bound check keeps a run
        // inside its plane.
        if (count > 128) {
          count -= 128;
          if (count > width - filled) {
            ok = false;
            break;
          }
          std::memset(p + filled, pair[1], size_t(count));
        } else {
          // A count of zero would add nothing to `filled`, so it is refused along with overlong
          // ones.
          if (count == 0 || count > width - filled) {
            ok = false;
            break;
          }
          // The second byte of the pair is already the first literal, so count - 1 more are read.
          p[filled] = pair[1];
          if (count > 1 && !in.read(p + filled + 1, size_t(count - 1))) {
            ok = false;
            break;
          }
        }
        filled += count;
      }
    }
    if (!ok) break;
    float* out = output + size_t(y) * width * 3;
    const uint8_t* e_plane = line + size_t(3) * width;
    for (int32_t x = 0; x < width; ++x) {
      int e = e_plane[x];
      for (int c = 0; c < 3; ++c) {
        int v = line[size_t(c) * width + x];
        float f;
        // Exponent 128 uses row 0 and each step down uses the next row. Above that the mantissa is
        // scaled up within row 0: e = 129, v = 100 gives column 201, which is 201.5 at gamma 1,
        // while v = 128 gives 257 and saturates. From 137 on even v = 0 would reach 256, so the
        // result is 255 at once.
        if (e >= 137) f = 255.0f;
        else if (e >= 129) {
          int l = (2 * v + 1) << (e - 129);
          f = l <= 255 ? t.v[0][l] : 255.0f;
        } else if (e >= 97) f = t.v[128 - e][v];
        else f = 0.0f; // below 2^-31 nothing survives the scale to 8 bits
        out[x * 3 + c] = f;
      }
    }
  }
  // The loops break instead of returning, so the line buffer is released on failure as well.
  mem::tmp_mem().free(line);
  return ok;
}

} // namespace hdr

bool Image32::load_hdr(const uint8_t* data, size_t size)
{
  img::Bytes in(data, size);
  hdr::Header h;
  if (!hdr::read_header(in, h)) return false;
  if (h.width <= 0 || h.height <= 0 || uint32_t(h.width) > MaxDimension || uint32_t(h.height) > MaxDimension)
    return false;
  // Every encoded line needs its 4-byte head and at least one pair per 127 bytes of each plane.
  const size_t min_line = 4 + 4 * 2 * ((size_t(h.width) + 126) / 127);
  // A width of 128 needs two pairs per plane, so at least 4 + 4 * 2 * 2 = 20 bytes a line.
  // Checking this first keeps a tiny file from causing a huge allocation.
  if (in.left() / min_line < size_t(h.height)) return false;
  // From here on the previous picture is gone, and a failure leaves the image empty.
  free();
  if (!fit(uint32_t(h.width), uint32_t(h.height))) return false;
  const size_t n = size_t(h.width) * size_t(h.height);
  auto* rgb = static_cast<float*>(mem::tmp_mem().alloc(n * 3 * sizeof(float)));
  if (!rgb) {
    free();
    return false;
  }
  if (!hdr::read_pixels(in, h.gamma, rgb, h.width, h.height)) {
    mem::tmp_mem().free(rgb);
    free();
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    uint8_t* d = _pixels + i * 4;
    for (int c = 0; c < 3; ++c) {
      float v = rgb[i * 3 + c];
      // Values inside the range are truncated, so 201.5 becomes 201.
      int iv = v <= -0.001f ? 0 : (v - 255.0f >= 0.001f ? 255 : int(v));
      d[2 - c] = uint8_t(iv < 0 ? 0 : iv);
    }
    d[3] = 255;
  }
  mem::tmp_mem().free(rgb);
  return true;
}
