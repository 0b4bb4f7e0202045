#pragma once
// The "StaticScene3" record: the mesh names, the scene parameter and one 80-byte entry per placed
// static mesh (name index, the local matrix in rows of four).
#include <cstdint>
#include <string>
#include <vector>

#include "Core/core_Matrix.h"

namespace pack {

constexpr uint8_t StaticScene3Version = 1;

struct StaticSceneEntry {
  std::string mesh;
  Matrix4 xform;
  int64_t name_index_override = -1; // an index written in place of the name's
};

struct StaticScene3 {
  std::vector<StaticSceneEntry> entries;
  float param = 500.0f;
  bool big_endian = false; // the byte order of the stream it will be read from (the name table stays LE)
  int64_t entry_count_override = -1;
};

std::string write_StaticScene3(const StaticScene3& scene);

} // namespace pack
