#pragma once
// A collision object backed by a Bullet rigid body: mass, the engine's own per-body gravity force,
// damping with an extra per-frame factor, friction, restitution, impulses, and a listener told before
// and after every world step. Bullet's world gravity never reaches these bodies.
#include <cstdint>

#include "Core/core_Array.h"
#include "Engine/Physics20/phys_CollisionObject.h"

class btDefaultMotionState;
class btRigidBody;

namespace phys {

class RigidBody : public CollisionObject {
public:
  enum Type : int32_t { bodyStatic = 1, bodyDynamic = 2, bodyKinematic = 3 };

  class Listener {
  public:
    virtual ~Listener() {}
    virtual void pre_step(RigidBody* body) = 0;
    virtual void post_step(RigidBody* body) = 0;
    // A constraint joining the body was removed because one of its bodies goes (phys_Constraint.h).
    virtual void on_constraint_removed(RigidBody* /*body*/) {}
  };

  // A group or mask of 0 takes Bullet's filter for the body's mass and keeps it. Null, with an error,
  // without a world or a built shape.
  static RigidBody* create(const CollisionShape& shape, int32_t type, int32_t group, int32_t mask);
  // The counters and the enum "RigidBody.Type"; the world calls it at start.
  static void register_types();
  // The world's passes around each step, over every body in creation order.
  static void pre_step_all();
  static void post_step_all(float dt);
  static const Array<RigidBody*>& all();

  ~RigidBody() override;

  int32_t get_type() const;
  void set_mass(float m);
  float mass() const { return _mass; }
  // Engine units; a force, so a body of mass m accelerates by gravity / m.
  void set_gravity(float x, float y, float z);
  const Vector3& gravity() const { return _gravity; }
  void set_linear_damping(float damping, float factor);
  void set_angular_damping(float damping, float factor);
  float linear_damping_factor() const { return _linear_damping_factor; }
  float angular_damping_factor() const { return _angular_damping_factor; }
  void set_angular_factor(float x, float y, float z);
  void set_friction(float f);
  void set_restitution(float r);
  // Engine units; the relative position is from the centre of mass.
  void apply_impulse(const Vector3& impulse, const Vector3& relative_position);
  void activate();

  // Engine units, applied every frame while switched on (not scaled).
  void set_force(const Vector3& force, const Vector3& torque, bool on);
  void set_suspended(bool on) { _flags2 = uint8_t(on ? (_flags2 | Suspended) : (_flags2 & ~Suspended)); }
  bool suspended() const { return (_flags2 & Suspended) != 0; }

  void set_xform(const Matrix4& m) override;
  void set_rotation(Vector3 x_axis, Vector3 y_axis, Vector3 z_axis) override;
  void set_position(float x, float y, float z) override;
  // The motion state's (interpolated) transform.
  void get_xform(Matrix4& out) const override;
  void get_rotation(float out[9]) const override;
  void get_bt_transform(btTransform& out) const override;

  btRigidBody* bt_body() const { return _body; }

  Listener* listener = nullptr;

private:
  enum : uint8_t { ForceOn = 1u << 0, Suspended = 1u << 1 };

  RigidBody(int32_t group, int32_t mask);
  void pre_step();
  bool post_step(float dt);
  void settle_if_static();

  btRigidBody* _body = nullptr;
  btDefaultMotionState* _motion_state = nullptr;
  float _linear_damping_factor = 1.0f;
  float _angular_damping_factor = 1.0f;
  Vector3 _force;
  bool _apply_force = false;
  Vector3 _torque;
  uint8_t _flags2 = 0;
  float _mass = 0.0f;
  Vector3 _gravity{0.0f, -10.0f, 0.0f};
};

} // namespace phys
