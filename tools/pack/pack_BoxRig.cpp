/*
 * Turns the text description of a rig into a skeleton and skinned meshes, and the text of a clip
 * into animation keys for that rig. Parsing fills a BoxRigDesc with scaled model-space positions
 * and bone indices; generation then builds the geometry of each piece and binds its vertices to
 * one bone. A clip needs the parsed rig, since its keys are stored relative to the parent bone.
 * Both parsers work on a local result and hand it over only on success, so a failed parse leaves
 * the caller's output untouched.
 */
#include "tools/pack/pack_BoxRig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/core_Quaternion.h"
#include "tools/pack/pack_RecipeText.h"

namespace pack {

namespace {

constexpr float RigDegrees = 3.14159265f / 180.0f;

// Returns the index of the first exact match, or -1 when the name is unknown; callers test for -1
// before using it as an index.
int32_t rig_bone_index(const BoxRigDesc& d, const std::string& name)
{
  for (size_t i = 0; i < d.bone_names.size(); ++i)
    if (d.bone_names[i] == name) return int32_t(i);
  return -1;
}

// Reads count words starting at w[from]. On false, out may already hold the numbers before the bad
// word, so callers give up at once.
bool rig_numbers(const std::vector<std::string>& w, size_t from, size_t count, float* out)
{
  if (w.size() < from + count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!recipe_number(w[from + i], &out[i])) return false;
  return true;
}

// The eight corners of a piece (bit 0: +x, bit 1: +y, bit 2: +z), the +z ones scaled by the taper.
void rig_corners(const BoxRigPiece& p, float c[8][3])
{
  for (int k = 0; k < 8; ++k) {
    // Corner 5 is binary 101, so it lies at +x, -y, +z; with half extents 2 and a taper of 0.5 its
    // x is 1 from the centre.
    const float t = (k & 4) ? p.taper : 1.0f;
    c[k][0] = p.centre[0] + ((k & 1) ? 1.0f : -1.0f) * p.half[0] * t;
    c[k][1] = p.centre[1] + ((k & 2) ? 1.0f : -1.0f) * p.half[1] * t;
    c[k][2] = p.centre[2] + ((k & 4) ? 1.0f : -1.0f) * p.half[2];
  }
}

// Stretches a unit sphere by the radii and appends it to g. Each vertex has 8 floats: the position
// in 0 to 2, the normal in 3 to 5, and two more that pass through unchanged.
void rig_ellipsoid_geometry(const BoxRigPiece& p, MeshGeometry& g)
{
  MeshGeometry e = generate_uv_sphere(1.0f, 8, 14);
  for (uint32_t v = 0; v < e.vertex_count(); ++v) {
    float* f = &e.vertices[size_t(v) * 8];
    // Turned a quarter about x, so the poles lie on z: a long fuselage ends in points, not in a ring.
    for (int o : {0, 3}) {
      // Both values are read before either is overwritten. This is a true rotation and not a
      // mirroring, so the triangles keep their winding.
      const float y = f[o + 1], z = f[o + 2];
      f[o + 1] = -z, f[o + 2] = y;
    }
    float n[3], len = 0;
    for (int i = 0; i < 3; ++i) {
      // Normals are divided by the radii where positions are multiplied, which keeps them at right
      // angles to the stretched surface. With radii 1, 1, 4 a normal of (0, 0.707, 0.707) becomes
      // (0, 0.707, 0.177) and about (0, 0.97, 0.24) once normalised.
      n[i] = f[3 + i] / p.half[i];
      len += n[i] * n[i];
      f[i] = p.centre[i] + f[i] * p.half[i];
    }
    len = std::sqrt(len);
    for (int i = 0; i < 3; ++i) f[3 + i] = len > 0 ? n[i] / len : 0;
  }
  // Taken before the vertices are appended, because the sphere's own indices start at 0 and must
  // be shifted past those already in g.
  const uint16_t first = uint16_t(g.vertex_count());
  g.vertices.insert(g.vertices.end(), e.vertices.begin(), e.vertices.end());
  for (uint16_t i : e.indices) g.indices.push_back(uint16_t(first + i));
}

// A convex outline extruded both ways along one axis: two flat faces and a quad along each edge.
// axis 1 (y): corners are (x, z); axis 0 (x): corners are (z, y).
void rig_prism_geometry(const BoxRigPiece& p, int axis, MeshGeometry& g)
{
  const size_t n = p.outline.size();
  const float at = p.centre[axis], h = p.half[axis];
  auto point = [&](size_t k, float side, float out[3]) {
    // The wrap lets the last edge ask for corner n and get corner 0, closing the outline.
    const auto& c = p.outline[k % n];
    if (axis == 1) out[0] = c[0], out[1] = at + side * h, out[2] = c[1];
    else out[0] = at + side * h, out[1] = c[1], out[2] = c[0];
  };
  // The mean of the corners lies inside a convex outline, so it can tell the outer side of each
  // edge below.
  float mid[3] = {0, 0, 0};
  for (size_t k = 0; k < n; ++k) {
    float q[3];
    point(k, 0, q);
    for (int i = 0; i < 3; ++i) mid[i] += q[i] / float(n);
  }
  for (float side : {-1.0f, 1.0f}) {
    float nrm[3] = {0, 0, 0};
    nrm[axis] = side;
    const uint16_t first = uint16_t(g.vertex_count());
    for (size_t k = 0; k < n; ++k) {
      float q[3];
      point(k, side, q);
      append_vertex(g, q, nrm, 0, 0);
    }
    // A fan from the first corner covers the face because the outline is convex: 4 corners give
    // triangles 0, 1, 2 and 0, 2, 3.
    for (size_t k = 1; k + 1 < n; ++k) append_triangle_facing(g, first, uint16_t(first + k), uint16_t(first + k + 1), nrm);
  }
  for (size_t k = 0; k < n; ++k) {
    float a[3], b[3], c[3], d[3];
    point(k, -1, a), point(k + 1, -1, b), point(k + 1, 1, c), point(k, 1, d);
    // The edge's outward normal: across the edge, away from the outline's middle.
    const float e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float up[3] = {0, 0, 0};
    up[axis] = 1;
    float nrm[3] = {e[1] * up[2] - e[2] * up[1], e[2] * up[0] - e[0] * up[2], e[0] * up[1] - e[1] * up[0]};
    const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
    // Two equal neighbouring corners make an edge without length, which has no normal to divide
    // out and needs no quad.
    if (len < 1e-8f) continue;
    // Corners may run round the outline either way, so the cross product can point inwards; a
    // negative value here flips it. The offset of a along the axis does not matter, as the normal
    // has no component there.
    const float side = (a[0] - mid[0]) * nrm[0] + (a[1] - mid[1]) * nrm[1] + (a[2] - mid[2]) * nrm[2];
    for (float& v : nrm) v = (side < 0 ? -v : v) / len;
    append_quad(g, a, b, c, d, nrm);
  }
}

// Boxes and wedges share the code below, a box being a wedge with taper 1; the other kinds have
// their own builders.
void rig_piece_geometry(const BoxRigPiece& p, MeshGeometry& g)
{
  if (p.kind == BoxRigPiece::Ellipsoid) return rig_ellipsoid_geometry(p, g);
  if (p.kind == BoxRigPiece::Plate) return rig_prism_geometry(p, 1, g);
  if (p.kind == BoxRigPiece::Fin) return rig_prism_geometry(p, 0, g);
  // Corner numbers in order round each face: -x, +x, -y, +y, -z, +z. The four side faces begin
  // with an edge at the -z end, which the taper leaves alone, so their normals can be found even
  // when corners 4 to 7 meet in one point at taper 0.
  static const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  float c[8][3];
  rig_corners(p, c);
  for (const auto& f : faces) {
    const float* a = c[f[0]];
    const float* b = c[f[1]];
    const float* d = c[f[3]];
    // A taper of 0 closes the front to an edge: the face has no area and is left out.
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-8f) continue;
    float mid[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 3; ++i) mid[i] += c[f[k]][i] * 0.25f;
    // The faces are not all listed in the same turning sense, so the normal is flipped wherever it
    // points towards the piece's centre.
    const float out = (mid[0] - p.centre[0]) * n[0] + (mid[1] - p.centre[1]) * n[1] + (mid[2] - p.centre[2]) * n[2];
    for (float& v : n) v = (out < 0 ? -v : v) / len;
    append_quad(g, a, b, c[f[2]], d, n);
  }
}

// Starts from the preset for lit meshes and changes only the material, so skinned skins keep its
// colour handling.
MaterialPresetRecord rig_skin_preset(const std::string& uid, const float rgb[3])
{
  MaterialPresetRecord p = lit_mesh_preset(uid, rgb);
  p.material_uid = "skinned";
  return p;
}

} // namespace

