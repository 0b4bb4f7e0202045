#pragma once
// The engine's handle on one Bullet collision object in the world: its filter (the "CollisionGroup"
// bits it belongs to and meets), entering and leaving the world, transforms in engine units, and the
// user data through which query results lead back to the game object.
#include <cstdint>

#include "Core/core_Bounds.h"
#include "Core/core_Matrix.h"
#include "Core/core_Vector.h"

class btCollisionObject;
class btTransform;

namespace phys {

class CollisionShape;

class CollisionObject {
public:
  // An object of the shape's Bullet shape, in the world. A group or mask of 0 takes Bullet's static
  // filter (group 2, every other group) and keeps it. Null, with an error, without a world or a
  // built shape.
  static CollisionObject* create(const CollisionShape& shape, int32_t group, int32_t mask);

  CollisionObject(int32_t group, int32_t mask);
  CollisionObject(const CollisionObject&) = delete;
  CollisionObject& operator=(const CollisionObject&) = delete;

  virtual void set_xform(const Matrix4& m);
  virtual void set_rotation(Vector3 x_axis, Vector3 y_axis, Vector3 z_axis);
  virtual void set_position(float x, float y, float z);
  virtual void get_xform(Matrix4& out) const;
  virtual void get_rotation(float out[9]) const;
  virtual ~CollisionObject();
  // Physics units, unchanged.
  virtual void get_bt_transform(btTransform& out) const;

  void activate(bool force);
  // Enters or leaves the world; asserts that the state changes.
  void set_enabled(bool on);
  void ensure_enabled(bool on);
  bool enabled() const { return _enabled; }
  bool is_active() const;
  // World-space bounds in engine units.
  AABB get_aabb() const;

  // Group and mask from lists of group names; unknown names are reported and add nothing.
  void parse_groups(const char* groups, const char* mask);
  void set_collision_filter(int32_t group, int32_t mask);
  // Off: the object stays in the world but meets nothing (mask 0); the stored filter is kept.
  void set_colliding(bool on);
  void refresh_filter();
  int32_t group() const { return _group; }
  int32_t mask() const { return _mask; }

  uint32_t get_userdata(uint32_t i) const;
  void set_userdata(uint32_t i, uint32_t value);
  int32_t kind() const { return _kind; }
  void set_kind(int32_t kind) { _kind = kind; }

  btCollisionObject* bt_object() const { return _obj; }

  // Objects alive now; the world scale may change only while there are none.
  static uint32_t live_count();

protected:
  // Adds or removes the Bullet object by its kind, filter cut to 16 bits.
  // False, after an error, when the world's broad phase is full: the object stays out of the world.
  bool enter_world(int32_t group, int32_t mask);
  void leave_world();
  void reenter(int32_t group, int32_t mask);
  // After a change of transform: the broad phase gets the new bounds at once.
  void placed();

  int32_t _kind = 0;
  uint32_t _userdata[2] = {};
  int32_t _group = -1;
  int32_t _mask = -1;
  bool _enabled = false;
  btCollisionObject* _obj = nullptr;
  uint8_t _owns_obj = 0;
};

// Deletes through the virtual destructor; null is allowed.
void destroy_object(CollisionObject* object);

} // namespace phys
