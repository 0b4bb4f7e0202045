#include "tools/pack/pack_CollisionGeometry2.h"

#include <utility>

#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_CollisionGeometry2(const CollisionGeometry2& g)
{
  Bytes b;
  uint32_t v = uint32_t(g.positions.size() / 3);
  b.u32(g.vertex_count_override >= 0 ? uint32_t(g.vertex_count_override) : v);
  for (size_t i = 0; i < size_t(v) * 3; ++i) b.f32(g.positions[i]);
  b.u32(g.index_count_override >= 0 ? uint32_t(g.index_count_override) : uint32_t(g.indices.size()));
  for (uint32_t i : g.indices) b.u32(i);
  std::string out = b.take();
  // Every field is one 32-bit word, so the big-endian form is each word reversed.
  if (g.big_endian)
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
      std::swap(out[i], out[i + 3]);
      std::swap(out[i + 1], out[i + 2]);
    }
  return out;
}

} // namespace pack