// Handles statements strictly in order, so bones must precede whatever names them and pieces and
// skins go to the latest mesh. The first error ends the parse, with its line number in *what.
bool parse_BoxRigDescription(const std::string& text, BoxRigDesc* desc, std::string* what)
{
  BoxRigDesc d;
  auto fail = [what](int line, const std::string& m) {
    *what = std::to_string(line) + ": error: " + m;
    return false;
  };
  float scale = 1.0f;
  for (const auto& [line, w] : recipe_lines(text)) {
    const std::string& op = w[0];
    if (op == "scale") {
      // A later scale replaces the earlier one instead of multiplying it, and affects only the
      // statements after it. Writing the test as !(scale > 0) also turns away NaN.
      if (w.size() != 2 || !rig_numbers(w, 1, 1, &scale) || !(scale > 0)) return fail(line, "expected \"scale S\" with S > 0");
    } else if (op == "bone") {
      float p[3];
      if (w.size() != 6 || !rig_numbers(w, 3, 3, p)) return fail(line, "expected \"bone NAME PARENT X Y Z\"");
      for (float& c : p) c *= scale;
      if (rig_bone_index(d, w[1]) >= 0) return fail(line, "bone \"" + w[1] + "\" given twice");
      // The parent is looked up before this bone is added, so a bone cannot be its own parent and
      // a parent's index is always lower than its child's.
      const int32_t parent = w[2] == "-" ? -1 : rig_bone_index(d, w[2]);
      if (w[2] != "-" && parent < 0) return fail(line, "unknown parent bone \"" + w[2] + "\"");
      // Tested before adding: the 63rd bone is accepted and the 64th refused. This also keeps bone
      // indices within the single byte each vertex has for them.
      if (d.bone_names.size() == BoxRigMaxBones) return fail(line, "more than 63 bones");
      d.bone_names.push_back(w[1]);
      d.bone_parents.push_back(parent);
      d.bone_positions.push_back({p[0], p[1], p[2]});
    } else if (op == "alias") {
      if (w.size() != 3) return fail(line, "expected \"alias NAME BONE\"");
      const int32_t b = rig_bone_index(d, w[2]);
      if (b < 0) return fail(line, "unknown bone \"" + w[2] + "\"");
      d.aliases.push_back({w[1], uint32_t(b)});
    } else if (op == "socket") {
      float v[6] = {0, 0, 0, 0, 0, 0};
      // Six words carry a position only, leaving the rotation at zero; nine carry both.
      if ((w.size() != 6 && w.size() != 9) || !rig_numbers(w, 3, w.size() - 3, v))
        return fail(line, "expected \"socket NAME BONE X Y Z [RX RY RZ]\"");
      // Only the position is scaled, since the last three values are angles.
      for (int i = 0; i < 3; ++i) v[i] *= scale;
      const int32_t b = rig_bone_index(d, w[2]);
      if (b < 0) return fail(line, "unknown bone \"" + w[2] + "\"");
      MeshSkeletonSocket s;
      s.name = w[1];
      s.bone = b;
      for (int i = 0; i < 3; ++i) {
        // Model space becomes bone space by subtraction alone because bones have no rotation at
        // rest: a socket at y 5 on a bone at y 2 gets offset 3.
        s.offset[i] = v[i] - d.bone_positions[size_t(b)][size_t(i)];
        s.rotation[i] = v[3 + i] * RigDegrees;
      }
      d.sockets.push_back(s);
    } else if (op == "mesh") {
      if (w.size() != 2) return fail(line, "expected \"mesh NAME\"");
      for (const BoxRigMesh& m : d.meshes)
        if (m.name == w[1]) return fail(line, "mesh \"" + w[1] + "\" given twice");
      d.meshes.push_back({w[1], {}, {}});
    } else if (op == "box" || op == "wedge") {
      const size_t n = op == "box" ? 8 : 9;
      float v[7];
      if (w.size() != n || !rig_numbers(w, 2, n - 2, v))
        return fail(line, op == "box" ? "expected \"box BONE CX CY CZ HX HY HZ\"" : "expected \"wedge BONE CX CY CZ HX HY HZ T\"");
      if (d.meshes.empty()) return fail(line, "a piece before the first \"mesh\"");
      const int32_t b = rig_bone_index(d, w[1]);
      if (b < 0) return fail(line, "unknown bone \"" + w[1] + "\"");
      BoxRigPiece p;
      p.bone = uint32_t(b);
      // Stops at six values because v[6], the taper of a wedge, is a ratio and must not be scaled.
      for (int i = 0; i < 6; ++i) v[i] *= scale;
      std::memcpy(p.centre, v, sizeof p.centre);
      std::memcpy(p.half, v + 3, sizeof p.half);
      if (!(p.half[0] > 0 && p.half[1] > 0 && p.half[2] > 0)) return fail(line, "half extents must be positive");
      if (n == 9) {
        if (!(v[6] >= 0 && v[6] <= 1)) return fail(line, "taper must lie in 0..1");
        p.taper = v[6];
      }
      d.meshes.back().pieces.push_back(p);
    } else if (op == "ellipsoid") {
      float v[6];
      if (w.size() != 8 || !rig_numbers(w, 2, 6, v)) return fail(line, "expected \"ellipsoid BONE CX CY CZ RX RY RZ\"");
      if (d.meshes.empty()) return fail(line, "a piece before the first \"mesh\"");
      const int32_t b = rig_bone_index(d, w[1]);
      if (b < 0) return fail(line, "unknown bone \"" + w[1] + "\"");
      BoxRigPiece p;
      p.kind = BoxRigPiece::Ellipsoid;
      p.bone = uint32_t(b);
      for (float& f : v) f *= scale;
      std::memcpy(p.centre, v, sizeof p.centre);
      std::memcpy(p.half, v + 3, sizeof p.half);
      if (!(p.half[0] > 0 && p.half[1] > 0 && p.half[2] > 0)) return fail(line, "radii must be positive");
      d.meshes.back().pieces.push_back(p);
    } else if (op == "plate" || op == "fin") {
      const bool plate = op == "plate";
      const char* usage = plate ? "expected \"plate BONE Y HY X1 Z1 X2 Z2 X3 Z3 ...\" (3 to 8 corners)"
                                : "expected \"fin BONE X HX Z1 Y1 Z2 Y2 Z3 Y3 ...\" (3 to 8 corners)";
      // Counts the numbers after the bone name; the guard avoids wrapping the unsigned subtraction
      // on very short lines.
      const size_t count = w.size() < 4 ? 0 : w.size() - 2;
      float v[18];
      // Two numbers for place and thickness plus 3 to 8 corner pairs give an even count from 8 to
      // 18. The upper bound is tested before reading because v holds just 18.
      if (count < 8 || count > 18 || count % 2 || !rig_numbers(w, 2, count, v)) return fail(line, usage);
      if (d.meshes.empty()) return fail(line, "a piece before the first \"mesh\"");
      const int32_t b = rig_bone_index(d, w[1]);
      if (b < 0) return fail(line, "unknown bone \"" + w[1] + "\"");
      BoxRigPiece p;
      p.kind = plate ? BoxRigPiece::Plate : BoxRigPiece::Fin;
      p.bone = uint32_t(b);
      for (size_t i = 0; i < count; ++i) v[i] *= scale;
      const int axis = plate ? 1 : 0;
      p.centre[axis] = v[0];
      p.half[axis] = v[1];
      if (!(v[1] > 0)) return fail(line, "the thickness must be positive");
      for (size_t i = 2; i < count; i += 2) p.outline.push_back({v[i], v[i + 1]});
      // Convex, corners in one turning sense: every corner turns the same way (a straight run counts as either).
      float turn = 0;
      const size_t n = p.outline.size();
      for (size_t k = 0; k < n; ++k) {
        const auto &a = p.outline[k], &bb = p.outline[(k + 1) % n], &c = p.outline[(k + 2) % n];
        // The cross product of two successive edges; its sign gives the turning sense. The square
        // (0,0), (1,0), (1,1), (0,1) gives 1 at each corner, and the reverse order gives -1, so
        // either direction passes.
        const float z = (bb[0] - a[0]) * (c[1] - bb[1]) - (bb[1] - a[1]) * (c[0] - bb[0]);
        if (z * turn < 0) return fail(line, "the outline must be convex, its corners in order round it");
        // Zero is not remembered, so a straight run cannot erase the sense found at earlier
        // corners.
        if (z != 0) turn = z;
      }
      if (turn == 0) return fail(line, "the outline has no area");
      d.meshes.back().pieces.push_back(p);
    } else if (op == "skin") {
      BoxRigSkin s;
      if (w.size() != 5 || !rig_numbers(w, 2, 3, s.color)) return fail(line, "expected \"skin NAME R G B\"");
      if (d.meshes.empty()) return fail(line, "a skin before the first \"mesh\"");
      s.name = w[1];
      d.meshes.back().skins.push_back(s);
    } else {
      return fail(line, "unknown statement \"" + op + "\"");
    }
  }
  if (d.bone_names.empty()) return fail(0, "no bone");
  if (d.meshes.empty()) return fail(0, "no mesh");
  for (const BoxRigMesh& m : d.meshes) {
    if (m.pieces.empty()) return fail(0, "mesh \"" + m.name + "\" has no piece");
    if (m.skins.empty()) return fail(0, "mesh \"" + m.name + "\" has no skin");
  }
  *desc = std::move(d);
  return true;
}

