// Skeleton records come from packages: any bytes after a valid header must be refused, or read into
// bones, aliases and sockets that all name bones there are, so that binding and the model-space
// recompute over them end and stay inside the arrays.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/dbg_CrashHooks.h"
#include "Core/io_MemStream.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"

namespace {
int fuzz_skeleton_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  dbg::set_assert_callback(&fuzz_skeleton_quiet_assert, nullptr);
  std::vector<uint8_t> record(20 + size);
  const uint32_t record_size = uint32_t(16 + size);
  std::memcpy(record.data(), &record_size, 4);
  record[12] = MeshSkeleton::Version;
  if (size) std::memcpy(record.data() + 20, data, size);
  static MeshSkeleton* skeleton = new MeshSkeleton("fuzz");
  InMemStream in(record.data(), uint32_t(record.size()));
  if (!skeleton->load(in)) {
    if (skeleton->bone_count() || skeleton->alias_count() || skeleton->socket_count()) std::abort();
    return 0;
  }
  const uint32_t bones = skeleton->bone_count();
  for (uint32_t i = 0; i < bones; ++i) {
    const MeshSkeleton::Bone& b = skeleton->bone(i);
    if (b.parent < -1 || b.parent >= int32_t(bones) || b.mirror < -1 || b.mirror >= int32_t(bones)) std::abort();
    if (b.name && *b.name && skeleton->find_part(b.name) < 0) std::abort();
  }
  for (uint32_t i = 0; i < skeleton->alias_count(); ++i)
    if (skeleton->alias(i).bone >= bones) std::abort();
  for (uint32_t i = 0; i < skeleton->socket_count(); ++i) {
    const int32_t b = skeleton->socket(i).bone;
    if (b != MeshSkeleton::MeshSocketBone && (b < 0 || b >= int32_t(bones))) std::abort();
  }
  MeshSkeletonInst inst;
  if (!inst.bind(skeleton)) return 0;
  for (uint32_t i = 0; i < bones; ++i) (void)inst.full_part_xform(i);
  // Skinning, relative to the motive bone as well, and a pose blended in stay inside the arrays too.
  std::vector<Matrix4> skin(bones);
  if (bones) {
    inst.set_motive_part(1, bones - 1);
    inst.skin_matrices(skin.data(), bones);
  }
  MultiPartObject3D::Pose pose;
  pose.resize(bones);
  for (uint32_t i = 0; i < bones; ++i) pose.set_part(i, Quaternion(0.0f, 0.0f, 0.6f, 0.8f), Vector3{1.0f, 0.0f, 0.0f});
  inst.apply_pose(pose, 0.5f);
  return 0;
}
