// Texture records come from packages: any bytes must be refused or read into levels of exactly the
// format's sizes and a grid that fit the bytes. Only the reading runs; no device is made.
#include <cstdint>
#include <cstdlib>

#include "Core/dbg_CrashHooks.h"
#include "Core/io_MemStream.h"
#include "render-dx11/rhi_Texture.h"

namespace {
int fuzz_texture_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  dbg::set_assert_callback(&fuzz_texture_quiet_assert, nullptr);
  InMemStream in(data, uint32_t(size));
  rhi::TextureRecord rec;
  if (rhi::read_texture_record(in, "fuzz", &rec)) {
    const uint32_t levels = rec.desc.mip_count + 1;
    if (rec.levels.size() != size_t(levels) * rec.face_count || rec.levels.size() > rhi::MaxTextureSubresources)
      std::abort();
    size_t total = rec.grid.size();
    for (uint32_t i = 0; i < rec.levels.size(); ++i) {
      const uint32_t l = i % levels;
      const uint32_t w = rec.desc.width >> l ? rec.desc.width >> l : 1, h = rec.desc.height >> l ? rec.desc.height >> l : 1;
      if (rec.levels[i].size() != rhi::texture_level_size(rec.desc.format, w, h)) std::abort();
      total += rec.levels[i].size();
    }
    if (total > size || rec.grid.size() != size_t(rec.grid_size) * rec.grid_size * 12) std::abort();
  }
  return 0;
}
