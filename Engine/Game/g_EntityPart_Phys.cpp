/*
 * Turns a part's collision description into a shape and a collision object, marks the object with
 * its maker, and later takes both down again. make_part_object hands out both pointers or neither
 * and stamps the object through claim_part_object. That stamp steers the later calls:
 * release_part_object reads the kind to choose how the object leaves, and part_of_object reads it
 * to decide whether user word 0 is a part handle.
 */
#include "Engine/Game/g_EntityPart_Phys.h"

#include <cstdio>

#include "Core/core_Hash.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Log.h"
#include "Engine/Physics20/phys_CollisionDesc.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_Phantom.h"
#include "Engine/Physics20/phys_RigidBody.h"

namespace game {

PartPhysObject make_part_object(const phys::CollisionDesc& desc, int32_t owner_kind, Handle own, int32_t body_type)
{
  PartPhysObject o;
  o.shape = phys::create_shape_from_desc(desc);
  if (!o.shape) return o;
  const int32_t group = int32_t(desc.group.mask()), mask = int32_t(desc.mask.mask());
  if (owner_kind == OwnerTrigger) {
    phys::Phantom* p = phys::create_phantom(*o.shape, 0.0f);
    if (p) p->set_collision_filter(group, mask);
    o.object = p;
  } else if (owner_kind == OwnerRigidBody && body_type != phys::RigidBody::bodyStatic) {
    o.object = phys::RigidBody::create(*o.shape, body_type, group, mask);
  } else {
    o.object = phys::CollisionObject::create(*o.shape, group, mask);
  }
  // All three branches meet here when creation failed. The shape is deleted so that a caller who
  // finds no object has nothing left to free.
  if (!o.object) {
    delete o.shape;
    o.shape = nullptr;
    return o;
  }
  claim_part_object(o.object, owner_kind, own);
  return o;
}

void claim_part_object(phys::CollisionObject* object, int32_t owner_kind, Handle own)
{
  if (!object) return;
  object->set_kind(owner_kind);
  object->set_userdata(0, own);
}

void release_part_object(PartPhysObject& o)
{
  // The cast relies on OwnerTrigger being given to phantoms alone, so an object made elsewhere
  // must not be claimed with that kind unless it is one.
  if (o.object && o.object->kind() == OwnerTrigger) phys::release_phantom(static_cast<phys::Phantom*>(o.object));
  else phys::destroy_object(o.object);
  delete o.shape;
  o.object = nullptr;
  o.shape = nullptr;
}

Handle part_of_object(const phys::CollisionObject* object)
{
  if (!object) return InvalidHandle;
  switch (object->kind()) {
  case OwnerProjectile:
  case OwnerRigidBody:
  case OwnerTrigger:
  case OwnerCollider:
    return object->get_userdata(0);
  // User word 0 of other kinds need not be a part handle, so it is not read.
  default:
    return InvalidHandle;
  }
}

void dump_collision_filter(uint32_t indent, const phys::CollisionObject* object)
{
  if (object) dump_collision_filter(indent, uint32_t(object->group()), uint32_t(object->mask()));
}

void dump_collision_filter(uint32_t indent, uint32_t group_bits, uint32_t mask_bits)
{
  const uint32_t groups = calc_hash("CollisionGroup");
  // to_string shares one buffer: the group's text is copied (cut to 59 characters) before the mask's is made.
  char group[60];
  std::snprintf(group, sizeof group, "%s", da::TagSetValue(groups, group_bits).to_string());
  const char* mask = da::TagSetValue(groups, mask_bits).to_string();
  Log::printf("%*scollision group/mask : %s / %.59s\n", int(indent), "", group, mask);
}

} // namespace game
