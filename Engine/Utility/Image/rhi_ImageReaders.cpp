// TGA and BMP readers of our own, and the JPEG, PNG and PSD readers over their decoders.
#include "Engine/Utility/Image/rhi_Image32.h"

#include "Core/dbg_Log.h"
#include "Engine/Utility/Image/rhi_ImageBytes.h"
#include "Engine/Utility/Image/rhi_ImageCodecs.h"

#include <cstdlib>
#include <cstring>
#include <utility>

// Reads the fixed header, steps over the id text and colour map, then converts rows of 8, 24 or 32
// bits. Failures up to and including the pixel-data check leave the previous picture in place.
bool Image32::load_tga(const uint8_t* data, size_t size)
{
  img::Bytes in(data, size);
  // These reads follow the file's field order, so even unused fields must be consumed. Short data
  // yields zeros and sets a flag, which is why a single ok() test after the last field is enough.
  uint8_t id_length = in.u8();
  uint8_t map_type = in.u8();
  uint8_t type = in.u8();
  in.u16(); // first colour-map entry
  uint16_t map_length = in.u16();
  uint8_t map_bits = in.u8();
  in.u16(); // x origin
  in.u16(); // y origin
  uint16_t width = in.u16();
  uint16_t height = in.u16();
  uint8_t bpp = in.u8();
  uint8_t descriptor = in.u8();
  if (!in.ok() || !in.skip(id_length)) {
    fail("%s: truncated TGA header\n", source_name());
    return false;
  }
  if (type == 9 || type == 10 || type == 11) {
    fail("RLE-compression unsupported\n");
    return false;
  }

  // Zeroed so that an index past the end of the map gives black: with 16 entries, index 20 is
  // still a defined colour.
  uint8_t palette[256][3] = {};
  const bool has_map = (map_type & 1) != 0;
  if (has_map) {
    // Entries are copied three bytes at a time, so a mapped image needs 24-bit entries. For other
    // types the map just has to be stepped over, whatever its depth.
    if (type == 1 && map_bits != 24) {
      fail("unsupported colormap bpp (%i)", map_bits);
      return false;
    }
    // The map is stored whatever the image type; only colour-mapped images use it, at most 256 entries.
    size_t map_bytes = size_t(map_length) * ((map_bits + 7) / 8);
    const uint8_t* map = in.take(map_bytes);
    if (!map) {
      fail("%s: truncated TGA colour map\n", source_name());
      return false;
    }
    if (type == 1)
      for (uint32_t i = 0; i < map_length && i < 256; ++i) std::memcpy(palette[i], map + i * 3, 3);
  }
  if (bpp != 8 && bpp != 24 && bpp != 32) {
    fail("%s: unsupported bpp (%i)\n", source_name(), bpp);
    return false;
  }
  if (width == 0 || height == 0) {
    fail("%s: zero-sized image\n", source_name());
    return false;
  }
  const size_t bytes_pp = bpp / 8;
  const size_t row_bytes = size_t(width) * bytes_pp;
  // The checks above rule out a zero width and odd depths, so row_bytes cannot be 0 here. Keep
  // this test after them.
  if (in.left() / row_bytes < height) {
    fail("%s: truncated pixel data\n", source_name());
    return false;
  }
  if (!fit(width, height)) {
    fail("%s: failed to alloc mem for image buffer\n", source_name());
    return false;
  }

  // Without this bit the file starts with the bottom row, so its row 0 goes to line height - 1.
  const bool top_first = (descriptor & 0x20) != 0;
  const bool right_to_left = (descriptor & 0x10) != 0;
  for (uint32_t row = 0; row < height; ++row) {
    // Cannot be null, since the total was checked before the loop.
    const uint8_t* src = in.take(row_bytes);
    uint32_t y = top_first ? row : height - 1 - row;
    uint8_t* dst_row = _pixels + size_t(y) * width * 4;
    if (bpp == 32 && !right_to_left) {
      std::memcpy(dst_row, src, row_bytes); // stored as blue, green, red, alpha already
      continue;
    }
    // Pixels go to the row from its left or its right end.
    const ptrdiff_t step = right_to_left ? -4 : 4;
    // For a width of 3 stored right to left, writing starts at byte 8 and goes on to 4 and 0.
    uint8_t* d = right_to_left ? dst_row + size_t(width - 1) * 4 : dst_row;
    if (bpp == 32) {
      for (uint32_t i = 0; i < width; ++i, d += step, src += 4) std::memcpy(d, src, 4);
    } else if (bpp == 24) {
      for (uint32_t i = 0; i < width; ++i, d += step, src += 3) {
        d[0] = src[0];
        d[1] = src[1];
        d[2] = src[2];
        d[3] = 255;
      }
    } else {
      // An 8-bit picture that is not colour-mapped is grey, its byte repeated in all three
      // colours.
      const bool mapped = has_map && type == 1;
      for (uint32_t i = 0; i < width; ++i, d += step, ++src) {
        const uint8_t* c = mapped ? palette[src[0]] : nullptr;
        d[0] = c ? c[0] : src[0];
        d[1] = c ? c[1] : src[0];
        d[2] = c ? c[2] : src[0];
        d[3] = 255;
      }
    }
  }
  _source_bpp = bpp;
  return true;
}

