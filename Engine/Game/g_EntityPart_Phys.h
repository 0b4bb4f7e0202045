#pragma once
// What the parts that live in the physics world share: the shape and collision object made from a
// part's "phys.CollisionDesc", marked with the owner kind and the part's handle so that query results
// and contact reports lead back to the part, released object first, then shape.
#include <cstdint>

#include "Engine/Game/g_Handle.h"

namespace phys {
class CollisionObject;
class CollisionShape;
struct CollisionDesc;
} // namespace phys

namespace game {

// Owner kinds: which part made an object (kept in the object, read by whoever meets it).
constexpr int32_t OwnerProjectile = 10;
constexpr int32_t OwnerRigidBody = 20;
constexpr int32_t OwnerTrigger = 31;
constexpr int32_t OwnerCollider = 32;

struct PartPhysObject {
  phys::CollisionShape* shape = nullptr;
  phys::CollisionObject* object = nullptr;
};

// The shape of the Desc and, over it, the object of the owner kind: a phantom (margin 0) for
// OwnerTrigger, a rigid body of body_type for OwnerRigidBody unless body_type is static, else a plain
// object; the filter from the Desc's group and mask, user word 0 = own. A Desc without shapes, or no
// physics world, gives null members (the physics layer reports why).
PartPhysObject make_part_object(const phys::CollisionDesc& desc, int32_t owner_kind, Handle own, int32_t body_type = 0);
// Sets kind and user word 0 of an object made elsewhere.
void claim_part_object(phys::CollisionObject* object, int32_t owner_kind, Handle own);
// Phantoms leave through the phantom list, other objects are deleted; then the shape goes. Both cleared.
void release_part_object(PartPhysObject& o);
// The part that owns the object (user word 0 of the part kinds 10, 20, 31, 32), else InvalidHandle.
Handle part_of_object(const phys::CollisionObject* object);
// "<indent>collision group/mask : <group> / <mask>" with the names of the "CollisionGroup" tags.
void dump_collision_filter(uint32_t indent, const phys::CollisionObject* object);
void dump_collision_filter(uint32_t indent, uint32_t group, uint32_t mask);

} // namespace game
