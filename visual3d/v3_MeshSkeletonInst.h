#pragma once
// The per-object skeleton over one MeshSkeleton: every bone's current transform relative to its parent
// and, computed lazily from those, its model-space transform. Animation writes into it, skinned meshes
// read from it and scene nodes hang on its bones.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Matrix.h"
#include "visual3d/v3_MultiPartObject3D.h"

class MeshSkeleton;

class MeshSkeletonInst : public MultiPartObject3D {
public:
  MeshSkeletonInst();
  ~MeshSkeletonInst() override;

  // False for null; otherwise every bone goes back to its rest transform.
  bool bind(const MeshSkeleton* skeleton);
  // The loaded "MeshSkeleton" of that name; false when there is none.
  bool bind_by_name(const char* name);
  const MeshSkeleton* data() const { return _data; }

  // n skinning matrices (model-space transform x inverse bind, the motive translation taken off when
  // motive-relative) into out. n must be the bone count; an unbound skeleton writes nothing.
  void skin_matrices(Matrix4* out, uint32_t n) const;
  // Applies the pose to the model-space transforms: the full product at weight 1 (from 0.999999 up),
  // else a blend of rotation and translation that keeps no scale. The relative transforms stay, so the
  // next relative change replaces the applied pose.
  void apply_pose(const MultiPartObject3D::Pose& pose, float weight);

  uint32_t part_count() const override;
  const char* part_name(uint32_t i) const override;
  int32_t find_part(const char* name) const override;
  const char* part_node_name(uint32_t i) const override;
  Vector3 part_offset(uint32_t i) const override;
  int32_t part_parent(uint32_t i) const override;
  int32_t part_mirror(uint32_t i) const override;
  bool is_pose_current() const override { return !_stale; }
  const Matrix4& part_rest_xform(uint32_t i) const override;
  const Matrix4& part_xform(uint32_t i) const override;
  void set_part_xform(uint32_t i, const Matrix4& m) override;
  void set_part_xforms(const Matrix4* xforms, uint32_t count) override;
  const Matrix4& full_part_xform(uint32_t i) const override;

  // Lets go of the skeleton (its resource goes): no bones until bound again.
  void unbind();

private:
  void recompute() const;

  const MeshSkeleton* _data = nullptr;
  Array<Matrix4> _part_xform;
  // Model-space transforms and the parent links into them, brought up to date by any read.
  mutable Array<Matrix4> _full_part_xfrm;
  Array<const Matrix4*> _parent_links;
  mutable uint8_t _stale = 1;
};
