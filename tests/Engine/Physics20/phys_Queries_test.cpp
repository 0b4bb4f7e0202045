/*
 * Checks what ray casts and convex sweeps report about a physics world: which object is met, at
 * what distance or point, with what normal and triangle, and which filters let it through. A test
 * calls start, with a config string where the world scale matters, puts shapes and objects into
 * the fixture's world, and then queries it. Expected values are in engine units and worked out
 * from the geometry, except in one test that takes its answers from a separate Bullet world. Tests
 * that loop over scales tear the world down and start it again for each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "Engine/Physics20/phys_CollisionDesc.h"
#include "Engine/Physics20/phys_CollisionGeometry.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"
#include "resources/rc_ResourceCache.h"
#include "tests/Engine/Physics20/phys_TestWorld.h"
#include "tests/support/support_AssertProbe.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_CollisionGeometry2.h"

namespace {

using phys::CollisionObject;
using phys::RayHit;
using phys::RayQuery;
using phys::RigidBody;

class Queries : public phystest::WorldTest {
protected:
  // A square wall of two triangles in the plane z = 4, written and packaged by the content tools.
  void load_wall_package()
  {
    // Vertices run round the square, and both triangles share the diagonal from (-5,-5) to (5,5).
    // Triangle 0 covers the side where x > y and triangle 1 the side where x < y, which is what
    // the expected triangle indices rest on.
    pack::CollisionGeometry2 g;
    g.positions = {-5, -5, 4, 5, -5, 4, 5, 5, 4, -5, 5, 4};
    g.indices = {0, 1, 2, 0, 2, 3};
    pack::PackageWriter w;
    w.add(phys::CollisionGeometry::ClassName, "wall", pack::write_CollisionGeometry2(g),
          pack::CollisionGeometry2Version);
    // The stream is given a raw pointer into this vector, so the vector has to stay in scope until
    // the load is done.
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    support::CaptureLog quiet;
    // The cache is a shared instance and this helper runs once per case, so it is initialized only
    // if that has not happened yet.
    if (!ResourceCache::instance().initialized()) ResourceCache::instance().initialize();
    ASSERT_TRUE(ResourceCache::instance().load_package_stream(s, "Walls"));
  }
  // Runs once more than the loops suggest: gtest calls it after the test body, even when the last
  // pass of a loop has already called it. Anything added here must therefore bear a second call
  // with nothing left to unload.
  void TearDown() override
  {
    {
      support::CaptureLog quiet;
      ResourceCache::instance().unload_all();
    }
    phystest::WorldTest::TearDown();
  }
  // Builds a shape the way content does, from a description with a single entry that names its
  // resource. For a mesh, the package holding rc_name has to be loaded first. The shape is handed
  // to the fixture through keep.
  phys::CollisionShape* desc_shape(int32_t type, const char* rc_name)
  {
    phys::CollisionDesc d;
    phys::CollisionDesc::set_defaults(d);
    d.shape.resize(1);
    d.shape[0].type.set_value(type);
    d.shape[0].rc_name.assign(rc_name);
    return keep(phys::create_shape_from_desc(d));
  }
};

// One ray along +z at (x, y), and the index of the wall triangle it must meet.
struct WallRay {
  const char* scale;
  float x, y;
  int32_t triangle;
};

TEST_F(Queries, RayAgainstPackagedTriangleMesh)
{
  // (2,-2) has x > y and so lies in triangle 0; (-2,2) lies in triangle 1. Both points are well
  // away from the shared diagonal, where either index could be right.
  const WallRay cases[] = {{"1", 2, -2, 0}, {"1", -2, 2, 1}, {"2", 2, -2, 0}, {"2", -2, 2, 1}};
  for (const WallRay& c : cases) {
    SCOPED_TRACE(std::string("scale ") + c.scale + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    // The scale has to be set before the mesh is built, because the bounds check at the end of the
    // pass expects the Bullet shape to be sized by it.
    start(std::string("scale = ") + c.scale);
    load_wall_package();
    phys::CollisionShape* mesh = desc_shape(phys::ShapeTriMesh, "wall");
    ASSERT_EQ(mesh->type(), phys::ShapeTriMesh);
    ASSERT_NE(mesh->bt_shape(), nullptr);
    CollisionObject* wall = own(CollisionObject::create(*mesh, 1, -1));
    wall->set_kind(32);

    RayHit hit;
    ASSERT_TRUE(world().ray_test(Vector3(c.x, c.y, 0), Vector3(c.x, c.y, 10), -1, hit));
    EXPECT_EQ(hit.object, wall);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f); // engine units at any scale
    // The winding of both triangles gives a geometric normal of +z, yet -1 is expected: the
    // reported normal faces back towards the ray's start.
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-5f);
    EXPECT_EQ(hit.triangle, c.triangle);

    RayQuery q;
    q.from = Vector3(c.x, c.y, 0);
    q.to = Vector3(c.x, c.y, 10);
    q.flags = RayQuery::AcceptObjects;
    RayHit filtered;
    ASSERT_TRUE(world().ray_test_filtered(q, filtered));
    EXPECT_EQ(filtered.object, wall);
    EXPECT_NEAR(filtered.distance, 4.0f, 1e-4f);
    EXPECT_EQ(filtered.triangle, c.triangle);

    // The mesh spans 10 engine units, so at scale 2 it spans 20 in Bullet.
    btVector3 lo, hi;
    mesh->bt_shape()->getAabb(btTransform::getIdentity(), lo, hi);
    EXPECT_NEAR(hi.x() - lo.x(), 10.0f * phys::world_scale, 0.1f * phys::world_scale);
    TearDown();
  }
}

// The hit is filled with values no miss would produce by chance. The box takes half extents, so it
// spans x from -1 to 1 and a ray at x = 3 passes it by. Both query calls share the one hit, so a
// write by either would show.
TEST_F(Queries, MissLeavesTheOutputUntouched)
{
  start();
  object_at(*box(1, 1, 1), Vector3(0, 0, 5));
  RayHit hit;
  hit.distance = 123.0f;
  hit.triangle = 7;
  EXPECT_FALSE(world().ray_test(Vector3(3, 0, 0), Vector3(3, 0, 10), -1, hit));
  RayQuery q;
  q.from = Vector3(3, 0, 0);
  q.to = Vector3(3, 0, 10);
  q.flags = RayQuery::AcceptObjects | RayQuery::AcceptBodies;
  EXPECT_FALSE(world().ray_test_filtered(q, hit));
  EXPECT_EQ(hit.distance, 123.0f);
  EXPECT_EQ(hit.triangle, 7);
}

// One object filter against one ray mask, with the expected outcome for both the plain and the
// filtered query.
struct RayFilterCase {
  int32_t group, mask; // the object's
  int32_t ray_mask;
  bool hit;
};

// Filters are 16 bits wide: bits 16 and above neither admit nor exclude anything.
TEST_F(Queries, RayMaskMeetsTheLowSixteenBitsOnly)
{
  // An object is hit when its group shares a low bit with the ray mask and its own mask has a
  // usable low bit too. Group 0x10001 with ray mask 0x10000 shares just bit 16 and misses; with
  // 0x1 it shares bit 0 and hits. Object mask 0x10000 has no low bit and misses even a ray mask of
  // -1. The last case shares bit 15, the sign bit of a 16-bit value, which must still count.
  const RayFilterCase cases[] = {
      {1, -1, 0, false},          {1, -1, 1, true},           {1, -1, 2, false},
      {0x10001, -1, 0x10000, false}, {0x10001, -1, 0x1, true}, {0x10000, -1, -1, false},
      {1, 0x10000, -1, false},    {1, 0x10001, -1, true},     {0x8000, 0x8000, 0x7FFF8000, true},
  };
  start();
  phys::CollisionShape* s = box(1, 1, 1);
  for (const RayFilterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.group << " " << c.mask << " ray " << c.ray_mask);
    CollisionObject* o = object_at(*s, Vector3(0, 0, 5), c.group, c.mask);
    RayHit hit;
    EXPECT_EQ(world().ray_test(Vector3(0, 0, 0), Vector3(0, 0, 10), c.ray_mask, hit), c.hit);
    RayQuery q;
    q.from = Vector3(0, 0, 0);
    q.to = Vector3(0, 0, 10);
    q.mask = c.ray_mask;
    q.flags = RayQuery::AcceptObjects;
    EXPECT_EQ(world().ray_test_filtered(q, hit), c.hit);
    // The next case puts its object in the same place, so this one has to go or it could answer
    // the ray instead.
    release(o);
  }
}

// Query flags with their two kind arguments, and the kind of the object that must be found.
struct KindCase {
  uint32_t flags;
  int32_t kind_a, kind_b;
  int32_t expect_kind; // 0: nothing
};

// Two targets stand in line on the ray: a plain object of kind 32 with its face at 2 - 0.5 = 1.5,
// and a static body of kind 20 with its face at 3.5. Whenever the body is expected while both
// types are accepted, the filter must pass over the nearer object instead of stopping at it.
TEST_F(Queries, FilteredRayByObjectTypeAndKind)
{
  start();
  CollisionObject* plain = object_at(*box(1, 1, 0.5f), Vector3(0, 0, 2));
  plain->set_kind(32);
  RigidBody* body = body_at(*box(1, 1, 0.5f), RigidBody::bodyStatic, Vector3(0, 0, 4));
  body->set_kind(20);
  const uint32_t both = RayQuery::AcceptObjects | RayQuery::AcceptBodies;
  // With no accept flag set nothing is found, and kind 99 matches neither target. A kind argument
  // left at 0 has no effect while its OnlyKind flag is off.
  const KindCase cases[] = {
      {both, 0, 0, 32},
      {RayQuery::AcceptObjects, 0, 0, 32},
      {RayQuery::AcceptBodies, 0, 0, 20},
      {RayQuery::AcceptPhantoms, 0, 0, 0},
      {0, 0, 0, 0},
      {both | RayQuery::OnlyKindA, 20, 0, 20},
      {both | RayQuery::OnlyKindB, 0, 32, 32},
      {both | RayQuery::OnlyKindA, 99, 0, 0},
      {both | RayQuery::OnlyKindA | RayQuery::OnlyKindB, 20, 20, 20},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " kinds " << c.kind_a << "/" << c.kind_b);
    RayQuery q;
    q.from = Vector3(0, 0, 0);
    q.to = Vector3(0, 0, 10);
    q.flags = c.flags;
    q.kind_a = c.kind_a;
    q.kind_b = c.kind_b;
    RayHit hit;
    bool found = world().ray_test_filtered(q, hit);
    EXPECT_EQ(found, c.expect_kind != 0);
    if (found && c.expect_kind) {
      ASSERT_NE(hit.object, nullptr);
      EXPECT_EQ(hit.object->kind(), c.expect_kind);
      EXPECT_NEAR(hit.distance, c.expect_kind == 32 ? 1.5f : 3.5f, 1e-4f);
      EXPECT_EQ(hit.triangle, -1);
    }
  }
}

// Bullet hands a compound's child index to the ray callback in the triangle index field, so a hit
// on the box, child 0, could pass for triangle 0. The result must say -1 instead. The box's
// default half extent of 0.5 puts its face at 5 - 0.5 = 4.5, with the sphere behind it.
TEST_F(Queries, CompoundHitReportsNoTriangle)
{
  start();
  phys::CompoundChild parts[2];
  parts[0].type = phys::ShapeBox;
  parts[1].type = phys::ShapeSphere;
  parts[1].xform.set_translation(Vector3(0, 0, 3));
  CollisionObject* o = own(CollisionObject::create(*keep(phys::create_compound_shape(2, parts)), -1, -1));
  o->set_xform(Matrix4::translation_matrix(Vector3(0, 0, 5)));
  RayQuery q;
  q.from = Vector3(0, 0, 0);
  q.to = Vector3(0, 0, 20);
  q.flags = RayQuery::AcceptObjects;
  RayHit hit;
  ASSERT_TRUE(world().ray_test_filtered(q, hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
  EXPECT_EQ(hit.triangle, -1);
}

// A ray on a compound of a box and a sphere standing out over its edge gives what a plain Bullet
// collision world with the same shape and place gives, ray by ray across the edge.
TEST_F(Queries, ARayOnACompoundGivesBulletsAnswer)
{
  start();
  phys::CompoundChild parts[2];
  parts[0].type = phys::ShapeBox;
  parts[0].extent[0] = parts[0].extent[1] = parts[0].extent[2] = 1.0f;
  parts[1].type = phys::ShapeSphere;
  parts[1].extent[0] = parts[1].extent[1] = parts[1].extent[2] = 0.6f;
  parts[1].xform.set_translation(Vector3(1.0f, 0.9f, 0.0f));
  phys::CollisionShape* shape = keep(phys::create_compound_shape(2, parts));
  const Vector3 at(0, 0, 5);
  object_at(*shape, at);

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld plain(&dispatcher, &broadphase, &config);
  // The twin borrows the Bullet shape of the object under test, so any difference comes from the
  // query and not the geometry. Its place is given directly in Bullet units, which matches the
  // engine position only at a world scale of 1.
  btCollisionObject twin;
  twin.setCollisionShape(shape->bt_shape());
  twin.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0, 0, 5)));
  plain.addCollisionObject(&twin);
  int compared = 0;
  for (float x = 0.3f; x <= 1.7f; x += 0.05f) {
    SCOPED_TRACE(x);
    // The rays run downwards with a slight slant in x and z, so they are not parallel to any box
    // face.
    const Vector3 from(x, 4, 5.1f), to(x - 0.2f, -4, 4.9f);
    btVector3 f = phys::to_bt_point(from), t = phys::to_bt_point(to);
    btCollisionWorld::ClosestRayResultCallback want(f, t);
    plain.rayTest(f, t, want);
    RayHit hit;
    const bool found = world().ray_test(from, to, -1, hit);
    ASSERT_EQ(found, want.hasHit());
    if (!found) continue;
    ++compared;
    EXPECT_NEAR(hit.distance, want.m_closestHitFraction * (to - from).length(), 1e-5f);
    const btVector3 n = want.m_hitNormalWorld.normalized();
    EXPECT_NEAR(hit.normal.x, n.x(), 1e-4f);
    EXPECT_NEAR(hit.normal.y, n.y(), 1e-4f);
    EXPECT_NEAR(hit.normal.z, n.z(), 1e-4f);
  }
  // Guards against a hollow pass: if both worlds merely agreed on misses, the checks on distance
  // and normal would not run at all.
  EXPECT_GT(compared, 20);
  // The twin is destroyed before the plain world, whose destructor still visits the objects it
  // lists, so it must be taken out first.
  plain.removeCollisionObject(&twin);
}

// A description's one shape with an offset is a compound of one child: it sweeps as the shape would from
// its own place (no assertion), and so does a compound of two parts, its nearest part meeting first.
TEST_F(Queries, APlacedShapeAndACompoundSweepFromTheirPartsPlaces)
{
  start();
  phys::CollisionShape* wall_shape = box(0.25f, 5, 5);
  CollisionObject* wall = object_at(*wall_shape, Vector3(5, 0, 0));
  phys::CompoundChild placed;
  placed.type = phys::ShapeSphere;
  placed.xform.set_translation(Vector3(1, 0, 0));
  phys::CompoundChild pair[2] = {placed, placed};
  pair[1].xform.set_translation(Vector3(2, 0, 0));
  const struct {
    // The wall's centre at 5 less its half width of 0.25 gives 4.75. Both cases expect the same x
    // because the hit point lies on the wall, however far the leading sphere stands out from the
    // mover's origin.
    phys::CollisionShape* shape;
    float meets_x; // where the hit lies: the wall's face
  } cases[] = {{keep(phys::create_placed_shape(placed)), 4.75f}, {keep(phys::create_compound_shape(2, pair)), 4.75f}};
  for (const auto& c : cases) {
    CollisionObject* mover = object_at(*c.shape, Vector3(0, 0, 0));
    support::AssertProbe probe;
    phys::SweepQuery q;
    q.from = Matrix4::translation_matrix(Vector3(0, 0, 0));
    q.to = Matrix4::translation_matrix(Vector3(10, 0, 0));
    phys::SweepHit hit;
    ASSERT_TRUE(world().convex_sweep_test(mover, q, hit));
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_EQ(hit.object, wall);
    EXPECT_NEAR(hit.point.x, c.meets_x, 0.02f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
    release(mover);
  }
}

struct SweepCase {
  const char* scale;
  int32_t mask;
  float wall_x; // the face the sphere meets; 0 for no hit
};

TEST_F(Queries, ConvexSweepFindsNearestHitAndSkipsItself)
{
  // The near wall is in group 1 with its face at 3 - 0.25 = 2.75, the far one in group 2 with its
  // face at 5.75. Mask 2 must pass the near wall by. Mask 4 matches just the mover's own group, so
  // a hit there would mean the sweep had found the mover itself.
  const SweepCase cases[] = {{"1", -1, 2.75f}, {"1", 2, 5.75f}, {"1", 4, 0.0f}, {"2", -1, 2.75f}, {"2", 2, 5.75f}};
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(std::string("scale ") + c.scale + " mask " + std::to_string(c.mask));
    start(std::string("scale = ") + c.scale);
    phys::CollisionShape* wall_shape = box(0.25f, 5, 5);
    CollisionObject* near_wall = object_at(*wall_shape, Vector3(3, 0, 0), 1, -1);
    CollisionObject* far_wall = object_at(*wall_shape, Vector3(6, 0, 0), 2, -1);
    CollisionObject* mover = object_at(*sphere(0.5f), Vector3(0, 0, 0), 4, -1);

    phys::SweepQuery q;
    q.from = Matrix4::translation_matrix(Vector3(0, 0, 0));
    q.to = Matrix4::translation_matrix(Vector3(10, 0, 0));
    q.mask = c.mask;
    phys::SweepHit hit;
    bool found = world().convex_sweep_test(mover, q, hit);
    EXPECT_EQ(found, c.wall_x != 0.0f);
    if (found) {
      EXPECT_EQ(hit.object, c.wall_x < 4 ? near_wall : far_wall);
      EXPECT_NEAR(hit.point.x, c.wall_x, 0.02f);
      EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
    }
    TearDown();
  }
}

// The box stands in the sweep's path, so a false result comes from the refusal and not from an
// empty world. The probe looks for the text of the asserted expression, which must be kept in step
// with the assertion.
TEST_F(Queries, SweepOfNonConvexShapeIsRefused)
{
  start();
  const float pos[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const uint32_t tri[] = {0, 1, 2};
  CollisionObject* mesh = own(CollisionObject::create(*keep(phys::create_trimesh_shape(pos, 3, tri, 1)), -1, -1));
  object_at(*box(1, 1, 1), Vector3(5, 0, 0));
  support::AssertProbe probe;
  phys::SweepQuery q;
  q.to = Matrix4::translation_matrix(Vector3(10, 0, 0));
  phys::SweepHit hit;
  EXPECT_FALSE(world().convex_sweep_test(mesh, q, hit));
  EXPECT_TRUE(probe.reported("shape->isConvex()"));
}

} // namespace
