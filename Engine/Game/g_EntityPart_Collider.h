#pragma once
// The collider part: a collision volume of the entity in the physics world, following the entity or a
// bone of one of its skeletal meshes. A collider whose Desc names an event or a behaviour action is a
// trigger: what begins and stops touching it becomes world events and actions for Behaviour parts.
#include <cstdint>

#include "Core/core_Bounds.h"
#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "Engine/Game/g_EntityPart_Phys.h"
#include "Engine/Physics20/phys_CollisionDesc.h"
#include "Engine/Physics20/phys_Phantom.h"
#include "visual3d/v3_NullNode3D.h"

namespace game {

// The action one report sends to Behaviour parts.
struct ColliderAction {
  bool target_host_entity = false;
  bool target_other_entity = false;
  FixedName action; // empty: no action
};
struct ColliderEnterBehaviour : ColliderAction { // "enter_behaviour"
  DA_DESCRIBED(ColliderEnterBehaviour);
};
struct ColliderLeaveBehaviour : ColliderAction { // "leave_behaviour"
  DA_DESCRIBED(ColliderLeaveBehaviour);
};

// "game.EntityPart.Collider.Desc" ("part_Collider").
struct ColliderPartDesc : PartBaseDesc {
  bool inherit_entity_scale = false; // the entity's world scale replaces local_xform.scale on the shape
  phys::CollisionDesc collision;
  FixedName enter_event;
  FixedName leave_event;
  FixedName contact_event;
  ColliderEnterBehaviour enter_behaviour;
  ColliderLeaveBehaviour leave_behaviour;

  // Any event or action named.
  bool is_trigger() const;
  DA_DESCRIBED(ColliderPartDesc);
};

struct ColliderPart final : phys::Phantom::Listener {
  static constexpr uint8_t FlagLive = 1u << 0;
  static constexpr uint8_t FlagAttached = 1u << 1; // follows `node`, which hangs on a bone or socket

  const ColliderPartDesc* desc = nullptr;
  PartPhysObject phys;      // the phantom of a trigger, else a plain object
  phys::Phantom* phantom = nullptr;
  Node3D* entity_node = nullptr;
  NullNode3D node;
  Matrix4 offset;
  Handle self = InvalidHandle;
  uint8_t flags = 0;

  bool live() const { return (flags & FlagLive) != 0; }
  bool attached() const { return (flags & FlagAttached) != 0; }
  void on_enter(phys::CollisionObject* other) override;
  void on_contact(phys::CollisionObject* other, Vector3 point, Vector3 normal, float distance) override;
  void on_leave(phys::CollisionObject* other) override;
};

namespace EntityPart {

class Collider final : public PartClassImpl<Collider, ColliderPart, ColliderPartDesc, otCollider> {
public:
  Collider() : PartClassImpl("Collider") {}
  static Collider* get_class();

  // A trigger enters or leaves the world; then the object meets its mask (on) or nothing (off).
  static void set_enabled(Handle part, bool enabled);
  // World-space bounds of the object, engine units; out is untouched for an unknown part.
  static void get_aabb(Handle part, AABB* out);

  static void init_desc(ColliderPartDesc& d);
  void construct(ColliderPart& p, const ColliderPartDesc& d, const PartContext& ctx);
  void teardown(ColliderPart& p, Handle part, viz3::Scene* scene);

  void update(float dt) override;
  void on_entity_xform(Handle part, const Matrix4& xform) override;
  void dump(Handle part, uint32_t indent) override;
  void* query(Handle part, PartQuery* q) override;

private:
  static void apply_shape_scale(ColliderPart& p);
};

} // namespace EntityPart
} // namespace game
