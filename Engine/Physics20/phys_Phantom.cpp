/*
 * Runs the sensor volumes: each check gathers what a ghost touches, compares it with the records
 * of the check before, and tells the listener the difference. A phantom waits in the pending list,
 * moves to the active list at a flush, and passes through the released list before it is deleted.
 * Listeners may create, release or destroy objects in the middle of a check, so until the flush
 * active slots are only emptied, never removed, and new phantoms stay out. PhysWorld::on_update
 * calls update_phantoms before the step and flush_phantoms after it.
 */
#include "Engine/Physics20/phys_Phantom.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include "Core/core_StatCounters.h"
#include "Core/dbg_Log.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_PhysMem.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_WorldScale.h"

namespace phys {

namespace {

const char* const kPhantomChannel = "Phantom";

Array<Phantom*> g_phantoms_active{&mem::std_mem()};
Array<Phantom*> g_phantoms_released{&mem::std_mem()};
Array<Phantom*> g_phantoms_pending{&mem::std_mem()};
// ArrayFailed marks a counter not registered yet.
uint32_t g_phantom_total_counter = ArrayFailed, g_phantom_active_counter = ArrayFailed;

// The lists of the check reporting now; an object destroyed meanwhile is blanked out of them.
Array<btCollisionObject*> g_phantom_left{&mem::std_mem()};
// Shared by all checks, which works because they run one after another and each clears the lists
// before and after use.
Array<btCollisionObject*> g_phantom_entered{&mem::std_mem()};
Array<PhantomContact> g_phantom_new{&mem::std_mem()};

// The raw points of one check, in the order Bullet reports them; one object may appear many times.
// Points past MaxHits are dropped.
struct PhantomHits {
  uint32_t n = 0;
  PhantomContact hit[Phantom::MaxHits];

  void add(const btCollisionObject* o, const Vector3& p, const Vector3& normal, float d)
  {
    if (n < Phantom::MaxHits) hit[n++] = PhantomContact{const_cast<btCollisionObject*>(o), p, normal, d};
  }
};

// Keeps the ghost from finding itself, and the object it follows from counting as touched.
bool phantom_skips(const btBroadphaseProxy* proxy, const btCollisionObject* self, const btCollisionObject* skip)
{
  const btCollisionObject* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
  return o == self || (skip && o == skip);
}

struct PhantomSweepCallback final : btCollisionWorld::ConvexResultCallback {
  const btCollisionObject* self = nullptr;
  const btCollisionObject* skip = nullptr;
  PhantomHits* hits = nullptr;

  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    return !phantom_skips(proxy, self, skip) && ConvexResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override
  {
    // Bullet may give the normal in the hit object's own space; the records keep it in world
    // space.
    const btVector3 n =
        normal_in_world ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // A sweep measures no depth, so its points carry distance 0.
    hits->add(r.m_hitCollisionObject, from_bt_point(r.m_hitPointLocal), from_bt_dir(n), 0.0f);
    // The whole path: every object crossed counts, not only the nearest.
    return 1.0f;
  }
};

struct PhantomContactCallback final : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* self = nullptr;
  const btCollisionObject* skip = nullptr;
  PhantomHits* hits = nullptr;

  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    return !phantom_skips(proxy, self, skip) && ContactResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override
  {
    const btCollisionObject* oa = a->getCollisionObject();
    const btCollisionObject* ob = b->getCollisionObject();
    // Bullet may pass the ghost as either of the two objects, so its side has to be found for each
    // point.
    const bool ghost_is_a = oa == self;
    const btCollisionObject* other = ghost_is_a ? ob : oa;
    if (other == self || (skip && other == skip)) return 0;
    // Bullet also reports the points of shapes still apart within their margins: only touching counts.
    if (cp.getDistance() > btScalar(0)) return 0;
    // Bullet's normal points from B toward A. With the ghost as A that is already toward the
    // phantom; otherwise it is turned round.
    const btVector3 n = ghost_is_a ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    hits->add(other, from_bt_point(cp.getPositionWorldOnB()), from_bt_dir(n), cp.getDistance() / world_scale);
    return 0;
  }
};

bool phantom_has(const Array<PhantomContact>& list, const btCollisionObject* o)
{
  for (const PhantomContact& c : list)
    if (c.object == o) return true;
  return false;
}

bool phantom_hit_has(const PhantomHits& h, const btCollisionObject* o)
{
  for (uint32_t i = 0; i < h.n; ++i)
    if (h.hit[i].object == o) return true;
  return false;
}

// Null for a Bullet object without an engine object behind it, so listeners have to expect null.
CollisionObject* phantom_engine_object(const btCollisionObject* o)
{
  return o ? static_cast<CollisionObject*>(o->getUserPointer()) : nullptr;
}

} // namespace

