/*
 * Keeps a set of rigid bodies in step with the skeleton parts of a skeletal mesh on the same
 * entity. Construct looks the mesh up once through the target id, update moves the bodies while
 * the mesh is not broken, and teardown destroys the bodies and shapes the part owns.
 */
#include "Engine/Game/g_EntityPart_BreakableMesh.h"

#include "Engine/Game/g_Entity.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_RigidBody.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace game {

void BreakableMeshBody::da_describe(da::TypeDesc& d)
{
  d.add_tag("group", DA_OFFSET(BreakableMeshBody, group), "CollisionGroup", "", "",
            "comma-separated list of collision-groups object belongs to");
  d.add_tag("mask", DA_OFFSET(BreakableMeshBody, mask), "CollisionGroup", "*", "",
            "comma-separated list of collision-groups object collides with");
  d.add_float("gravity", DA_OFFSET(BreakableMeshBody, gravity), da::float_default(9.86f));
  d.add_float("linear_damping", DA_OFFSET(BreakableMeshBody, linear_damping), da::float_default(0.1f));
  d.add_float("angular_damping", DA_OFFSET(BreakableMeshBody, angular_damping), da::float_default(0.1f));
  d.add_float("friction", DA_OFFSET(BreakableMeshBody, friction), da::float_default(0.1f));
  d.add_float("restitution", DA_OFFSET(BreakableMeshBody, restitution), da::float_default(0.5f));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void BreakableMeshPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("target", DA_OFFSET(BreakableMeshPartDesc, target), "", "", "id of SkeletalMesh part");
  d.add_struct<BreakableMeshBody>(nullptr, DA_OFFSET(BreakableMeshPartDesc, body));
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(BreakableMeshBody, "body", nullptr)
DA_DESCRIBE_TYPE(BreakableMeshPartDesc, "part_BreakableMesh", "game.EntityPart.BreakableMesh.Desc")

namespace EntityPart {

BreakableMesh* BreakableMesh::get_class()
{
  static BreakableMesh the_class;
  return &the_class;
}

// Gives the Desc its described defaults, such as a gravity of 9.86 and the mask "*".
void BreakableMesh::init_desc(BreakableMeshPartDesc& d)
{
  BreakableMeshPartDesc::da_desc().reset(&d);
}

void BreakableMesh::construct(BreakableMeshPart& p, const BreakableMeshPartDesc& d, const PartContext& ctx)
{
  Handle entity = InvalidHandle, target = InvalidHandle;
  Entity::from_part(&entity, ctx.part);
  Entity::find_part(&target, entity, d.target);
  // Without a target, or with one that does not answer the request, the mesh is null and update
  // skips the part.
  p.mesh = target == InvalidHandle ? nullptr : query_part<viz3::SkeletalMesh>(target, Request::GetSkeletalMesh);
  p.desc = &d;
  // Clears only the broken mark, so a reused entry starts whole; the other flag bits stay.
  p.flags &= uint8_t(~BreakableMeshPart::FlagBroken);
}

void BreakableMesh::teardown(BreakableMeshPart& p, Handle, viz3::Scene*)
{
  // Bodies before the shapes they stand on.
  for (phys::RigidBody* b : p.bodies) phys::destroy_object(b);
  // Emptied so that a reused entry does not find pointers to destroyed bodies.
  p.bodies.clear();
  for (phys::CollisionShape* s : p.shapes) delete s;
  p.shapes.clear();
  p.mesh = nullptr;
  p.desc = nullptr;
}

void BreakableMesh::update(float)
{
  for_each_live([](Handle, BreakableMeshPart* p) {
    if (!p->bodies.count() || !p->mesh || (p->flags & BreakableMeshPart::FlagBroken)) return;
    MeshSkeletonInst* skeleton = p->mesh->get_skeleton();
    if (!skeleton) return;
    const Matrix4 world = p->mesh->get_world_xform();
    // The index links body and skeleton part, so a missing body must stay as a null entry;
    // removing it would shift later bodies onto the wrong parts.
    for (uint32_t i = 0; i < p->bodies.count(); ++i)
      if (p->bodies[i]) p->bodies[i]->set_xform(world * skeleton->get_part_xform(int32_t(i)));
  });
}

} // namespace EntityPart
} // namespace game
