#pragma once
// The fixed-constraint part: the rigid bodies of two other parts of the entity held together at their
// origins by one point constraint, each body still free to turn about it. The bodies' parts come
// earlier in the entity, so they exist when this part is made and go before it.
#include "Core/core_FixedName.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"

namespace phys {
class Constraint;
}

namespace game {

// "game.EntityPart.FixedConstraint.Desc" ("part_FixedConstraint"); the base members are read and not used.
struct FixedConstraintPartDesc : PartBaseDesc {
  FixedName part1; // ids of the rigid-body parts
  FixedName part2;
  DA_DESCRIBED(FixedConstraintPartDesc);
};

struct FixedConstraintPart {
  phys::Constraint* constraint = nullptr; // null when none was made, or a body took it along
};

namespace EntityPart {

class FixedConstraint final
    : public PartClassImpl<FixedConstraint, FixedConstraintPart, FixedConstraintPartDesc, otFixedConstraint> {
public:
  FixedConstraint() : PartClassImpl("FixedConstraint") {}
  static FixedConstraint* get_class();

  void construct(FixedConstraintPart& p, const FixedConstraintPartDesc& d, const PartContext& ctx);
  void teardown(FixedConstraintPart& p, Handle part, viz3::Scene* scene);
};

} // namespace EntityPart
} // namespace game
