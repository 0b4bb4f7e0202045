#pragma once
// The simulated-motion part: rigid bodies on the bones of the target part's skeleton, joined by hinge,
// point and cone-twist constraints, whose simulated placement becomes the skeleton's pose. Every
// frame the bodies are read back into a pose of the part's own, which its motion hands to the
// target's mixer at full weight.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_DynArray.h"
#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Core/da_Enum.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "Engine/Game/g_EntityPart_Phys.h"
#include "Engine/Physics20/phys_CollisionDesc.h"
#include "animation/ani_Motion.h"

class MultiPartObject3D;
namespace ani2 {
class MotionMixer;
}
namespace phys {
class Constraint;
class RigidBody;
} // namespace phys
namespace viz3 {
class SkeletalMesh;
}

namespace game {

struct SimVector { // "offset", "pivot"
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct SimOffset : SimVector { // "offset"
  DA_DESCRIBED(SimOffset);
};
struct SimBodyLocalXform { // "local_xform": an offset only, in the bone's frame
  SimOffset offset;
  DA_DESCRIBED(SimBodyLocalXform);
};
struct SimPivot : SimVector { // "pivot", in the mesh node's space
  DA_DESCRIBED(SimPivot);
};
struct SimAxis { // "axis", in the mesh node's space
  float x = 1.0f, y = 0.0f, z = 0.0f;
  DA_DESCRIBED(SimAxis);
};

struct SimBodyDesc { // "body"
  FixedName id{"#"};
  FixedName joint_uid; // the bone
  da::EnumValue type;  // "RigidBody.Type"; all but bodyDynamic are made kinematic
  phys::CollisionDesc collision;
  float mass = 1.0f;
  float gravity = 9.86f;
  float linear_damping = 0.1f;
  float angular_damping = 0.1f;
  float friction = 0.1f;
  float restitution = 0.5f;
  SimBodyLocalXform local_xform;
  DA_DESCRIBED(SimBodyDesc);
};
struct SimHingeDesc { // "hinge_constraint"
  FixedName body1_id, body2_id;
  float low_angle = 0.0f; // degrees
  float high_angle = 180.0f;
  SimPivot pivot;
  SimAxis axis;
  DA_DESCRIBED(SimHingeDesc);
};
struct SimPointDesc { // "point_constraint"
  FixedName body1_id, body2_id;
  SimPivot pivot;
  DA_DESCRIBED(SimPointDesc);
};
struct SimTwistDesc { // "twist_constraint"
  FixedName body1_id, body2_id;
  float twist_span = 180.0f; // degrees
  float swing1_span = 180.0f;
  float swing2_span = 180.0f;
  SimPivot pivot;
  DA_DESCRIBED(SimTwistDesc);
};

// "game.EntityPart.SimulatedMotion.Desc" ("part_SimulatedMotion"); the base members are read and not used.
struct SimulatedMotionPartDesc : PartBaseDesc {
  static constexpr uint32_t MaxElements = 32;
  FixedName target;       // the part with the mesh, its hierarchy and its mixer
  da::EnumValue blend_type; // "game.MotionBlend", kept; the motion always blends as Partial
  CArray<SimBodyDesc, MaxElements> body;
  CArray<SimHingeDesc, MaxElements> hinge;
  CArray<SimPointDesc, MaxElements> point;
  CArray<SimTwistDesc, MaxElements> twist;
  DA_DESCRIBED(SimulatedMotionPartDesc);
};

struct SimulatedBody {
  PartPhysObject phys; // the shape and its rigid body
  Matrix4 inv_offset;
  FixedName id;
  int32_t bone = -1;
  int32_t parent_bone = -1;
  phys::RigidBody* body() const;
};

struct SimulatedMotionPart {
  viz3::SkeletalMesh* mesh = nullptr;
  MultiPartObject3D* hierarchy = nullptr;
  ani2::MotionMixer* mixer = nullptr;
  Handle target = InvalidHandle; // asked before the mixer is touched at the end
  ani2::Motion motion;
  ani2::Motion::Node* pose_node = nullptr;
  MultiPartObject3D::Pose pose;
  int32_t source_index = -1;
  DynArray<SimulatedBody> bodies; // sorted by bone
  DynArray<phys::Constraint*> hinges, points, twists;
  bool live = false; // construction went through
};

namespace EntityPart {

class SimulatedMotion final
    : public PartClassImpl<SimulatedMotion, SimulatedMotionPart, SimulatedMotionPartDesc, otSimulatedMotion> {
public:
  static constexpr const char* Channel = "game.SimulatedMotion";

  SimulatedMotion() : PartClassImpl("SimulatedMotion") {}
  static SimulatedMotion* get_class();

  static void init_desc(SimulatedMotionPartDesc& d);
  void construct(SimulatedMotionPart& p, const SimulatedMotionPartDesc& d, const PartContext& ctx);
  void teardown(SimulatedMotionPart& p, Handle part, viz3::Scene* scene);
  // The bodies into the pose, the pose to the mixer at weight 1.
  void update(float dt) override;

private:
  static void make_bodies(SimulatedMotionPart& p, const SimulatedMotionPartDesc& d, Handle self);
  static void make_constraints(SimulatedMotionPart& p, const SimulatedMotionPartDesc& d);
  static void pose_from_bodies(SimulatedMotionPart& p);
};

} // namespace EntityPart
} // namespace game
