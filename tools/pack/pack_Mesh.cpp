/*
 * Builds simple geometry and writes mesh records. The generators append eight-float vertices and
 * turn each triangle to face a given direction; mesh_record then wraps the result as one element,
 * and write_Mesh lays the record out as bytes. Indices are 16-bit and refer to vertices already in
 * the geometry, so vertices are appended before the triangles that use them.
 */
#include "tools/pack/pack_Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pack {

namespace {

constexpr float MeshGenPi = 3.14159265358979f;

// The one place that fixes the vertex stride: position at floats 0 to 2, normal at 3 to 5, uv at 6
// and 7. Every "* 8" below and set_generated_layout depend on it.
void mesh_gen_vertex(MeshGeometry& g, float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
  g.vertices.insert(g.vertices.end(), {x, y, z, nx, ny, nz, u, v});
}

// Appends the triangle, turned so that it is front-facing (clockwise seen from outside) when
// looked at against the given outward direction.
void mesh_gen_triangle(MeshGeometry& g, uint16_t a, uint16_t b, uint16_t c, const float out[3])
{
  const float* p = g.vertices.data();
  const float e1[3] = {p[b * 8] - p[a * 8], p[b * 8 + 1] - p[a * 8 + 1], p[b * 8 + 2] - p[a * 8 + 2]};
  const float e2[3] = {p[c * 8] - p[a * 8], p[c * 8 + 1] - p[a * 8 + 1], p[c * 8 + 2] - p[a * 8 + 2]};
  // Only the sign of this normal against out matters, so neither needs unit length. A dot product
  // of zero keeps the order given.
  const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  // In the engine's left-handed space a clockwise triangle's e1 x e2 points at the viewer.
  if (n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0) std::swap(b, c);
  g.indices.insert(g.indices.end(), {a, b, c});
}

} // namespace

void append_vertex(MeshGeometry& g, const float p[3], const float n[3], float u, float v)
{
  mesh_gen_vertex(g, p[0], p[1], p[2], n[0], n[1], n[2], u, v);
}

void append_triangle_facing(MeshGeometry& g, uint16_t a, uint16_t b, uint16_t c, const float out[3])
{
  mesh_gen_triangle(g, a, b, c, out);
}

void put_mesh_word(std::string& out, uint32_t v, bool big_endian)
{
  // For 0x11223344 the big-endian shifts 24, 16, 8, 0 give 11 22 33 44, and the little-endian
  // shifts 0, 8, 16, 24 give 44 33 22 11.
  for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(v >> (big_endian ? 24 - 8 * i : 8 * i))));
}

void put_mesh_float(std::string& out, float v, bool big_endian)
{
  uint32_t bits;
  // Copies the bit pattern, so the float is ordered by the same shifts as a word instead of being
  // converted to an integer.
  std::memcpy(&bits, &v, 4);
  put_mesh_word(out, bits, big_endian);
}

std::string write_Mesh(const MeshRecord& m)
{
  std::string out;
  const bool be = m.big_endian;
  put_mesh_word(out, m.flags, be);
  put_mesh_word(out, uint32_t(m.streams.size()), be);
  // Single bytes need no byte order; the 0 pads each stream entry to four bytes.
  for (const MeshLayoutStream& s : m.streams) out.append({char(s.first), char(s.count), char(s.kind), 0});
  put_mesh_word(out, uint32_t(m.elems.size()), be);
  for (const MeshLayoutElem& e : m.elems)
    out.append({char(e.semantic), char(e.semantic_index), char(e.format), char(e.components)});
  put_mesh_word(out, 0, be); // reserved
  put_mesh_word(out, m.vertex_count, be);
  put_mesh_float(out, 0.0f, be); // reserved
  // An override changes only the stated size, and the whole block still follows. Negative means
  // the real size, so 0 can be written as a false one.
  put_mesh_word(out, m.vertex_data_size_override >= 0 ? uint32_t(m.vertex_data_size_override)
                                                      : uint32_t(m.vertex_data.size()), be);
  out.append(m.vertex_data);
  const uint32_t isize = uint32_t(m.indices.size() * 2);
  put_mesh_word(out, m.index_data_size_override >= 0 ? uint32_t(m.index_data_size_override) : isize, be);
  // The indices go in as they lie in memory; big_endian does not touch them.
  out.append(reinterpret_cast<const char*>(m.indices.data()), isize);
  put_mesh_word(out, m.element_count_override >= 0 ? uint32_t(m.element_count_override)
                                                   : uint32_t(m.elements.size()), be);
  for (const MeshElement& e : m.elements) {
    put_mesh_word(out, e.base_vertex, be);
    put_mesh_word(out, e.first_index, be);
    put_mesh_word(out, e.material_index, be);
    put_mesh_word(out, e.triangle_count, be);
    put_mesh_word(out, uint32_t(e.bones.size()), be);
    for (uint32_t bone : e.bones) put_mesh_word(out, bone, be);
  }
  return out;
}

