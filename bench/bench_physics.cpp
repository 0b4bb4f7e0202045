// Dynamic boxes settling on a static BVH ground for 300 frames: the engine's world (rigid-body passes
// around the step, gravity as a per-body force) against the same Bullet scene driven by raw calls
// (world gravity, one stepSimulation a frame). Scene building is outside the timing; the counters
// report milliseconds per frame and, for the engine, its own last_update_ms averaged over the frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "Core/dbg_Log.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"
#include "Engine/Physics20/phys_PhysMem.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_RigidBody.h"

namespace {

constexpr int kFrames = 300;
// Equal to the fixed step passed to Bullet below, so 300 frames simulate five seconds.
constexpr float kFrameSeconds = 1.0f / 60.0f;

// A 224 x 224 quad grid (100352 triangles) over 200 x 200 units with gentle bumps.
struct GroundMesh {
  std::vector<float> positions;
  std::vector<uint32_t> triangles;
  GroundMesh()
  {
    const int n = 224;
    const float size = 200.0f;
    for (int z = 0; z <= n; ++z)
      for (int x = 0; x <= n; ++x) {
        // Vertices run from -100 to 100 on both axes, 225 to a side. The height term takes the
        // values 0 to 4 before scaling, so the bumps are 0 to 0.16 high.
        float px = -size / 2 + size * float(x) / n, pz = -size / 2 + size * float(z) / n;
        positions.insert(positions.end(), {px, 0.2f * float((x * 7 + z * 13) % 5) / 5.0f, pz});
      }
    for (int z = 0; z < n; ++z)
      for (int x = 0; x < n; ++x) {
        // a and b are neighbours along X, c and d the same two one row further along Z; a row
        // holds n + 1 vertices. Quad x = 1, z = 1 gives 226, 227, 451, 452. Both triangles are
        // wound so that their normals point up.
        uint32_t a = uint32_t(z * (n + 1) + x), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
        triangles.insert(triangles.end(), {a, c, b, b, c, d});
      }
  }
  uint32_t vertex_count() const { return uint32_t(positions.size() / 3); }
  uint32_t triangle_count() const { return uint32_t(triangles.size() / 3); }
};

const GroundMesh& ground()
{
  // Built on the first call and kept, so both benchmarks use identical geometry; they call this
  // before their timed loops.
  static GroundMesh g;
  return g;
}

// Box i of n: 10 x 10 columns, layers 2 units apart, starting 2 units up.
btVector3 box_place(int i)
{
  // Box 234 is in layer 2, cell 34, which puts it at (-1, 6, -3). The boxes are one unit wide, so
  // neighbours start with a gap of one unit and nothing overlaps.
  int layer = i / 100, cell = i % 100;
  return btVector3(float(cell % 10) * 2.0f - 9.0f, 2.0f + float(layer) * 2.0f, float(cell / 10) * 2.0f - 9.0f);
}

void report(benchmark::State& state, double frame_seconds_total, uint64_t frames, double update_ms_total)
{
  state.counters["frame_ms"] = frame_seconds_total * 1000.0 / double(frames);
  // The raw benchmark passes 0 here because it has no such figure, and the counter is then left
  // out.
  if (update_ms_total > 0) state.counters["last_update_ms"] = update_ms_total / double(frames);
}

void BM_EngineWorld(benchmark::State& state)
{
  const int boxes = int(state.range(0));
  Log::set_verbosity(1);
  PhysWorld& world = PhysWorld::instance();
  world.initialize(nullptr);
  const GroundMesh& g = ground();
  std::unique_ptr<phys::CollisionShape> ground_shape(
      phys::create_trimesh_shape(g.positions.data(), g.vertex_count(), g.triangles.data(), g.triangle_count()));
  std::unique_ptr<phys::CollisionShape> box(phys::create_shape(phys::ShapeBox, 0.5f, 0.5f, 0.5f));
  double seconds = 0, update_ms = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    // Each iteration builds a fresh scene, so every one of them measures the same settling from
    // the same start rather than a pile already at rest.
    state.PauseTiming();
    phys::CollisionObject* floor = phys::CollisionObject::create(*ground_shape, -1, -1);
    std::vector<phys::RigidBody*> bodies;
    for (int i = 0; i < boxes; ++i) {
      phys::RigidBody* b = phys::RigidBody::create(*box, phys::RigidBody::bodyDynamic, -1, -1);
      btVector3 p = box_place(i);
      b->set_position(p.x(), p.y(), p.z());
      bodies.push_back(b);
    }
    state.ResumeTiming();
    // A clock of its own around the frames alone gives the per-frame counter, which report divides
    // by the frame count.
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < kFrames; ++f) {
      // on_update takes milliseconds, about 16.67 here, where Bullet's stepSimulation below takes
      // seconds.
      world.on_update(kFrameSeconds * 1000.0f);
      update_ms += world.last_update_ms();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    frames += kFrames;
    state.PauseTiming();
    for (phys::RigidBody* b : bodies) phys::destroy_object(b);
    phys::destroy_object(floor);
    state.ResumeTiming();
  }
  report(state, seconds, frames, update_ms);
  // Released by hand because the unique_ptrs would otherwise free the shapes only after the world
  // has been uninitialized.
  box.reset();
  ground_shape.reset();
  world.uninitialize();
}

