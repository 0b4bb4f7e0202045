#include "tools/pack/pack_StaticMesh3.h"

namespace pack {

std::string write_StaticMesh3(const StaticMesh3& m)
{
  // Preset records are written in one byte order only, so the whole record is little-endian.
  MeshRecord mesh = m.mesh;
  mesh.big_endian = false;
  std::string out = write_Mesh(mesh);
  put_mesh_word(out, uint32_t(m.presets.size()), false);
  for (const MaterialPresetRecord& p : m.presets) out += write_MaterialPreset(p);
  for (float f : m.sphere) put_mesh_float(out, f, false);
  for (float f : m.box_min) put_mesh_float(out, f, false);
  for (float f : m.box_max) put_mesh_float(out, f, false);
  return out;
}

StaticMesh3 static_mesh_of(const MeshGeometry& g, const MaterialPresetRecord& preset)
{
  StaticMesh3 m;
  m.mesh = mesh_record(g, 0);
  m.presets.push_back(preset);
  geometry_bounds(g, m.box_min, m.box_max, m.sphere);
  return m;
}

} // namespace pack
