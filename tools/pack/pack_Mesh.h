#pragma once
// The mesh record that "StaticMesh3" and "SkeletalMesh3" records embed: the vertex layout, the
// vertices and 16-bit indices as stored bytes, and the elements. Words follow the byte order the
// record will be read in; the layout, vertex and index blocks are stored as they are.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct MeshLayoutStream {
  uint8_t first = 0, count = 0, kind = 1; // kind 2: per instance
};

struct MeshLayoutElem {
  uint8_t semantic = 1, semantic_index = 0, format = 1, components = 3;
};

struct MeshElement {
  uint32_t base_vertex = 0;
  uint32_t first_index = 0;
  uint32_t material_index = 0;
  uint32_t triangle_count = 0;
  std::vector<uint32_t> bones;
};

struct MeshRecord {
  uint32_t flags = 0; // bit 0: keep processor-side copies
  std::vector<MeshLayoutStream> streams;
  std::vector<MeshLayoutElem> elems;
  uint32_t vertex_count = 0;
  std::string vertex_data;
  std::vector<uint16_t> indices;
  std::vector<MeshElement> elements;
  bool big_endian = false;
  // Sizes written in place of the real ones, for records that lie about them.
  int64_t vertex_data_size_override = -1;
  int64_t index_data_size_override = -1;
  int64_t element_count_override = -1;
};

// One 32-bit word in the record's byte order; the writers of records that embed a mesh share it.
void put_mesh_word(std::string& out, uint32_t v, bool big_endian);
void put_mesh_float(std::string& out, float v, bool big_endian);

std::string write_Mesh(const MeshRecord& mesh);

// Generated geometry of our own: vertices of position, normal and uv (eight floats, the layout the
// "mesh" and "mesh_tex" vertex programs read), triangles front-facing from outside (clockwise).
struct MeshGeometry {
  std::vector<float> vertices;
  std::vector<uint16_t> indices;
  uint32_t vertex_count() const { return uint32_t(vertices.size() / 8); }
};

// An axis-aligned box centred on the origin with the given half extents; each face its own four
// vertices with the face normal and uvs 0..1.
MeshGeometry generate_box(float hx, float hy, float hz);
// A sphere of rings x segments quads (poles included), normals outwards, uv = (segment, ring) / count.
MeshGeometry generate_uv_sphere(float radius, uint32_t rings, uint32_t segments);
// A flat square on y = 0 facing +y, from (-hx, 0, -hz) to (hx, 0, hz), uvs 0..uv_repeat.
MeshGeometry generate_tile(float hx, float hz, float uv_repeat = 1.0f);

// Appends the quad a, b, c, d (in order round its edge) with the normal n, front-facing against n,
// uvs 0..1 from a to c.
void append_quad(MeshGeometry& g, const float a[3], const float b[3], const float c[3], const float d[3], const float n[3]);

// One vertex of position p, normal n and uv (u, v).
void append_vertex(MeshGeometry& g, const float p[3], const float n[3], float u, float v);
// The triangle of three appended vertices, turned to be front-facing seen against the direction out.
void append_triangle_facing(MeshGeometry& g, uint16_t a, uint16_t b, uint16_t c, const float out[3]);

// The record of the geometry as one element drawn with preset material_index.
MeshRecord mesh_record(const MeshGeometry& g, uint32_t material_index = 0, uint32_t flags = 0);
// The layout of generated geometry: one vertex stream of position, normal, uv.
void set_generated_layout(MeshRecord* r);
// Bounds of the geometry's positions: box corners and the sphere about the box centre.
void geometry_bounds(const MeshGeometry& g, float box_min[3], float box_max[3], float sphere[4]);

} // namespace pack
