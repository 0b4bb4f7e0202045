// DDS: uncompressed 24 and 32 bits, the three block-compressed colour formats decoded here, and
// four floats per pixel scaled into 8 bits by the picture's own range.
#include "Engine/Utility/Image/rhi_Image32.h"

#include "Core/mem_Allocator.h"
#include "Engine/Utility/Image/rhi_ImageBytes.h"

#include <cmath>
#include <cstring>

// Filled by position in load_dds(), so the order of the fields must match the initialiser there.
struct Image32::DdsHeader {
  uint32_t flags, height, width, pitch, pf_flags, fourcc, rgb_bits;
};

namespace {
// Float texels come straight from the file: an infinite or not-a-number value (or one too large for the
// integer step) gives 0 instead of an undefined conversion; every other value converts as before.
uint8_t dds_float_byte(float v) { return std::fabs(v) < 9.0e18f ? uint8_t(int64_t(v)) : 0; }

constexpr uint32_t DdsPitchValid = 0x8;
constexpr uint32_t DdsLinearSizeValid = 0x80000;
constexpr uint32_t DdsFourCC = 0x4;
// The codes are the four characters read as a little-endian number: bytes 44 58 54 31, "DXT1",
// give 0x31545844.
constexpr uint32_t FourccDxt1 = 0x31545844;
constexpr uint32_t FourccDxt3 = 0x33545844;
constexpr uint32_t FourccDxt5 = 0x35545844;
constexpr uint32_t FourccRgba32f = 116;

// Gives red, green, blue. The low bits stay zero, so full intensity becomes 248 for red and blue
// and 252 for green, not 255.
void expand565(uint16_t c, int out[3])
{
  out[0] = ((c >> 11) & 31) << 3;
  out[1] = ((c >> 5) & 63) << 2;
  out[2] = (c & 31) << 3;
}
} // namespace

// Reads the header, then takes one of three paths: floats scaled to bytes, compressed blocks
// through decode_dxt(), or plain rows. Each path checks that enough data is left before it reads
// pixels.
bool Image32::load_dds(const uint8_t* data, size_t size)
{
  img::Bytes in(data, size);
  if (in.u32() != 0x20534444) {
    fail("'%s' is not a valid DDS\n", source_name());
    return false;
  }
  // The 124 header bytes follow the four signature bytes, so offsets from hb are four less than
  // offsets in the file.
  const uint8_t* hb = in.take(124);
  if (!hb) {
    fail("'%s' is not a valid DDS\n", source_name());
    return false;
  }
  DdsHeader h{img::le32(hb + 4),  img::le32(hb + 8),  img::le32(hb + 12), img::le32(hb + 16),
              img::le32(hb + 76), img::le32(hb + 80), img::le32(hb + 84)};
  // Leaving here also keeps h.height - 1 further down from wrapping around.
  if (h.height == 0) return true;
  if (h.width == 0 || h.width > MaxDimension || h.height > MaxDimension) {
    fail("invalid DDS size (%u x %u)\n", h.width, h.height);
    return false;
  }
  const size_t pixels = size_t(h.width) * h.height;

  if (h.pf_flags & DdsFourCC) {
    if (h.fourcc == FourccRgba32f) {
      // Dividing the remaining bytes by 16, the size of one texel, avoids a product that could
      // overflow.
      if (in.left() / 16 < pixels) {
        fail("truncated DDS pixel data\n");
        return false;
      }
      if (!fit(h.width, h.height)) return false;
      _source_bpp = 32;
      const uint8_t* src = in.here();
      // Copied with memcpy because the texels may not be aligned for a float.
      auto value = [&](size_t i, int c) {
        float f;
        std::memcpy(&f, src + i * 16 + c * 4, 4);
        return f == f ? f : 0.0f; // NaN counts as 0
      };
      // The three colours share one range, so their relation to each other is kept; alpha is
      // scaled by its own maximum. The first texel seeds the values, as starting from 0 would be
      // wrong for a picture whose values are all above or all below zero.
      float lo = 0, hi = 0, amax = 0;
      for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) {
          float v = value(i, c);
          if (c == 3) {
            if (i == 0 || v > amax) amax = v;
          } else {
            if ((i == 0 && c == 0) || v < lo) lo = v;
            if ((i == 0 && c == 0) || v > hi) hi = v;
          }
        }
      // A flat picture or one without alpha has no range to divide by.
      const float range = hi - lo;
      // With lo = -1 and hi = 3, a value of 1 becomes (1 + 1) / 4 * 255 = 127.5 and is stored as
      // 127. Index 2 - c turns red-first texels into blue-first pixels.
      for (size_t i = 0; i < pixels; ++i) {
        uint8_t* d = _pixels + i * 4;
        for (int c = 0; c < 3; ++c) {
          float v = range > 0 ? (value(i, c) - lo) / range * 255.0f : 0.0f;
          d[2 - c] = dds_float_byte(v);
        }
        float a = amax > 0 ? value(i, 3) * 255.0f / amax : 0.0f;
        d[3] = dds_float_byte(a);
      }
      return true;
    }
    if (h.fourcc == FourccDxt1 || h.fourcc == FourccDxt3 || h.fourcc == FourccDxt5) {
      _source_bpp = h.fourcc == FourccDxt1 ? 24 : 32;
      if (!fit(h.width, h.height)) return false;
      return decode_dxt(in.here(), in.left(), h);
    }
    return false;
  }

  if (h.rgb_bits != 32 && h.rgb_bits != 24) {
    fail("unsupported bpp (%u), aborting load '%s'\n", h.rgb_bits, source_name());
    return false;
  }
  const size_t bpp = h.rgb_bits / 8;
  const size_t row_bytes = size_t(h.width) * bpp;
  // The pitch field counts only when its flag is set; otherwise rows are taken as tightly packed.
  const size_t pitch = (h.flags & DdsPitchValid) ? h.pitch : row_bytes;
  if (pitch < row_bytes) {
    fail("invalid DDS pitch (%zu < %zu)\n", pitch, row_bytes);
    return false;
  }
  // The last row need not be padded to the pitch: 3 pixels of 24 bits with a pitch of 12 and 2
  // rows need 12 + 9 = 21 bytes.
  if (in.left() < pitch * (h.height - 1) + row_bytes) {
    fail("truncated DDS pixel data\n");
    return false;
  }
  if (!fit(h.width, h.height)) return false;
  _source_bpp = h.rgb_bits;
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint8_t* src = in.here() + y * pitch;
    uint8_t* d = _pixels + size_t(y) * h.width * 4;
    if (bpp == 4) {
      std::memcpy(d, src, row_bytes);
    } else {
      for (uint32_t x = 0; x < h.width; ++x, d += 4, src += 3) {
        d[0] = src[0];
        d[1] = src[1];
        d[2] = src[2];
        d[3] = 255;
      }
    }
  }
  return true;
}