MeshGeometry generate_box(float hx, float hy, float hz)
{
  MeshGeometry g;
  const float h[3] = {hx, hy, hz};
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      // The next two axes in turn span the face: for axis 1 (y), u runs along z and v along x.
      const int u_axis = (axis + 1) % 3, v_axis = (axis + 2) % 3;
      float n[3] = {0, 0, 0};
      n[axis] = float(sign);
      const uint16_t first = uint16_t(g.vertex_count());
      for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of the corner picks the u side and bit 1 the v side. Corner 2 has su = -1 and sv =
        // 1, which gives uv (0, 0), as v runs against its axis.
        const float su = (corner & 1) ? 1.0f : -1.0f, sv = (corner & 2) ? 1.0f : -1.0f;
        float p[3];
        p[axis] = float(sign) * h[axis];
        p[u_axis] = su * h[u_axis];
        p[v_axis] = sv * h[v_axis];
        mesh_gen_vertex(g, p[0], p[1], p[2], n[0], n[1], n[2], (su + 1) * 0.5f, (1 - sv) * 0.5f);
      }
      // The two triangles share the diagonal between corners 1 and 2. Their winding may be given
      // either way, since n settles it.
      mesh_gen_triangle(g, first, uint16_t(first + 1), uint16_t(first + 2), n);
      mesh_gen_triangle(g, uint16_t(first + 2), uint16_t(first + 1), uint16_t(first + 3), n);
    }
  return g;
}

MeshGeometry generate_uv_sphere(float radius, uint32_t rings, uint32_t segments)
{
  MeshGeometry g;
  rings = std::max(rings, 2u);
  segments = std::max(segments, 3u);
  // Both loops include their end. The last column repeats the first one's positions with u = 1, so
  // the final quad does not run its texture back to 0.
  for (uint32_t r = 0; r <= rings; ++r) {
    const float theta = MeshGenPi * float(r) / float(rings);
    for (uint32_t s = 0; s <= segments; ++s) {
      const float phi = 2 * MeshGenPi * float(s) / float(segments);
      const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
      mesh_gen_vertex(g, nx * radius, ny * radius, nz * radius, nx, ny, nz, float(s) / float(segments),
                      float(r) / float(rings));
    }
  }
  for (uint32_t r = 0; r < rings; ++r)
    for (uint32_t s = 0; s < segments; ++s) {
      // A row holds segments + 1 vertices: with 8 segments, r = 1 and s = 2 give a = 11, b = 12, c
      // = 20, d = 21. The product (rings + 1) * (segments + 1) has to stay within 65536 for the
      // indices to hold.
      const uint16_t a = uint16_t(r * (segments + 1) + s), b = uint16_t(a + 1);
      const uint16_t c = uint16_t(a + segments + 1), d = uint16_t(c + 1);
      // The quad's centre direction is its outward side; degenerate pole triangles are skipped.
      const float* p = g.vertices.data();
      float out[3];
      for (int k = 0; k < 3; ++k) out[k] = p[a * 8 + 3 + k] + p[b * 8 + 3 + k] + p[c * 8 + 3 + k] + p[d * 8 + 3 + k];
      // In the first row a and b are both the pole, so only b, d, c has an area; in the last row c
      // and d are, so only a, b, c has.
      if (r != 0) mesh_gen_triangle(g, a, b, c, out);
      if (r != rings - 1) mesh_gen_triangle(g, b, d, c, out);
    }
  return g;
}

