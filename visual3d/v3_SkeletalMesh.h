#pragma once
// The scene node that shows a skinned mesh: its skeleton object, the skinning matrices computed from it,
// poses, part transforms, the motive bone, trackers, bounds and the hanging of child nodes on the
// skeleton's bones and sockets.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Bounds.h"
#include "Core/core_DynArray.h"
#include "visual3d/v3_MeshInst.h"
#include "visual3d/v3_MultiPartObject3D.h"
#include "visual3d/v3_Node3D.h"

class MeshSkeletonInst;
class SkeletalMesh3;

namespace viz3 {

class SkeletalMesh : public Node3D {
public:
  // The skinning scratch holds this many matrices.
  static constexpr uint32_t MaxBones = 256;

  SkeletalMesh();
  // Deletes an owned skeleton, after taking the children that hang on its bones off it.
  ~SkeletalMesh() override;

  // Shows the "SkeletalMesh3" of that name with every part's first skin, on a new owned skeleton at
  // its rest pose; the node's local transform becomes the identity. False, with nothing changed, when
  // there is no such resource.
  bool set_mesh(const char* name);
  // On every part, the first skin of that name (letter case aside); a part without one keeps its skin.
  void set_skin(const char* name);
  // Gives back every instance's packets and forgets the resource; the node's lists go with them.
  void release_meshes();
  const SkeletalMesh3* data() const { return _data; }
  uint32_t mesh_count() const { return _meshes.count(); }
  const MeshInst& mesh(uint32_t i) const { return _meshes[i]; }

  const HString& type_name() const override;
  // Nothing draws outside the render interface here: reported, nothing drawn.
  void draw_immediate(void* context, uint32_t mode) override;
  void get_bounding_sphere(Sphere* out) const override;
  void get_world_bounds(AABB* out) const override;
  void prepare_render() override;

  MeshSkeletonInst* get_skeleton() const { return _skeleton; }
  // Deletes an owned skeleton; the given one (which may be null) is used but not owned. True.
  bool set_skeleton(MeshSkeletonInst* skeleton);
  // Deletes an owned skeleton; the next one is owned.
  void release_skeleton();
  // Uses the host's skeleton as a guest: when the host reloads in place the guest takes the new one,
  // the nodes on its bones moving to the same bones; when the host's skeleton goes any other way the
  // guest is left without one and those nodes come off, keeping their placement. False for no host,
  // this node, or a host that is itself a guest.
  bool share_skeleton(SkeletalMesh* host);
  SkeletalMesh* skeleton_host() const { return _host; }
  uint32_t guest_count() const { return _guests.count(); }

  // Recomputes the skinning matrices and hands them to the mesh instances.
  void update_skin();
  bool is_skin_stale() const { return _skin_stale != 0; }

  // The pose's transforms become the bones' relative transforms; the skin follows at once.
  void set_pose(MultiPartObject3D::Pose& pose);
  // The pose applied to the model-space transforms by weight; the skin follows at once.
  void blend_pose(const MultiPartObject3D::Pose& pose, float weight);
  // One bone's relative transform; the skin is brought up to date before the next draw.
  void set_part_xform(uint32_t i, const Matrix4& m);
  // Every bone's rest rotation and translation.
  void get_rest_pose(MultiPartObject3D::Pose& pose) const;
  // The last bone is the motive bone.
  bool set_motive_bone(uint32_t relative);

  // Hangs child on the socket of that name (with the socket's frame as its local transform), else on
  // the bone or alias of that name; a name of neither is reported and attaches nothing. A socket on the
  // mesh itself, or an empty name, makes child a plain child of this node.
  void attach_child(Node3D* child, const char* name);

  // A tracker on the bone keeping its bind transform in model space; -1 without a skeleton.
  int32_t add_tracker(const char* bone_name, uint32_t axis);
  void enable_tracker(uint32_t i, bool on);
  Vector3 tracker_target(uint32_t i) const;
  void update_tracker(uint32_t i, const Vector3& target, float weight);

  // Bounds from this box (in the node's space, centred on its position) instead of the resource's.
  void set_fixed_bounds(const AABB& box);
  bool has_fixed_bounds() const { return _fixed_bounds != 0; }

  void dump(uint32_t indent) const;

private:
  friend class ::SkeletalMesh3;
  // Builds the instances and a new owned skeleton on the resource; keep_place leaves the node's
  // transform as it is (a reload under the node).
  void show(SkeletalMesh3* data, bool keep_place);
  // From the resource: its content is about to change or go, and after a reload.
  void resource_changing();
  void resource_reloaded();
  void resource_gone();
  // Deletes the skeleton when owned; children on its bones come off it first, keeping their placement,
  // and the guests are left without it.
  void drop_skeleton();
  // A reload in place: a new owned skeleton for this node and its guests, the nodes on the old one's
  // bones moved to the same bones of it (by name, or by place once the old one lost its data), or off,
  // keeping their placement, where there is no such bone.
  void replace_skeleton();
  void leave_host();
  bool check_skeleton() const;
  void clear_render_lists();

  SkeletalMesh3* _data = nullptr;
  DynArray<MeshInst> _meshes;
  MeshSkeletonInst* _skeleton = nullptr;
  SkeletalMesh* _host = nullptr;
  Array<SkeletalMesh*> _guests;
  uint8_t _owns_skeleton = 1;
  uint8_t _skin_stale = 0;
  uint8_t _fixed_bounds = 0;
  AABB _fixed_box;
};

} // namespace viz3