// Decodes each pixel on its own by finding its 4x4 block and reading that block's entries again.
// The buffer must already have been sized by fit().
bool Image32::decode_dxt(const uint8_t* data, size_t size, const DdsHeader& h)
{
  const size_t block = h.fourcc == FourccDxt1 ? 8 : 16;
  // Partial blocks at the right and bottom edges are stored whole.
  const size_t bw = (size_t(h.width) + 3) / 4, bh = (size_t(h.height) + 3) / 4;
  // A 5 x 5 picture takes 2 x 2 blocks, so 32 bytes for DXT1 and 64 for the other two.
  const size_t need = bw * bh * block;
  if (size < need) {
    fail("truncated DXT data (%zu of %zu bytes)\n", size, need);
    return false;
  }
  for (uint32_t y = 0; y < h.height; ++y) {
    for (uint32_t x = 0; x < h.width; ++x) {
      const uint8_t* b = data + (y / 4) * bw * block + (x / 4) * block;
      const uint32_t r = y % 4, c = x % 4;
      // In 16-byte blocks the first eight bytes hold alpha and the colour part follows.
      const uint8_t* colour = block == 8 ? b : b + 8;
      uint16_t c0 = img::le16(colour), c1 = img::le16(colour + 2);
      int a[3], bb[3], out[3];
      expand565(c0, a);
      expand565(c1, bb);
      // Each row of the block has one byte with two bits per pixel, the leftmost pixel lowest.
      // Pixel (5, 2) has r = 2 and c = 1, so it uses bits 2 and 3 of colour[6].
      uint32_t index = (colour[4 + r] >> (2 * c)) & 3;
      // In DXT1 the order of the two end colours selects the mode: c0 <= c1 means a midpoint and
      // black instead of two blends at thirds. The other formats use four colours whatever the
      // order.
      bool three = h.fourcc == FourccDxt1 && c0 <= c1;
      for (int k = 0; k < 3; ++k) {
        switch (index) {
        case 0: out[k] = a[k]; break;
        case 1: out[k] = bb[k]; break;
        case 2: out[k] = three ? (a[k] + bb[k]) / 2 : (2 * a[k] + bb[k] + 1) / 3; break;
        default: out[k] = three ? 0 : (a[k] + 2 * bb[k] + 1) / 3; break;
        }
      }
      int alpha = 255;
      if (h.fourcc == FourccDxt3) {
        // Four bits per pixel, even columns in the low half; the largest value, 15, becomes 240.
        uint8_t byte = b[2 * r + c / 2];
        alpha = ((c & 1) ? byte >> 4 : byte & 15) * 16;
      } else if (h.fourcc == FourccDxt5) {
        int a0 = b[0], a1 = b[1];
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
        // The six bytes form 48 bits with three per pixel, so r = 2, c = 1 starts at bit 27. When
        // a0 > a1 the other codes blend in sevenths: 255 and 0 with k = 2 give (6 * 255 + 3) / 7 =
        // 219. Otherwise codes 2 to 5 blend in fifths, and 6 and 7 mean 0 and 255.
        uint32_t k = uint32_t(bits >> (12 * r + 3 * c)) & 7;
        if (k == 0) alpha = a0;
        else if (k == 1) alpha = a1;
        else if (a0 > a1) alpha = (int(8 - k) * a0 + int(k - 1) * a1 + 3) / 7;
        else if (k <= 5) alpha = (int(6 - k) * a0 + int(k - 1) * a1 + 2) / 5;
        else alpha = k == 6 ? 0 : 255;
      }
      uint8_t* d = _pixels + (size_t(y) * h.width + x) * 4;
      d[0] = uint8_t(out[2]);
      d[1] = uint8_t(out[1]);
      d[2] = uint8_t(out[0]);
      d[3] = uint8_t(alpha);
    }
  }
  return true;
}