// The check of one phantom; a friend, so it reads the phantom's records directly.
struct PhantomCheck {
  // Finds the hits, sorts them into left, entered and new points, replaces the records, reports,
  // and last puts the ghost at its target. The reports come after the records are replaced, so a
  // listener that reads contacts() sees the present state.
  static void run(Phantom* p, btCollisionWorld* world)
  {
    btCollisionObject* ghost = p->bt_object();
    if (!ghost) return;
    const btTransform from = ghost->getWorldTransform();
    btTransform to = from;
    // Without a target the end pose equals the start pose, and the contact test below is used.
    const btCollisionObject* skip = p->target ? p->target->bt_object() : nullptr;
    if (p->target) p->target->get_bt_transform(to);

    int group = p->group(), mask = p->mask();
    // While the ghost is in the broad phase, the filter stored there is the one that counts.
    if (const btBroadphaseProxy* proxy = ghost->getBroadphaseHandle()) {
      group = proxy->m_collisionFilterGroup;
      mask = proxy->m_collisionFilterMask;
    }
    PhantomHits hits;
    btCollisionShape* shape = ghost->getCollisionShape();
    // Measured in physics units. Only a real change of place gives the sweep a path to follow.
    const bool moved = (to.getOrigin() - from.getOrigin()).length() > 1e-6f;
    if (moved && shape->isConvex()) {
      // The world, not the ghost's pairs cached at the start pose: those miss what lies on the way.
      PhantomSweepCallback cb;
      cb.self = ghost;
      cb.skip = skip;
      cb.hits = &hits;
      cb.m_collisionFilterGroup = group;
      cb.m_collisionFilterMask = mask;
      world->convexSweepTest(static_cast<btConvexShape*>(shape), from, to, cb, 0.0f);
    } else {
      // A shape that cannot be swept is checked where its target is now.
      if (moved) ghost->setWorldTransform(to);
      PhantomContactCallback cb;
      cb.self = ghost;
      cb.skip = skip;
      cb.hits = &hits;
      cb.m_collisionFilterGroup = group;
      cb.m_collisionFilterMask = mask;
      world->contactTest(ghost, cb);
    }

    g_phantom_left.clear();
    g_phantom_entered.clear();
    g_phantom_new.clear();
    // Example: with records A, A, B and hits B, C, B, C, A is listed once as left and C once as
    // entered, both points of C are new, and the records become B, B, C, C. B stays and causes no
    // report.
    for (const PhantomContact& c : p->_contacts) {
      if (phantom_hit_has(hits, c.object)) continue;
      bool listed = false;
      for (btCollisionObject* l : g_phantom_left) listed |= l == c.object;
      if (!listed) g_phantom_left.add(1, &c.object);
    }
    for (uint32_t i = 0; i < hits.n; ++i) {
      const PhantomContact& h = hits.hit[i];
      if (phantom_has(p->_contacts, h.object)) continue;
      bool listed = false;
      for (btCollisionObject* e : g_phantom_entered) listed |= e == h.object;
      if (!listed) g_phantom_entered.add(1, &h.object);
      // Unlike the entered list, this one keeps every point of the object, so on_contact can come
      // several times for one on_enter.
      g_phantom_new.add(1, &h);
    }
    // The records again, one run per object in order of first appearance, points in hit order.
    p->_contacts.clear();
    for (uint32_t i = 0; i < hits.n; ++i) {
      if (phantom_has(p->_contacts, hits.hit[i].object)) continue;
      for (uint32_t j = i; j < hits.n; ++j)
        if (hits.hit[j].object == hits.hit[i].object) p->_contacts.add(1, &hits.hit[j]);
    }

    // Reports go out as leave, enter, contact. The object and the listener are tested before each
    // call because an earlier report may have blanked the entry through forget_contacts_with or
    // cleared the listener through release_phantom.
    for (btCollisionObject* o : g_phantom_left)
      if (o && p->listener) p->listener->on_leave(phantom_engine_object(o));
    for (btCollisionObject* o : g_phantom_entered)
      if (o && p->listener) p->listener->on_enter(phantom_engine_object(o));
    for (const PhantomContact& c : g_phantom_new)
      if (c.object && p->listener) p->listener->on_contact(phantom_engine_object(c.object), c.point, c.normal, c.distance);
    // Emptied at once, so that no pointer to an object destroyed later stays behind.
    g_phantom_left.clear();
    g_phantom_entered.clear();
    g_phantom_new.clear();

    // Read again, since a listener may have released the phantom or destroyed its target. The pose
    // set here is where the next sweep starts.
    if (p->target) {
      Matrix4 m;
      p->target->get_xform(m);
      ghost->setWorldTransform(to_bt_transform(m));
    }
  }
};