// Accepts uncompressed 24 and 32-bit pictures whose info header is the 40-byte kind. All checks on
// the headers and the data length come before fit(), so a refused file leaves the old picture
// untouched.
bool Image32::load_bmp(const uint8_t* data, size_t size)
{
  img::Bytes in(data, size);
  const uint8_t* file = in.take(14);
  // 0x4D42 is "BM" read as a little-endian number.
  if (!file || img::le16(file) != 0x4D42) {
    fail("not a BMP-file (invalid signature)\n");
    return false;
  }
  const uint8_t* info = in.take(40);
  if (!info || img::le32(info) != 40) {
    fail("unsupported BMP version\n");
    return false;
  }
  uint32_t offset = img::le32(file + 10);
  int32_t width = int32_t(img::le32(info + 4));
  int32_t signed_height = int32_t(img::le32(info + 8));
  uint16_t bpp = img::le16(info + 14);
  uint32_t compression = img::le32(info + 16);
  if (compression != 0) {
    fail("unsupported compression (%u)\n", compression);
    return false;
  }
  if (bpp != 24 && bpp != 32) {
    fail("unsupported BPP (%u)\n", bpp);
    return false;
  }
  // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  int64_t height = signed_height < 0 ? -int64_t(signed_height) : signed_height;
  if (width <= 0 || height == 0 || uint32_t(width) > MaxDimension || height > MaxDimension) {
    fail("invalid BMP size (%i x %i)\n", width, signed_height);
    return false;
  }
  const size_t row_bytes = size_t(width) * (bpp / 8);
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and are stored
  // in 12.
  const size_t stride = (row_bytes + 3) & ~size_t(3);
  // The last row need not carry its padding.
  if (!in.seek(offset) || in.left() < stride * size_t(height - 1) + row_bytes) {
    fail("truncated BMP pixel data\n");
    return false;
  }
  const uint32_t h = uint32_t(height);
  if (!fit(uint32_t(width), h)) return false;
  const uint8_t* rows = in.here();
  for (uint32_t row = 0; row < h; ++row) {
    const uint8_t* src = rows + row * stride;
    // A negative height marks rows stored from the top; otherwise the first stored row is the
    // bottom line.
    uint32_t y = signed_height < 0 ? row : h - 1 - row;
    uint8_t* d = _pixels + size_t(y) * _width * 4;
    if (bpp == 32) {
      // The fourth byte is copied as stored and becomes alpha; the 24-bit path has none and writes
      // 255.
      std::memcpy(d, src, size_t(width) * 4);
    } else {
      for (int32_t x = 0; x < width; ++x, d += 4, src += 3) {
        d[0] = src[0];
        d[1] = src[1];
        d[2] = src[2];
        d[3] = 255;
      }
    }
  }
  _source_bpp = bpp;
  return true;
}

namespace {
// Bridges the decoder's plain callback to the image passed as `user`. The image keeps ownership of
// the buffer, and a null result makes the decoder give up.
uint8_t* jpeg_target(void* user, uint32_t width, uint32_t height)
{
  auto* image = static_cast<Image32*>(user);
  return image->alloc(width, height) ? image->pixels() : nullptr;
}

// Stores red, green, blue, alpha pixels as blue, green, red, alpha.
void store_rgba(Image32& image, const img::Decoded& d, bool grey)
{
  const size_t n = size_t(d.width) * size_t(d.height);
  uint8_t* out = image.pixels();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = d.rgba + i * 4;
    uint8_t* o = out + i * 4;
    o[0] = grey ? s[0] : s[2];
    o[1] = grey ? s[0] : s[1];
    o[2] = s[0];
    o[3] = s[3];
  }
}
} // namespace

