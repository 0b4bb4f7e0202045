#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_Phantom.h"
#include "Engine/Physics20/phys_ClipMesh.h"
#include "Engine/Physics20/phys_DebugDrawer.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_DynamicData.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <btBulletDynamicsCommon.h>

#include "Core/core_ProfilerEx.h"
#include "Core/core_StatCounters.h"
#include "Core/core_Stopwatch.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Physics20/phys_CollisionGeometry.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_PhysMem.h"
#include "Engine/Physics20/phys_RigidBody.h"
#include "Engine/Physics20/phys_WorldScale.h"

namespace {

const char* const kWorldChannel = "PhysWorld";
// Bullet keeps 32-bit filters; the engine's groups are 16 bits wide, so the rest never filters.
constexpr int32_t kFilterBits = 0xFFFF;

enum : uint32_t { ProfWorld = 50, ProfStep = 51, ProfPhantoms = 52 };

struct PhysWorldCounters {
  uint32_t contacts = 0, raytests = 0, shapecasts = 0;
};

PhysWorldCounters& world_counters()
{
  static PhysWorldCounters c;
  static bool registered = false;
  if (!registered) {
    registered = true;
    c.contacts = StatCounters::register_counter("phys'contact-count", "contact count", 0);
    c.raytests = StatCounters::register_counter("phys'raytest-count", "ray-test count", 0);
    c.shapecasts = StatCounters::register_counter("phys'shapecast-count", "shape-cast count", 0);
  }
  return c;
}

// The attribute's number, after the type assertion; false for an attribute of another type.
bool config_number(const da::Attribute* a, float* out)
{
  bool ok = a->type() == da::typeNumber || a->type() == da::typeBinaryFloat;
  TASSERT_MSG(ok, "_type == typeNumber || _type == typeBinaryFloat");
  if (ok) *out = a->get_number();
  return ok;
}

bool config_bool(const da::Attribute* a, bool* out)
{
  bool ok = a->type() == da::typeBool;
  TASSERT_MSG(ok, "_type == typeBool");
  if (ok) *out = a->get_bool();
  return ok;
}

phys::CollisionObject* engine_object(const btCollisionObject* o)
{
  return o ? static_cast<phys::CollisionObject*>(o->getUserPointer()) : nullptr;
}

// The triangle a ray met: only a mesh has triangles. A compound's shape info carries the child's
// index, which is no triangle.
int32_t hit_triangle(const btCollisionWorld::LocalRayResult& r)
{
  if (!r.m_localShapeInfo) return -1;
  if (r.m_collisionObject->getCollisionShape()->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) return -1;
  return r.m_localShapeInfo->m_triangleIndex;
}

// Bullet's ray cast against convex shapes (subsimplex) puts the hit on a sphere off by up to 0.02 in
// its normal; its GJK cast comes within 1e-3 only for larger spheres and makes every convex ray cost
// about 1.8 times as much. A sphere's answer is exact in closed form, so the hit is taken from there.
// Done once for the closest hit, after the ray test, and only for an object that is one sphere: in a
// compound the closest part was chosen on Bullet's answers, and moving one part's hit could put it behind
// another part's (a box's edge beside the sphere), so a compound keeps Bullet's answer.
void refine_sphere_hit(const btCollisionObject* o, int32_t, const btVector3& from, const btVector3& to,
                       btScalar& fraction, btVector3& normal)
{
  const btCollisionShape* shape = o->getCollisionShape();
  const btVector3 centre = o->getWorldTransform().getOrigin();
  if (shape->getShapeType() != SPHERE_SHAPE_PROXYTYPE) return;
  btScalar r = static_cast<const btSphereShape*>(shape)->getRadius();
  btVector3 d = to - from, m = from - centre;
  btScalar a = d.length2(), b = m.dot(d), c = m.length2() - r * r;
  btScalar disc = b * b - a * c;
  if (a <= btScalar(0) || disc < btScalar(0)) return;
  btScalar t = (-b - btSqrt(disc)) / a;
  if (t < btScalar(0) || t > btScalar(1)) return; // from inside, or beyond the end: Bullet's answer stands
  btVector3 n = m + d * t;
  if (n.length2() <= btScalar(1e-12)) return;
  fraction = t;
  normal = n.normalized();
}

bool filters_meet(int32_t group_a, int32_t mask_a, int32_t group_b, int32_t mask_b)
{
  return (group_a & mask_b & kFilterBits) != 0 && (group_b & mask_a & kFilterBits) != 0;
}

// Closest hit that is not a phantom.
struct ClosestRayCallback : btCollisionWorld::RayResultCallback {
  btVector3 from, to, normal, point;
  int32_t triangle = -1, part = -1;

