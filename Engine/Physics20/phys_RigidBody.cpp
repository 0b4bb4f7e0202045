/*
 * Wraps a Bullet body and its motion state, and drives such bodies around the world's step. create
 * builds the pair, enters the world, then adds the body to a shared list that the destructor takes
 * it out of. The two static passes walk that list: the one before the step feeds in gravity and
 * the stored force, the one after it applies damping, runs listeners and counts active bodies.
 * Gravity is kept out of Bullet's hands and added as a force here. Placement setters update the
 * motion state along with the body, because the getters read their pose from it.
 */
#include "Engine/Physics20/phys_RigidBody.h"

#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "Core/core_StatCounters.h"
#include "Core/da_Enum.h"
#include "Core/dbg_Log.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_PhysMem.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_WorldScale.h"

namespace phys {

namespace {

// The counter ids hold their starting 0 until register_types fills them, so that call has to come
// before the first post_step_all.
struct RigidBodyRegistry {
  Array<RigidBody*> bodies{&mem::tmp_mem()};
  uint32_t total_counter = 0;
  uint32_t active_counter = 0;
  bool counters = false;
};

RigidBodyRegistry& body_registry()
{
  // Built on first use, so the list does not depend on the order in which static objects are
  // constructed.
  static RigidBodyRegistry r;
  return r;
}

// Values within 0.001 of [0, 1] pass unchanged; the rest are clamped.
float clamp_damping_factor(float f)
{
  if (f <= -0.001f) return 0.0f;
  if (f >= 1.001f) return 1.0f;
  return f;
}

} // namespace

RigidBody::RigidBody(int32_t group, int32_t mask) : CollisionObject(group, mask) {}

void RigidBody::register_types()
{
  RigidBodyRegistry& r = body_registry();
  // Repeated calls are harmless: this flag guards the counters, while the enum is guarded
  // separately by asking the enum registry.
  if (!r.counters) {
    r.counters = true;
    r.total_counter = StatCounters::register_counter("phys'rigid-body.total-count", "total", 0);
    r.active_counter = StatCounters::register_counter("phys'rigid-body.active-count", "active", 0);
  }
  if (!da::Enum::is_registered("RigidBody.Type")) {
    da::Enum::register_enum("RigidBody.Type");
    da::Enum::register_item("RigidBody.Type", bodyStatic, "bodyStatic");
    da::Enum::register_item("RigidBody.Type", bodyDynamic, "bodyDynamic");
    da::Enum::register_item("RigidBody.Type", bodyKinematic, "bodyKinematic");
  }
}

const Array<RigidBody*>& RigidBody::all() { return body_registry().bodies; }

// Returns null on failure. The shape is borrowed: the destructor does not delete it, so it must
// outlive the body.
RigidBody* RigidBody::create(const CollisionShape& shape, int32_t type, int32_t group, int32_t mask)
{
  btDiscreteDynamicsWorld* w = PhysWorld::instance().get_world();
  if (!w) {
    Log::error("CollisionObject", "no physics world, rigid body not made\n");
    return nullptr;
  }
  if (!shape.bt_shape()) {
    Log::error("CollisionObject", "shape of type %d has no Bullet shape, rigid body not made\n", shape.type());
    return nullptr;
  }
  install_phys_mem();
  RigidBody* rb = new RigidBody(group, mask);
  rb->_motion_state = new btDefaultMotionState();

  float mass = 1.0f;
  btVector3 inertia(0, 0, 0);
  if (type == bodyStatic || type == bodyKinematic)
    mass = 0.0f;
  else if (type == bodyDynamic)
    shape.bt_shape()->calculateLocalInertia(mass, inertia);

  btRigidBody::btRigidBodyConstructionInfo info(mass, rb->_motion_state, shape.bt_shape(), inertia);
  rb->_body = new btRigidBody(info);
  rb->_body->setUserPointer(rb);
  if (type == bodyKinematic)
    rb->_body->setCollisionFlags(rb->_body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
  rb->_mass = mass;
  // Exactly this flag, before the body enters: the default flags would let addRigidBody hand it the
  // world's gravity.
  rb->_body->setFlags(BT_DISABLE_WORLD_GRAVITY);
  rb->_body->setGravity(btVector3(0, 0, 0));
  // The same object as _body, as the base class sees it; ownership stays with _body.
  rb->_obj = rb->_body;

  // One zero is enough to replace both values: group 4 with mask 0 ends up with Bullet's pair, not
  // with group 4.
  if (!group || !mask) {
    // The filter Bullet picks by mass, kept, so that leaving and re-entering the world keeps it.
    if (rb->_body->isStaticOrKinematicObject()) {
      rb->_group = btBroadphaseProxy::StaticFilter;
      // With Bullet's values this is -1 ^ 2 = -3, every bit but the static one, so two bodies
      // given this pair do not collide with each other.
      rb->_mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
    } else {
      rb->_group = btBroadphaseProxy::DefaultFilter;
      rb->_mask = btBroadphaseProxy::AllFilter;
    }
  }
  if (!rb->enter_world(rb->_group, rb->_mask)) {
    // The destructor copes with a half-made body: without a broad phase handle it skips the
    // removal, and its search of the list finds nothing.
    delete rb;
    return nullptr;
  }
  rb->_enabled = true;
  body_registry().bodies.add(1, &rb);
  return rb;
}

RigidBody::~RigidBody()
{
  // The handle tells whether the body is in a world. Removal must come before the delete, as the
  // world holds a pointer to the body.
  if (_body && _body->getBroadphaseHandle()) {
    btDiscreteDynamicsWorld* w = PhysWorld::instance().get_world();
    if (w) w->removeRigidBody(_body);
  }
  delete _body;
  delete _motion_state;
  _body = nullptr;
  _motion_state = nullptr;
  // Cleared here because the base destructor runs next and must not find the deleted body.
  _obj = nullptr;
  _enabled = false;
  Array<RigidBody*>& list = body_registry().bodies;
  for (uint32_t i = 0; i < list.count(); ++i) {
    if (list[i] == this) {
      list.remove(i);
      break;
    }
  }
}

int32_t RigidBody::get_type() const
{
  // The flag is tested before the mass, since set_mass remembers a mass for kinematic bodies too:
  // one given 5 still reports bodyKinematic.
  if (_body && (_body->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT)) return bodyKinematic;
  return _mass < 1e-6f ? bodyStatic : bodyDynamic;
}

void RigidBody::set_mass(float m)
{
  btVector3 inertia(0, 0, 0);
  // A kinematic body is moved by its owner only: with a mass the solver would move it too (a constraint
  // to a falling body pulls it down), so Bullet keeps it massless; the mass given is only remembered.
  if (get_type() == bodyKinematic) {
    _body->setMassProps(0.0f, inertia);
    _body->updateInertiaTensor();
    _mass = m > 0.0f ? m : 0.0f;
    return;
  }
  // A mass of 1e-6 or less gets zero inertia, which Bullet takes as no rotation from torque;
  // negative values become 0.
  if (m > 1e-6f)
    _body->getCollisionShape()->calculateLocalInertia(m, inertia);
  else
    m = m > 0.0f ? m : 0.0f;
  _body->setMassProps(m, inertia);
  _body->updateInertiaTensor();
  _body->setGravity(btVector3(0, 0, 0));
  _body->setFlags(_body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  _mass = m;
}

void RigidBody::set_gravity(float x, float y, float z)
{
  _gravity = Vector3(x, y, z);
  // pre_step adds gravity without waking the body, so a sleeping one would ignore the new value.
  _body->activate(true);
}

void RigidBody::set_linear_damping(float damping, float factor)
{
  // Bullet sets both dampings in one call, so the angular one is handed back unchanged.
  _body->setDamping(damping, _body->getAngularDamping());
  _linear_damping_factor = clamp_damping_factor(factor);
}

void RigidBody::set_angular_damping(float damping, float factor)
{
  _body->setDamping(_body->getLinearDamping(), damping);
  _angular_damping_factor = clamp_damping_factor(factor);
}

void RigidBody::set_angular_factor(float x, float y, float z) { _body->setAngularFactor(btVector3(x, y, z)); }

void RigidBody::set_friction(float f) { _body->setFriction(f); }

void RigidBody::set_restitution(float r) { _body->setRestitution(r); }

void RigidBody::apply_impulse(const Vector3& impulse, const Vector3& relative_position)
{
  // An impulse does not wake a body by itself. The relative position is measured from the centre
  // of mass, along world axes.
  _body->activate(true);
  _body->applyImpulse(to_bt_point(impulse), to_bt_point(relative_position));
}

void RigidBody::activate() { _body->activate(true); }

// Stores the values without touching the body; pre_step applies them on each pass until on is
// false. The ForceOn flag applies them even then.
void RigidBody::set_force(const Vector3& force, const Vector3& torque, bool on)
{
  _force = force;
  _torque = torque;
  _apply_force = on;
}

void RigidBody::set_xform(const Matrix4& m)
{
  CollisionObject::set_xform(m);
  _motion_state->setWorldTransform(_body->getWorldTransform());
  // Also resets the pose Bullet interpolates from and refreshes the world inertia tensor; without
  // it the next step could blend from the old place.
  _body->setCenterOfMassTransform(_body->getWorldTransform());
  settle_if_static();
}

void RigidBody::settle_if_static()
{
  // The placement woke it, but nothing moves a static body: Bullet would keep it active for good.
  // Its bounds are already where it was put, so queries see it either way.
  if (_body->isStaticObject() && !_body->isKinematicObject()) _body->setActivationState(ISLAND_SLEEPING);
}

void RigidBody::set_rotation(Vector3 x, Vector3 y, Vector3 z)
{
  CollisionObject::set_rotation(x, y, z);
  btTransform t;
  // Starts from the motion state's own transform, so its origin is kept and just the basis
  // changes.
  _motion_state->getWorldTransform(t);
  t.setBasis(_body->getWorldTransform().getBasis());
  _motion_state->setWorldTransform(t);
}

void RigidBody::set_position(float x, float y, float z)
{
  CollisionObject::set_position(x, y, z);
  btTransform t;
  _motion_state->getWorldTransform(t);
  t.setOrigin(_body->getWorldTransform().getOrigin());
  _motion_state->setWorldTransform(t);
  _body->setCenterOfMassTransform(_body->getWorldTransform());
  settle_if_static();
}

// The pose comes from the motion state: the one last set, or the one Bullet last wrote back after
// a step.
void RigidBody::get_xform(Matrix4& out) const
{
  btTransform t;
  _motion_state->getWorldTransform(t);
  out = to_matrix4(t);
}

void RigidBody::get_rotation(float out[9]) const
{
  btTransform t;
  _motion_state->getWorldTransform(t);
  const btMatrix3x3& b = t.getBasis();
  // Row by row: out[5] is row 1, column 2.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = b[r][c];
}

void RigidBody::get_bt_transform(btTransform& out) const { _motion_state->getWorldTransform(out); }

void RigidBody::pre_step()
{
  if (listener) listener->pre_step(this);
  if (_apply_force || (_flags2 & ForceOn)) {
    // Unforced, so static and kinematic bodies are not woken by a force that cannot move them.
    _body->activate(false);
    _body->applyCentralForce(btVector3(_force.x, _force.y, _force.z));
    _body->applyTorque(btVector3(_torque.x, _torque.y, _torque.z));
  }
  // Gravity acts as a force, not an acceleration: the same value speeds up a body of mass 2 half
  // as much as one of mass 1.
  _body->applyCentralForce(to_bt_point(_gravity));
}

bool RigidBody::post_step(float dt)
{
  // Most bodies have neither damping nor a factor: their velocities stay as they are.
  float lin_damping = _body->getLinearDamping(), ang_damping = _body->getAngularDamping();
  // The damping is the share of speed lost per unit of dt, while the factor applies once per call
  // whatever dt is. Damping 0.19 with dt 0.5 gives sqrt(0.81) = 0.9; a factor of 0.5 makes it
  // 0.45.
  if (lin_damping != 0.0f || _linear_damping_factor != 1.0f)
    _body->setLinearVelocity(_body->getLinearVelocity() * (std::pow(1.0f - lin_damping, dt) * _linear_damping_factor));
  if (ang_damping != 0.0f || _angular_damping_factor != 1.0f)
    _body->setAngularVelocity(_body->getAngularVelocity() *
                              (std::pow(1.0f - ang_damping, dt) * _angular_damping_factor));
  if (listener) listener->post_step(this);
  // Read after the listener, so a body it wakes or puts to sleep is counted in its new state.
  bool active = is_active();
  if (active && _enabled) {
    if (const btBroadphaseProxy* p = _body->getBroadphaseHandle())
      PhysWorld::instance().check_bounds(p->m_aabbMin, p->m_aabbMax);
  }
  return active;
}

void RigidBody::pre_step_all()
{
  Array<RigidBody*>& list = body_registry().bodies;
  // The count is read again on each turn, so the loop follows a list that grows while listeners
  // run.
  for (uint32_t i = 0; i < list.count(); ++i)
    if (!list[i]->suspended()) list[i]->pre_step();
}

void RigidBody::post_step_all(float dt)
{
  RigidBodyRegistry& r = body_registry();
  uint32_t active = 0;
  // Suspended bodies get no damping and no listener call, and are left out of the active count but
  // not out of the total.
  for (uint32_t i = 0; i < r.bodies.count(); ++i)
    if (!r.bodies[i]->suspended() && r.bodies[i]->post_step(dt)) ++active;
  StatCounters::set(r.active_counter, active, active);
  StatCounters::set(r.total_counter, r.bodies.count(), r.bodies.count());
}

} // namespace phys
