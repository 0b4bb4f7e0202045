/*
 * Tests collision objects and rigid bodies inside a live Bullet world. Most tests start a world,
 * create shapes and objects through the fixture's helpers, change them through the engine's
 * interface and then look at what Bullet holds or at what a ray hits. The main concern is that the
 * engine's own state, such as the filter, the enabled flag or the transform, stays in step with
 * Bullet's when an object leaves and re-enters the world. Transforms and bounds are also checked
 * under a world scale, where engine units and Bullet units differ.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/core_StatCounters.h"
#include "tests/Engine/Physics20/phys_TestWorld.h"
#include "tests/support/support_AssertProbe.h"

namespace {

using phys::CollisionObject;
using phys::RigidBody;

class Objects : public phystest::WorldTest {
protected:
  // Shoots along z from 5 below the point to 5 above it, with every mask bit set. A miss therefore
  // means that the object is out of the world or that its own filter rejects the ray.
  bool ray_hits(const Vector3& at)
  {
    phys::RayHit hit;
    return world().ray_test(at - Vector3(0, 0, 5), at + Vector3(0, 0, 5), -1, hit);
  }
  // The broadphase handle exists while the object is in the world and is null when it is disabled,
  // so this helper and the next must not be used on a disabled object.
  static int32_t proxy_group(const CollisionObject* o)
  {
    return o->bt_object()->getBroadphaseHandle()->m_collisionFilterGroup;
  }
  static int32_t proxy_mask(const CollisionObject* o) { return o->bt_object()->getBroadphaseHandle()->m_collisionFilterMask; }
};

struct EntryFilterCase {
  int32_t type; // 0 for a plain object, else a body type
  int32_t group, mask;
  int32_t stored_group, stored_mask;
};

// A zero group or mask enters with Bullet's default filter and keeps it, so leaving and re-entering
// the world keeps the object's collisions.
TEST_F(Objects, FilterOnEntryIsKeptAcrossDisableAndEnable)
{
  // Bullet's defaults are group 2 with mask -3 for things that do not move by themselves (all bits
  // except the static group's 2) and group 1 with mask -1 for dynamic bodies. One zero is enough
  // to replace both values: 4/0 on a dynamic body becomes 1/-1, while 4/8 stays.
  const EntryFilterCase cases[] = {
      {0, 1, 6, 1, 6},
      {0, -1, -1, -1, -1},
      {0, 0, 5, 2, -3},
      {0, 3, 0, 2, -3},
      {0, 0, 0, 2, -3},
      {RigidBody::bodyStatic, 0, 0, 2, -3},
      {RigidBody::bodyKinematic, 0, 0, 2, -3},
      {RigidBody::bodyDynamic, 0, 0, 1, -1},
      {RigidBody::bodyDynamic, 4, 0, 1, -1},
      {RigidBody::bodyDynamic, 4, 8, 4, 8},
  };
  start();
  phys::CollisionShape* s = box(1, 1, 1);
  for (const EntryFilterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " filter " << c.group << "/" << c.mask);
    CollisionObject* o = c.type ? static_cast<CollisionObject*>(body_at(*s, c.type, Vector3(0, 0, 0), c.group, c.mask))
                                : object_at(*s, Vector3(0, 0, 0), c.group, c.mask);
    EXPECT_EQ(o->group(), c.stored_group);
    EXPECT_EQ(o->mask(), c.stored_mask);
    // The comparison uses the low 16 bits, in which a stored mask of -3 reads as 0xFFFD.
    EXPECT_EQ(proxy_group(o), c.stored_group & 0xFFFF);
    EXPECT_EQ(proxy_mask(o), c.stored_mask & 0xFFFF);
    // Whether the ray hits depends on the filter of the case, so the result is remembered and
    // compared after re-entry instead of being assumed.
    bool hit = ray_hits(Vector3(0, 0, 0));
    o->set_enabled(false);
    EXPECT_FALSE(ray_hits(Vector3(0, 0, 0)));
    o->set_enabled(true);
    EXPECT_EQ(proxy_group(o), c.stored_group & 0xFFFF);
    EXPECT_EQ(proxy_mask(o), c.stored_mask & 0xFFFF);
    EXPECT_EQ(ray_hits(Vector3(0, 0, 0)), hit);
    // The next case puts its object at the same place, where a leftover one would be hit by the
    // ray instead.
    release(o);
  }
}

// A dynamic body that entered with Bullet's filter still lands on the ground after re-entering.
TEST_F(Objects, BodyWithDefaultFilterStillCollidesAfterReentering)
{
  start();
  // Sizes are half extents, so the ground's top lies at y 0, and a ball of radius 0.5 should come
  // to rest with its centre at 0.5.
  body_at(*box(10, 0.5f, 10), RigidBody::bodyStatic, Vector3(0, -0.5f, 0), 0, 0);
  RigidBody* ball = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(0, 1, 0), 0, 0);
  // Re-entering with the zero filter it was created with would make the ball collide with nothing
  // and fall through the ground.
  ball->set_enabled(false);
  ball->set_enabled(true);
  step(120);
  EXPECT_NEAR(position(ball).y, 0.5f, 0.05f);
}

TEST_F(Objects, ParseGroupsByName)
{
  // Groups take bits in the order they are listed: a is 1 and b is 2, so both together are 3.
  start("collision-group-list { group { name = a } group { name = b } }");
  CollisionObject* o = object_at(*box(1, 1, 1), Vector3(0, 0, 0));
  {
    support::CaptureLog log;
    // A star stands for every bit, giving a mask of -1 whatever groups are listed.
    o->parse_groups("a,b", "*");
    EXPECT_EQ(o->group(), 3);
    EXPECT_EQ(o->mask(), -1);
    EXPECT_TRUE(log.lines().empty());
  }
  {
    support::CaptureLog log;
    // The unknown name is skipped with a warning and the rest still counts, so the group is 1. An
    // empty text gives the mask 0, not a default.
    o->parse_groups("a,zz", "");
    EXPECT_EQ(o->group(), 1);
    EXPECT_EQ(o->mask(), 0);
    EXPECT_EQ(log.count("ignoring unknown collision-group"), 1u);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "CollisionObject", "ignoring unknown collision-group \"zz\"\n"));
  }
  // A semicolon with a space separates names as well as a comma does. The proxy values are read to
  // show that the new filter reaches Bullet at once.
  o->parse_groups("b", "a; b");
  EXPECT_EQ(proxy_group(o), 2);
  EXPECT_EQ(proxy_mask(o), 3);
}

TEST_F(Objects, NotCollidingHidesFromRaysAndKeepsTheFilter)
{
  start();
  CollisionObject* o = object_at(*box(1, 1, 1), Vector3(0, 0, 0), 5, 7);
  o->set_colliding(false);
  EXPECT_FALSE(ray_hits(Vector3(0, 0, 0)));
  EXPECT_EQ(o->group(), 5);
  EXPECT_EQ(o->mask(), 7);
  o->set_colliding(true);
  EXPECT_TRUE(ray_hits(Vector3(0, 0, 0)));
  // A zero mask set on purpose is taken literally and shuts out the ray; it is not replaced by a
  // default as it is when an object is created.
  o->set_collision_filter(2, 0);
  EXPECT_FALSE(ray_hits(Vector3(0, 0, 0)));
  o->refresh_filter();
  EXPECT_EQ(proxy_group(o), 2);

  // A disabled object only stores a new filter.
  o->set_enabled(false);
  o->set_collision_filter(1, 1);
  // While disabled there is no broadphase proxy to write to, so the filter has to wait in the
  // object until it is enabled again.
  EXPECT_EQ(o->bt_object()->getBroadphaseHandle(), nullptr);
  o->set_enabled(true);
  EXPECT_EQ(proxy_mask(o), 1);
}

TEST_F(Objects, EnableStateChangesAreChecked)
{
  start();
  CollisionObject* o = object_at(*box(1, 1, 1), Vector3(0, 0, 0));
  support::AssertProbe probe;
  // An object is created enabled, so this asks for the state it is already in. ensure_enabled
  // accepts that quietly, whereas set_enabled treats a call that changes nothing as a mistake and
  // asserts.
  o->ensure_enabled(true);
  EXPECT_EQ(probe.count(), 0u);
  o->set_enabled(true);
  EXPECT_TRUE(probe.reported("!_enabled"));
  o->ensure_enabled(false);
  o->ensure_enabled(false);
  EXPECT_FALSE(o->enabled());
  o->set_enabled(false);
  EXPECT_TRUE(probe.reported("_enabled"));
  // Slot 2 is past the end: the assertion is reported and the call still returns 0.
  EXPECT_EQ(o->get_userdata(2), 0u);
  EXPECT_TRUE(probe.reported("userdata_i <"));
}

// Bounds go in and come out in engine units, so the expected numbers are the same for each scale:
// half extents of 0.5 around x 3 give 2.5 to 3.5.
TEST_F(Objects, BoundsInEngineUnitsAtAnyScale)
{
  for (const char* scale : {"1", "2", "0.5"}) {
    SCOPED_TRACE(scale);
    start(std::string("scale = ") + scale);
    phys::CollisionShape* s = box(0.5f, 0.5f, 0.5f);
    AABB at_origin = object_at(*s, Vector3(0, 0, 0))->get_aabb();
    EXPECT_NEAR(at_origin.min_pt.x, -0.5f, 1e-5f);
    EXPECT_NEAR(at_origin.max_pt.z, 0.5f, 1e-5f);
    AABB moved = body_at(*s, RigidBody::bodyKinematic, Vector3(3, 0, 0))->get_aabb();
    EXPECT_NEAR(moved.min_pt.x, 2.5f, 1e-5f);
    EXPECT_NEAR(moved.max_pt.x, 3.5f, 1e-5f);
    // Takes the world down by hand so that the next scale starts from a fresh one. The framework
    // calls the teardown again after the last round, so it has to bear being run twice.
    TearDown();
  }
}

TEST_F(Objects, TransformsConvertThroughTheScale)
{
  start("scale = 2");
  CollisionObject* o = object_at(*box(1, 1, 1), Vector3(0, 0, 0));
  // The rotation comes back without the factor 2, which shows that a scaled matrix is reduced to
  // rotation and position on the way in.
  Matrix4 m = Matrix4::rotation_x(0.3f) * Matrix4::scale_matrix(Vector3(2, 2, 2)); // scale is dropped
  m.set_translation(Vector3(1, 2, 3));
  o->set_xform(m);
  // Bullet stores positions multiplied by the world scale: z 3 becomes 6. get_xform divides again,
  // so the caller sees 3.
  EXPECT_FLOAT_EQ(o->bt_object()->getWorldTransform().getOrigin().z(), 6.0f);
  Matrix4 back;
  o->get_xform(back);
  Matrix4 want = Matrix4::rotation_x(0.3f);
  want.set_translation(Vector3(1, 2, 3));
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i], want.m[i], 1e-5f) << i;

  o->set_position(-1, 0, 4);
  o->set_rotation(Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0));
  float r[9];
  o->get_rotation(r);
  EXPECT_FLOAT_EQ(r[2], 1.0f); // row 0 = (x.x, y.x, z.x)
  // Row 2 starts with the z of the x axis, which is -1; a transposed matrix would swap the signs
  // of these two elements.
  EXPECT_FLOAT_EQ(r[6], -1.0f);
  o->get_xform(back);
  // Element 11 is row 2, column 3, the z of the translation, so setting the rotation has kept the
  // position.
  EXPECT_FLOAT_EQ(back.m[11], 4.0f);
}

struct BodyTypeCase {
  int32_t created;
  int32_t reported;
};

TEST_F(Objects, BodyTypesAndMass)
{
  start();
  // Type 7 is not a known body type and falls back to type 2.
  const BodyTypeCase cases[] = {{1, 1}, {2, 2}, {3, 3}, {7, 2}};
  for (const BodyTypeCase& c : cases) {
    SCOPED_TRACE(c.created);
    RigidBody* b = body_at(*sphere(0.5f), c.created, Vector3(0, 0, 0));
    EXPECT_EQ(b->get_type(), c.reported);
    // With this flag Bullet does not give the body the world's gravity when it enters, so the
    // vector checked below stays zero.
    EXPECT_EQ(b->bt_body()->getFlags(), int(BT_DISABLE_WORLD_GRAVITY));
    EXPECT_EQ(b->bt_body()->getGravity().length(), 0.0f);
  }
  RigidBody* d = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(0, 0, 0));
  // The mass decides the type: 0 turns a dynamic body static, and a positive mass makes it dynamic
  // again with the matching inverse, 1/3 for 3.
  d->set_mass(0.0f);
  EXPECT_EQ(d->get_type(), RigidBody::bodyStatic);
  d->set_mass(3.0f);
  EXPECT_EQ(d->get_type(), RigidBody::bodyDynamic);
  EXPECT_FLOAT_EQ(d->bt_body()->getInvMass(), 1.0f / 3.0f);
}

TEST_F(Objects, DampingFactorsClampOutsideTheTolerance)
{
  start();
  RigidBody* b = body_at(*sphere(0.5f), RigidBody::bodyDynamic, Vector3(0, 0, 0));
  // Each pair is the value passed in and the value kept. Factors belong in 0 to 1, but a tiny
  // overshoot such as 1.0005 is kept as it is; 1.5 and -0.5 are clearly outside and are pulled to
  // the nearer end.
  const float cases[][2] = {{1.0005f, 1.0005f}, {1.5f, 1.0f}, {-0.0005f, -0.0005f}, {-0.5f, 0.0f}, {0.3f, 0.3f}};
  for (const auto& c : cases) {
    b->set_linear_damping(0.2f, c[0]);
    EXPECT_FLOAT_EQ(b->linear_damping_factor(), c[1]);
    b->set_angular_damping(0.1f, c[0]);
    EXPECT_FLOAT_EQ(b->angular_damping_factor(), c[1]);
  }
  // The first argument goes to Bullet's own damping, and the factor is held separately, so
  // clamping the factor must not change it.
  EXPECT_FLOAT_EQ(b->bt_body()->getLinearDamping(), 0.2f);
  EXPECT_FLOAT_EQ(b->bt_body()->getAngularDamping(), 0.1f);
}

TEST_F(Objects, BodyListKeepsCreationOrderAndCounts)
{
  start();
  phys::CollisionShape* s = sphere(0.5f);
  RigidBody* a = body_at(*s, RigidBody::bodyDynamic, Vector3(0, 0, 0));
  RigidBody* b = body_at(*s, RigidBody::bodyDynamic, Vector3(5, 0, 0));
  RigidBody* c = own(RigidBody::create(*s, RigidBody::bodyStatic, -1, -1)); // enters asleep, never woken
  // The middle body is released so that the list has to close the gap and keep the other two in
  // order.
  release(b);
  ASSERT_EQ(RigidBody::all().count(), 2u);
  EXPECT_EQ(RigidBody::all()[0], a);
  EXPECT_EQ(RigidBody::all()[1], c);
  // The counters are read after a step, with two bodies left. The dynamic one is awake and the
  // static one was never woken, which gives a total of 2 and an active count of 1.
  step(1);
  Array<uint32_t> ids(&mem::tmp_mem());
  ASSERT_EQ(StatCounters::table().find("phys'rigid-body.total-count", 0, ids), 1u);
  EXPECT_EQ(StatCounters::table().count(ids[0]), 2u);
  // The same array is used again, so this search has to replace the earlier id for ids[0] to be
  // the active counter.
  ASSERT_EQ(StatCounters::table().find("phys'rigid-body.active-count", 0, ids), 1u);
  EXPECT_EQ(StatCounters::table().count(ids[0]), 1u);
}

TEST_F(Objects, NothingEntersWithoutAWorld)
{
  start();
  // The shape is made while the world is still up, so the two failures below come from the missing
  // world and not from a missing shape.
  phys::CollisionShape* s = box(1, 1, 1);
  {
    support::CaptureLog quiet;
    world().uninitialize();
  }
  support::CaptureLog log;
  // Creation without a world returns null and logs one message per attempt, so callers have to
  // check the result.
  EXPECT_EQ(CollisionObject::create(*s, -1, -1), nullptr);
  EXPECT_EQ(RigidBody::create(*s, RigidBody::bodyDynamic, -1, -1), nullptr);
  EXPECT_EQ(log.count("no physics world"), 2u);
}

} // namespace
