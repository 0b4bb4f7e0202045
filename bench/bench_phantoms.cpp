// 200 phantoms following targets that move every frame through 400 static spheres: the frame's
// update_phantoms (sweeps, records, enter/leave bookkeeping, reports to a listener) against a raw
// Bullet loop doing the same world sweeps and moves for the same ghosts, in one run on one world.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <vector>

#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_Phantom.h"
#include "Engine/Physics20/phys_PhysWorld.h"

namespace {

// Twenty rows of twenty spheres, and ten phantoms to each row, since a phantom's row is its index
// modulo 20.
constexpr int Phantoms = 200, Statics = 400;

struct CountingListener : phys::Phantom::Listener {
  uint64_t events = 0;
  void on_enter(phys::CollisionObject*) override { ++events; }
  void on_contact(phys::CollisionObject*, Vector3, Vector3, float) override { ++events; }
  void on_leave(phys::CollisionObject*) override { ++events; }
};

struct BenchWorld {
  phys::CollisionShape* ball = nullptr;
  phys::CollisionShape* probe = nullptr;
  std::vector<phys::CollisionObject*> statics, targets;
  std::vector<phys::Phantom*> phantoms;
  CountingListener listener;
  int frame = 0;

  BenchWorld()
  {
    PhysWorld::instance().initialize(nullptr);
    ball = phys::create_shape(phys::ShapeSphere, 1, 1, 1);
    probe = phys::create_shape(phys::ShapeSphere, 0.5f, 0.5f, 0.5f);
    for (int i = 0; i < Statics; ++i) {
      phys::CollisionObject* o = phys::CollisionObject::create(*ball, 1, -1);
      // Rows of 20 along X, 5 units apart both ways: sphere 45 stands at x = 25, z = 10.
      o->set_xform(Matrix4::translation_matrix(Vector3(float(i % 20) * 5, 0, float(i / 20) * 5)));
      statics.push_back(o);
    }
    for (int i = 0; i < Phantoms; ++i) {
      phys::CollisionObject* t = phys::CollisionObject::create(*probe, 4, 0);
      targets.push_back(t);
      phys::Phantom* p = phys::create_phantom(*probe, 0);
      // The bits let a phantom meet the static spheres and nothing else: its 1 matches the
      // spheres' 1, while the targets (4 and 0) and the other phantoms (2 against 1) have no bit
      // in common with it.
      p->set_collision_filter(2, 1);
      p->target = t;
      p->listener = &listener;
      phantoms.push_back(p);
    }
    place(0);
    phys::flush_phantoms();
    // Bullet's sweeps look up candidates through the broad phase, so its boxes must match the
    // transforms set above before the first sweep.
    PhysWorld::instance().get_world()->updateAabbs();
  }
  // Phantoms go first because they hold raw pointers to their targets and to the listener. The
  // shapes outlive every object built on them, and the world is shut down last.
  ~BenchWorld()
  {
    for (phys::Phantom* p : phantoms) phys::release_phantom(p);
    phys::flush_phantoms();
    for (phys::CollisionObject* o : targets) phys::destroy_object(o);
    for (phys::CollisionObject* o : statics) phys::destroy_object(o);
    delete ball;
    delete probe;
    PhysWorld::instance().uninitialize();
  }
  // Each target runs along its row, 1.5 units a frame, so it crosses a sphere every few frames.
  void place(int f)
  {
    // Positions count in half units and wrap at 190, so x stays within 0 to 94.5: target 3 at
    // frame 10 gives (30 + 21) % 190 = 51, x = 25.5, on row z = 15. On the frame that wraps, a
    // target jumps back to the start of its row, and the raw loop's sweep then covers almost the
    // whole row.
    for (int i = 0; i < Phantoms; ++i)
      targets[size_t(i)]->set_xform(Matrix4::translation_matrix(
          Vector3(float((f * 3 + i * 7) % 190) * 0.5f, 0, float(i % 20) * 5)));
  }
};

struct RawSweep final : btCollisionWorld::ConvexResultCallback {
  const btCollisionObject* self = nullptr;
  const btCollisionObject* skip = nullptr;
  int hits = 0;
  bool needsCollision(btBroadphaseProxy* p) const override
  {
    const btCollisionObject* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    // The base class still applies the group and mask test after the two exclusions.
    return o != self && o != skip && ConvexResultCallback::needsCollision(p);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult&, bool) override
  {
    ++hits;
    // m_closestHitFraction is left untouched, so a hit does not shorten the sweep and every sphere
    // along the path is counted, not just the nearest.
    return 1.0f;
  }
};

BenchWorld& bench_world()
{
  static BenchWorld w;
  return w;
}

void BM_UpdatePhantoms(benchmark::State& state)
{
  BenchWorld& w = bench_world();
  for (auto _ : state) {
    // The frame counter lives in the shared world, so each run carries on from where the last one
    // left the targets.
    w.place(++w.frame);
    phys::update_phantoms();
  }
  state.counters["events"] = benchmark::Counter(double(w.listener.events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdatePhantoms)->Unit(benchmark::kMillisecond);

void BM_RawBulletLoop(benchmark::State& state)
{
  BenchWorld& w = bench_world();
  btCollisionWorld* world = PhysWorld::instance().get_world();
  uint64_t hits = 0;
  for (auto _ : state) {
    w.place(++w.frame);
    for (int i = 0; i < Phantoms; ++i) {
      btCollisionObject* ghost = w.phantoms[size_t(i)]->bt_object();
      btTransform to;
      w.targets[size_t(i)]->get_bt_transform(to);
      RawSweep cb;
      cb.self = ghost;
      cb.skip = w.targets[size_t(i)]->bt_object();
      // Bullet takes a sweep's filter from the callback, not from the ghost, so both words are
      // copied over.
      cb.m_collisionFilterGroup = ghost->getBroadphaseHandle()->m_collisionFilterGroup;
      cb.m_collisionFilterMask = ghost->getBroadphaseHandle()->m_collisionFilterMask;
      world->convexSweepTest(static_cast<btConvexShape*>(ghost->getCollisionShape()), ghost->getWorldTransform(), to,
                             cb, 0.0f);
      hits += uint64_t(cb.hits);
      // The end of this sweep is the start of the next frame's.
      ghost->setWorldTransform(to);
    }
  }
  state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RawBulletLoop)->Unit(benchmark::kMillisecond);

} // namespace
