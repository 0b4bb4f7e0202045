#pragma once
// The entity parts that show meshes: a static mesh placed on the entity (or on a bone or socket of one
// of its skeletal meshes), a static scene placed once where its entity spawned, and a skeletal mesh with its pose, its motion mixer and the sharing of one
// skeleton among several meshes of an entity (a host and up to eight guests).
#include <cstdint>

#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Core/da_Serializable.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "animation/ani_MotionMixer.h"
#include "visual3d/v3_MultiPartObject3D.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_StaticScene.h"

class MeshSkeletonInst;

namespace game {

// "game.EntityPart.StaticMesh.Desc" ("part_StaticMesh").
struct StaticMeshPartDesc : PartBaseDesc {
  FixedName rc_name;
  bool initially_visible = true;
  int32_t priority = 0;
  DA_DESCRIBED(StaticMeshPartDesc);
};

// "game.EntityPart.StaticScene.Desc" ("part_StaticScene"). Of the base members only local_xform applies.
struct StaticScenePartDesc : PartBaseDesc {
  FixedName rc_name;
  bool initially_visible = true;
  DA_DESCRIBED(StaticScenePartDesc);
};

// "game.EntityPart.SkeletalMesh.Desc" ("part_SkeletalMesh"). Of the base members only local_xform
// applies: the mesh always hangs on the entity's node.
struct SkeletalMeshPartDesc : PartBaseDesc {
  FixedName host;
  FixedName rc_name;
  bool initially_visible = true;
  DA_DESCRIBED(SkeletalMeshPartDesc);
};

struct SkeletalMeshPart {
  static constexpr uint32_t MaxGuests = ani2::MotionMixer::MaxMeshes;
  static constexpr uint8_t FlagConstructed = 1u << 0; // a mesh resource is bound

  viz3::SkeletalMesh mesh;
  MultiPartObject3D::Pose pose;
  uint8_t flags = 0;
  ani2::MotionMixer mixer;
  uint32_t guest_count = 0;
  SkeletalMeshPart* guests[MaxGuests] = {};
  SkeletalMeshPart* host = nullptr;

  bool constructed() const { return (flags & FlagConstructed) != 0; }
};

// The render packets a skeletal mesh recorded for one pass.
struct PassPackets {
  const rhi::RenderPacket* first = nullptr;
  uint32_t count = 0;
};

namespace EntityPart {

class StaticMesh final : public PartClassImpl<StaticMesh, viz3::StaticMesh, StaticMeshPartDesc, otStaticMesh> {
public:
  StaticMesh() : PartClassImpl("StaticMesh") {}
  static StaticMesh* get_class();

  // A hidden mesh stays in its scene and in the scene graph; the visual world skips it when drawing.
  static void set_visible(Handle part, bool visible);

  void construct(viz3::StaticMesh& mesh, const StaticMeshPartDesc& d, const PartContext& ctx);
  void teardown(viz3::StaticMesh& mesh, Handle part, viz3::Scene* scene);
};

// The scene lives in a visual scene of its own, at entity world (at creation) x local; it does not
// follow its entity afterwards.
class StaticScene final : public PartClassImpl<StaticScene, viz3::StaticScene, StaticScenePartDesc, otStaticScene> {
public:
  StaticScene() : PartClassImpl("StaticScene") {}
  static StaticScene* get_class();

  void construct(viz3::StaticScene& scene, const StaticScenePartDesc& d, const PartContext& ctx);
  void teardown(viz3::StaticScene& scene, Handle, viz3::Scene*) { scene.clear(); }
};

class SkeletalMesh final
    : public PartClassImpl<SkeletalMesh, SkeletalMeshPart, SkeletalMeshPartDesc, otSkeletalMesh> {
public:
  static constexpr const char* Channel = "SkeletalMeshPart";

  SkeletalMesh() : PartClassImpl("SkeletalMesh") {}
  static SkeletalMesh* get_class();

  void construct(SkeletalMeshPart& p, const SkeletalMeshPartDesc& d, const PartContext& ctx);
  void teardown(SkeletalMeshPart& p, Handle part, viz3::Scene* scene);
  // "GetSkeletalMesh": the viz3::SkeletalMesh once a mesh is bound; "GetSkeletalMotionArray": the
  // part's ani2::MotionMixer, always; "GetHierarchy": the mesh's MeshSkeletonInst once a mesh is bound.
  void* query(Handle part, PartQuery* q) override;
  void dump(Handle part, uint32_t indent) override;

  // InvalidHandle and dead handles: nothing done, false / identity / nothing returned.
  static Matrix4 get_xform(Handle part);
  static void set_xform(Handle part, const Matrix4& m);
  static void set_visible(Handle part, bool visible);
  static int32_t set_skin(Handle part, const char* skin_name);
  // Entity world x mesh local x bone; false without a skeleton, and false with identity (and a warning)
  // for a name that is no bone.
  static bool get_bone_xform(Handle part, const char* bone_name, Matrix4* out);
  // Entity world x mesh local x bone x socket frame; false (with a warning) for an unknown socket or
  // one on a bone the skeleton does not have.
  static bool get_socket_xform(Handle part, const char* socket_name, Matrix4* out);
  // Draw preparation for a caller that draws the mesh outside its scene.
  static void prepare_render(Handle part);
  // {null, 0} when the mesh has no entry for the pass.
  static PassPackets get_pass_packets(Handle part, uint32_t pass_hash);
  // The others stay in their order.
  static void remove_pass(Handle part, uint32_t pass_hash);

private:
  void share_host_skeleton(SkeletalMeshPart& p, const SkeletalMeshPartDesc& d, Handle part);
};

} // namespace EntityPart
} // namespace game
