#pragma once
// The breakable-mesh part: a set of rigid bodies standing for the parts of a skeletal mesh's skeleton,
// placed at their parts every update while the mesh is whole. Nothing in the engine makes those bodies
// or breaks the mesh yet; the Desc's body values are kept for whoever does.
#include <cstdint>

#include "Core/core_DynArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_TagSet.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"

namespace phys {
class CollisionShape;
class RigidBody;
} // namespace phys
namespace viz3 {
class SkeletalMesh;
}

namespace game {

struct BreakableMeshBody { // "body"
  da::TagSetValue group; // "CollisionGroup"
  da::TagSetValue mask;
  float gravity = 9.86f;
  float linear_damping = 0.1f;
  float angular_damping = 0.1f;
  float friction = 0.1f;
  float restitution = 0.5f;
  DA_DESCRIBED(BreakableMeshBody);
};

// "game.EntityPart.BreakableMesh.Desc" ("part_BreakableMesh"); the base members are read and not used.
struct BreakableMeshPartDesc : PartBaseDesc {
  FixedName target; // id of the skeletal-mesh part
  BreakableMeshBody body;
  DA_DESCRIBED(BreakableMeshPartDesc);
};

struct BreakableMeshPart {
  static constexpr uint8_t FlagBroken = 1u << 0;

  const BreakableMeshPartDesc* desc = nullptr;
  viz3::SkeletalMesh* mesh = nullptr; // null without a target that answers "GetSkeletalMesh"
  DynArray<phys::CollisionShape*> shapes;
  DynArray<phys::RigidBody*> bodies; // body i stands for skeleton part i (also in its user word 1)
  uint8_t flags = 0;
};

namespace EntityPart {

class BreakableMesh final
    : public PartClassImpl<BreakableMesh, BreakableMeshPart, BreakableMeshPartDesc, otBreakableMesh> {
public:
  BreakableMesh() : PartClassImpl("BreakableMesh") {}
  static BreakableMesh* get_class();

  static void init_desc(BreakableMeshPartDesc& d);
  void construct(BreakableMeshPart& p, const BreakableMeshPartDesc& d, const PartContext& ctx);
  void teardown(BreakableMeshPart& p, Handle part, viz3::Scene* scene);
  void update(float dt) override;
};

} // namespace EntityPart
} // namespace game
