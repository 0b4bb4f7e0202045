/*
 * Joins pairs of rigid bodies with Bullet constraints and remembers which bodies each one holds. A
 * create function checks the world and bodies, builds the Bullet constraint, and passes it on to
 * be wrapped, registered and added to the world. Teardown runs the other way: out of the registry,
 * out of the world, then the Bullet object and its wrapper. A Bullet constraint refers to both
 * bodies, so destroy_body_constraints() has to run while they are still alive.
 */
#include "Engine/Physics20/phys_Constraint.h"

#include <btBulletDynamicsCommon.h>

#include "Core/core_DynArray.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_RigidBody.h"
#include "Engine/Physics20/phys_WorldScale.h"

namespace phys {

namespace {

constexpr const char* ConstraintChannel = "Constraint";

// Fixes the kind at compile time. The limit setters rely on kind() to know which Bullet class they
// may cast to.
template <int32_t K>
class ConstraintOf final : public Constraint {
public:
  explicit ConstraintOf(btTypedConstraint* bt) : Constraint(bt) {}
  int32_t kind() const override { return K; }
};

DynArray<ConstraintEntry>& constraint_registry()
{
  // Built on first use, so the allocator is not asked for during static initialisation.
  static DynArray<ConstraintEntry> entries(&mem::tmp_mem());
  return entries;
}

// The world and both Bullet bodies, or null with the reason logged.
btDiscreteDynamicsWorld* world_for(RigidBody* a, RigidBody* b, const char* what)
{
  btDiscreteDynamicsWorld* w = PhysWorld::instance().get_world();
  if (!w) {
    Log::error(ConstraintChannel, "no physics world, %s constraint not made\n", what);
    return nullptr;
  }
  if (!a || !b || !a->bt_body() || !b->bt_body()) {
    Log::error(ConstraintChannel, "%s constraint needs two rigid bodies, not made\n", what);
    return nullptr;
  }
  return w;
}

// Takes over bt: on failure it is deleted here, and the caller gets null with nothing left to
// free.
template <int32_t K>
Constraint* enter_constraint(btDiscreteDynamicsWorld* w, btTypedConstraint* bt, RigidBody* a, RigidBody* b)
{
  bt->setUserConstraintType(K);
  Constraint* c = mem::tmp_mem().make<ConstraintOf<K>>(bt);
  ConstraintEntry e;
  e.constraint = c;
  e.body_a = a;
  e.body_b = b;
  // Registered before the world sees the constraint, so a failure here needs no removal from the
  // world.
  if (!c || constraint_registry().add(1, &e, 16) == ArrayFailed) {
    Log::error(ConstraintChannel, "out of memory, constraint not made\n");
    mem::tmp_mem().destroy(c);
    delete bt;
    return nullptr;
  }
  // Collisions between the two joined bodies stay on.
  w->addConstraint(bt, false);
  return c;
}

// Out of the world, then the Bullet object and the handle.
void delete_constraint(Constraint* c)
{
  btTypedConstraint* bt = c->bt_constraint();
  // Without a world only the memory is released. The registry is not touched here, so callers take
  // the entry out beforehand.
  if (btDiscreteDynamicsWorld* w = PhysWorld::instance().get_world()) w->removeConstraint(bt);
  delete bt;
  mem::tmp_mem().destroy(c);
}

} // namespace

Constraint::~Constraint() {}

void Constraint::set_hinge_limit(float low, float high, float softness, float bias_factor, float relaxation_factor)
{
  // Angles are in radians. On another kind of constraint the call does nothing and logs nothing.
  if (kind() == kindHinge) static_cast<btHingeConstraint*>(_bt)->setLimit(low, high, softness, bias_factor, relaxation_factor);
}

void Constraint::set_cone_twist_limit(float twist_span, float swing_span1, float swing_span2, float softness,
                                      float bias_factor, float relaxation_factor)
{
  // Bullet wants both swing spans before the twist, while this method takes the twist first, so
  // the arguments change places in the call.
  if (kind() == kindConeTwist)
    static_cast<btConeTwistConstraint*>(_bt)->setLimit(swing_span1, swing_span2, twist_span, softness, bias_factor,
                                                        relaxation_factor);
}

Constraint* create_point_constraint(RigidBody* a, RigidBody* b, const Vector3& pivot_a, const Vector3& pivot_b)
{
  btDiscreteDynamicsWorld* w = world_for(a, b, "point");
  if (!w) return nullptr;
  // Each pivot is given in its own body's local space and converted to physics units.
  auto* bt = new btPoint2PointConstraint(*a->bt_body(), *b->bt_body(), to_bt_point(pivot_a), to_bt_point(pivot_b));
  return enter_constraint<Constraint::kindPoint>(w, bt, a, b);
}

Constraint* create_hinge_constraint(RigidBody* a, RigidBody* b, const Vector3& pivot_a, const Vector3& pivot_b,
                                    const Vector3& axis_a, const Vector3& axis_b)
{
  btDiscreteDynamicsWorld* w = world_for(a, b, "hinge");
  if (!w) return nullptr;
  // Pivots are converted as points and axes as directions, since only a position should take the
  // world scale.
  auto* bt = new btHingeConstraint(*a->bt_body(), *b->bt_body(), to_bt_point(pivot_a), to_bt_point(pivot_b),
                                   to_bt_dir(axis_a), to_bt_dir(axis_b), false);
  return enter_constraint<Constraint::kindHinge>(w, bt, a, b);
}

Constraint* create_cone_twist_constraint(RigidBody* a, RigidBody* b, const Vector3& origin_a,
                                         const Vector3& origin_b)
{
  btDiscreteDynamicsWorld* w = world_for(a, b, "cone-twist");
  if (!w) return nullptr;
  // With no rotation in either frame, the twist axis is the local x axis of each body.
  const btTransform frame_a(btQuaternion::getIdentity(), to_bt_point(origin_a));
  const btTransform frame_b(btQuaternion::getIdentity(), to_bt_point(origin_b));
  auto* bt = new btConeTwistConstraint(*a->bt_body(), *b->bt_body(), frame_a, frame_b);
  return enter_constraint<Constraint::kindConeTwist>(w, bt, a, b);
}

void destroy_constraint(Constraint* constraint)
{
  if (!constraint) return;
  DynArray<ConstraintEntry>& reg = constraint_registry();
  // Neither the observer nor the body listeners are called on this path; only
  // destroy_body_constraints() notifies them.
  for (uint32_t i = 0; i < reg.count(); ++i) {
    if (reg[i].constraint == constraint) {
      reg.remove(i);
      break;
    }
  }
  delete_constraint(constraint);
}

void destroy_body_constraints(RigidBody* body)
{
  if (!body) return;
  DynArray<ConstraintEntry>& reg = constraint_registry();
  // From the first entry each time: an observer or listener may have changed the registry.
  for (;;) {
    // The body may be on either side of the joint. Each pass takes out one entry, and the loop
    // ends when a full scan finds none.
    uint32_t i = 0;
    while (i < reg.count() && reg[i].body_a != body && reg[i].body_b != body) ++i;
    if (i == reg.count()) return;
    // A copy, because removing the entry invalidates its slot while both bodies are still needed
    // below.
    const ConstraintEntry e = reg[i];
    // Removed before any callback, so that a nested call for the same body cannot find this
    // constraint again.
    reg.remove(i);
    // The observer sees the constraint still intact but must not destroy it, as that happens on
    // the next line. The listeners run once it is gone, so they receive only their body.
    if (e.constraint->_observer) e.constraint->_observer(e.constraint, e.constraint->_observer_user);
    delete_constraint(e.constraint);
    if (e.body_a && e.body_a->listener) e.body_a->listener->on_constraint_removed(e.body_a);
    if (e.body_b && e.body_b->listener) e.body_b->listener->on_constraint_removed(e.body_b);
  }
}

uint32_t constraint_count() { return constraint_registry().count(); }

const ConstraintEntry* constraint_entry(uint32_t index)
{
  DynArray<ConstraintEntry>& reg = constraint_registry();
  // Use the pointer only until the registry next changes: adding or removing entries can move
  // them.
  return index < reg.count() ? &reg[index] : nullptr;
}

} // namespace phys
