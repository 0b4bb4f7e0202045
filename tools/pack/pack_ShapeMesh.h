#pragma once
// Static meshes put together from a few solid shapes, drawn with one preset: the sky dome and the
// flow-fx tube seen from inside, and the hard-edged hazards (spires, shards, cubes, missiles).
//
// The description, one statement a line, '#' starting a comment:
//   material UID          the preset's material (default "mesh": lit per vertex, opaque, in `color`);
//                         any other material gets a preset without pins, properties or textures of
//                         its own but those given here
//   color R G B           the "mesh" preset's diffuse colour (default 0.6 0.6 0.6)
//   texture SAMPLER NAME [clamp]   an image for the preset's sampler (clamp: stop at the v edges)
//   double_sided          culling off
//   no_depth_write
//   dome RINGS SEGMENTS   a unit sphere seen from inside, u round the horizon, v 0 at the zenith
//   tube SEGMENTS Z0 Z1   an open unit cylinder along z seen from inside, v 0 at z0 and 1 at z1
//   box CX CY CZ HX HY HZ a box by its centre and half extents
//   spike CX CY CZ R H SIDES  a pyramid on a base of radius R at CY with its tip at CY + H
// At least one shape; all shapes form the one element.
#include <string>

#include "tools/pack/pack_StaticMesh3.h"

namespace pack {

struct ShapeMeshDesc {
  MeshGeometry geometry;
  std::string material = "mesh";
  float color[3] = {0.6f, 0.6f, 0.6f};
  std::vector<PresetTextureRecord> textures;
  bool double_sided = false;
  bool depth_write = true;
};

// False with "<line>: error: <what>".
bool parse_ShapeMeshDescription(const std::string& text, ShapeMeshDesc* desc, std::string* what);
// The shapes as a "StaticMesh3" whose one preset is named `name`.
StaticMesh3 shape_static_mesh(const std::string& name, const ShapeMeshDesc& d);

// The shapes on their own, appended to g.
void append_inside_sphere(MeshGeometry& g, uint32_t rings, uint32_t segments);
void append_inside_tube(MeshGeometry& g, uint32_t segments, float z0, float z1);
void append_spike(MeshGeometry& g, const float base[3], float radius, float height, uint32_t sides);
void append_box(MeshGeometry& g, const float centre[3], const float half[3]);

} // namespace pack
