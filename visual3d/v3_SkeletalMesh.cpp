#include "visual3d/v3_SkeletalMesh.h"

#include <algorithm>

#include "Core/core_HString.h"
#include "Core/core_Quaternion.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"

namespace viz3 {

namespace {

constexpr const char* SkeletalMeshChannel = "viz3.SkeletalMesh";
constexpr const char* SkeletalAttachChannel = "SkeletalMesh";

// Reports a failed check under the condition it names.
void skeletal_mesh_misuse(const char* condition)
{
  if (assert_failed(condition, "", __FILE__, __LINE__, false)) TARNIS_BREAK();
}

} // namespace

SkeletalMesh::~SkeletalMesh() { drop_skeleton(); }

const HString& SkeletalMesh::type_name() const
{
  // Its own name: dispatch on "viz3.StaticMesh" would treat a skinned node as a static mesh.
  static const HString name("viz3.SkeletalMesh");
  return name;
}

void SkeletalMesh::draw_immediate(void*, uint32_t) { skeletal_mesh_misuse("non-RHI render not supported"); }

bool SkeletalMesh::check_skeleton() const
{
  if (_skeleton) return true;
  skeletal_mesh_misuse("_skeleton");
  return false;
}

void SkeletalMesh::drop_skeleton()
{
  if (_owns_skeleton && _skeleton) {
    // Children hanging on the bones would keep a pointer into the deleted skeleton.
    for (uint32_t i = _children.count(); i-- > 0;)
      if (_children[i]->_attach_obj == _skeleton) _children[i]->detach();
    delete _skeleton;
  }
  _skeleton = nullptr;
}

bool SkeletalMesh::set_skeleton(MeshSkeletonInst* skeleton)
{
  drop_skeleton();
  _skeleton = skeleton;
  _owns_skeleton = skeleton ? 0 : 1;
  return true;
}

void SkeletalMesh::release_skeleton()
{
  drop_skeleton();
  _owns_skeleton = 1;
}

void SkeletalMesh::update_skin()
{
  if (!check_skeleton()) return;
  const uint32_t n = _skeleton->part_count();
  if (!_skeleton->data()) {
    Log::error(SkeletalMeshChannel, "skeleton not bound, skin not updated\n");
    return;
  }
  if (n > MaxBones) {
    Log::error(SkeletalMeshChannel, "skeleton of %u bones exceeds %u, skin not updated\n", n, MaxBones);
    return;
  }
  Matrix4 scratch[MaxBones];
  _skeleton->skin_matrices(scratch, n);
  _skin_stale = 0;
}

void SkeletalMesh::set_pose(MultiPartObject3D::Pose& pose)
{
  if (!_skeleton) return;
  pose.build_xforms();
  _skeleton->set_part_xforms(pose.xforms(), pose.part_count());
  update_skin();
}

void SkeletalMesh::blend_pose(const MultiPartObject3D::Pose& pose, float weight)
{
  if (!_skeleton) return;
  _skeleton->apply_pose(pose, weight);
  update_skin();
}

void SkeletalMesh::set_part_xform(uint32_t i, const Matrix4& m)
{
  if (!check_skeleton()) return;
  _skeleton->set_part_xform(i, m);
  _skin_stale = 1;
}

void SkeletalMesh::get_rest_pose(MultiPartObject3D::Pose& pose) const
{
  if (!_skeleton) return;
  const uint32_t n = _skeleton->part_count();
  pose.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const Matrix4& rest = _skeleton->part_rest_xform(i);
    Quaternion q;
    Quaternion::from_matrix44(rest, &q);
    pose.set_part(i, q, rest.translation());
  }
}

bool SkeletalMesh::set_motive_bone(uint32_t relative)
{
  if (!check_skeleton()) return false;
  const uint32_t n = _skeleton->part_count();
  if (!n) {
    skeletal_mesh_misuse("motive_part_i < part_count()");
    return false;
  }
  return _skeleton->set_motive_part(relative, n - 1);
}

void SkeletalMesh::attach_child(Node3D* child, const char* name)
{
  if (!check_skeleton() || !child) return;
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
    Log::error(SkeletalAttachChannel, "mesh-skeleton has no bone named \"%s\", ignoring attaching child\n",
               name ? name : "");
    return;
  }
  if (bone == MeshSkeleton::MeshSocketBone) {
    attach(child);
    return;
  }
  Node3D::attach_child(child, _skeleton, d->bone(uint32_t(bone)).name);
}

int32_t SkeletalMesh::add_tracker(const char* bone_name, uint32_t axis)
{
  if (!_skeleton) return -1;
  const MeshSkeleton* d = _skeleton->data();
  const int32_t bone = d ? d->find_part(bone_name) : -1;
  const Matrix4 reference = bone >= 0 ? d->inverse_bind(uint32_t(bone)) : Matrix4();
  return _skeleton->add_tracker(bone_name, reference, axis);
}

void SkeletalMesh::enable_tracker(uint32_t i, bool on)
{
  if (!check_skeleton()) return;
  if (on) _skeleton->enable_tracker(i);
  else _skeleton->disable_tracker(i);
}

Vector3 SkeletalMesh::tracker_target(uint32_t i) const
{
  if (!check_skeleton()) return Vector3{0.0f, 0.0f, 0.0f};
  return _skeleton->tracker_target(i);
}

void SkeletalMesh::update_tracker(uint32_t i, const Vector3& target, float weight)
{
  if (!check_skeleton()) return;
  const Matrix4 world = get_world_xform();
  _skeleton->update_tracker(i, world, target, weight);
  // The tracker turned a bone through the skeleton, past set_part_xform.
  _skin_stale = 1;
}

void SkeletalMesh::set_fixed_bounds(const AABB& box)
{
  _fixed_box = box;
  _fixed_bounds = 1;
  get_world_bounds(&_world_aabb);
  get_bounding_sphere(&_bsphere);
  _flags = uint16_t(_flags | FlagSphereCached | FlagBoundsCached);
}

void SkeletalMesh::get_bounding_sphere(Sphere* out) const
{
  if (!out) return;
  const Matrix4& w = const_cast<SkeletalMesh*>(this)->get_world_xform();
  if (_fixed_bounds) {
    const Vector3 h = _fixed_box.half_size();
    out->centre = w.translation();
    out->radius = std::max(h.x, std::max(h.y, h.z));
  } else {
    *out = Sphere{};
    out->centre = w.translation();
  }
  out->radius_sq = out->radius * out->radius;
}

void SkeletalMesh::get_world_bounds(AABB* out) const
{
  if (!out) return;
  const Matrix4& w = const_cast<SkeletalMesh*>(this)->get_world_xform();
  if (_fixed_bounds) {
    const Vector3 h = _fixed_box.half_size(), t = w.translation();
    out->min_pt = t - h;
    out->max_pt = t + h;
  } else {
    out->min_pt = out->max_pt = w.translation();
  }
}

void SkeletalMesh::prepare_render()
{
  get_world_xform();
  if (_skin_stale) {
    update_skin();
    // Once per change: a skeleton that cannot skin is reported once, not every frame.
    _skin_stale = 0;
  }
}

void SkeletalMesh::dump(uint32_t indent) const
{
  Log::printf("%*s<not-constructed>\n", int(indent), "");
}

} // namespace viz3
