#include "visual3d/v3_SkeletalMesh.h"

#include "Core/core_HString.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"

namespace viz3 {

const HString& SkeletalMesh::type_name() const
{
  static const HString name("viz3.StaticMesh");
  return name;
}

bool SkeletalMesh::set_skeleton(MeshSkeletonInst* skeleton)
{
  if (_owns_skeleton) delete _skeleton;
  _skeleton = skeleton;
  _owns_skeleton = skeleton ? 0 : 1;
  return true;
}

void SkeletalMesh::release_skeleton()
{
  if (_owns_skeleton) delete _skeleton;
  _skeleton = nullptr;
  _owns_skeleton = 1;
}

void SkeletalMesh::attach_child(Node3D* child, const char* name)
{
  TASSERT(_skeleton);
  if (!_skeleton || !child) return;
  const MeshSkeleton* d = _skeleton->data();
  int32_t bone = -1;
  Matrix4 frame;
  const int32_t s = d ? d->find_socket(name) : -1;
  if (s >= 0) {
    bone = d->socket(uint32_t(s)).bone;
    frame = d->socket(uint32_t(s)).frame;
  } else if (d) {
    bone = d->find_part(name);
  }
  child->set_local_xform(frame);
  if (bone == -1) {
    Log::error("SkeletalMesh", "mesh-skeleton has no bone named \"%s\", ignoring attaching child\n", name ? name : "");
    return;
  }
  if (bone == MeshSkeleton::MeshSocketBone) {
    attach(child);
    return;
  }
  Node3D::attach_child(child, _skeleton, d->bone(uint32_t(bone)).name);
}

} // namespace viz3