// Expects a description that passed the parser: parents precede children, bone indices are in
// range and each mesh has pieces. The meshes all name the one skeleton built here.
BoxRigRecords generate_box_rig(const std::string& resource, const BoxRigDesc& d)
{
  BoxRigRecords r;
  r.skeleton_name = resource + "-skel";
  for (size_t i = 0; i < d.bone_names.size(); ++i) {
    const auto& p = d.bone_positions[i];
    const int32_t parent = d.bone_parents[i];
    Vector3 local{p[0], p[1], p[2]};
    if (parent >= 0) {
      const auto& q = d.bone_positions[size_t(parent)];
      local = Vector3{p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    }
    MeshSkeletonBone b;
    b.name = d.bone_names[i];
    b.node_name = d.bone_names[i];
    b.parent = parent;
    // The inverse bind undoes the bone's full model-space place, while rest holds only the step
    // from its parent. A bone at y 3 under a parent at y 2 gets -3 here and 1 in rest.
    b.inverse_bind = Matrix4::translation_matrix(Vector3{-p[0], -p[1], -p[2]});
    b.rest = Matrix4::translation_matrix(local);
    r.skeleton.bones.push_back(b);
  }
  r.skeleton.aliases = d.aliases;
  r.skeleton.sockets = d.sockets;

  for (const BoxRigMesh& m : d.meshes) {
    SkeletalMeshRecord rec;
    rec.skeleton = r.skeleton_name;
    SkeletalMeshPartRecord part;
    part.name = m.name == "-" ? "body" : m.name;
    // For resource "ship", mesh "wing" becomes "ship-wing" and its skin "red" gets the preset
    // "ship-wing.red"; mesh "-" is plain "ship" with a part called "body".
    const std::string name = m.name == "-" ? resource : resource + "-" + m.name;
    for (const BoxRigSkin& s : m.skins) part.skins.push_back({s.name, {rig_skin_preset(name + "." + s.name, s.color)}});

    MeshRecord& mesh = part.mesh;
    set_skinned_layout(&mesh);
    // The bounds start inside out so that the first vertex sets both ends.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const BoxRigPiece& piece : m.pieces) {
      MeshGeometry g;
      rig_piece_geometry(piece, g);
      // Each piece numbers its vertices from 0, so its indices are shifted by the count reached
      // before it; the count may only be raised after this.
      const uint16_t first = uint16_t(mesh.vertex_count);
      for (uint32_t v = 0; v < g.vertex_count(); ++v) {
        float f[12];
        std::memcpy(f, &g.vertices[size_t(v) * 8], 8 * sizeof(float));
        // The whole weight goes to the first of four bones, which makes the piece follow rigidly.
        // A vertex is 12 floats and 4 index bytes, 52 bytes in all, and has to agree with the
        // layout set above.
        f[8] = 1.0f;
        f[9] = f[10] = f[11] = 0.0f;
        mesh.vertex_data.append(reinterpret_cast<const char*>(f), sizeof f);
        const uint8_t bones[4] = {uint8_t(piece.bone), 0, 0, 0};
        mesh.vertex_data.append(reinterpret_cast<const char*>(bones), 4);
        for (int i = 0; i < 3; ++i) {
          lo[i] = std::min(lo[i], f[i]);
          hi[i] = std::max(hi[i], f[i]);
        }
      }
      mesh.vertex_count += g.vertex_count();
      for (uint16_t i : g.indices) mesh.indices.push_back(uint16_t(first + i));
    }
    MeshElement e;
    e.triangle_count = uint32_t(mesh.indices.size() / 3);
    // The palette is the whole skeleton, so a vertex's blend index is its bone's index.
    for (uint32_t b = 0; b < d.bone_names.size(); ++b) e.bones.push_back(b);
    mesh.elements = {e};

    rec.parts.push_back(std::move(part));
    float r2 = 0;
    for (int i = 0; i < 3; ++i) {
      rec.box_min[i] = lo[i];
      rec.box_max[i] = hi[i];
      rec.sphere[i] = (lo[i] + hi[i]) * 0.5f;
      // Sums the squared half extents, so the sphere about the box's centre reaches its corners: a
      // box of 2 by 4 by 4 gives 1 + 4 + 4 = 9 and radius 3.
      r2 += (hi[i] - lo[i]) * (hi[i] - lo[i]) * 0.25f;
    }
    rec.sphere[3] = std::sqrt(r2);
    r.meshes.push_back({name, std::move(rec)});
  }
  return r;
}