Phantom::Phantom() : CollisionObject(0, 0) {}

Phantom::~Phantom()
{
  // The ghost leaves the world before the shape it points to goes.
  if (_obj) {
    ensure_enabled(false);
    delete _obj;
    // Cleared before the base destructor runs, so that it does not meet a pointer to the deleted
    // ghost.
    _obj = nullptr;
    _owns_obj = 0;
  }
  // Without the flag the ghost used the caller's shape, which is not the phantom's to delete and
  // must live as long as the phantom uses it.
  if (_flags & OwnsShape) delete _own_shape;
  _own_shape = nullptr;
}

Phantom* create_phantom(const CollisionShape& shape, float margin)
{
  if (!PhysWorld::instance().get_world() || !shape.bt_shape()) {
    Log::error(kPhantomChannel, "no physics world or no Bullet shape, phantom not made\n");
    return nullptr;
  }
  install_phys_mem();
  Phantom* p = new Phantom();
  btCollisionShape* use = shape.bt_shape();
  // The margin is a share of the size, not a distance: 0.1 scales by 1.1, so a sphere of radius 2
  // grows to 2.2. The scale goes on a copy because the original belongs to the caller.
  if (margin > 1e-6f) {
    CollisionShape* copy = shape.type() == ShapeTriMesh ? nullptr : shape.clone();
    if (copy && copy->bt_shape()) {
      copy->bt_shape()->setLocalScaling(btVector3(1 + margin, 1 + margin, 1 + margin));
      p->_own_shape = copy;
      p->_flags |= Phantom::OwnsShape;
      use = copy->bt_shape();
    } else {
      // Either null, or a copy that came without a Bullet shape; the phantom goes on with the
      // original.
      delete copy;
      Log::warning(kPhantomChannel, "a shape of type %d cannot be copied, margin %.3f not applied\n", shape.type(),
                   double(margin));
    }
  }
  btPairCachingGhostObject* ghost = new btPairCachingGhostObject();
  // The solver must not push bodies away from a sensor.
  ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  ghost->setCollisionShape(use);
  // Lets a Bullet hit be traced back to this phantom.
  ghost->setUserPointer(p);
  p->_obj = ghost;
  p->_owns_obj = 1;
  p->activate(true);
  p->set_enabled(true);
  // Not straight into the active list: a listener may be creating this phantom while
  // update_phantoms walks that list.
  g_phantoms_pending.add(1, &p);
  return p;
}

void release_phantom(Phantom* p)
{
  if (!p) return;
  p->ensure_enabled(false);
  bool scheduled = false;
  for (Phantom*& slot : g_phantoms_active)
    if (slot == p) {
      // Emptied, not removed, so the indices of a running update_phantoms stay right.
      slot = nullptr;
      scheduled = true;
    }
  // Made this frame: it would sit in the active list for ever, skipped; it goes at the next flush instead.
  for (uint32_t i = g_phantoms_pending.count(); i-- > 0;)
    if (g_phantoms_pending[i] == p) {
      g_phantoms_pending.remove(i);
      scheduled = true;
    }
  // A second release finds the phantom in neither list and does not queue it again, which would
  // delete it twice.
  if (scheduled) g_phantoms_released.add(1, &p);
  p->_flags |= Phantom::Suspended;
  p->_contacts.clear();
  // When the release comes from one of the phantom's own reports, this stops the rest of them.
  p->listener = nullptr;
  p->target = nullptr;
}

