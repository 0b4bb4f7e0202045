/*
 * Turns a line-based description into the meshes, collision, markers and scene of one tile.
 * Parsing fills a CourseTileDesc and checks it, generation samples the tile's shape at evenly
 * spaced depths and joins neighbouring samples with quads, and a last step serialises the results
 * under names derived from the tile's. The same slice function shapes the geometry and places the
 * markers, so both follow one curve. Generation divides by the depth and the segment count without
 * checking them, so it relies on the limits the parser enforces.
 */
#include "tools/pack/pack_CourseTile.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tools/pack/pack_RecipeText.h"

namespace pack {

namespace {

constexpr float TilePi = 3.14159265358979f;

MarkerSet2Marker tile_marker(const std::string& name, uint32_t uid)
{
  MarkerSet2Marker m;
  m.name = name;
  m.uid = uid;
  m.extent[0] = m.extent[1] = m.extent[2] = 0.5f;
  return m;
}

// The collision triangles of the quad a, b, c, d.
void tile_collision_quad(CollisionGeometry2& g, const float a[3], const float b[3], const float c[3], const float d[3])
{
  // Taken before the four corners are added, so the indices point at this quad's own vertices: a
  // second quad has base 4 and adds 4, 5, 6, 4, 6, 7.
  const uint32_t base = uint32_t(g.positions.size() / 3);
  for (const float* v : {a, b, c, d}) g.positions.insert(g.positions.end(), {v[0], v[1], v[2]});
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + i);
}


} // namespace

bool parse_CourseTileDescription(const std::string& text, CourseTileDesc* d, std::string* what)
{
  *d = CourseTileDesc();
  // Incremented before use, so described markers count from 11 and stay clear of 1 and 2, which
  // generation gives to the begin and end locators.
  uint32_t uid = 10;
  for (const auto& line : recipe_lines(text)) {
    // Named, not bound: the lambda below takes the words.
    const int number = line.first;
    const std::vector<std::string>& w = line.second;
    const std::string at = std::to_string(number) + ": error: ";
    std::vector<float> v;
    // Words from 1 up to this bound must be numbers. A spot stops after its three coordinates
    // because type words follow, and the two purely textual statements parse none. An unknown
    // statement with a non-numeric word is therefore reported for that word first.
    size_t numeric = w.size();
    if (w[0] == "spot") numeric = std::min<size_t>(w.size(), 4);
    if (w[0] == "kind" || w[0] == "wall_material") numeric = 0;
    for (size_t i = 1; i < numeric; ++i) {
      float f;
      if (!recipe_number(w[i], &f)) {
        *what = at + "\"" + w[i] + "\" is not a number";
        return false;
      }
      v.push_back(f);
    }
    // Checks the count of parsed numbers, not of words, so a spot's trailing type words don't
    // count against its three.
    auto want = [&](size_t n) {
      if (v.size() == n) return true;
      *what = at + "\"" + w[0] + "\" takes " + std::to_string(n) + " number(s)";
      return false;
    };
    if (w[0] == "kind") {
      static const char* const kinds[] = {"straight", "bend", "narrow", "ramp"};
      bool found = false;
      // The index is cast straight to CourseTileKind, so the name table must keep the enum's
      // order.
      for (int k = 0; k < 4; ++k)
        if (w.size() == 2 && w[1] == kinds[k]) {
          d->kind = CourseTileKind(k);
          found = true;
        }
      if (!found) {
        *what = at + "kind is one of straight, bend, narrow, ramp";
        return false;
      }
    } else if (w[0] == "depth" || w[0] == "half_width" || w[0] == "wall_height" || w[0] == "amount" ||
               w[0] == "segments") {
      if (!want(1)) return false;
      // The amount may be zero or negative, which swings a bend towards -x or turns a ramp's hump
      // into a dip. The stricter limit for narrow tiles waits until the whole text is read.
      const bool positive = w[0] != "amount";
      if (positive && v[0] <= 0) {
        *what = at + "\"" + w[0] + "\" must be above 0";
        return false;
      }
      if (w[0] == "depth") d->depth = v[0];
      else if (w[0] == "half_width") d->half_width = v[0];
      else if (w[0] == "wall_height") d->wall_height = v[0];
      else if (w[0] == "amount") d->amount = v[0];
      else {
        // The whole-number test comes before the cast, which would otherwise silently cut 8.5 down
        // to 8.
        if (v[0] < 2 || v[0] > 64 || v[0] != std::floor(v[0])) {
          *what = at + "segments is a whole number from 2 to 64";
          return false;
        }
        d->segments = uint32_t(v[0]);
      }
    } else if (w[0] == "floor_color" || w[0] == "wall_color") {
      if (!want(3)) return false;
      float* c = w[0] == "floor_color" ? d->floor_color : d->wall_color;
      for (int k = 0; k < 3; ++k) c[k] = v[k];
    } else if (w[0] == "wall_material") {
      if (w.size() != 3) {
        *what = at + "\"wall_material\" takes a material and its preset";
        return false;
      }
      d->wall_material = w[1];
      d->wall_base_preset = w[2];
    } else if (w[0] == "start") {
      if (v.size() != 1 && v.size() != 2) {
        *what = at + "\"start\" takes a depth and a height";
        return false;
      }
      // The depth goes to z and the optional height to y; x stays untouched, and generation later
      // shifts the marker onto the centre line.
      MarkerSet2Marker m = tile_marker("locator_start", ++uid);
      m.pos[2] = v[0];
      if (v.size() == 2) m.pos[1] = v[1];
      d->markers.push_back(m);
    } else if (w[0] == "spot") {
      if (!want(3)) return false;
      MarkerSet2Marker m = tile_marker("Entity", ++uid);
      for (int k = 0; k < 3; ++k) m.pos[k] = v[k];
      // Each word after the coordinates becomes one variable: "spot 0 2 50 a,b always" yields a
      // type variable holding "a,b" and the always_spawn flag.
      for (size_t i = 4; i < w.size(); ++i) {
        Logic3DVar var;
        if (w[i] == "always") {
          var.name = "always_spawn";
          var.type = 3;
          var.b = 1;
        } else {
          var.name = "type";
          var.type = 4;
          var.s = w[i];
        }
        m.vars.push_back(var);
      }
      d->markers.push_back(m);
    } else if (w[0] == "nospawn") {
      if (!want(4)) return false;
      MarkerSet2Marker m = tile_marker("nospawn", ++uid);
      m.pos[0] = v[0];
      m.pos[2] = v[1];
      // The radius fills both horizontal extents. The centre is raised by the half height so the
      // volume's bottom rests on the floor: H = 5 spans heights 0 to 10.
      m.extent[0] = m.extent[2] = v[2];
      m.extent[1] = v[3];
      m.pos[1] = v[3];
      d->markers.push_back(m);
    } else {
      *what = at + "unknown statement \"" + w[0] + "\"";
      return false;
    }
  }
  if (d->kind == CourseTileKind::Narrow && (d->amount <= 0 || d->amount > d->half_width)) {
    *what = "1: error: a narrow tile's amount (its half width at mid depth) must be above 0 and at most half_width";
    return false;
  }
  // Also waits for the final depth, and keeps m.pos[2] / d.depth within 0..1 when generation looks
  // up the marker's slice.
  for (const MarkerSet2Marker& m : d->markers)
    if (m.pos[2] < 0 || m.pos[2] > d->depth) {
      *what = "1: error: a marker at z " + std::to_string(m.pos[2]) + " lies outside the tile's depth";
      return false;
    }
  return true;
}