  ClosestRayCallback(const btVector3& f, const btVector3& t, int32_t mask) : from(f), to(t)
  {
    m_collisionFilterGroup = kFilterBits;
    m_collisionFilterMask = mask & kFilterBits;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    return filters_meet(proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask, m_collisionFilterGroup,
                        m_collisionFilterMask);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override
  {
    if (btGhostObject::upcast(r.m_collisionObject)) return m_closestHitFraction;
    TASSERT_MSG(r.m_hitFraction <= m_closestHitFraction, "ray_result.m_hitFraction <= m_closestHitFraction");
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    triangle = hit_triangle(r);
    part = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    normal = normal_in_world ? r.m_hitNormalLocal
                             : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    point.setInterpolate3(from, to, r.m_hitFraction);
    return r.m_hitFraction;
  }
};

// Closest hit that passes the query's type and kind filters; writes the output at once.
struct FilteredRayCallback : btCollisionWorld::RayResultCallback {
  phys::RayQuery query;
  phys::RayHit* out;
  btVector3 from, to, normal;
  int32_t part = -1;
  float ray_length;

  FilteredRayCallback(const phys::RayQuery& q, phys::RayHit* o, const btVector3& f, const btVector3& t, float length)
      : query(q), out(o), from(f), to(t), ray_length(length)
  {
    m_collisionFilterGroup = kFilterBits;
    m_collisionFilterMask = q.mask & kFilterBits;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    return filters_meet(proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask, m_collisionFilterGroup,
                        m_collisionFilterMask);
  }
  bool accepts(const btCollisionObject* o) const
  {
    switch (o->getInternalType()) {
    case btCollisionObject::CO_RIGID_BODY:
      if (!(query.flags & phys::RayQuery::AcceptBodies)) return false;
      break;
    case btCollisionObject::CO_COLLISION_OBJECT:
      if (!(query.flags & phys::RayQuery::AcceptObjects)) return false;
      break;
    case btCollisionObject::CO_GHOST_OBJECT:
      if (!(query.flags & phys::RayQuery::AcceptPhantoms)) return false;
      break;
    default: break;
    }
    const phys::CollisionObject* e = engine_object(o);
    int32_t kind = e ? e->kind() : 0;
    if ((query.flags & phys::RayQuery::OnlyKindA) && kind != query.kind_a) return false;
    if ((query.flags & phys::RayQuery::OnlyKindB) && kind != query.kind_b) return false;
    return true;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override
  {
    if (!(r.m_hitFraction < m_closestHitFraction + 1e-6f) || !accepts(r.m_collisionObject)) return 1e10f;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    normal = normal_in_world ? r.m_hitNormalLocal
                             : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    part = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    out->object = engine_object(r.m_collisionObject);
    out->distance = r.m_hitFraction / phys::world_scale * ray_length;
    out->normal = phys::from_bt_dir(normal);
    out->triangle = hit_triangle(r);
    return r.m_hitFraction;
  }
};

// The first hit in time (the smallest fraction), as Bullet's closest-hit sweep: the contact point
// nearest the start can belong to an object met later, beside the path.
struct ClosestConvexCallback : btCollisionWorld::ConvexResultCallback {
  const btCollisionObject* self;
  int32_t query_mask;
  phys::SweepHit hit;
  bool found = false;

