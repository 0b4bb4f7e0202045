#pragma once
// The "ClipMesh2" record: a name table, tags (bit fields of a material's tag word), materials, a value,
// vertex positions, triangles and one material index a triangle.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t ClipMesh2Version = 1;

struct ClipMesh2 {
  struct Tag {
    uint32_t mask = 0, shift = 0, reserved = 0, name_index = 0;
  };
  struct Material {
    uint32_t name_index = 0, tags = 0;
  };
  std::vector<std::string> names;
  std::vector<Tag> tags;
  std::vector<Material> materials;
  float value = 0;
  std::vector<float> positions;      // x, y, z a vertex, engine units
  std::vector<uint32_t> indices;     // three a triangle
  std::vector<uint8_t> materials_of; // one a triangle
  bool big_endian = false;           // the byte order of the stream the record is read from
  int64_t triangle_count_override = -1;
};

std::string write_ClipMesh2(const ClipMesh2& mesh);

} // namespace pack