CourseTileSlice course_tile_slice(const CourseTileDesc& d, float t)
{
  // sin^2 is 0 with a level tangent at both ends, so tiles meet without a kink.
  const float s = std::sin(TilePi * t), bump = s * s;
  CourseTileSlice slice{0.0f, 0.0f, d.half_width};
  // At t = 0.25 the bump is 0.5: a bend of amount 10 has its centre at 5, and a narrow tile going
  // from 36 to 12 has half width 24. At t = 0.5 the full amount applies.
  switch (d.kind) {
  case CourseTileKind::Straight: break;
  case CourseTileKind::Bend: slice.centre_x = d.amount * bump; break;
  case CourseTileKind::Narrow: slice.half_width = d.half_width - (d.half_width - d.amount) * bump; break;
  case CourseTileKind::Ramp: slice.floor_y = d.amount * bump; break;
  }
  return slice;
}

CourseTileRecords generate_course_tile(const std::string& name, const CourseTileDesc& d)
{
  CourseTileRecords r;
  // Each wall its own mesh: one box round both would hold the air between them.
  MeshGeometry floor, walls[2];
  const float up[3] = {0, 1, 0};
  for (uint32_t i = 0; i < d.segments; ++i) {
    // Both ends come from the index rather than a running sum, so one piece's end and the next
    // one's start are the same value and leave no crack.
    const float t0 = float(i) / float(d.segments), t1 = float(i + 1) / float(d.segments);
    const float z0 = t0 * d.depth, z1 = t1 * d.depth;
    const CourseTileSlice a = course_tile_slice(d, t0), b = course_tile_slice(d, t1);
    const float fl0[3] = {a.centre_x - a.half_width, a.floor_y, z0}, fr0[3] = {a.centre_x + a.half_width, a.floor_y, z0};
    const float fl1[3] = {b.centre_x - b.half_width, b.floor_y, z1}, fr1[3] = {b.centre_x + b.half_width, b.floor_y, z1};
    // The floor's normal leans against its slope along z.
    const float dy = b.floor_y - a.floor_y, len = std::sqrt(dy * dy + (z1 - z0) * (z1 - z0));
    // A rise of 3 over a run of 4 has length 5 and gives (0, 0.8, -0.6); a level piece gives (0,
    // 1, 0).
    const float fn[3] = {0, (z1 - z0) / len, -dy / len};
    append_quad(floor, fl0, fl1, fr1, fr0, fn);
    tile_collision_quad(r.ground, fl0, fl1, fr1, fr0);
    for (int w = 0; w < 2; ++w) {
      // Wall 0 stands at -x and wall 1 at +x. The sign places the wall, moves its rim outwards and
      // turns its normal back towards the floor.
      const float side = w ? 1.0f : -1.0f;
      const float x0 = a.centre_x + side * a.half_width, x1 = b.centre_x + side * b.half_width;
      const float top0 = a.floor_y + d.wall_height, top1 = b.floor_y + d.wall_height;
      const float in0[3] = {x0, a.floor_y, z0}, in1[3] = {x1, b.floor_y, z1};
      const float hi0[3] = {x0, top0, z0}, hi1[3] = {x1, top1, z1};
      // The rim on top of the wall reaches one unit outwards.
      const float out0[3] = {x0 + side, top0, z0}, out1[3] = {x1 + side, top1, z1};
      const float inward[3] = {-side, 0, 0};
      append_quad(walls[w], in0, hi0, hi1, in1, inward);
      append_quad(walls[w], hi0, out0, out1, hi1, up);
      tile_collision_quad(r.world, in0, hi0, hi1, in1);
      tile_collision_quad(r.world, hi0, out0, out1, hi1);
    }
  }
  r.world.positions.insert(r.world.positions.end(), r.ground.positions.begin(), r.ground.positions.end());
  // The floor's vertices are already appended, so subtracting their count gives where they begin.
  // Two segments make 32 wall vertices and 8 floor vertices, so floor index 0 becomes 32 in the
  // joined geometry.
  const uint32_t ground_base = uint32_t(r.world.positions.size() / 3 - r.ground.positions.size() / 3);
  for (uint32_t i : r.ground.indices) r.world.indices.push_back(ground_base + i);

  r.floor = static_mesh_of(floor, lit_mesh_preset(name + ".floor", d.floor_color));
  MaterialPresetRecord wall_preset = lit_mesh_preset(name + ".walls", d.wall_color);
  if (!d.wall_material.empty()) {
    // Starts from an empty record so nothing of the coloured preset remains, while the uid stays
    // the same for both variants.
    wall_preset = MaterialPresetRecord();
    wall_preset.uid = name + ".walls";
    wall_preset.material_uid = d.wall_material;
    wall_preset.base_uid = d.wall_base_preset;
  }
  // Both walls keep the one preset "N.walls": each mesh carries its own copy.
  r.wall_left = static_mesh_of(walls[0], wall_preset);
  r.wall_right = static_mesh_of(walls[1], wall_preset);
  StaticSceneEntry floor_entry, left_entry, right_entry;
  floor_entry.mesh = name + ".floor";
  left_entry.mesh = name + ".wall_left";
  right_entry.mesh = name + ".wall_right";
  r.scene.entries = {floor_entry, left_entry, right_entry};

  MarkerSet2Marker begin = tile_marker("locator_begin", 1), end = tile_marker("locator_end", 2);
  end.pos[2] = d.depth;
  r.markers.markers = {begin, end};
  // Markers stand on the floor and follow the centre line of their depth.
  for (MarkerSet2Marker m : d.markers) {
    // The described x and y are offsets from the centre line and floor: on a bend of amount 10, a
    // spot at x = 3 and mid depth lands at x = 13. The loop works on copies, so the description
    // keeps its offsets.
    const CourseTileSlice s = course_tile_slice(d, m.pos[2] / d.depth);
    m.pos[0] += s.centre_x;
    m.pos[1] += s.floor_y;
    r.markers.markers.push_back(m);
  }
  return r;
}

std::vector<CourseTilePart> course_tile_parts(const std::string& name, const CourseTileRecords& r)
{
  // The mesh names must match those generation put into the scene's entries. The scene itself is
  // not among these parts.
  return {{"StaticMesh3", name + ".floor", write_StaticMesh3(r.floor), StaticMesh3Version},
          {"StaticMesh3", name + ".wall_left", write_StaticMesh3(r.wall_left), StaticMesh3Version},
          {"StaticMesh3", name + ".wall_right", write_StaticMesh3(r.wall_right), StaticMesh3Version},
          {"CollisionGeometry2", name + "_w", write_CollisionGeometry2(r.world), CollisionGeometry2Version},
          {"CollisionGeometry2", name + "_g", write_CollisionGeometry2(r.ground), CollisionGeometry2Version},
          {"MarkerSet2", name + "_mk", write_MarkerSet2(r.markers), MarkerSet2Version}};
}

} // namespace pack
