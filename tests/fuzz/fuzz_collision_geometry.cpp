// Collision geometry comes from packages: any record must be refused or give a geometry whose every
// index names one of its vertices, so a triangle mesh built from it reads inside its arrays. The
// first byte picks the stream's byte order, the rest is the record.
#include <cstdint>
#include <cstdlib>

#include "Core/io_MemStream.h"
#include "Engine/Physics20/phys_CollisionGeometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > (1u << 20)) return 0;
  InMemStream s(data + 1, uint32_t(size - 1));
  s.set_byte_order(data[0] & 1 ? io::BigEndian : io::LittleEndian);
  phys::CollisionGeometry g("fuzz");
  bool ok = g.load(s);
  if (!ok && (g.vertex_count() || g.triangle_count())) std::abort();
  if (ok) {
    uint64_t floats = uint64_t(g.vertex_count()) * 3;
    if (floats && (floats * 4 > size)) std::abort();
    for (uint32_t i = 0; i < g.triangle_count() * 3; ++i)
      if (g.indices()[i] >= g.vertex_count()) std::abort();
    volatile float sum = 0;
    for (uint64_t i = 0; i < floats; ++i) sum = sum + g.positions()[i];
  }
  return 0;
}
