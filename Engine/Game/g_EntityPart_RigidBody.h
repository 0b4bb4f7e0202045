#pragma once
// The rigid-body part: the entity as a body of the simulation, or as a static obstacle. Entity and body
// move together both ways: the game setting the entity's transform moves the body, and after every
// world step the body's transform is written back into the entity, which its other parts follow.
#include <cstdint>

#include "Core/core_Bounds.h"
#include "Core/da_Enum.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "Engine/Game/g_EntityPart_Phys.h"
#include "Engine/Physics20/phys_CollisionDesc.h"
#include "Engine/Physics20/phys_RigidBody.h"

namespace game {

struct RigidBodyAngularFactor { // "angular_factor"
  float x = 1.0f, y = 1.0f, z = 1.0f;
  DA_DESCRIBED(RigidBodyAngularFactor);
};
struct RigidBodyValues { // "body"
  da::EnumValue type; // "RigidBody.Type"
  float gravity = 10.0f; // a force along -y, not an acceleration
  float mass = 1.0f;
  float linear_damping = 0.1f;
  float linear_damping_k = 1.0f;
  float angular_damping = 0.1f;
  float angular_damping_k = 1.0f;
  float friction = 0.1f;
  float restitution = 0.5f;
  RigidBodyAngularFactor angular_factor;
  DA_DESCRIBED(RigidBodyValues);
};

// "game.EntityPart.RigidBody.Desc" ("part_RigidBody"); the base members are read and not used.
struct RigidBodyPartDesc : PartBaseDesc {
  phys::CollisionDesc collision;
  RigidBodyValues body;
  DA_DESCRIBED(RigidBodyPartDesc);
};

struct RigidBodyPart final : phys::RigidBody::Listener {
  static constexpr uint8_t FlagHasBody = 1u << 0;
  static constexpr uint8_t FlagWritingBack = 1u << 1;

  PartPhysObject phys; // a rigid body, or a plain object for a static part
  Handle entity = InvalidHandle;
  Handle self = InvalidHandle;
  const RigidBodyPartDesc* desc = nullptr;
  uint8_t flags = 0;

  bool has_body() const { return (flags & FlagHasBody) != 0; }
  phys::RigidBody* body() const { return has_body() ? static_cast<phys::RigidBody*>(phys.object) : nullptr; }
  void pre_step(phys::RigidBody*) override {}
  void post_step(phys::RigidBody* body) override;
};

namespace EntityPart {

class RigidBody final : public PartClassImpl<RigidBody, RigidBodyPart, RigidBodyPartDesc, otRigidBody> {
public:
  RigidBody() : PartClassImpl("RigidBody") {}
  static RigidBody* get_class();

  // World-space bounds of the object, engine units; false (out untouched) for an unknown part.
  static bool get_aabb(Handle part, AABB* out);
  // A new dynamic body at rest where the old one was, without its constraints; nothing for a static part.
  static void reset_body(Handle part);
  // Engine units; the position is relative to the body's centre. Nothing for a static part.
  static void apply_impulse(Handle part, float x, float y, float z, float rx, float ry, float rz);

  static void init_desc(RigidBodyPartDesc& d);
  void construct(RigidBodyPart& p, const RigidBodyPartDesc& d, const PartContext& ctx);
  void teardown(RigidBodyPart& p, Handle part, viz3::Scene* scene);

  void on_entity_xform(Handle part, const Matrix4& xform) override;
  void dump(Handle part, uint32_t indent) override;
  void* query(Handle part, PartQuery* q) override;

private:
  // The Desc's values on a new body, which then reports to the part.
  static void set_up_body(RigidBodyPart& p, phys::RigidBody* body);
};

} // namespace EntityPart

// The rigid body behind a collision object, asked of the object itself; null for a plain object.
phys::RigidBody* rigid_body_of(phys::CollisionObject* object);

} // namespace game
