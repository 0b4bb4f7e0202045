#pragma once
// The "StaticMesh3" record: one mesh record, the material presets its elements draw with, and the
// bounds in mesh space (sphere, then box).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/pack_MaterialPreset.h"
#include "tools/pack/pack_Mesh.h"

namespace pack {

constexpr uint8_t StaticMesh3Version = 12;

struct StaticMesh3 {
  MeshRecord mesh;
  std::vector<MaterialPresetRecord> presets;
  float sphere[4] = {0, 0, 0, 0}; // centre, radius
  float box_min[3] = {0, 0, 0};
  float box_max[3] = {0, 0, 0};
};

std::string write_StaticMesh3(const StaticMesh3& m);

// A static mesh of generated geometry drawn with one preset, its bounds taken from the geometry.
StaticMesh3 static_mesh_of(const MeshGeometry& g, const MaterialPresetRecord& preset);

} // namespace pack
