#pragma once
// The "CollisionGeometry2" record: vertex positions and the triangles' vertex indices.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t CollisionGeometry2Version = 1;

struct CollisionGeometry2 {
  std::vector<float> positions;  // x, y, z a vertex, engine units
  std::vector<uint32_t> indices; // three a triangle
  bool big_endian = false;       // the byte order of the stream the record will be read from
  // Counts written in place of the real ones, for records that lie about their size.
  int64_t vertex_count_override = -1;
  int64_t index_count_override = -1;
};

std::string write_CollisionGeometry2(const CollisionGeometry2& geometry);

} // namespace pack