// Decodes straight into this image, so an error in the middle of the data returns false after the
// picture has already been resized and partly overwritten.
bool Image32::load_jpeg(const uint8_t* data, size_t size)
{
  return img::decode_jpeg(data, size, jpeg_target, this);
}

// Avoids a second buffer by reordering the decoder's own block and keeping it. This works because
// stb allocates through mem::tmp_mem(), where free() later returns the block.
bool Image32::load_png(const uint8_t* data, size_t size)
{
  img::Decoded d;
  if (!img::decode_png(data, size, d)) {
    Log::error("Image32", "failed to load PNG: %s\n", img::decode_failure_reason());
    return false;
  }
  // The decoder's block comes from our allocator: turn it into blue, green, red, alpha in place and keep it.
  const size_t n = size_t(d.width) * size_t(d.height);
  for (size_t i = 0; i < n; ++i) std::swap(d.rgba[i * 4], d.rgba[i * 4 + 2]);
  adopt(d.rgba, uint32_t(d.width), uint32_t(d.height));
  // The image owns the block now, so the struct must not keep a pointer through which it could be
  // freed again.
  d.rgba = nullptr;
  return true;
}

namespace {
// PSD numbers are stored with the high byte first, unlike those the Bytes helpers read.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// The PSD decoder reads zeros past the end of its data; check that the planes are all there first.
bool psd_complete(const uint8_t* data, size_t size, uint32_t& channels_out)
{
  img::Bytes in(data, size);
  const uint8_t* h = in.take(26);
  if (!h) return false;
  const uint32_t channels = be16(h + 12), height = be32(h + 14), width = be32(h + 18);
  channels_out = channels;
  if (channels == 0 || channels > 16 || width == 0 || height == 0 || width > Image32::MaxDimension ||
      height > Image32::MaxDimension)
    return false;
  // Three sections of variable length, each preceded by its size, lie between the header and the
  // pixels. Their contents are not needed, but a size that runs past the end fails the check.
  for (int section = 0; section < 3; ++section) {
    const uint8_t* len = in.take(4);
    if (!len || !in.skip(be32(len))) return false;
  }
  const uint8_t* comp = in.take(2);
  if (!comp) return false;
  // Every channel stores all its rows, so 3 channels of 100 lines make 300 rows. Packed data then
  // starts with 600 bytes of row lengths.
  const uint64_t rows = uint64_t(channels) * height;
  // Compression 0 means raw planes, so at least one byte per sample must be there. Compression 1
  // means packed rows, and other values are refused.
  if (be16(comp) == 0) return in.left() >= rows * width;
  if (be16(comp) != 1) return false;
  const uint8_t* counts = in.take(size_t(rows * 2));
  if (!counts) return false;
  uint64_t packed = 0;
  // The table gives each row's packed length, and their sum must fit in what follows the table.
  for (uint64_t r = 0; r < rows; ++r) packed += be16(counts + r * 2);
  return in.left() >= packed;
}
} // namespace

// Checks completeness first, then decodes into a separate block and copies it over with the
// channels reordered.
bool Image32::load_psd(const uint8_t* data, size_t size)
{
  // The decoder always reports four channels; the file's own count is in its header.
  uint32_t channels = 0;
  if (!psd_complete(data, size, channels)) {
    Log::error("Image32", "failed to load PSD: %s\n", "truncated or malformed file");
    return false;
  }
  img::Decoded d;
  if (!img::decode_psd(data, size, d)) {
    Log::error("Image32", "failed to load PSD: %s\n", img::decode_failure_reason());
    return false;
  }
  bool ok = alloc(uint32_t(d.width), uint32_t(d.height));
  if (ok) {
    store_rgba(*this, d, channels == 1);
    // Fewer than four channels means the file brought no alpha, so the picture is made opaque.
    if (channels < 4)
      for (size_t i = 0; i < size_t(d.width) * d.height; ++i) _pixels[i * 4 + 3] = 255;
  }
  // The pixels were copied, so the decoder's block is released whether or not the image buffer
  // could be allocated.
  img::free_decoded(d);
  return ok;
}
