// "StaticScene3" records come from packages: any bytes after a valid header, in either byte order,
// must be refused or give entries that fit the record, each with a name or none.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/dbg_CrashHooks.h"
#include "Core/io_MemStream.h"
#include "visual3d/v3_StaticScene.h"

namespace {
int fuzz_static_scene_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > (1u << 20)) return 0;
  dbg::set_assert_callback(&fuzz_static_scene_quiet_assert, nullptr);
  const uint8_t mode = data[0];
  std::vector<uint8_t> record(20 + size - 1);
  record[12] = viz3::StaticSceneResource::Version;
  if (size > 1) std::memcpy(record.data() + 20, data + 1, size - 1);
  InMemStream in(record.data(), uint32_t(record.size()));
  in.set_byte_order(mode & 1u ? io::BigEndian : io::LittleEndian);
  static viz3::StaticSceneResource* r = new viz3::StaticSceneResource("fuzz");
  if (!r->load(in)) return 0;
  if (uint64_t(r->entry_count()) * viz3::StaticSceneResource::EntrySize > size) std::abort();
  for (uint32_t i = 0; i < r->entry_count(); ++i) {
    const char* name = r->entry_name(i);
    if (name) (void)std::strlen(name);
  }
  return 0;
}
