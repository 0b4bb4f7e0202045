#pragma once
// Rocks: a sphere displaced along its normals by a few seeded waves over the direction, so the same
// seed makes the same rock and the surface stays closed (the waves are continuous over the sphere).
//
// The description, one statement a line, '#' starting a comment:
//   seed N           (a whole number, default 1)
//   radius R         (default 2)
//   roughness K      displacement as a share of the radius, 0 to 0.6 (default 0.25)
//   detail RINGS SEGMENTS   (3..32 and 4..64, default 8 12)
//   color R G B
#include <cstdint>
#include <string>

#include "tools/pack/pack_StaticMesh3.h"

namespace pack {

struct RockDesc {
  uint32_t seed = 1;
  float radius = 2.0f;
  float roughness = 0.25f;
  uint32_t rings = 8, segments = 12;
  float color[3] = {0.5f, 0.45f, 0.4f};
};

// False with "<line>: error: <what>".
bool parse_RockDescription(const std::string& text, RockDesc* desc, std::string* what);
MeshGeometry generate_rock(const RockDesc& d);
// The rock as a "StaticMesh3" named `name`, drawn with the material "mesh" lit per vertex.
StaticMesh3 rock_static_mesh(const std::string& name, const RockDesc& d);

} // namespace pack
