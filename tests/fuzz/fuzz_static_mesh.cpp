// "StaticMesh3" records come from packages: any bytes after a valid header must be refused, or give a
// mesh whose draws stay inside its buffers and presets an instance builds with and gives back.
#include <vector>

#include "tests/fuzz/fuzz_mesh_common.h"
#include "visual3d/v3_StaticMesh.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  fuzz_mesh::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  const std::vector<uint8_t> record = fuzz_mesh::record_of(data, size, viz3::StaticMeshResource::Version);
  InMemStream in(record.data(), uint32_t(record.size()));
  viz3::StaticMeshResource r("fuzz");
  if (!r.load(in)) return 0;
  fuzz_mesh::check(r.mesh(), r.presets(), r.preset_count());
  return 0;
}