void BM_RawBullet(benchmark::State& state)
{
  const int boxes = int(state.range(0));
  phys::install_phys_mem(); // the same heap as the engine's world, so allocation costs match
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 4096;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
  info.m_useEpaPenetrationAlgorithm = true;
  btDefaultCollisionConfiguration config(info);
  btCollisionDispatcher dispatcher(&config);
  // The axis sweep stores box edges as 16-bit integers, so over 20000 units they are accurate to
  // about 0.3. The 16384 is the most objects it can hold, and the final false keeps the tree that
  // speeds up ray tests.
  btAxisSweep3 broadphase(btVector3(-10000, -10000, -10000), btVector3(10000, 10000, 10000), 16384, nullptr, false);
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -10, 0));

  const GroundMesh& g = ground();
  // btTriangleIndexVertexArray keeps pointers to the data instead of copying it, and takes them
  // non-const. These copies are declared before the mesh and shape so that they outlive both.
  std::vector<float> pos = g.positions;
  std::vector<uint32_t> tri = g.triangles;
  // Both strides are 12 bytes: three 4-byte indices per triangle, three 4-byte floats per vertex.
  btTriangleIndexVertexArray mesh(int(g.triangle_count()), reinterpret_cast<int*>(tri.data()), 12,
                                  int(g.vertex_count()), pos.data(), 12);
  // The two flags ask for quantized boxes and for the BVH to be built right here, outside the
  // timed loop.
  btBvhTriangleMeshShape ground_shape(&mesh, true, true);
  btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
  btVector3 inertia;
  // One inertia serves all the boxes: for a unit cube of mass 1 it is 1/6 about each axis.
  box.calculateLocalInertia(1.0f, inertia);

  double seconds = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    btCollisionObject floor;
    floor.setCollisionShape(&ground_shape);
    // The floor's mask leaves out the static group, so static objects are never paired with each
    // other.
    world.addCollisionObject(&floor, btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    // A body keeps a raw pointer to its motion state, so the states are declared before the bodies
    // and cleared after them.
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < boxes; ++i) {
      states.emplace_back(new btDefaultMotionState(btTransform(btMatrix3x3::getIdentity(), box_place(i))));
      bodies.emplace_back(new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1.0f, states.back().get(), &box, inertia)));
      world.addRigidBody(bodies.back().get());
    }
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    // The frame time equals the fixed step, so each call runs exactly one substep and carries no
    // remainder over; the limit of 10 is not reached.
    for (int f = 0; f < kFrames; ++f) world.stepSimulation(kFrameSeconds, 10, 1.0f / 60.0f);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    frames += kFrames;
    state.PauseTiming();
    // The world holds raw pointers, so everything is taken out of it before it is freed.
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeCollisionObject(&floor);
    bodies.clear();
    states.clear();
    state.ResumeTiming();
  }
  report(state, seconds, frames, 0);
}

// Rays against a field of spheres: the engine's ray_test (GJK cast against convex shapes) against
// the same scene in raw Bullet with its default ray callback (the subsimplex cast). Both rays go
// down onto a 20 x 20 field of spheres of radius 0.8 at varied offsets, so most hit off-centre.
constexpr int kRaysPerIteration = 4096;

