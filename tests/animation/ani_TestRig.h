#pragma once
// The skeleton and clips the animation tests play: a six-bone rig read from a MeshSkeleton record and
// quaternion-layout clips read from Animation2 records of one package, both written by the content
// library. Expected values are computed from the keys given here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/core_Matrix.h"
#include "Core/core_Quaternion.h"
#include "Core/io_MemStream.h"
#include "animation/ani_Clip.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_Animation2.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_PackageWriter.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"

namespace ani_rig {

constexpr float RigPi = 3.14159265f;
constexpr const char* RigPackage = "AniRig";

enum RigBone : uint32_t { boneRoot, boneSpine, boneArmL, boneArmR, boneTail, boneMotive, boneCount };

inline Quaternion turn_y(float a) { return {0.0f, std::sin(a / 2), 0.0f, std::cos(a / 2)}; }
inline Quaternion turn_x(float a) { return {std::sin(a / 2), 0.0f, 0.0f, std::cos(a / 2)}; }
inline Quaternion turn_z(float a) { return {0.0f, 0.0f, std::sin(a / 2), std::cos(a / 2)}; }

inline Matrix4 rig_xform(const Quaternion& q, const Vector3& t)
{
  Matrix4 m;
  Quaternion::to_matrix44(q, &m);
  m(0, 3) = t.x;
  m(1, 3) = t.y;
  m(2, 3) = t.z;
  return m;
}

// Rest transforms of the rig, relative to the parents.
inline Quaternion rest_rotation(uint32_t bone)
{
  return bone == boneSpine ? turn_y(0.3f) : bone == boneTail ? turn_x(-0.5f) : Quaternion();
}
inline Vector3 rest_translation(uint32_t bone)
{
  static const Vector3 t[boneCount] = {{0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 0, 0}};
  return t[bone];
}

// root -> spine -> arm_l, arm_r (mirror partners); root -> tail; the motive bone last, as skinned meshes
// expect it.
inline pack::MeshSkeletonDesc rig_desc()
{
  pack::MeshSkeletonDesc d;
  const char* names[boneCount] = {"root", "spine", "arm_l", "arm_r", "tail", "motive"};
  const char* nodes[boneCount] = {"Root", "Spine", "ArmL", "ArmR", "Tail", "Motive"};
  const int32_t parents[boneCount] = {-1, 0, 1, 1, 0, -1};
  const int32_t mirrors[boneCount] = {-1, -1, 3, 2, -1, -1};
  for (uint32_t i = 0; i < boneCount; ++i) {
    pack::MeshSkeletonBone b;
    b.name = names[i];
    b.node_name = nodes[i];
    b.parent = parents[i];
    b.mirror = mirrors[i];
    b.rest = rig_xform(rest_rotation(i), rest_translation(i));
    d.bones.push_back(b);
  }
  return d;
}

// A key of a quaternion-layout node: position and rotation at a time.
struct RigKey {
  float time;
  Vector3 pos;
  Quaternion rot;
};

// Linear positions and slerped rotations between the keys.
inline pack::Animation2::Node rig_node(uint32_t name_index, const std::vector<RigKey>& keys)
{
  pack::Animation2::Node n;
  n.name_index = name_index;
  n.set.names = {"pos", "rot"};
  pack::AnimationChannel pos;
  pos.data_type = 3;
  pack::AnimationChannel rot;
  rot.data_type = 4;
  rot.interp_type = 2;
  for (const RigKey& k : keys) {
    pos.keys.push_back({3, k.time, {k.pos.x, k.pos.y, k.pos.z, 0}, 0});
    rot.keys.push_back({77, k.time, {k.rot.x, k.rot.y, k.rot.z, k.rot.w}, 0});
  }
  n.set.channels = {{pos, 0}, {rot, 1}};
  return n;
}

inline pack::Animation2 rig_clip(std::vector<std::string> names, std::vector<pack::Animation2::Node> nodes,
                                 int32_t motive = -1)
{
  pack::Animation2 c;
  c.channel_layout = 2;
  c.names = std::move(names);
  c.nodes = std::move(nodes);
  c.motive_node = motive;
  return c;
}

// Loads the clips into the cache as one package; the fixture unloads it.
inline bool rig_load_clips(const std::vector<std::pair<std::string, pack::Animation2>>& clips)
{
  pack::PackageWriter w;
  for (const auto& [name, clip] : clips)
    w.add(ani2::Clip::ClassName, name, pack::write_Animation2(clip), pack::Animation2Version);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  return ResourceCache::instance().load_package_stream(s, RigPackage);
}

inline const ani2::Clip* rig_find_clip(const char* name)
{
  uint32_t h = ani2::Clip::find_handle(name);
  return h ? static_cast<const ani2::Clip*>(HandleTable::global().get(h)) : nullptr;
}

// The skeleton resource and an object over it.
struct Rig {
  MeshSkeleton skeleton{"rig"};
  MeshSkeletonInst obj;

  bool load(const pack::MeshSkeletonDesc& d = rig_desc())
  {
    std::vector<uint8_t> bytes = support::record_vector(nullptr, MeshSkeleton::Version, pack::write_MeshSkeleton(d));
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    return skeleton.load(s) && obj.bind(&skeleton);
  }
};

// The rig with a package of clips for each case; the package and the clip class go again after it.
class RigClipsTest : public ::testing::Test {
protected:
  // Call from SetUp inside ASSERT_NO_FATAL_FAILURE.
  void load_rig(const std::vector<std::pair<std::string, pack::Animation2>>& clips)
  {
    ani2::Clip::register_class();
    ASSERT_TRUE(rig.load());
    ASSERT_TRUE(rig_load_clips(clips));
  }
  void TearDown() override
  {
    ResourceCache::instance().unload_package(RigPackage);
    ani2::Clip::unregister_class();
  }

  Rig rig;
};

inline void expect_rotation(const Quaternion& got, const Quaternion& want, const char* what, float tol = 1e-5f)
{
  // q and -q are one rotation.
  float sign = got.dot(want) < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(got.x, sign * want.x, tol) << what;
  EXPECT_NEAR(got.y, sign * want.y, tol) << what;
  EXPECT_NEAR(got.z, sign * want.z, tol) << what;
  EXPECT_NEAR(got.w, sign * want.w, tol) << what;
}

inline void expect_vector(const Vector3& got, const Vector3& want, const char* what, float tol = 1e-5f)
{
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Exact components: mirroring flips signs, which expect_rotation would forgive.
inline void expect_rotation_exact(const Quaternion& got, const Quaternion& want, const char* what, float tol = 1e-5f)
{
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
  EXPECT_NEAR(got.w, want.w, tol) << what;
}

} // namespace ani_rig
