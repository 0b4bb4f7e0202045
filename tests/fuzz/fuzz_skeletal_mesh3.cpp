// "SkeletalMesh3" records come from packages: any bytes after a valid header must be refused with
// nothing kept, or give parts whose meshes' draws stay inside their buffers and whose skins' presets an
// instance builds with and gives back.
#include <vector>

#include "tests/fuzz/fuzz_mesh_common.h"
#include "visual3d/v3_SkeletalMesh3.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  fuzz_mesh::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  const std::vector<uint8_t> record = fuzz_mesh::record_of(data, size, SkeletalMesh3::Version);
  InMemStream in(record.data(), uint32_t(record.size()));
  SkeletalMesh3 r("fuzz");
  if (!r.load(in)) {
    if (r.part_count()) std::abort();
    return 0;
  }
  for (uint32_t i = 0; i < r.part_count(); ++i) {
    SkeletalMesh3::Part& p = r.part(i);
    if (!p.skins.count()) fuzz_mesh::check(p.mesh, &fuzz_mesh::preset(), 1);
    for (SkeletalMesh3::Skin& skin : p.skins)
      if (skin.presets.count()) fuzz_mesh::check(p.mesh, skin.presets.begin(), skin.presets.count());
  }
  return 0;
}
