/*
 * Holds a picture's pixel buffer, works out the format of incoming data and re-encodes pixels as
 * PNG. A load records a name for the data, then passes the bytes to the detector, which picks one
 * reader by signature. The readers get their buffer through fit(), alloc() or adopt(), and these
 * keep pointer and size in step. Blocks come from mem::tmp_mem() and must go back there. The
 * source name is one static buffer shared by all images, so the latest load or set call decides
 * what messages show.
 */
#include "Engine/Utility/Image/rhi_Image32.h"

#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"
#include "Engine/Utility/Image/rhi_ImageCodecs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
char g_source_name[508] = "";
}

Image32::~Image32() { free(); }

const char* Image32::source_name() { return g_source_name; }

void Image32::set_source_name(const char* name)
{
  std::snprintf(g_source_name, sizeof g_source_name, "%s", name ? name : "");
}

// Formats into a short local buffer, stores the text, then logs the stored copy. Passing it
// through "%s" keeps percent signs in the finished message from being read as format directives.
void Image32::fail(const char* fmt, ...)
{
  char text[64];
  va_list ap;
  va_start(ap, fmt);
  format_string_v(text, sizeof text, fmt, ap);
  va_end(ap);
  _last_error.set(text);
  Log::error("Image32", "%s", _last_error.c_str());
}

// A buffer of the same size is kept with its old pixels, so callers must overwrite every pixel.
// Otherwise the old block is freed first, and a zero size or a failed allocation leaves the image
// empty.
bool Image32::fit(uint32_t width, uint32_t height)
{
  if (_pixels && width == _width && height == _height) return true;
  free();
  uint64_t bytes = uint64_t(width) * height * 4;
  if (bytes == 0 || bytes > SIZE_MAX) return false;
  _pixels = static_cast<uint8_t*>(mem::tmp_mem().alloc(size_t(bytes)));
  if (!_pixels) return false;
  _width = width;
  _height = height;
  return true;
}

bool Image32::alloc(uint32_t width, uint32_t height, const void* pixels)
{
  if (!fit(width, height)) return false;
  if (pixels) std::memcpy(_pixels, pixels, size_t(width) * height * 4);
  return true;
}

// The block must come from mem::tmp_mem(), because free() returns it there; the caller gives up
// ownership.
void Image32::adopt(uint8_t* pixels, uint32_t width, uint32_t height)
{
  free();
  _pixels = pixels;
  _width = width;
  _height = height;
}

void Image32::free()
{
  if (_pixels) mem::tmp_mem().free(_pixels);
  _pixels = nullptr;
  _width = _height = 0;
}

// Coordinates outside the picture, or an empty image, give 0, which looks the same as a
// transparent black pixel.
uint32_t Image32::pixel(uint32_t x, uint32_t y) const
{
  if (!_pixels || x >= _width || y >= _height) return 0;
  const uint8_t* p = _pixels + (size_t(y) * _width + x) * 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

namespace {
void name_source(const void* what)
{
  char name[48];
  std::snprintf(name, sizeof name, "InMemStream(%llu)", static_cast<unsigned long long>(uintptr_t(what)));
  Image32::set_source_name(name);
}
} // namespace

bool Image32::load(io::InStream* stream)
{
  if (!stream) return false;
  name_source(stream);
  const uint32_t left = stream->size() - stream->tell();
  // Memory streams hand their bytes out in place (data_at wants more than `count` bytes left);
  // other streams are read into one block.
  if (const uint8_t* in_place = left ? stream->data_at(left - 1) : nullptr) return load_detected(in_place, left);
  // An empty stream still asks for one byte; detection then runs with size 0 and matches nothing.
  auto* block = static_cast<uint8_t*>(mem::tmp_mem().alloc(left ? left : 1));
  if (!block) return false;
  const uint32_t got = stream->read(left, block);
  stream->back(got);
  // Detection is given the count actually read, so a short read is not taken for the full length.
  bool ok = load_detected(block, got);
  mem::tmp_mem().free(block);
  return ok;
}

bool Image32::load_memory(const void* data, size_t size)
{
  if (!data) return false;
  name_source(data);
  return load_detected(static_cast<const uint8_t*>(data), size);
}

bool Image32::load_detected(const uint8_t* b, size_t size)
{
  // Zero padding lets the signature tests look at fixed offsets even when the data is shorter than
  // 18 bytes.
  uint8_t head[18] = {};
  std::memcpy(head, b, size < sizeof head ? size : sizeof head);

  if (size >= 4 && std::memcmp(head, "DDS ", 4) == 0) return load_dds(b, size);
  if (size >= 2 && head[0] == '#' && head[1] == '?') return load_hdr(b, size);
  if (size >= 2 && head[0] == 'B' && head[1] == 'M') return load_bmp(b, size);
  if (head[0] == 0xFF && (std::memcmp(head + 6, "JFIF", 4) == 0 || std::memcmp(head + 6, "Exif", 4) == 0 ||
                          (head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xDB)))
    return load_jpeg(b, size);
  if (std::memcmp(head + 1, "PNG", 3) == 0) return load_png(b, size);
  if (std::memcmp(head, "8BPS", 4) == 0) return load_psd(b, size);
  // TGA is tried last because it is recognised merely by a small type number, which other formats
  // could contain by chance. Types 9 to 11 are passed on too, so that load_tga() can report them
  // as unsupported.
  uint8_t type = head[2];
  if (size >= 18 && (type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11))
    return load_tga(b, size);
  return false;
}

bool Image32::save_png(const char* path) const
{
  if (!path || !_pixels) return false;
  size_t bytes = size_t(_width) * _height * 4;
  // The encoder wants red first, so red and blue are swapped in a copy and the image itself stays
  // unchanged.
  auto* rgba = static_cast<uint8_t*>(mem::tmp_mem().alloc(bytes));
  if (!rgba) return false;
  for (size_t i = 0; i < bytes; i += 4) {
    rgba[i + 0] = _pixels[i + 2];
    rgba[i + 1] = _pixels[i + 1];
    rgba[i + 2] = _pixels[i + 0];
    rgba[i + 3] = _pixels[i + 3];
  }
  bool ok = img::encode_png_file(path, rgba, _width, _height);
  mem::tmp_mem().free(rgba);
  return ok;
}
