// Atlas records come from packages: any bytes after a valid header must be refused or read into sorted
// tables whose images all have a frame. No page texture is loaded, so no device is needed; images on
// pages without a texture are left out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/dbg_CrashHooks.h"
#include "Core/io_MemStream.h"
#include "render-dx11/rhi_TextureAtlas.h"

namespace {
int fuzz_atlas_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  dbg::set_assert_callback(&fuzz_atlas_quiet_assert, nullptr);
  std::vector<uint8_t> record(20 + size);
  const uint32_t record_size = uint32_t(16 + size);
  std::memcpy(record.data(), &record_size, 4);
  record[12] = rhi::TextureAtlas::Version;
  if (size) std::memcpy(record.data() + 20, data, size);
  static rhi::TextureAtlas* atlas = new rhi::TextureAtlas("fuzz");
  InMemStream in(record.data(), uint32_t(record.size()));
  if (atlas->load(in)) {
    Array<rhi::TextureImage::Frame> frames(&mem::tmp_mem());
    const uint32_t n = atlas->find_images("*", &frames);
    if (n != atlas->image_count() || frames.count() != n) std::abort();
  }
  return 0;
}
