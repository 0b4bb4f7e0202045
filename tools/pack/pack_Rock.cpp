/*
 * Turns a short text description into a rock mesh. The parser fills a description with checked
 * values; the generator starts from a unit sphere, pushes each vertex out along its direction by a
 * sum of seeded waves, then rebuilds the normals from the moved triangles. The last function wraps
 * the geometry in a static mesh with a lit material of the rock's colour.
 */
#include "tools/pack/pack_Rock.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "tools/pack/pack_RecipeText.h"

namespace pack {

namespace {

// A small fixed generator: the same seed gives the same waves on every host.
uint32_t rock_next(uint32_t& state)
{
  state = state * 1664525u + 1013904223u;
  // The low bits of such a generator repeat with short periods, so they are dropped. The 24 bits
  // left fit a float exactly, which keeps the unit value below 1.
  return state >> 8;
}
float rock_unit(uint32_t& state) { return float(rock_next(state)) / float(1u << 24); }

} // namespace

// Starts from the defaults, so statements left out keep them, and a repeated statement overrides
// the earlier one. Parsing stops at the first error, with the description possibly half filled.
bool parse_RockDescription(const std::string& text, RockDesc* d, std::string* what)
{
  *d = RockDesc();
  for (const auto& [number, words] : recipe_lines(text)) {
    const std::string& key = words[0];
    const std::string at = std::to_string(number) + ": error: ";
    std::vector<float> v;
    for (size_t i = 1; i < words.size(); ++i) {
      float f;
      if (!recipe_number(words[i], &f)) {
        *what = at + "\"" + key + "\" takes numbers only";
        return false;
      }
      v.push_back(f);
    }
    // The count of numbers the statement takes. Unknown keys also get 1 here, but the next check
    // rejects them before it is used.
    const size_t want = key == "detail" ? 2 : key == "color" ? 3 : 1;
    if (key != "seed" && key != "radius" && key != "roughness" && key != "detail" && key != "color") {
      *what = at + "unknown statement \"" + key + "\"";
      return false;
    }
    if (v.size() != want) {
      *what = at + "\"" + key + "\" takes " + std::to_string(want) + " number(s)";
      return false;
    }
    bool ok = true;
    if (key == "seed") ok = v[0] >= 0 && v[0] <= 4294967295.0f && v[0] == std::floor(v[0]), d->seed = uint32_t(v[0]);
    else if (key == "radius") ok = v[0] > 0, d->radius = v[0];
    else if (key == "roughness") ok = v[0] >= 0 && v[0] <= 0.6f, d->roughness = v[0];
    else if (key == "detail") {
      // Both counts must be whole numbers as well as in range, so "detail 8.5 12" is refused.
      ok = v[0] >= 3 && v[0] <= 32 && v[1] >= 4 && v[1] <= 64 && v[0] == std::floor(v[0]) && v[1] == std::floor(v[1]);
      d->rings = uint32_t(v[0]);
      d->segments = uint32_t(v[1]);
    } else
      for (int k = 0; k < 3; ++k) d->color[k] = v[k];
    if (!ok) {
      *what = at + "\"" + key + "\" is out of range";
      return false;
    }
  }
  return true;
}

MeshGeometry generate_rock(const RockDesc& d)
{
  MeshGeometry g = generate_uv_sphere(1.0f, d.rings, d.segments);
  // Five waves of random direction, frequency and phase; their sum lies within -1..1.
  struct Wave {
    float dir[3], freq, phase;
  } waves[5];
  uint32_t state = d.seed * 2654435761u + 12345u;
  for (Wave& w : waves) {
    float len = 0;
    do {
      // Draws points in the cube from -1 to 1 and keeps those inside the unit ball, so directions
      // do not favour the cube's corners. Very short vectors are redrawn because normalising them
      // would be imprecise.
      for (float& c : w.dir) c = rock_unit(state) * 2 - 1;
      len = std::sqrt(w.dir[0] * w.dir[0] + w.dir[1] * w.dir[1] + w.dir[2] * w.dir[2]);
    } while (len < 0.1f || len > 1.0f);
    for (float& c : w.dir) c /= len;
    w.freq = 1.5f + 3.0f * rock_unit(state);
    w.phase = 6.2831853f * rock_unit(state);
  }
  const uint32_t n = g.vertex_count();
  for (uint32_t i = 0; i < n; ++i) {
    float* v = &g.vertices[size_t(i) * 8];
    float h = 0;
    // Each vertex has 8 floats, with the position at 0 and the normal at 3. The height depends
    // only on the normal, so vertices sharing a direction move together and open no crack.
    // Dividing by 5 keeps the sum within -1 to 1.
    for (const Wave& w : waves) h += std::sin(w.freq * (w.dir[0] * v[3] + w.dir[1] * v[4] + w.dir[2] * v[5]) + w.phase) / 5.0f;
    // With radius 2 and roughness 0.25 the distance from the centre stays between 1.5 and 2.5.
    const float r = d.radius * (1.0f + d.roughness * h);
    for (int k = 0; k < 3; ++k) v[k] = v[3 + k] * r;
  }
  // Normals again from the displaced faces (the sphere's are its directions).
  std::vector<float> acc(size_t(n) * 3, 0.0f);
  for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
    const float *a = &g.vertices[g.indices[t] * 8], *b = &g.vertices[g.indices[t + 1] * 8], *c = &g.vertices[g.indices[t + 2] * 8];
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product is left unnormalised: its length is twice the triangle's area, so larger
    // faces weigh more in the vertex normal.
    const float fn[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (size_t k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) acc[size_t(g.indices[t + k]) * 3 + j] += fn[j];
  }
  for (uint32_t i = 0; i < n; ++i) {
    float* v = &g.vertices[size_t(i) * 8];
    const float* f = &acc[size_t(i) * 3];
    // A vertex whose face normals sum to almost nothing keeps the sphere's direction as its normal
    // instead of dividing by zero.
    const float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    // Clockwise triangles' e1 x e2 points outwards in the engine's left-handed space.
    if (len > 1e-12f)
      for (int k = 0; k < 3; ++k) v[3 + k] = f[k] / len;
  }
  return g;
}

StaticMesh3 rock_static_mesh(const std::string& name, const RockDesc& d)
{
  return static_mesh_of(generate_rock(d), lit_mesh_preset(name, d.color));
}

} // namespace pack
