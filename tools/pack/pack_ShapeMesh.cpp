/*
 * Reads shape statements, appends each shape to one growing mesh and wraps the result as a static
 * mesh with a single preset. Vertices lie in one float array, eight floats each with the position
 * first. Each append function notes the vertex count before it adds anything and offsets its
 * 16-bit indices by it, so shapes can follow one another in any order. The sphere, tube and spike
 * pass a wanted direction with each triangle, which is how the first two face inwards and the
 * spike outwards. The parser checks the ranges that the append functions rely on.
 */
#include "tools/pack/pack_ShapeMesh.h"

#include <cmath>

#include "tools/pack/pack_RecipeText.h"

namespace pack {

namespace {

constexpr float ShapePi = 3.14159265358979f;

// The geometry's vertices from `from` on, moved by d.
void shape_offset(MeshGeometry& g, uint32_t from, const float d[3])
{
  // Only the first three of a vertex's eight floats move; a translation leaves normals and texture
  // coordinates as they are.
  for (uint32_t i = from; i < g.vertex_count(); ++i)
    for (int k = 0; k < 3; ++k) g.vertices[size_t(i) * 8 + k] += d[k];
}

} // namespace

// Lays out rings + 1 rows of segments + 1 vertices. The last column repeats the first one's
// position but with u 1 instead of 0, so the texture does not run backwards across the seam. 2
// rings and 3 segments give 12 vertices and 6 triangles. Both counts are divisors and must not be
// 0.
void append_inside_sphere(MeshGeometry& g, uint32_t rings, uint32_t segments)
{
  const uint16_t first = uint16_t(g.vertex_count());
  for (uint32_t r = 0; r <= rings; ++r) {
    // Theta runs from 0 at the top (y 1) to pi at the bottom (y -1).
    const float theta = ShapePi * float(r) / float(rings);
    for (uint32_t s = 0; s <= segments; ++s) {
      const float phi = 2 * ShapePi * float(s) / float(segments);
      const float p[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
      const float n[3] = {-p[0], -p[1], -p[2]};
      append_vertex(g, p, n, float(s) / float(segments), float(r) / float(rings));
    }
  }
  for (uint32_t r = 0; r < rings; ++r)
    for (uint32_t s = 0; s < segments; ++s) {
      // a and b are neighbours on row r, c and d lie below them on the next row. With first 0 and
      // 4 segments a row has 5 vertices, so r 1 and s 2 give 7, 8, 12 and 13.
      const uint16_t a = uint16_t(first + r * (segments + 1) + s), b = uint16_t(a + 1);
      const uint16_t c = uint16_t(a + segments + 1), d = uint16_t(c + 1);
      // Seen from the centre: the inward direction is minus the quad's middle.
      const float* v = g.vertices.data();
      float in[3];
      for (int k = 0; k < 3; ++k) in[k] = -(v[a * 8 + k] + v[b * 8 + k] + v[c * 8 + k] + v[d * 8 + k]);
      // At the top row a and b meet in the pole, at the bottom row c and d do. The triangle
      // holding both would have no area, so it is left out.
      if (r != 0) append_triangle_facing(g, a, b, c, in);
      if (r != rings - 1) append_triangle_facing(g, b, d, c, in);
    }
}

// Two rows of segments + 1 vertices, first at z0, then at z1, with the seam column doubled as in
// the sphere. The ends stay open.
void append_inside_tube(MeshGeometry& g, uint32_t segments, float z0, float z1)
{
  const uint16_t first = uint16_t(g.vertex_count());
  for (uint32_t end = 0; end < 2; ++end)
    for (uint32_t s = 0; s <= segments; ++s) {
      const float phi = 2 * ShapePi * float(s) / float(segments);
      const float p[3] = {std::cos(phi), std::sin(phi), end ? z1 : z0};
      const float n[3] = {-p[0], -p[1], 0};
      append_vertex(g, p, n, float(s) / float(segments), float(end));
    }
  for (uint32_t s = 0; s < segments; ++s) {
    const uint16_t a = uint16_t(first + s), b = uint16_t(a + 1), c = uint16_t(a + segments + 1), d = uint16_t(c + 1);
    const float* v = g.vertices.data();
    // The wall runs parallel to z, so the inward direction needs only x and y. With 2 segments a
    // and b would be opposite and their sum would vanish; at least 3 are needed.
    const float in[3] = {-(v[a * 8] + v[b * 8]), -(v[a * 8 + 1] + v[b * 8 + 1]), 0};
    append_triangle_facing(g, a, b, c, in);
    append_triangle_facing(g, b, d, c, in);
  }
}

// Nothing is shared between faces, so each keeps one flat normal and hard edges. Each side costs 6
// vertices and 2 triangles: 4 sides make 24 and 8. A negative height points the spike down.
void append_spike(MeshGeometry& g, const float base[3], float radius, float height, uint32_t sides)
{
  const float tip[3] = {base[0], base[1] + height, base[2]};
  const float up = height >= 0 ? 1.0f : -1.0f;
  for (uint32_t s = 0; s < sides; ++s) {
    const float a0 = 2 * ShapePi * float(s) / float(sides), a1 = 2 * ShapePi * float(s + 1) / float(sides);
    const float p0[3] = {base[0] + radius * std::cos(a0), base[1], base[2] + radius * std::sin(a0)};
    const float p1[3] = {base[0] + radius * std::cos(a1), base[1], base[2] + radius * std::sin(a1)};
    // The side's outward normal: away from the axis, tilted by the slope.
    const float mid = 0.5f * (a0 + a1);
    // Perpendicular to the slope: with radius 1 and height 2 the slope runs (-1, 2) outwards to
    // up, the normal (2, 1), and their product is 0. Radius and height must not both be 0, or the
    // length below is 0.
    float n[3] = {std::cos(mid) * std::fabs(height), up * radius, std::sin(mid) * std::fabs(height)};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& c : n) c /= len;
    const uint16_t first = uint16_t(g.vertex_count());
    append_vertex(g, p0, n, 0, 1);
    append_vertex(g, p1, n, 1, 1);
    append_vertex(g, tip, n, 0.5f, 0);
    append_triangle_facing(g, first, uint16_t(first + 1), uint16_t(first + 2), n);
    // The base, a fan about its centre, facing away from the tip.
    const float down[3] = {0, -up, 0};
    const uint16_t b = uint16_t(g.vertex_count());
    append_vertex(g, base, down, 0.5f, 0.5f);
    append_vertex(g, p0, down, 0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0));
    append_vertex(g, p1, down, 0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1));
    append_triangle_facing(g, b, uint16_t(b + 1), uint16_t(b + 2), down);
  }
}