  ClosestConvexCallback(const btCollisionObject* s, int32_t mask) : self(s), query_mask(mask & kFilterBits)
  {
    m_collisionFilterGroup = kFilterBits;
    m_collisionFilterMask = query_mask;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    return filters_meet(proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask, m_collisionFilterGroup,
                        m_collisionFilterMask);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override
  {
    if (r.m_hitCollisionObject == self) return m_closestHitFraction;
    phys::CollisionObject* e = engine_object(r.m_hitCollisionObject);
    if (e && (e->group() & query_mask) == 0) return m_closestHitFraction;
    if (found && r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    found = true;
    hit.object = e;
    hit.point = phys::from_bt_point(r.m_hitPointLocal);
    btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                  : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    hit.normal = phys::from_bt_dir(n);
    hit.triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return r.m_hitFraction;
  }
};

} // namespace

// Bullet's world with its time accumulator open to the owner, who counts the steps itself.
struct SteppedWorld final : btDiscreteDynamicsWorld {
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  void set_local_time(btScalar t) { m_localTime = t; }
};

PhysWorld& PhysWorld::instance()
{
  static PhysWorld world;
  return world;
}

PhysWorld::PhysWorld() = default;

PhysWorld::~PhysWorld()
{
  // At exit the resource cache may be gone already: only the Bullet objects are released here.
  destroy_bullet_world();
}

bool PhysWorld::on_initialize(const DataNode* config)
{
  phys::install_phys_mem();

  bool parallel = false;
  if (const da::Attribute* a = config ? config->find_attribute("use_parallel_dispatcher") : nullptr)
    config_bool(a, &parallel);

  btDefaultCollisionConstructionInfo info;
  info.m_persistentManifoldPool = nullptr;
  info.m_collisionAlgorithmPool = nullptr;
  info.m_defaultMaxPersistentManifoldPoolSize = 4096;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
  info.m_useEpaPenetrationAlgorithm = true;
  _config = new btDefaultCollisionConfiguration(info);

  // This Bullet build has no task scheduler and no thread-safe core, so there are no worker threads
  // to run the narrow phase on; the single-threaded dispatcher gives the same contacts.
  if (parallel)
    Log::note(kWorldChannel, "parallel collision-dispatcher not available (Bullet built without thread support)\n");
  _dispatcher = new btCollisionDispatcher(_config);
  Log::note(kWorldChannel, "using non-parallel collision-dispatcher\n");

  const float e = BroadphaseExtent;
  _broadphase =
      new bt32BitAxisSweep3(btVector3(-e, -e, -e), btVector3(e, e, BroadphaseReachZ), BroadphaseHandles, nullptr, false);
  _ghost_pairs = new btGhostPairCallback();
  _broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(_ghost_pairs);

  _solver = new btSequentialImpulseConstraintSolver();
  _world = new SteppedWorld(_dispatcher, _broadphase, _solver, _config);
  _step_remainder = 0.0;
  _world->setGravity(btVector3(0, -10, 0));
  _drawer = new phys::DebugDrawer();
  _drawer->setDebugMode(btIDebugDraw::DBG_DrawWireframe);
  _world->setDebugDrawer(_drawer);
  _bounds_warned = false;

  phys::register_shape_types();
  if (!da::TagSet::is_registered("CollisionGroup")) da::TagSet::register_set("CollisionGroup");
  // A world started again takes the defaults for whatever its new configuration leaves out.
  _max_substep_count = 10;
  _fixed_time_step = 0.016666668f;
  _perturbation_count = 4;
  _min_point_perturbation_threshold = 4;
  _multipoint_enabled = false;
  configure(config);
  _last_update_ms = 0.0f;

  world_counters();
  ProfilerEx::set_name(ProfWorld, "PhysWorld");
  ProfilerEx::set_name(ProfStep, "simulation step");
  ProfilerEx::set_name(ProfPhantoms, "phantom calc");

  phys::RigidBody::register_types();
  phys::CollisionGeometry::register_class();
  phys::register_phantom_counters();
  phys::ClipMesh::register_class();
  return true;
}

bool PhysWorld::on_uninitialize()
{
  set_clip_mesh_display(nullptr, false);
  phys::ClipMesh::unregister_class();
  phys::CollisionGeometry::unregister_class();
  _group_names.release();
  phys::destroy_all_phantoms();
  destroy_bullet_world();
  return true;
}

void PhysWorld::destroy_bullet_world()
{
  if (_drawer && _drawer->packet.vertex_const_buffers[0] != rhi::InvalidHandle)
    rhi::destroy_const_buffer(_drawer->packet.vertex_const_buffers[0]);
  delete _drawer;
  _drawer = nullptr;
  delete _world;
  delete _solver;
  delete _ghost_pairs;
  delete _broadphase;
  delete _dispatcher;
  delete _config;
  _world = nullptr;
  _solver = nullptr;
  _ghost_pairs = nullptr;
  _broadphase = nullptr;
  _dispatcher = nullptr;
  _config = nullptr;
}

void PhysWorld::configure(const DataNode* node)
{
  if (!node) return;
  const char* ch = kWorldChannel;

  float s = 0.0f;
  if (const da::Attribute* a = node->find_attribute("scale"); a && config_number(a, &s)) {
    if (!(s >= 0.1f) || !std::isfinite(s)) {
      Log::warning(ch, "world-scale is too small (%.f), ignoring\n", double(s));
    } else if (s != phys::world_scale &&
               (phys::CollisionShape::live_count() || phys::CollisionObject::live_count())) {
      // What exists was converted with the old factor and would read back in the wrong units.
      Log::warning(ch, "world-scale %.3f refused while %u shapes and %u objects exist, keeping %.3f\n", double(s),
                   phys::CollisionShape::live_count(), phys::CollisionObject::live_count(),
                   double(phys::world_scale));
    } else {
      phys::world_scale = s;
      Log::note(ch, "using scale %.3f\n", double(s));
    }
  }

  if (const DataNode* list = node->find_child("collision-group-list")) {
    Array<DataNode*> groups(&mem::tmp_mem());
    list->find_children("group", &groups);
    _group_names.release();
    if (!da::TagSet::is_registered("CollisionGroup")) da::TagSet::register_set("CollisionGroup");
    da::TagSet::unregister_tags("CollisionGroup");
    for (uint32_t i = 0; i < groups.count(); ++i) {
      const da::Attribute* a = groups[i]->find_attribute("name");
      if (!a) {
        Log::warning(ch, "collision-group %u has no name specified, ignoring\n", i);
        continue;
      }
      bool is_text = a->type() == da::typeString;
      TASSERT_MSG(is_text, "_type == typeString");
      const char* text = is_text ? a->get_string() : nullptr;
      const char* kept = text ? _group_names.add(text) : nullptr;
      if (!kept) continue;
      da::TagSet::register_tag("CollisionGroup", kept);
      Log::note(ch, "\"%s\" collision-group added\n", kept);
    }
  }

  if (const DataNode* sim = node->find_child("simulation")) {
    float n = 0.0f, step = 0.0f;
    if (const da::Attribute* a = sim->find_attribute("max_substep_count"); a && config_number(a, &n)) {
      if (!(n >= 1.0f) || !(n < 4294967296.0f)) {
        Log::warning(ch, "max.substeps %g refused, keeping %u\n", double(n), _max_substep_count);
      } else {
        _max_substep_count = uint32_t(n);
        Log::note(ch, "using %u max.susteps\n", _max_substep_count);
      }
    }
    if (const da::Attribute* a = sim->find_attribute("fixed_time_step"); a && config_number(a, &step)) {
      if (!(step > 0.0f) || !std::isfinite(step)) {
        Log::warning(ch, "fixed timestep %g refused, keeping %.3f\n", double(step), double(_fixed_time_step));
      } else {
        _fixed_time_step = step;
        Log::note(ch, "using fixed timestep %.3f (%.1f Hz)\n", double(step), double(1.0f / step));
      }
    }
  }

  if (const DataNode* col = node->find_child("collision")) {
    if (const DataNode* mp = col->find_child("convex_multipoint_iteration")) {
      float v = 0.0f;
      if (const da::Attribute* a = mp->find_attribute("enabled")) config_bool(a, &_multipoint_enabled);
      if (const da::Attribute* a = mp->find_attribute("perturbation_count"); a && config_number(a, &v))
        _perturbation_count = v > 0.0f ? uint32_t(v) : 0u;
      if (const da::Attribute* a = mp->find_attribute("min_point_perturbation_threshold"); a && config_number(a, &v))
        _min_point_perturbation_threshold = v > 0.0f ? uint32_t(v) : 0u;
      if (_multipoint_enabled && _config)
        _config->setConvexConvexMultipointIterations(int(_perturbation_count), int(_min_point_perturbation_threshold));
    }
  }
}

void PhysWorld::update_phantoms() { phys::update_phantoms(); }

void PhysWorld::flush_phantoms() { phys::flush_phantoms(); }

void PhysWorld::forget_contacts_with(phys::CollisionObject* object)
{
  if (!object) return;
  phys::forget_contacts_with(object->bt_object());
  // A phantom following a destroyed object would read its pose from freed memory.
  phys::forget_target(object);
}

void PhysWorld::set_clip_mesh_display(phys::ClipMeshDisplay* display, bool owns)
{
  if (_clip_mesh && _owns_clip_mesh && _clip_mesh != display) delete _clip_mesh;
  _clip_mesh = display;
  _owns_clip_mesh = owns;
}

void PhysWorld::debug_draw(const Matrix4& view, const Matrix4& projection, rhi::Handle packet_list)
{
  if (_clip_mesh && _clip_mesh_draw_enabled) _clip_mesh->draw(view, projection, packet_list);
  if (!_world || !_drawer || !_debug_draw_enabled) return;
  rhi::DbgDraw::init();
  _world->debugDrawWorld();
  rhi::RenderPacket& p = _drawer->packet;
  rhi::DbgDraw::prepare_line_packet(p, projection * view);
  p.vertex_stream_count = 1;
  p.vertex_buffers[0] = rhi::dynamic_data().vertex_buffer();
  p.primitive = rhi::pkLineList;
  p.base_vertex = _drawer->first_offset == phys::DebugDrawer::Unset ? 0 : int32_t(_drawer->first_offset / 16);
  p.primitive_count = _drawer->vertex_count / 2;
  rhi::submit_packet(packet_list, p);
  _drawer->vertex_count = 0;
  _drawer->first_offset = phys::DebugDrawer::Unset;
}

bool PhysWorld::broadphase_has_room() const
{
  return !_broadphase || static_cast<const bt32BitAxisSweep3*>(_broadphase)->getNumHandles() < MaxBroadphaseObjects;
}

void PhysWorld::check_bounds(const btVector3& lo, const btVector3& hi)
{
  if (_bounds_warned) return;
  const float e = BroadphaseExtent;
  if (lo.x() >= -e && lo.y() >= -e && lo.z() >= -e && hi.x() <= e && hi.y() <= e && hi.z() <= BroadphaseReachZ)
    return;
  _bounds_warned = true;
  Log::warning(kWorldChannel,
               "object bounds (%.1f, %.1f, %.1f)-(%.1f, %.1f, %.1f) leave the broad phase (+-%.0f physics units, "
               "along z to %.0f); they are clamped there\n",
               double(lo.x()), double(lo.y()), double(lo.z()), double(hi.x()), double(hi.y()), double(hi.z()),
               double(e), double(BroadphaseReachZ));
}

void PhysWorld::count_contacts()
{
  // The contact points Bullet holds after the step, phantoms' overlaps among them.
  uint32_t n = 0;
  for (int i = 0, m = _dispatcher->getNumManifolds(); i < m; ++i)
    n += uint32_t(_dispatcher->getManifoldByIndexInternal(i)->getNumContacts());
  StatCounters::add(world_counters().contacts, n, n);
}

void PhysWorld::on_update(float elapsed_ms)
{
  if (!_world) return;
  static Stopwatch watch;
  watch.start();
  float dt = elapsed_ms * 0.001f;
  ProfilerEx::begin(ProfWorld);
  ProfilerEx::begin(ProfPhantoms);
  update_phantoms();
  ProfilerEx::end(ProfPhantoms);
  phys::RigidBody::pre_step_all();
  ProfilerEx::begin(ProfStep);
  // The steps this frame: time within a thousandth of a step of a whole number counts as that number;
  // past the most steps a frame takes, the rest of the time is dropped (as Bullet drops it).
  const double fixed = double(_fixed_time_step);
  double remainder = _step_remainder + double(dt);
  int steps = 0;
  if (fixed > 0.0 && remainder > 0.0) {
    steps = int(std::floor(remainder / fixed + 1e-3));
    remainder = std::max(0.0, remainder - double(steps) * fixed);
  }
  _step_remainder = remainder;
  steps = std::min(steps, int(_max_substep_count));
  SteppedWorld* stepped = static_cast<SteppedWorld*>(_world);
  if (steps == 0) {
    // No step: Bullet only puts the motion states ahead by the time not yet stepped.
    stepped->set_local_time(btScalar(remainder));
    _world->stepSimulation(0.0f, int(_max_substep_count), _fixed_time_step);
  } else {
    stepped->set_local_time(0);
    // A hair over the steps' time, so that Bullet's own division finds them all.
    _world->stepSimulation(btScalar(double(steps) * fixed * (1.0 + 1e-5)), int(_max_substep_count), _fixed_time_step);
    stepped->set_local_time(btScalar(remainder));
    // The motion states ahead by what is left, as Bullet's own remainder would put them (a frame of
    // whole steps leaves next to nothing, and they stand where the last step left them).
    if (remainder > 1e-6) _world->synchronizeMotionStates();
  }
  ProfilerEx::end(ProfStep);
  count_contacts();
  ProfilerEx::begin(ProfPhantoms);
  phys::RigidBody::post_step_all(dt);
  ProfilerEx::end(ProfPhantoms);
  flush_phantoms();
  ProfilerEx::end(ProfWorld);
  watch.stop();
  _last_update_ms = float(watch.elapsed_ms());
}

bool PhysWorld::ray_test(const Vector3& from, const Vector3& to, int32_t mask, phys::RayHit& out)
{
  if (!_world) return false;
  btVector3 f = phys::to_bt_point(from), t = phys::to_bt_point(to);
  ClosestRayCallback cb(f, t, mask);
  _world->rayTest(f, t, cb);
  StatCounters::add(world_counters().raytests, 1, 1);
  if (!cb.hasHit()) return false;
  refine_sphere_hit(cb.m_collisionObject, cb.part, f, t, cb.m_closestHitFraction, cb.normal);
  out.object = engine_object(cb.m_collisionObject);
  out.distance = cb.m_closestHitFraction * (t - f).length() / phys::world_scale;
  out.normal = phys::from_bt_dir(cb.normal);
  out.triangle = cb.triangle;
  return true;
}

bool PhysWorld::ray_test_filtered(const phys::RayQuery& query, phys::RayHit& out)
{
  if (!_world) return false;
  btVector3 f = phys::to_bt_point(query.from), t = phys::to_bt_point(query.to);
  float length = Mathf::sqrt((t - f).length2());
  FilteredRayCallback cb(query, &out, f, t, length);
  _world->rayTest(f, t, cb);
  StatCounters::add(world_counters().raytests, 1, 1);
  if (!cb.hasHit()) return false;
  refine_sphere_hit(cb.m_collisionObject, cb.part, f, t, cb.m_closestHitFraction, cb.normal);
  out.distance = cb.m_closestHitFraction / phys::world_scale * length;
  out.normal = phys::from_bt_dir(cb.normal);
  return true;
}

bool PhysWorld::convex_sweep_test(phys::CollisionObject* object, const phys::SweepQuery& query, phys::SweepHit& out)
{
  if (!_world || !object || !object->bt_object()) return false;
  const btCollisionShape* shape = object->bt_object()->getCollisionShape();
  // A compound of convex parts (a description's one shape with an offset is one) sweeps each part from
  // its own place; the callback keeps the nearest hit of them all.
  const btCompoundShape* compound = shape && shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE
                                        ? static_cast<const btCompoundShape*>(shape)
                                        : nullptr;
  bool convex = shape && (shape->isConvex() || (compound && compound->getNumChildShapes() > 0));
  for (int i = 0; compound && i < compound->getNumChildShapes(); ++i) convex &= compound->getChildShape(i)->isConvex();
  TASSERT_MSG(convex, "shape->isConvex()");
  if (!convex) return false;
  btTransform from = phys::to_bt_transform(query.from), to = phys::to_bt_transform(query.to);
  ClosestConvexCallback cb(object->bt_object(), query.mask);
  if (compound) {
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
      const btTransform& place = compound->getChildTransform(i);
      _world->convexSweepTest(static_cast<const btConvexShape*>(compound->getChildShape(i)), from * place,
                              to * place, cb, 0.0f);
    }
  } else {
    _world->convexSweepTest(static_cast<const btConvexShape*>(shape), from, to, cb, 0.0f);
  }
  StatCounters::add(world_counters().shapecasts, 1, 1);
  if (!cb.found) return false;
  out = cb.hit;
  return true;
}
