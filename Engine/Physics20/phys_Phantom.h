#pragma once
// Phantoms: sensor volumes on Bullet ghost objects, checked once a frame for what they touch. A phantom
// reports to its listener what entered, the contact points of what entered, and what left; one that
// follows a target sweeps to the target's pose first, so fast movers do not pass things unnoticed.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Vector.h"
#include "Engine/Physics20/phys_CollisionObject.h"

class btCollisionObject;
class btCollisionShape;

namespace phys {

class CollisionShape;

// One point of a touched object; a phantom's records of one object are consecutive, objects in order of
// first appearance.
struct PhantomContact {
  btCollisionObject* object;
  Vector3 point;  // engine units
  Vector3 normal; // from the other object toward the phantom
  float distance; // engine units, negative while penetrating
};

class Phantom : public CollisionObject {
public:
  static constexpr uint32_t MaxHits = 128;
  enum Flags : uint8_t { OwnsShape = 1u << 0, Suspended = 1u << 1 };

  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void on_enter(CollisionObject* other) { (void)other; }
    virtual void on_contact(CollisionObject* other, Vector3 point, Vector3 normal, float distance)
    {
      (void)other, (void)point, (void)normal, (void)distance;
    }
    virtual void on_leave(CollisionObject* other) { (void)other; }
  };

  Phantom();
  ~Phantom() override;

  void resume() { _flags &= uint8_t(~Suspended); }
  bool suspended() const { return (_flags & Suspended) != 0; }
  const Array<PhantomContact>& contacts() const { return _contacts; }

  Listener* listener = nullptr;
  CollisionObject* target = nullptr;

private:
  friend Phantom* create_phantom(const CollisionShape& shape, float margin);
  friend void release_phantom(Phantom* p);
  friend void forget_contacts_with(btCollisionObject* object);
  friend struct PhantomCheck;

  CollisionShape* _own_shape = nullptr; // the scaled copy, when the margin made one
  Array<PhantomContact> _contacts{&mem::std_mem()};
  uint8_t _flags = 0;
};

// A phantom of the shape grown by the margin (a scaled copy; shapes that cannot be copied are used as
// they are, with a warning). It joins the checks after the next flush, with group 0 and mask 0 until
// its owner gives it a filter.
Phantom* create_phantom(const CollisionShape& shape, float margin);
// Out of the world at once, no reports from here on; deleted at the next flush.
void release_phantom(Phantom* p);
// The frame's checks, before the world step.
void update_phantoms();
// After the world step: deletes the released phantoms, closes the gaps, lets the new ones in.
void flush_phantoms();
// Every record of the object goes, with no report, also from the check reporting now.
void forget_contacts_with(btCollisionObject* object);
// Phantoms following the object stop following it (it is being destroyed), and stay where they are.
void forget_target(const CollisionObject* object);
void register_phantom_counters();
// The world's end: every phantom, active, pending or released, is deleted.
void destroy_all_phantoms();

uint32_t active_phantom_count();
uint32_t pending_phantom_count();

} // namespace phys
