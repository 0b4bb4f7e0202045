// stb_image and stb_image_write are compiled here, static and limited to the formats we hand them,
// with their memory taken from the engine's allocator.
#include "Engine/Utility/Image/rhi_ImageCodecs.h"

#include "Core/mem_Allocator.h"
#include "Engine/Utility/Image/rhi_Image32.h"
#include "Platform/os/os_File.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {
// A request for zero bytes becomes one byte, so stb gets a real block or a genuine failure. Blocks
// made here may outlive the decoder: load_png() keeps one as the image's own buffer.
void* stb_alloc(size_t n) { return mem::tmp_mem().alloc(n ? n : 1); }
void* stb_realloc(void* p, size_t n) { return mem::tmp_mem().realloc(p, n ? n : 1); }
void stb_free(void* p) { mem::tmp_mem().free(p); }
} // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_PSD
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Equals 32768, the same limit as Image32::MaxDimension; change both together.
#define STBI_MAX_DIMENSIONS (1 << 15)
#define STBI_MALLOC(n) stb_alloc(n)
#define STBI_REALLOC(p, n) stb_realloc(p, n)
#define STBI_FREE(p) stb_free(p)
#define STBI_ASSERT(x) ((void)0)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STBIW_MALLOC(n) stb_alloc(n)
#define STBIW_REALLOC(p, n) stb_realloc(p, n)
#define STBIW_FREE(p) stb_free(p)
#define STBIW_ASSERT(x) ((void)0)
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace img {

namespace {
// Checks the signature on a context of its own, then decodes from the start of the data. The final
// argument 4 makes stb return four channels whatever the picture holds, while channels_in_file
// receives stb's own count.
bool decode_stb(const uint8_t* data, size_t size, Decoded& out, bool want_png)
{
  // stb takes the length as an int, so larger sizes must be refused before the casts.
  if (size > 0x7FFFFFFF) return false;
  stbi__context s;
  stbi__start_mem(&s, data, int(size));
  // Decode only the format the caller detected, so a PNG never falls back to another decoder.
  if (want_png ? !stbi__png_test(&s) : !stbi__psd_test(&s)) {
    // Set by hand so that decode_failure_reason() explains this refusal too.
    stbi__g_failure_reason = want_png ? "bad png sig" : "not PSD";
    return false;
  }
  out.rgba = stbi_load_from_memory(data, int(size), &out.width, &out.height, &out.channels_in_file, 4);
  return out.rgba != nullptr;
}
} // namespace

bool decode_png(const uint8_t* data, size_t size, Decoded& out) { return decode_stb(data, size, out, true); }
bool decode_psd(const uint8_t* data, size_t size, Decoded& out) { return decode_stb(data, size, out, false); }
const char* decode_failure_reason() { return stbi_failure_reason() ? stbi_failure_reason() : "unknown"; }

// Resetting the struct makes a second call harmless, since the pointer is then null.
void free_decoded(Decoded& d)
{
  if (d.rgba) stbi_image_free(d.rgba);
  d = Decoded{};
}

namespace {
// The manager must stay the first member: libjpeg hands back a pointer to it, and jpeg_fail()
// casts that to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg requires error_exit not to return, so control goes back to the setjmp in decode_jpeg().
void jpeg_fail(j_common_ptr cinfo)
{
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}
} // namespace

// Reads the header, asks the callback for a buffer of the final size, then decodes line by line
// straight into it. The buffer belongs to the callback's side and is not released here on failure,
// so it may hold a partly decoded picture.
bool decode_jpeg(const uint8_t* data, size_t size, JpegTarget target, void* user)
{
  if (size == 0 || size > 0xFFFFFFFFu) return false;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  // Nothing with a destructor lives between here and the decoder: the error path jumps back.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  // One component is grey and three are colour; four-component files such as CMYK are refused.
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width == 0 || cinfo.image_height == 0 ||
      cinfo.image_width > Image32::MaxDimension || cinfo.image_height > Image32::MaxDimension ||
      (cinfo.num_components != 1 && cinfo.num_components != 3)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  // The output size is settled by jpeg_start_decompress(), so the buffer cannot be requested
  // earlier.
  uint8_t* out = target(user, cinfo.output_width, cinfo.output_height);
  if (!out) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const uint32_t w = cinfo.output_width;
  while (cinfo.output_scanline < cinfo.output_height) {
    // libjpeg advances output_scanline as it delivers lines, so the row address has to be taken
    // before the read.
    uint8_t* row = out + size_t(cinfo.output_scanline) * w * 4;
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (cinfo.out_color_space == JCS_GRAYSCALE) {
      // Grey bytes sit in the first quarter of the row: spread them from the end backwards.
      for (uint32_t x = w; x-- > 0;) {
        // Going forwards, pixel 0 would write bytes 0 to 3 and destroy the grey values of pixels 1
        // to 3 before they were read.
        uint8_t g = row[x];
        row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = g;
        row[x * 4 + 3] = 255;
      }
    } else {
      for (uint32_t x = 0; x < w; ++x) row[x * 4 + 3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool encode_png_file(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height)
{
  int len = 0;
  unsigned char* png = stbi_write_png_to_mem(rgba, int(width * 4), int(width), int(height), 4, &len);
  if (!png) return false;
  bool ok = os::write_file(path, png, size_t(len));
  // The encoder allocated this block through STBIW_MALLOC, so it goes back through the matching
  // function, whether or not the write succeeded.
  stb_free(png);
  return ok;
}

} // namespace img