// Centres run from -19 to 19, two units apart: sphere 45 is at x = -9, z = -15. With a radius of
// 0.8 that leaves gaps of 0.4, so some rays pass between the spheres.
btVector3 sphere_place(int i) { return btVector3(float(i % 20) * 2.0f - 19.0f, 0.0f, float(i / 20) * 2.0f - 19.0f); }

btVector3 ray_start(int i)
{
  // Both factors share no divisor with 400, so 400 different starts between -20 and 19.9 come up
  // before the pattern repeats: ray 5 starts at x = -1.5, z = -14.5.
  float x = float((i * 37) % 400) * 0.1f - 20.0f, z = float((i * 91) % 400) * 0.1f - 20.0f;
  return btVector3(x, 10.0f, z);
}

void BM_EngineRays(benchmark::State& state)
{
  Log::set_verbosity(1);
  PhysWorld& world = PhysWorld::instance();
  world.initialize(nullptr);
  std::unique_ptr<phys::CollisionShape> ball(phys::create_shape(phys::ShapeSphere, 0.8f, 0.8f, 0.8f));
  std::vector<phys::CollisionObject*> objects;
  for (int i = 0; i < 400; ++i) {
    phys::CollisionObject* o = phys::CollisionObject::create(*ball, -1, -1);
    btVector3 p = sphere_place(i);
    o->set_position(p.x(), p.y(), p.z());
    objects.push_back(o);
  }
  // One frame between placing the spheres and casting, as in the raw scene.
  world.on_update(kFrameSeconds * 1000.0f);
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRaysPerIteration; ++i) {
      btVector3 f = ray_start(i);
      phys::RayHit hit;
      // The ray drops straight down from y = 10 to y = -10, through the plane of the sphere
      // centres.
      hits += world.ray_test(Vector3(f.x(), f.y(), f.z()), Vector3(f.x(), -10.0f, f.z()), -1, hit);
    }
  }
  benchmark::DoNotOptimize(hits);
  // The library multiplies the value by the iteration count and divides by the time, which yields
  // rays per second.
  state.counters["rays_per_s"] = benchmark::Counter(double(kRaysPerIteration), benchmark::Counter::kIsIterationInvariantRate);
  for (phys::CollisionObject* o : objects) phys::destroy_object(o);
  ball.reset();
  world.uninitialize();
}

void BM_RawRays(benchmark::State& state)
{
  phys::install_phys_mem();
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btAxisSweep3 broadphase(btVector3(-10000, -10000, -10000), btVector3(10000, 10000, 10000), 16384, nullptr, false);
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  btSphereShape ball(0.8f);
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (int i = 0; i < 400; ++i) {
    objects.emplace_back(new btCollisionObject());
    objects.back()->setCollisionShape(&ball);
    // Placed before being added, because addCollisionObject computes the broad-phase box from the
    // transform it finds at that moment.
    objects.back()->setWorldTransform(btTransform(btMatrix3x3::getIdentity(), sphere_place(i)));
    world.addCollisionObject(objects.back().get());
  }
  world.stepSimulation(kFrameSeconds, 10, 1.0f / 60.0f);
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRaysPerIteration; ++i) {
      btVector3 f = ray_start(i), t(f.x(), -10.0f, f.z());
      // A new callback for each ray, since it remembers the closest fraction found so far and an
      // old one would cut the next ray short.
      btCollisionWorld::ClosestRayResultCallback cb(f, t);
      world.rayTest(f, t, cb);
      hits += cb.hasHit();
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["rays_per_s"] = benchmark::Counter(double(kRaysPerIteration), benchmark::Counter::kIsIterationInvariantRate);
  // The objects are declared after the world and so are destroyed before it; removing them here
  // keeps the world from holding freed pointers.
  for (auto& o : objects) world.removeCollisionObject(o.get());
}

BENCHMARK(BM_EngineRays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRays)->Unit(benchmark::kMillisecond);

// 100 boxes make one layer and 1000 make ten. The iteration count is fixed because a single
// iteration is already 300 frames.
BENCHMARK(BM_EngineWorld)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawBullet)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
