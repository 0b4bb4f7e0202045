/*
 * Builds a small ship entirely in code, partly as records and partly as configuration text. The
 * geometry and the clip are tied together by the node name "Ship Hull", which the skeleton's bone
 * and the clip's name list both carry. The text functions take resource names from the caller, so
 * the same names have to be used when the records are stored.
 */
#include "tools/pack/pack_TestShip.h"

#include <cmath>
#include <cstring>

namespace pack {

TestShip generate_test_ship(float hx, float hy, float hz)
{
  TestShip s;
  s.skeleton.bones = {MeshSkeletonBone{"hull", "Ship Hull", -1, -1, 0.0f, Matrix4(), Matrix4()}};
  MeshRecord& m = s.mesh;
  set_skinned_layout(&m);
  MeshElement e;
  e.bones = {0};
  const MeshGeometry box = generate_box(hx, hy, hz);
  // A box vertex is 8 floats. The skinned one adds four weights, all on the first slot, and four
  // bone bytes: 12 * 4 + 4 = 52 bytes, which must agree with the layout set above.
  for (uint32_t v = 0; v < box.vertex_count(); ++v) {
    float f[12];
    std::memcpy(f, &box.vertices[v * 8], 8 * sizeof(float));
    f[8] = 1.0f;
    f[9] = f[10] = f[11] = 0.0f;
    m.vertex_data.append(reinterpret_cast<const char*>(f), sizeof(f));
    const uint8_t bones[4] = {0, 0, 0, 0};
    m.vertex_data.append(reinterpret_cast<const char*>(bones), 4);
  }
  m.vertex_count = box.vertex_count();
  m.indices.assign(box.indices.begin(), box.indices.end());
  e.triangle_count = uint32_t(m.indices.size() / 3);
  m.elements = {e};
  s.box_min[0] = -hx, s.box_min[1] = -hy, s.box_min[2] = -hz;
  s.box_max[0] = hx, s.box_max[1] = hy, s.box_max[2] = hz;
  // The centre stays at the origin and the radius is the half diagonal, so the sphere reaches the
  // corners: half extents 3, 4, 12 give 13.
  s.sphere[3] = std::sqrt(hx * hx + hy * hy + hz * hz);
  return s;
}

Animation2 test_ship_clip(float length, float angle)
{
  Animation2 c;
  c.channel_layout = 2;
  c.names = {"Ship Hull"};
  Animation2::Node n;
  n.name_index = 0;
  n.set.names = {"pos", "rot"};
  AnimationChannel pos;
  pos.data_type = 3;
  AnimationChannel rot;
  rot.data_type = 4;
  rot.interp_type = 2;
  const float times[3] = {0.0f, 0.5f * length, length};
  // The last angle equals the first, so a continuous motion repeats without a jump.
  const float angles[3] = {0.0f, angle, 0.0f};
  for (int i = 0; i < 3; ++i) {
    pos.keys.push_back({3, times[i], {0, 0, 0, 0}, 0});
    // A quaternion about z holds the sine and cosine of half the angle: a turn of 1 radian gives
    // about 0.479 and 0.878.
    rot.keys.push_back({77, times[i], {0, 0, std::sin(angles[i] / 2), std::cos(angles[i] / 2)}, 0});
  }
  n.set.channels = {{pos, 0}, {rot, 1}};
  c.nodes = {n};
  return c;
}

std::string test_ship_motions_text(const std::string& clip, const std::string& short_clip)
{
  // A null name or a negative parent leaves that member out of the node's text.
  auto anim = [](const std::string& rc, int index, const char* name, int parent) {
    std::string s = "node { type = \"Animation\" ; index = " + std::to_string(index) + " ; rc_name = \"" + rc + "\"";
    if (name) s += std::string(" ; name = \"") + name + "\"";
    if (parent >= 0) s += " ; parent_i = " + std::to_string(parent);
    return s + " }\n";
  };
  auto one = [&](const char* uid, const std::string& rc, bool loop, const char* node) {
    return std::string("rc_KeyframedMotionDesc { uid = \"") + uid + "\"" + (loop ? " ; is_continuous = true" : "") +
           "\n" + anim(rc, 0, node, -1) + "}\n";
  };
  std::string t = one("run", clip, true, nullptr) + one("idle", clip, true, nullptr) + one("damage", clip, false, nullptr) +
                  one("fall", clip, false, nullptr) + one("flap", short_clip, false, nullptr);
  for (const char* d : {"dodge_left", "dodge_right", "dodge_up", "dodge_down"}) t += one(d, short_clip, false, "dodge");
  // The seven blend nodes as a weighted blend of six animations under the root.
  t += "rc_KeyframedMotionDesc { uid = \"run7\" ; is_continuous = true\n"
       "node { type = \"ParamXBlend\" ; index = 0 ; name = \"root\" }\n";
  const char* names[6] = {"horz", "vert", "left", "right", "up", "down"};
  // The root already has index 0, so the animations take 1 to 6 and name 0 as their parent.
  for (int i = 0; i < 6; ++i) t += anim(clip, i + 1, names[i], 0);
  return t + "}\n";
}

std::string test_ship_prototype_text(const std::string& type, const std::string& mesh, float radius,
                                     const std::string& ctrl_members, bool trail)
{
  // The arguments are pasted in unescaped, so the names must hold no quotes and ctrl_members must
  // be complete members with balanced braces.
  return "entity { type = \"" + type + "\"\n"
         "  part { type = \"SkeletalMesh\" ; id = \"body\" ; rc_name = \"" + mesh + "\" }\n"
         "  part { type = \"KeyframedMotion\" ; id = \"motion.primary\" ; target = \"body\" }\n"
         "  part { type = \"KeyframedMotion\" ; id = \"motion.detail\" ; target = \"body\" }\n"
         "  part { type = \"qw.PlayerCtrl\" ; id = \"ctrl\"\n"
         "    collision { shape { type = \"Sphere\" ; extent { x = " + std::to_string(radius) +
         " ; y = " + std::to_string(radius) + " ; z = " + std::to_string(radius) + " } } }\n    " + ctrl_members +
         " }\n" +
         (trail ? "  part { type = \"qw.Trail\" ; id = \"trail\" }\n" : "") + "}\n";
}

} // namespace pack
