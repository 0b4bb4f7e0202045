/*
 * Joins the bodies of two sibling parts when the part is constructed and undoes it at teardown.
 * Construction looks both ids up in the owning entity, asks each part for its body and creates the
 * constraint between them. The stored pointer is shared with the physics side through a removal
 * observer, which nulls it so that teardown does not destroy the same constraint twice.
 */
#include "Engine/Game/g_EntityPart_FixedConstraint.h"

#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_RigidBody.h"
#include "Engine/Physics20/phys_Constraint.h"

namespace game {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void FixedConstraintPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("part1", DA_OFFSET(FixedConstraintPartDesc, part1), "");
  d.add_string32("part2", DA_OFFSET(FixedConstraintPartDesc, part2), "");
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(FixedConstraintPartDesc, "part_FixedConstraint", "game.EntityPart.FixedConstraint.Desc")

namespace {

// A body that removes its constraints (its part destroyed or its body remade) deletes this one too.
void forget_fixed_constraint(phys::Constraint*, void* user) { static_cast<FixedConstraintPart*>(user)->constraint = nullptr; }

// A static part answers its plain object, which is no body.
phys::RigidBody* body_of_part(Handle part) { return rigid_body_of(query_part<phys::CollisionObject>(part, Request::GetRigidBody)); }

} // namespace

namespace EntityPart {

FixedConstraint* FixedConstraint::get_class()
{
  static FixedConstraint the_class;
  return &the_class;
}

void FixedConstraint::construct(FixedConstraintPart& p, const FixedConstraintPartDesc& d, const PartContext& ctx)
{
  p.constraint = nullptr;
  Handle entity = InvalidHandle;
  Entity::from_part(&entity, ctx.part);
  Handle first = InvalidHandle, second = InvalidHandle;
  Entity::find_part(&first, entity, d.part1);
  Entity::find_part(&second, entity, d.part2);
  // A missing part or one without a body leaves the pointer null; nothing looks for the bodies
  // again later.
  if (first == InvalidHandle || second == InvalidHandle) return;
  phys::RigidBody* a = body_of_part(first);
  phys::RigidBody* b = body_of_part(second);
  if (!a || !b) return;
  p.constraint = phys::create_point_constraint(a, b, Vector3(0, 0, 0), Vector3(0, 0, 0));
  // The observer receives the address of p, so the entry must stay where it is for as long as the
  // constraint exists.
  if (p.constraint) p.constraint->set_removal_observer(&forget_fixed_constraint, &p);
}

void FixedConstraint::teardown(FixedConstraintPart& p, Handle, viz3::Scene*)
{
  phys::destroy_constraint(p.constraint);
  p.constraint = nullptr;
}

} // namespace EntityPart
} // namespace game
