// Clip meshes come from packages: any record must be refused and leave the mesh empty, or give a mesh
// whose vertex indices name its vertices and whose triangle materials name its materials. The first
// byte picks the stream's byte order, the rest is the record.
#include <cstdint>
#include <cstdlib>

#include "Core/io_MemStream.h"
#include "Engine/Physics20/phys_ClipMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > (1u << 20)) return 0;
  InMemStream s(data + 1, uint32_t(size - 1));
  s.set_byte_order(data[0] & 1 ? io::BigEndian : io::LittleEndian);
  phys::ClipMesh c("fuzz");
  const bool ok = c.load(s);
  const phys::ClipMeshData& d = c.data();
  if (!ok && (d.vertex_count() || d.triangle_count() || d.tag_count() || d.material_count())) std::abort();
  if (!ok) return 0;
  for (uint32_t i = 0; i < d.triangle_count() * 3; ++i)
    if (d.indices()[i] >= d.vertex_count()) std::abort();
  for (uint32_t i = 0; i < d.triangle_count(); ++i)
    if (d.triangle_materials()[i] >= d.material_count()) std::abort();
  uint32_t sum = 0;
  for (uint32_t t = 0; t < d.tag_count(); ++t) {
    if (d.tag(t).shift >= 32) std::abort();
    for (uint32_t m = 0; m < d.material_count(); ++m) sum += d.tag(t).value(d.material(m).tags);
  }
  volatile uint32_t keep = sum;
  (void)keep;
  return 0;
}
