#pragma once
// Bullet constraints between two rigid bodies, and the registry that remembers which bodies each one
// joins, so that a body about to be deleted first loses all its constraints and the listeners of both
// bodies hear of each removal. Pivots and origins are engine units (multiplied by world_scale on the
// way into Bullet); axes pass as they are. Frame thread only.
#include <cstdint>

#include "Core/core_Vector.h"

class btTypedConstraint;

namespace phys {

class RigidBody;

// The handle the create functions return. Removing a constraint (destroy_constraint or
// destroy_body_constraints) deletes its Bullet object together with the handle.
class Constraint {
public:
  // Bullet's user constraint type of each kind.
  enum Kind : int32_t { kindPoint = 1, kindHinge = 2, kindConeTwist = 4 };
  // Called once, just before destroy_body_constraints deletes the handle, so whoever keeps the handle
  // learns that it is gone. It must not destroy the constraint itself.
  using RemovalObserver = void (*)(Constraint* constraint, void* user);

  virtual ~Constraint();
  Constraint(const Constraint&) = delete;
  Constraint& operator=(const Constraint&) = delete;

  virtual int32_t kind() const = 0;
  btTypedConstraint* bt_constraint() const { return _bt; }
  // Bullet's angular limit of a hinge, radians; nothing for another kind.
  void set_hinge_limit(float low, float high, float softness, float bias_factor, float relaxation_factor);
  // The spans of a cone-twist, radians, twist first; nothing for another kind.
  void set_cone_twist_limit(float twist_span, float swing_span1, float swing_span2, float softness, float bias_factor,
                            float relaxation_factor);
  void set_removal_observer(RemovalObserver observer, void* user)
  {
    _observer = observer;
    _observer_user = user;
  }

protected:
  explicit Constraint(btTypedConstraint* bt) : _bt(bt) {}

private:
  friend void destroy_body_constraints(RigidBody* body);
  btTypedConstraint* _bt;
  RemovalObserver _observer = nullptr;
  void* _observer_user = nullptr;
};

struct ConstraintEntry {
  Constraint* constraint = nullptr;
  RigidBody* body_a = nullptr;
  RigidBody* body_b = nullptr;
};

// Each in its body's local space. Null, with an error, without a world or with a body missing.
Constraint* create_point_constraint(RigidBody* a, RigidBody* b, const Vector3& pivot_a, const Vector3& pivot_b);
Constraint* create_hinge_constraint(RigidBody* a, RigidBody* b, const Vector3& pivot_a, const Vector3& pivot_b,
                                    const Vector3& axis_a, const Vector3& axis_b);
// Frames of identity orientation at the origins; Bullet's default limits.
Constraint* create_cone_twist_constraint(RigidBody* a, RigidBody* b, const Vector3& origin_a,
                                         const Vector3& origin_b);

// Removes the constraint from the world and the registry (the first entry holding it) and deletes it;
// the bodies' listeners are not told. Null does nothing.
void destroy_constraint(Constraint* constraint);
// Removes every constraint that names the body as either body, in registry order; for each, the
// handle's observer, then on_constraint_removed of body A's listener and of body B's listener.
void destroy_body_constraints(RigidBody* body);

// The registry in order, for inspection.
uint32_t constraint_count();
const ConstraintEntry* constraint_entry(uint32_t index);

} // namespace phys