void append_quad(MeshGeometry& g, const float a[3], const float b[3], const float c[3], const float d[3], const float n[3])
{
  // Taken before the vertices are appended, so the quad can join geometry that already holds
  // others.
  const uint16_t first = uint16_t(g.vertex_count());
  mesh_gen_vertex(g, a[0], a[1], a[2], n[0], n[1], n[2], 0, 0);
  mesh_gen_vertex(g, b[0], b[1], b[2], n[0], n[1], n[2], 1, 0);
  mesh_gen_vertex(g, c[0], c[1], c[2], n[0], n[1], n[2], 1, 1);
  mesh_gen_vertex(g, d[0], d[1], d[2], n[0], n[1], n[2], 0, 1);
  mesh_gen_triangle(g, first, uint16_t(first + 1), uint16_t(first + 2), n);
  mesh_gen_triangle(g, first, uint16_t(first + 2), uint16_t(first + 3), n);
}

MeshGeometry generate_tile(float hx, float hz, float uv_repeat)
{
  MeshGeometry g;
  const float up[3] = {0, 1, 0};
  // v falls from uv_repeat at -hz to 0 at +hz, so the top of the image lies on the +z side.
  mesh_gen_vertex(g, -hx, 0, -hz, 0, 1, 0, 0, uv_repeat);
  mesh_gen_vertex(g, hx, 0, -hz, 0, 1, 0, uv_repeat, uv_repeat);
  mesh_gen_vertex(g, -hx, 0, hz, 0, 1, 0, 0, 0);
  mesh_gen_vertex(g, hx, 0, hz, 0, 1, 0, uv_repeat, 0);
  mesh_gen_triangle(g, 0, 1, 2, up);
  mesh_gen_triangle(g, 2, 1, 3, up);
  return g;
}

void set_generated_layout(MeshRecord* r)
{
  // One stream of three elements with 3, 3 and 2 components, which add up to the eight floats
  // mesh_gen_vertex appends.
  r->streams = {{0, 3, 1}};
  r->elems = {{1, 0, 1, 3}, {2, 0, 1, 3}, {4, 0, 1, 2}};
}

MeshRecord mesh_record(const MeshGeometry& g, uint32_t material_index, uint32_t flags)
{
  MeshRecord r;
  r.flags = flags;
  set_generated_layout(&r);
  r.vertex_count = g.vertex_count();
  r.vertex_data.assign(reinterpret_cast<const char*>(g.vertices.data()), g.vertices.size() * sizeof(float));
  r.indices = g.indices;
  MeshElement e;
  e.material_index = material_index;
  // With base vertex and first index left at 0, the element covers the whole geometry; a box's 36
  // indices make 12 triangles.
  e.triangle_count = uint32_t(g.indices.size() / 3);
  r.elements.push_back(e);
  return r;
}

void geometry_bounds(const MeshGeometry& g, float box_min[3], float box_max[3], float sphere[4])
{
  for (int k = 0; k < 3; ++k) {
    // Starts from the first vertex, not from 0, so geometry away from the origin does not stretch
    // its box to it. Without vertices all the bounds are 0.
    box_min[k] = g.vertex_count() ? g.vertices[k] : 0.0f;
    box_max[k] = box_min[k];
  }
  for (uint32_t v = 0; v < g.vertex_count(); ++v)
    for (int k = 0; k < 3; ++k) {
      box_min[k] = std::min(box_min[k], g.vertices[v * 8 + k]);
      box_max[k] = std::max(box_max[k], g.vertices[v * 8 + k]);
    }
  // Needs the finished box for its centre. The radius reaches the furthest vertex, compared as
  // squares with one root at the end: a tile of half sizes 3 and 4 gives 5.
  float r2 = 0;
  for (int k = 0; k < 3; ++k) sphere[k] = (box_min[k] + box_max[k]) * 0.5f;
  for (uint32_t v = 0; v < g.vertex_count(); ++v) {
    float d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (g.vertices[v * 8 + k] - sphere[k]) * (g.vertices[v * 8 + k] - sphere[k]);
    r2 = std::max(r2, d2);
  }
  sphere[3] = std::sqrt(r2);
}

} // namespace pack