// Finds the rig's path without parsing the keys, because the rig has to be loaded before
// parse_BoxRigClip can run. The first "rig" statement decides; *what is written only on failure.
std::string box_rig_clip_rig(const std::string& text, std::string* what)
{
  for (const auto& [line, w] : recipe_lines(text))
    if (w[0] == "rig") {
      if (w.size() == 2) return w[1];
      *what = std::to_string(line) + ": error: expected \"rig PATH\"";
      return "";
    }
  *what = "0: error: no \"rig\"";
  return "";
}

bool parse_BoxRigClip(const std::string& text, const BoxRigDesc& rig, Animation2* clip, std::string* what)
{
  auto fail = [what](int line, const std::string& m) {
    *what = std::to_string(line) + ": error: " + m;
    return false;
  };
  Animation2 c;
  c.channel_layout = 2;
  // Maps a rig bone to its node in the clip, or -1 while it has no key. Nodes are created at a
  // bone's first key, so they follow the order of the keys and not that of the skeleton.
  std::vector<int32_t> node_of_bone(rig.bone_names.size(), -1);
  for (const auto& [line, w] : recipe_lines(text)) {
    if (w[0] == "rig") continue;
    if (w[0] != "key") return fail(line, "unknown statement \"" + w[0] + "\"");
    float t = 0, v[6] = {0, 0, 0, 0, 0, 0};
    if ((w.size() != 6 && w.size() != 9) || !recipe_number(w[1], &t) || !rig_numbers(w, 3, w.size() - 3, v))
      return fail(line, "expected \"key TIME BONE RX RY RZ [DX DY DZ]\"");
    const int32_t b = rig_bone_index(rig, w[2]);
    if (b < 0) return fail(line, "unknown bone \"" + w[2] + "\"");
    if (t < 0) return fail(line, "a key before 0 s");
    int32_t& n = node_of_bone[size_t(b)];
    if (n < 0) {
      n = int32_t(c.nodes.size());
      Animation2::Node node;
      node.name_index = uint32_t(c.names.size());
      c.names.push_back(rig.bone_names[size_t(b)]);
      node.set.names = {"pos", "rot"};
      AnimationChannel pos, rot;
      pos.data_type = 3;
      rot.data_type = 4;
      rot.interp_type = 2;
      // Position must stay channel 0 and rotation channel 1, as the keys below are added by those
      // positions.
      node.set.channels = {{pos, 0}, {rot, 1}};
      c.nodes.push_back(node);
    }
    // Taken only after a possible push_back, which may move the nodes and would leave an earlier
    // reference dangling.
    Animation2::Node& node = c.nodes[size_t(n)];
    auto& pos_keys = node.set.channels[0].channel.keys;
    // Equal times are refused too. Checking the position keys is enough, since both channels
    // receive a key for every statement.
    if (!pos_keys.empty() && t <= pos_keys.back().time) return fail(line, "keys of \"" + w[2] + "\" must rise in time");
    // The place at rest relative to the parent, as the skeleton holds it.
    const auto& p = rig.bone_positions[size_t(b)];
    float local[3] = {p[0], p[1], p[2]};
    if (const int32_t parent = rig.bone_parents[size_t(b)]; parent >= 0)
      for (int i = 0; i < 3; ++i) local[i] -= rig.bone_positions[size_t(parent)][size_t(i)];
    // The x turn stands rightmost in the product, which gives the order x, then y, then z.
    const Quaternion q = Quaternion::from_axis_angle(Vector3{0, 0, 1}, v[2] * RigDegrees) *
                         Quaternion::from_axis_angle(Vector3{0, 1, 0}, v[1] * RigDegrees) *
                         Quaternion::from_axis_angle(Vector3{1, 0, 0}, v[0] * RigDegrees);
    // The key holds the full place relative to the parent, not just the movement: a rest step of 1
    // in y with DY 0.5 is stored as 1.5. D is used as written, while the rest positions already
    // contain the rig's scale.
    pos_keys.push_back({3, t, {local[0] + v[3], local[1] + v[4], local[2] + v[5], 0}, 0});
    node.set.channels[1].channel.keys.push_back({77, t, {q.x, q.y, q.z, q.w}, 0});
  }
  if (c.nodes.empty()) return fail(0, "no key");
  *clip = std::move(c);
  return true;
}

} // namespace pack
