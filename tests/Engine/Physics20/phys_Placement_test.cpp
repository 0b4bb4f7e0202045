// Queries asked right after things are placed, one-shape offsets, the order of sweep hits, triangle
// answers and sphere normals, all checked against geometry computed here (slabs, spheres, time of
// impact by bisection on the distance) at several world scales.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Core/core_StatCounters.h"
#include "Engine/Physics20/phys_CollisionDesc.h"
#include "tests/Engine/Physics20/phys_TestWorld.h"

namespace {

using phys::CollisionObject;
using phys::RayHit;
using phys::RayQuery;
using phys::RigidBody;

const char* const kScales[] = {"0.5", "1", "4"};

// The closest point of an axis-aligned box to p.
Vector3 closest_on_box(const Vector3& centre, const Vector3& half, const Vector3& p)
{
  return Vector3(std::clamp(p.x, centre.x - half.x, centre.x + half.x),
                 std::clamp(p.y, centre.y - half.y, centre.y + half.y),
                 std::clamp(p.z, centre.z - half.z, centre.z + half.z));
}

// First fraction of the move a -> b at which a sphere of radius r touches the box; 2 when never.
float sphere_box_impact(const Vector3& a, const Vector3& b, float r, const Vector3& centre, const Vector3& half)
{
  auto gap = [&](float t) {
    Vector3 c = a + (b - a) * t;
    return (closest_on_box(centre, half, c) - c).length() - r;
  };
  const int samples = 2000;
  for (int i = 1; i <= samples; ++i) {
    float hi = float(i) / samples;
    if (gap(hi) > 0.0f) continue;
    float lo = float(i - 1) / samples;
    for (int k = 0; k < 40; ++k) {
      float mid = 0.5f * (lo + hi);
      (gap(mid) > 0.0f ? lo : hi) = mid;
    }
    return hi;
  }
  return 2.0f;
}

class Placement : public phystest::WorldTest {
protected:
  phys::CollisionShape* desc_shape(int32_t type, Vector3 extent, Vector3 offset, Vector3 rotation)
  {
    phys::CollisionDesc d;
    phys::CollisionDesc::set_defaults(d);
    d.shape.resize(1);
    d.shape[0].type.set_value(type);
    d.shape[0].extent = {extent.x, extent.y, extent.z};
    d.shape[0].offset = {offset.x, offset.y, offset.z};
    d.shape[0].rotation = {rotation.x, rotation.y, rotation.z};
    return keep(phys::create_shape_from_desc(d));
  }
  RayHit ray(const Vector3& from, const Vector3& to, bool expect_hit = true)
  {
    RayHit hit;
    EXPECT_EQ(world().ray_test(from, to, -1, hit), expect_hit) << "ray to " << to.x << "," << to.y << "," << to.z;
    return hit;
  }
  RayHit filtered_ray(const Vector3& from, const Vector3& to)
  {
    RayQuery q;
    q.from = from;
    q.to = to;
    q.flags = RayQuery::AcceptObjects | RayQuery::AcceptBodies;
    RayHit hit;
    EXPECT_TRUE(world().ray_test_filtered(q, hit));
    return hit;
  }
  static uint32_t counter(const char* id)
  {
    Array<uint32_t> ids(&mem::tmp_mem());
    EXPECT_EQ(StatCounters::table().find(id, 0, ids), 1u);
    return ids.count() ? StatCounters::table().count(ids[0]) : 0;
  }
};

enum class Placing { ObjectXform, ObjectPosition, ObjectRotation, StaticBody, KinematicBody, DynamicBody, BodyRotation };

struct PlacingCase {
  Placing how;
  const char* name;
};

// The broad phase keeps an object's bounds from its last step: a query right after a placement must
// still find the object where it was put, before any step.
TEST_F(Placement, RayAndSweepSeeAnObjectRightAfterItIsPlaced)
{
  const PlacingCase cases[] = {
      {Placing::ObjectXform, "object set_xform"},     {Placing::ObjectPosition, "object set_position"},
      {Placing::ObjectRotation, "object set_rotation"}, {Placing::StaticBody, "static body set_xform"},
      {Placing::KinematicBody, "kinematic body set_xform"}, {Placing::DynamicBody, "dynamic body set_xform"},
      {Placing::BodyRotation, "static body set_rotation"},
  };
  for (const char* scale : kScales)
    for (const PlacingCase& c : cases) {
      SCOPED_TRACE(std::string("scale ") + scale + ", " + c.name);
      start(std::string("scale = ") + scale);
      // A bar 6 long along x, 0.5 thick; rays and sweeps go along z at x = 2, clear of the origin
      // where the objects are made.
      const Vector3 half(3, 0.25f, 0.25f);
      const Vector3 at(0, 0, 10);
      phys::CollisionShape* bar = box(half.x, half.y, half.z);
      CollisionObject* o = nullptr;
      bool turn = c.how == Placing::ObjectRotation || c.how == Placing::BodyRotation;
      if (c.how == Placing::ObjectXform || c.how == Placing::ObjectPosition || c.how == Placing::ObjectRotation)
        o = own(CollisionObject::create(*bar, -1, -1));
      else {
        int32_t type = c.how == Placing::KinematicBody ? RigidBody::bodyKinematic
                       : c.how == Placing::DynamicBody ? RigidBody::bodyDynamic
                                                       : RigidBody::bodyStatic;
        o = own(RigidBody::create(*bar, type, -1, -1));
      }
      ASSERT_NE(o, nullptr);
      if (turn) {
        // First at its place but turned along y (stepped, so the broad phase knows it), then turned.
        Matrix4 m = Matrix4::rotation_z(1.5707964f);
        m.set_translation(at);
        o->set_xform(m);
        step(1);
        RayHit before;
        EXPECT_FALSE(world().ray_test(Vector3(2, 0, 5), Vector3(2, 0, 20), -1, before));
        o->set_rotation(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
      } else if (c.how == Placing::ObjectPosition) {
        o->set_position(at.x, at.y, at.z);
      } else {
        o->set_xform(Matrix4::translation_matrix(at));
      }

      // Slab: the bar's lower face is at z = 10 - 0.25.
      RayHit hit = ray(Vector3(2, 0, 5), Vector3(2, 0, 20));
      EXPECT_EQ(hit.object, o);
      EXPECT_NEAR(hit.distance, at.z - half.z - 5.0f, 1e-3f);
      EXPECT_EQ(filtered_ray(Vector3(2, 0, 5), Vector3(2, 0, 20)).object, o);

      CollisionObject* mover = own(CollisionObject::create(*sphere(0.5f), -1, -1));
      phys::SweepQuery q;
      q.from = Matrix4::translation_matrix(Vector3(2, 0, 5));
      q.to = Matrix4::translation_matrix(Vector3(2, 0, 20));
      phys::SweepHit sh;
      ASSERT_TRUE(world().convex_sweep_test(mover, q, sh));
      EXPECT_EQ(sh.object, o);
      EXPECT_NEAR(sh.point.z, at.z - half.z, 0.02f);
      EXPECT_NEAR(sh.point.x, 2.0f, 0.02f);
      TearDown();
    }
}

struct OffsetCase {
  const char* name;
  int32_t type;
  Vector3 extent, offset, rotation;
  Vector3 half; // the placed shape's half size along x, y and z, through its centre
};

TEST_F(Placement, OneShapeIsPlacedByItsOffsetAndRotation)
{
  const OffsetCase cases[] = {
      {"box offset x", phys::ShapeBox, {0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}},
      {"sphere offset y", phys::ShapeSphere, {0.5f, 0.5f, 0.5f}, {0, 2, 0}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}},
      {"cylinder offset z", phys::ShapeCylinderY, {0.5f, 1, 0.5f}, {0, 0, 3}, {0, 0, 0}, {0.5f, 1, 0.5f}},
      // A child's Bullet basis maps its local x onto +z under a turn of 90 degrees about y.
      {"box turned about y", phys::ShapeBox, {2, 0.25f, 0.5f}, {0, 0, 0}, {0, 90, 0}, {0.5f, 0.25f, 2}},
      {"box offset and turned", phys::ShapeBox, {2, 0.25f, 0.5f}, {1, -1, 0}, {0, 90, 0}, {0.5f, 0.25f, 2}},
  };
  for (const char* scale : kScales)
    for (const OffsetCase& c : cases) {
      SCOPED_TRACE(std::string("scale ") + scale + ", " + c.name);
      start(std::string("scale = ") + scale);
      phys::CollisionShape* s = desc_shape(c.type, c.extent, c.offset, c.rotation);
      ASSERT_NE(s, nullptr);
      const Vector3 body(5, 1, -2);
      CollisionObject* o = object_at(*s, body);
      step(1);
      const Vector3 centre = body + c.offset;
      // One ray along each axis, from 10 units before the centre, meets the near face.
      for (int axis = 0; axis < 3; ++axis) {
        Vector3 dir(axis == 0, axis == 1, axis == 2);
        float half = axis == 0 ? c.half.x : axis == 1 ? c.half.y : c.half.z;
        RayHit hit = ray(centre - dir * 10.0f, centre + dir * 10.0f);
        EXPECT_EQ(hit.object, o) << "axis " << axis;
        // Bullet's convex ray cast stops within about 0.02 of a flat face near the margin.
        EXPECT_NEAR(hit.distance, 10.0f - half, 0.03f) << "axis " << axis;
      }
      // Nothing is left at the body's origin when the offset moves the shape off it.
      if (c.offset.length() > 1.5f) {
        RayHit miss;
        EXPECT_FALSE(world().ray_test(body - Vector3(0, 0, 0.2f), body + Vector3(0, 0, 0.2f), -1, miss));
      }
      TearDown();
    }
}

// Two objects on the way of a sweep: the wall is met first in time, the small block beside the path
// later, though its contact point lies nearer the start. The first met is the answer.
TEST_F(Placement, SweepReportsTheObjectMetFirstInTime)
{
  for (const char* scale : kScales) {
    SCOPED_TRACE(std::string("scale ") + scale);
    start(std::string("scale = ") + scale);
    const float r = 2.0f;
    const Vector3 from(0, 0, 0), to(10, 0, 0);
    const Vector3 wall_at(5.25f, 0, 0), wall_half(0.25f, 3, 3);
    const Vector3 block_at(4.5f, 1.95f, 0), block_half(0.1f, 0.1f, 0.1f);
    CollisionObject* wall = object_at(*box(wall_half.x, wall_half.y, wall_half.z), wall_at);
    CollisionObject* block = object_at(*box(block_half.x, block_half.y, block_half.z), block_at);
    CollisionObject* mover = object_at(*sphere(r), Vector3(0, -20, 0));
    step(1);

    float t_wall = sphere_box_impact(from, to, r, wall_at, wall_half);
    float t_block = sphere_box_impact(from, to, r, block_at, block_half);
    Vector3 wall_point = closest_on_box(wall_at, wall_half, from + (to - from) * t_wall);
    Vector3 block_point = closest_on_box(block_at, block_half, from + (to - from) * t_block);
    // The case only tells the two rules apart when these hold.
    ASSERT_LT(t_wall, t_block);
    ASSERT_LT((block_point - from).length(), (wall_point - from).length());

    phys::SweepQuery q;
    q.from = Matrix4::translation_matrix(from);
    q.to = Matrix4::translation_matrix(to);
    phys::SweepHit hit;
    ASSERT_TRUE(world().convex_sweep_test(mover, q, hit));
    EXPECT_EQ(hit.object, wall);
    EXPECT_NE(hit.object, block);
    EXPECT_NEAR(hit.point.x, wall_point.x, 0.02f);
    EXPECT_NEAR(hit.point.y, wall_point.y, 0.02f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
    TearDown();
  }
}

struct TriangleCase {
  const char* name;
  bool compound;
  Vector3 from, to;
};

// A triangle index means a triangle of a mesh; both ray queries give the same answer.
TEST_F(Placement, RayQueriesAgreeOnTheTriangleOfCompoundsAndPrimitives)
{
  const TriangleCase cases[] = {
      {"compound, first child", true, {0, 0, 0}, {0, 0, 20}},
      {"compound, second child", true, {0, 0, 20}, {0, 0, 0}},
      {"single box", false, {0, 0, 0}, {0, 0, 20}},
  };
  start();
  phys::CompoundChild parts[2];
  parts[0].type = phys::ShapeBox;
  parts[1].type = phys::ShapeSphere;
  parts[1].xform.set_translation(Vector3(0, 0, 3));
  phys::CollisionShape* compound = keep(phys::create_compound_shape(2, parts));
  phys::CollisionShape* single = box(0.5f, 0.5f, 0.5f);
  for (const TriangleCase& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionObject* o = object_at(c.compound ? *compound : *single, Vector3(0, 0, 5));
    step(1);
    RayHit plain = ray(c.from, c.to);
    RayHit filtered = filtered_ray(c.from, c.to);
    EXPECT_EQ(plain.object, o);
    EXPECT_EQ(filtered.object, o);
    EXPECT_EQ(plain.triangle, -1);
    EXPECT_EQ(filtered.triangle, -1);
    EXPECT_NEAR(plain.distance, filtered.distance, 1e-5f);
    release(o);
  }
}

// Rays parallel to z against a sphere, from its middle out to grazing ones near its rim: the point and
// the normal are those of the analytic intersection.
TEST_F(Placement, SphereNormalsMatchTheAnalyticIntersection)
{
  const float radii[] = {0.5f, 3.0f};
  const float across[] = {0.0f, 0.1f, 0.25f, 0.4f, 0.6f, 0.8f, 0.9f, 0.95f, 0.98f, 0.99f};
  for (const char* scale : kScales)
    for (float r : radii) {
      SCOPED_TRACE(std::string("scale ") + scale + " radius " + std::to_string(r));
      start(std::string("scale = ") + scale);
      const Vector3 centre(1, -2, 10);
      CollisionObject* ball = object_at(*sphere(r), centre);
      step(1);
      float worst = 0.0f;
      for (float k : across)
        for (int dir = 0; dir < 2; ++dir) {
          Vector3 side = dir ? Vector3(0.6f, 0.8f, 0) : Vector3(1, 0, 0);
          Vector3 from = centre + side * (k * r) - Vector3(0, 0, 10);
          Vector3 to = from + Vector3(0, 0, 20);
          float dz = std::sqrt(r * r - k * k * r * r);
          Vector3 point = centre + side * (k * r) - Vector3(0, 0, dz);
          Vector3 normal = (point - centre) * (1.0f / r);
          RayHit hit = ray(from, to);
          EXPECT_EQ(hit.object, ball);
          EXPECT_NEAR(hit.distance, 10.0f - dz, 1e-3f) << "k " << k;
          for (const RayHit& h : {hit, filtered_ray(from, to)}) {
            float err = std::max({std::fabs(h.normal.x - normal.x), std::fabs(h.normal.y - normal.y),
                                  std::fabs(h.normal.z - normal.z)});
            worst = std::max(worst, err);
            EXPECT_LT(err, 1e-3f) << "k " << k << " side " << dir;
          }
        }
      RecordProperty("worst_normal_error", std::to_string(worst));
      TearDown();
    }
}

struct SleepCase {
  int32_t type;
  bool active_after;
};

// A static body moved stays where it is put and goes back to sleep; a kinematic one stays awake.
TEST_F(Placement, MovedStaticBodySleepsAndIsStillFound)
{
  const SleepCase cases[] = {{RigidBody::bodyStatic, false}, {RigidBody::bodyKinematic, true}};
  for (const SleepCase& c : cases) {
    SCOPED_TRACE(c.type);
    start();
    RigidBody* b = own(RigidBody::create(*box(1, 1, 1), c.type, -1, -1));
    step(1);
    b->set_xform(Matrix4::translation_matrix(Vector3(0, 0, 10)));
    EXPECT_NEAR(ray(Vector3(0, 0, 0), Vector3(0, 0, 20)).distance, 9.0f, 1e-3f);
    step(3);
    EXPECT_EQ(b->is_active(), c.active_after);
    EXPECT_EQ(counter("phys'rigid-body.active-count"), c.active_after ? 1u : 0u);
    b->set_position(0, 0, 12);
    step(1);
    EXPECT_EQ(b->is_active(), c.active_after);
    EXPECT_NEAR(ray(Vector3(0, 0, 0), Vector3(0, 0, 20)).distance, 11.0f, 1e-3f);
    TearDown();
  }
}

// A box resting flat on another touches it in four points; objects apart touch in none.
TEST_F(Placement, ContactCounterCountsContactPoints)
{
  start();
  RigidBody* ground = body_at(*box(5, 0.5f, 5), RigidBody::bodyStatic, Vector3(0, -0.5f, 0));
  RigidBody* crate = body_at(*box(0.5f, 0.5f, 0.5f), RigidBody::bodyDynamic, Vector3(0, 0.55f, 0));
  ASSERT_NE(ground, nullptr);
  ASSERT_NE(crate, nullptr);
  step(60);
  uint32_t before = counter("phys'contact-count");
  step(1);
  EXPECT_EQ(counter("phys'contact-count") - before, 4u);

  crate->set_xform(Matrix4::translation_matrix(Vector3(0, 50, 0)));
  crate->set_gravity(0, 0, 0);
  step(2);
  before = counter("phys'contact-count");
  step(1);
  EXPECT_EQ(counter("phys'contact-count") - before, 0u);
}

} // namespace