void append_box(MeshGeometry& g, const float centre[3], const float half[3])
{
  const MeshGeometry box = generate_box(half[0], half[1], half[2]);
  // Taken before the insertion: it shifts the new indices and also tells shape_offset where the
  // box's own vertices begin.
  const uint32_t first = g.vertex_count();
  g.vertices.insert(g.vertices.end(), box.vertices.begin(), box.vertices.end());
  for (uint16_t i : box.indices) g.indices.push_back(uint16_t(first + i));
  shape_offset(g, first, centre);
}

bool parse_ShapeMeshDescription(const std::string& text, ShapeMeshDesc* d, std::string* what)
{
  *d = ShapeMeshDesc();
  // The description was reset above and is filled in place, so after a failure it holds what the
  // earlier statements left. The what pointer is written without a test and must not be null.
  for (const auto& [number, words] : recipe_lines(text)) {
    const std::string& key = words[0];
    const std::string at = std::to_string(number) + ": error: ";
    auto fail = [&](const std::string& why) {
      *what = at + why;
      return false;
    };
    if (key == "material" || key == "texture") {
      if (key == "material" && words.size() != 2) return fail("\"material\" takes one name");
      if (key == "texture" && (words.size() < 3 || words.size() > 4 || (words.size() == 4 && words[3] != "clamp")))
        return fail("\"texture\" takes a sampler, an image and maybe \"clamp\"");
      if (key == "material") d->material = words[1];
      else {
        PresetTextureRecord t;
        t.sampler_uid = words[1];
        t.texture = words[2];
        // Only v is clamped; the u address mode keeps the record's default.
        if (words.size() == 4) t.addr_v = 1;
        d->textures.push_back(t);
      }
      continue;
    }
    // One assignment serves both flags: "double_sided" sets its own to true, "no_depth_write" sets
    // depth_write to false.
    if (key == "double_sided" || key == "no_depth_write") {
      if (words.size() != 1) return fail("\"" + key + "\" takes nothing");
      (key == "double_sided" ? d->double_sided : d->depth_write) = key == "double_sided";
      continue;
    }
    // Serves as the operand count and as the test for a known statement, 0 meaning unknown.
    const size_t want = key == "color" ? 3 : key == "dome" ? 2 : key == "tube" ? 3 : key == "box" ? 6 : key == "spike" ? 6 : 0;
    if (!want) return fail("unknown statement \"" + key + "\"");
    std::vector<float> v;
    for (size_t i = 1; i < words.size(); ++i) {
      float f;
      if (!recipe_number(words[i], &f)) return fail("\"" + key + "\" takes numbers only");
      v.push_back(f);
    }
    if (v.size() != want) return fail("\"" + key + "\" takes " + std::to_string(want) + " numbers");
    // Refuses fractions such as 2.5, and NaN too, since each comparison with it is false. The
    // negated tests below refuse NaN in the same way.
    auto whole = [](float f, float lo, float hi) { return f >= lo && f <= hi && f == std::floor(f); };
    // 16-bit indices: a shape stops well below the limit, the whole mesh must too.
    if (key == "color") {
      for (int k = 0; k < 3; ++k) d->color[k] = v[size_t(k)];
    } else if (key == "dome") {
      if (!whole(v[0], 2, 64) || !whole(v[1], 3, 128)) return fail("\"dome\" wants 2..64 rings and 3..128 segments");
      append_inside_sphere(d->geometry, uint32_t(v[0]), uint32_t(v[1]));
    } else if (key == "tube") {
      if (!whole(v[0], 3, 256) || !(v[2] > v[1])) return fail("\"tube\" wants 3..256 segments and Z0 below Z1");
      append_inside_tube(d->geometry, uint32_t(v[0]), v[1], v[2]);
    } else if (key == "box") {
      if (!(v[3] > 0 && v[4] > 0 && v[5] > 0)) return fail("\"box\" wants half extents above 0");
      // The six numbers lie side by side, so the two pointers pick the centre and the half extents
      // as triples.
      append_box(d->geometry, &v[0], &v[3]);
    } else {
      if (!(v[3] > 0) || v[4] == 0 || !whole(v[5], 3, 64)) return fail("\"spike\" wants a radius above 0, a height and 3..64 sides");
      append_spike(d->geometry, &v[0], v[3], v[4], uint32_t(v[5]));
    }
    // Tested after the shape is added. The largest dome has 65 * 129 = 8385 vertices, so the last
    // shape's indices may already have wrapped at 65536, but then the count is over the limit and
    // the whole description is refused.
    if (d->geometry.vertex_count() > 60000) return fail("too many vertices for one mesh");
  }
  // Statements such as "color" add no geometry, so a description can be well formed and still end
  // here.
  if (d->geometry.indices.empty()) {
    *what = "0: error: no shape";
    return false;
  }
  return true;
}

StaticMesh3 shape_static_mesh(const std::string& name, const ShapeMeshDesc& d)
{
  MaterialPresetRecord p;
  // Only the "mesh" material uses the colour; for others it has no effect.
  if (d.material == "mesh") {
    p = lit_mesh_preset(name, d.color);
  } else {
    p.uid = name;
    p.material_uid = d.material;
  }
  // Replaces the whole list, so any textures the preset came with are dropped even when the
  // description names none.
  p.textures = d.textures;
  p.culling_disabled = d.double_sided;
  p.depth_write = d.depth_write;
  return static_mesh_of(d.geometry, p);
}

} // namespace pack
