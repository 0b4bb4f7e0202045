/*
 * Writes the record front to back, sending numbers after the name table through two lambdas that
 * apply the chosen byte order.
 */
#include "tools/pack/pack_ClipMesh2.h"

#include <cstring>

#include "tools/pack/pack_Bytes.h"
#include "tools/pack/pack_ChannelSet.h"

namespace pack {

std::string write_ClipMesh2(const ClipMesh2& m)
{
  Bytes b;
  // The name table keeps its own little-endian form; every other word follows the stream's order.
  b.raw(write_NameTable(m.names));
  auto word = [&](uint32_t v) {
    if (!m.big_endian) return b.u32(v);
    b.u8(uint8_t(v >> 24)), b.u8(uint8_t(v >> 16)), b.u8(uint8_t(v >> 8)), b.u8(uint8_t(v));
  };
  auto real = [&](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    word(bits);
  };
  word(uint32_t(m.tags.size()));
  for (const ClipMesh2::Tag& t : m.tags) word(t.mask), word(t.shift), word(t.reserved), word(t.name_index);
  word(uint32_t(m.materials.size()));
  for (const ClipMesh2::Material& mat : m.materials) word(mat.name_index), word(mat.tags);
  real(m.value);
  word(uint32_t(m.positions.size() / 3));
  // Dividing, then multiplying by 3 drops an incomplete vertex: 7 floats count as 2 vertices and 6
  // are written.
  for (size_t i = 0; i < m.positions.size() / 3 * 3; ++i) real(m.positions[i]);
  const uint32_t n = uint32_t(m.indices.size() / 3);
  // An override changes only the stored count; the loops below still write n real triangles.
  word(m.triangle_count_override >= 0 ? uint32_t(m.triangle_count_override) : n);
  for (size_t i = 0; i < size_t(n) * 3; ++i) word(m.indices[i]);
  // Triangles beyond the end of materials_of get material 0.
  for (uint32_t i = 0; i < n; ++i) b.u8(i < m.materials_of.size() ? m.materials_of[i] : 0);
  return b.take();
}

} // namespace pack