void update_phantoms()
{
  btCollisionWorld* world = PhysWorld::instance().get_world();
  uint32_t examined = 0;
  if (world)
    for (uint32_t i = 0; i < g_phantoms_active.count(); ++i) {
      Phantom* p = g_phantoms_active[i];
      // An empty slot belongs to a phantom released since the last flush.
      if (!p || p->suspended()) continue;
      ++examined;
      PhantomCheck::run(p, world);
    }
  StatCounters::set(g_phantom_active_counter, examined, examined);
  StatCounters::set(g_phantom_total_counter, g_phantoms_active.count(), g_phantoms_active.count());
}

void flush_phantoms()
{
  for (Phantom* p : g_phantoms_released) {
    p->ensure_enabled(false);
    destroy_object(p);
  }
  g_phantoms_released.clear();
  // Counts down, so a removal does not disturb the indices still to be visited.
  for (uint32_t i = g_phantoms_active.count(); i-- > 0;)
    if (!g_phantoms_active[i]) g_phantoms_active.remove(i);
  // Joined last, so a phantom made during this frame gets its first check in the next one.
  for (Phantom* p : g_phantoms_pending) g_phantoms_active.add(1, &p);
  g_phantoms_pending.clear();
}

// Pending and released phantoms need no visit: the first have not been checked yet, and the
// records of the others were cleared on release.
void forget_contacts_with(btCollisionObject* object)
{
  if (!object) return;
  for (Phantom* p : g_phantoms_active) {
    if (!p) continue;
    for (uint32_t i = p->_contacts.count(); i-- > 0;)
      if (p->_contacts[i].object == object) p->_contacts.remove(i);
  }
  // Blanked in place, because PhantomCheck::run may be walking these lists right now.
  for (btCollisionObject*& o : g_phantom_left)
    if (o == object) o = nullptr;
  for (btCollisionObject*& o : g_phantom_entered)
    if (o == object) o = nullptr;
  for (PhantomContact& c : g_phantom_new)
    if (c.object == object) c.object = nullptr;
}

void forget_target(const CollisionObject* object)
{
  if (!object) return;
  // Pending phantoms can have a target already; release_phantom has cleared that of the released
  // ones.
  for (Array<Phantom*>* list : {&g_phantoms_active, &g_phantoms_pending})
    for (Phantom* p : *list)
      if (p && p->target == object) p->target = nullptr;
}

void register_phantom_counters()
{
  // The counters outlast a world, so a world started again keeps the first registration.
  if (g_phantom_total_counter != ArrayFailed) return;
  g_phantom_total_counter = StatCounters::register_counter("phys'phantom.total-count", "total", 0);
  g_phantom_active_counter = StatCounters::register_counter("phys'phantom.active-count", "active", 0);
}

// Has to run while the Bullet world still exists, since each ghost leaves it on deletion;
// on_uninitialize keeps that order.
void destroy_all_phantoms()
{
  Array<Phantom*> all{&mem::tmp_mem()};
  for (Array<Phantom*>* list : {&g_phantoms_active, &g_phantoms_released, &g_phantoms_pending})
    for (Phantom* p : *list)
      if (p) all.add(1, &p);
  // The lists are emptied before the first deletion, so nothing called from there can walk over a
  // deleted phantom. None is collected twice, because a release takes the phantom out of its old
  // list.
  g_phantoms_active.clear();
  g_phantoms_released.clear();
  g_phantoms_pending.clear();
  for (Phantom* p : all) destroy_object(p);
}

// Includes slots emptied by a release until the next flush closes them.
uint32_t active_phantom_count() { return g_phantoms_active.count(); }
uint32_t pending_phantom_count() { return g_phantoms_pending.count(); }

} // namespace phys
