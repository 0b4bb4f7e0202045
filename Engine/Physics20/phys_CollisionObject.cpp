/*
 * Wraps one Bullet collision object and keeps its place in the physics world. create() builds the
 * object around a shape, settles its filter and enters the world. Every later filter change goes
 * through reenter(), which takes an enabled object out and adds it again. _group and _mask survive
 * a disable, so enabling again brings back the same filter. The transform setters write straight
 * into the Bullet object and finish in placed(), which refreshes its broad-phase bounds. The world
 * is looked up through PhysWorld at each use, and entering without one counts as success.
 */
#include "Engine/Physics20/phys_CollisionObject.h"

#include <cstring>

#include <btBulletDynamicsCommon.h>

#include "Core/core_StringUtil.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_PhysMem.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_WorldScale.h"

namespace phys {

namespace {

const char* const kObjectChannel = "CollisionObject";
uint32_t g_live_objects = 0;

// Only reports: parse_groups() hands the same lists to TagSet::parse afterwards, whatever is
// logged here. At most eight names are looked at, and "*" passes without a lookup.
void warn_unknown_groups(const char* list)
{
  if (!list) return;
  char buf[256];
  char* tokens[8];
  uint32_t n = 0;
  StringUtil::tokenize(list, ",;", buf, sizeof(buf), 8, tokens, &n);
  for (uint32_t i = 0; i < n; ++i) {
    if (std::strcmp(tokens[i], "*") == 0) continue;
    if (!da::TagSet::has_tag("CollisionGroup", tokens[i]))
      Log::warning(kObjectChannel, "ignoring unknown collision-group \"%s\"\n", tokens[i]);
  }
}

} // namespace

CollisionObject::CollisionObject(int32_t group, int32_t mask) : _group(group), _mask(mask) { ++g_live_objects; }

CollisionObject::~CollisionObject()
{
  // Contacts are dropped first, while this pointer still refers to a whole object.
  PhysWorld::instance().forget_contacts_with(this);
  if (_owns_obj && _obj) {
    // The Bullet world keeps a raw pointer to the object, so it has to leave before the delete.
    // When _owns_obj is 0, neither step happens here and both stay with the real owner.
    if (_enabled) leave_world();
    delete _obj;
  }
  _enabled = false;
  _obj = nullptr;
  _owns_obj = 0;
  --g_live_objects;
}

uint32_t CollisionObject::live_count() { return g_live_objects; }

CollisionObject* CollisionObject::create(const CollisionShape& shape, int32_t group, int32_t mask)
{
  if (!PhysWorld::instance().get_world()) {
    Log::error(kObjectChannel, "no physics world, object not made\n");
    return nullptr;
  }
  if (!shape.bt_shape()) {
    Log::error(kObjectChannel, "shape of type %d has no Bullet shape, object not made\n", shape.type());
    return nullptr;
  }
  // Comes before the first Bullet allocation of this function.
  install_phys_mem();
  CollisionObject* o = new CollisionObject(-1, -1);
  o->_obj = new btCollisionObject();
  o->_owns_obj = 1;
  o->_obj->setCollisionShape(shape.bt_shape());
  // The way back from a bare Bullet object to this wrapper.
  o->_obj->setUserPointer(o);
  // One zero is enough to replace both values: group 4 with mask 0 ends up as group 2 and mask -3,
  // which enter_world() cuts to 0xFFFD, every bit but the static one.
  if (group && mask) {
    o->_group = group;
    o->_mask = mask;
  } else {
    // Bullet's static filter; kept, so that leaving and re-entering the world keeps the collisions.
    o->_group = btBroadphaseProxy::StaticFilter;
    o->_mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
  }
  // _enabled is still false here, so the destructor deletes the Bullet object without trying to
  // take it out of the world.
  if (!o->enter_world(o->_group, o->_mask)) {
    delete o;
    return nullptr;
  }
  o->_enabled = true;
  return o;
}

bool CollisionObject::enter_world(int32_t group, int32_t mask)
{
  btDiscreteDynamicsWorld* w = PhysWorld::instance().get_world();
  // Nothing to enter counts as success, so callers still mark the object enabled.
  if (!w || !_obj) return true;
  if (!PhysWorld::instance().broadphase_has_room()) {
    Log::error(kObjectChannel, "the broad phase holds %u objects, no more: object left out of the world\n",
               PhysWorld::MaxBroadphaseObjects);
    return false;
  }
  // Keeps the low 16 bits: the default -1 becomes 0xFFFF, which is every group.
  int g = group & 0xFFFF, m = mask & 0xFFFF;
  // Rigid bodies need addRigidBody, which also gives them gravity and makes the world simulate
  // them. The internal type is what makes the cast valid; any other kind is not added, yet still
  // returns true.
  switch (_obj->getInternalType()) {
  case btCollisionObject::CO_COLLISION_OBJECT:
  case btCollisionObject::CO_GHOST_OBJECT: w->addCollisionObject(_obj, g, m); break;
  case btCollisionObject::CO_RIGID_BODY: w->addRigidBody(static_cast<btRigidBody*>(_obj), g, m); break;
  default: return true;
  }
  btVector3 lo, hi;
  _obj->getCollisionShape()->getAabb(_obj->getWorldTransform(), lo, hi);
  PhysWorld::instance().check_bounds(lo, hi);
  return true;
}

// Mirrors enter_world() kind by kind. It leaves _enabled alone, so that reenter() can use it for a
// brief exit.
void CollisionObject::leave_world()
{
  btDiscreteDynamicsWorld* w = PhysWorld::instance().get_world();
  if (!w || !_obj) return;
  switch (_obj->getInternalType()) {
  case btCollisionObject::CO_COLLISION_OBJECT:
  case btCollisionObject::CO_GHOST_OBJECT: w->removeCollisionObject(_obj); break;
  case btCollisionObject::CO_RIGID_BODY: w->removeRigidBody(static_cast<btRigidBody*>(_obj)); break;
  default: break;
  }
}

// Bullet copies the filter into the broad-phase proxy when an object is added, so a new one takes
// effect only by adding it again. A disabled object is skipped and picks up the stored filter when
// it is next enabled.
void CollisionObject::reenter(int32_t group, int32_t mask)
{
  if (!_enabled) return;
  leave_world();
  // Its own handle was just given back, so there is room again.
  enter_world(group, mask);
}

void CollisionObject::activate(bool force)
{
  if (_obj) _obj->activate(force);
}

void CollisionObject::set_enabled(bool on)
{
  if (on) {
    TASSERT_MSG(!_enabled, "!_enabled");
    if (_enabled) return;
    // With a full broad phase the object stays disabled, so callers that care should look at
    // enabled() afterwards.
    if (!enter_world(_group, _mask)) return;
    _enabled = true;
  } else {
    TASSERT_MSG(_enabled, "_enabled");
    if (!_enabled) return;
    leave_world();
    _enabled = false;
  }
}

void CollisionObject::ensure_enabled(bool on)
{
  if (on != _enabled) set_enabled(on);
}

bool CollisionObject::is_active() const
{
  if (!_obj) return false;
  int s = _obj->getActivationState();
  // A body that merely wants to sleep still counts as active.
  return s != ISLAND_SLEEPING && s != DISABLE_SIMULATION;
}

AABB CollisionObject::get_aabb() const
{
  if (!_obj || !_obj->getCollisionShape()) return AABB();
  btTransform t;
  // Goes through the virtual getter, so a subclass that overrides it also decides where these
  // bounds lie.
  get_bt_transform(t);
  btVector3 lo, hi;
  _obj->getCollisionShape()->getAabb(t, lo, hi);
  return AABB(from_bt_point(lo), from_bt_point(hi));
}

void CollisionObject::parse_groups(const char* groups, const char* mask)
{
  warn_unknown_groups(groups);
  warn_unknown_groups(mask);
  // A null list is parsed as an empty one. Unlike in create(), a result of 0 is kept and not
  // swapped for the static filter.
  _group = int32_t(da::TagSet::parse("CollisionGroup", groups ? groups : ""));
  _mask = int32_t(da::TagSet::parse("CollisionGroup", mask ? mask : ""));
  reenter(_group, _mask);
}

void CollisionObject::set_collision_filter(int32_t group, int32_t mask)
{
  _group = group;
  _mask = mask;
  reenter(_group, _mask);
}

// The zero mask is passed on but not stored, so refresh_filter() turns collisions back on.
void CollisionObject::set_colliding(bool on) { reenter(_group, on ? _mask : 0); }

void CollisionObject::refresh_filter() { reenter(_group, _mask); }

uint32_t CollisionObject::get_userdata(uint32_t i) const
{
  TASSERT_MSG(i < 2, "userdata_i < (sizeof(_userdata)/sizeof(_userdata[0]))");
  return i < 2 ? _userdata[i] : 0;
}

void CollisionObject::set_userdata(uint32_t i, uint32_t value)
{
  TASSERT_MSG(i < 2, "userdata_i < (sizeof(_userdata)/sizeof(_userdata[0]))");
  if (i < 2) _userdata[i] = value;
}

void CollisionObject::set_xform(const Matrix4& m)
{
  TASSERT_MSG(_obj, "_obj");
  if (!_obj) return;
  _obj->setWorldTransform(to_bt_transform(m));
  // Forced, so that static and kinematic objects wake too. set_rotation() and set_position() do
  // not wake anything.
  activate(true);
  placed();
}

void CollisionObject::set_rotation(Vector3 x, Vector3 y, Vector3 z)
{
  if (!_obj) return;
  // setValue() takes rows, so the axes end up as columns: an x axis of (0, 1, 0) puts 0, 1, 0 down
  // the first column. The origin stays as it is.
  _obj->getWorldTransform().getBasis().setValue(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
  placed();
}

void CollisionObject::set_position(float x, float y, float z)
{
  if (!_obj) return;
  _obj->getWorldTransform().setOrigin(to_bt_point(Vector3(x, y, z)));
  placed();
}

void CollisionObject::placed()
{
  // Outside the world there is no proxy to refresh; enter_world() checks the bounds when the
  // object returns.
  if (!_enabled || !_obj || !_obj->getBroadphaseHandle()) return;
  // The broad phase holds the bounds of the last step until the next one: without this a ray or a
  // sweep asked right after a placement still finds the object where it was.
  if (btDiscreteDynamicsWorld* w = PhysWorld::instance().get_world()) w->updateSingleAabb(_obj);
  btVector3 lo, hi;
  _obj->getCollisionShape()->getAabb(_obj->getWorldTransform(), lo, hi);
  PhysWorld::instance().check_bounds(lo, hi);
}

void CollisionObject::get_xform(Matrix4& out) const
{
  // Without a Bullet object the output is left untouched, so callers should initialise it.
  if (_obj) out = to_matrix4(_obj->getWorldTransform());
}

void CollisionObject::get_rotation(float out[9]) const
{
  if (!_obj) return;
  // Written row by row, which puts the x axis in out[0], out[3] and out[6].
  const btMatrix3x3& b = _obj->getWorldTransform().getBasis();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = b[r][c];
}

void CollisionObject::get_bt_transform(btTransform& out) const
{
  if (_obj) out = _obj->getWorldTransform();
}

void destroy_object(CollisionObject* object) { delete object; }

} // namespace phys
