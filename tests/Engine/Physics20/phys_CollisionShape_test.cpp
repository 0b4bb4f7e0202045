#include <gtest/gtest.h>

#include <string>

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

#include "Core/da_Serializable.h"
#include "Engine/Physics20/phys_CollisionDesc.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"
#include "tests/Engine/Physics20/phys_TestWorld.h"

namespace {

using phys::CollisionDesc;
using phys::CollisionShape;

class Shapes : public phystest::WorldTest {
protected:
  // Every shape gets the extent (1, 2, 3), three different numbers, so a swapped axis cannot pass
  // unseen. The other fields keep what resize() gives a new element, and an empty list yields a
  // description with no shapes.
  CollisionDesc desc_of(std::initializer_list<int32_t> types)
  {
    CollisionDesc d;
    CollisionDesc::set_defaults(d);
    for (int32_t t : types) {
      d.shape.resize(d.shape.count() + 1);
      // Taken anew after each resize, so no reference is held while the array grows.
      phys::ShapeDesc& s = d.shape[d.shape.count() - 1];
      s.type.set_value(t);
      s.extent.x = 1;
      s.extent.y = 2;
      s.extent.z = 3;
    }
    return d;
  }
  // One type gives the plain primitive; several give a compound.
  CollisionShape* from_desc(std::initializer_list<int32_t> types) { return keep(phys::create_shape_from_desc(desc_of(types))); }
};

struct PrimitiveCase {
  int32_t type;
  // Bullet has one proxy type for these capsules and one for these cylinders whatever their axis,
  // which is why up_axis is compared as well.
  int bullet_type;
  // What Bullet reads back for extent (1, 2, 3) at scale 1: radius or half extents, and the up axis.
  btVector3 dims;
  // 0, 1 or 2 for x, y or z; the -1 of the sphere and the box is never compared.
  int up_axis;
};

TEST_F(Shapes, PrimitivesFromDescriptionsReadBackFromBullet)
{
  // The second extent is read in two ways. A capsule takes it as the full height between its cap
  // centres, so 2 gives a half height of 1; a cylinder takes it as the half height, so 2 stays 2
  // and lands on the cylinder's own axis, as in (2, 1, 1) for x. Capsule rows hold radius and half
  // height in dims, not half extents by axis.
  const PrimitiveCase cases[] = {
      {phys::ShapeSphere, SPHERE_SHAPE_PROXYTYPE, btVector3(1, 0, 0), -1},
      {phys::ShapeCapsuleY, CAPSULE_SHAPE_PROXYTYPE, btVector3(1, 1, 0), 1},
      {phys::ShapeCapsuleX, CAPSULE_SHAPE_PROXYTYPE, btVector3(1, 1, 0), 0},
      {phys::ShapeCapsuleZ, CAPSULE_SHAPE_PROXYTYPE, btVector3(1, 1, 0), 2},
      {phys::ShapeCylinderY, CYLINDER_SHAPE_PROXYTYPE, btVector3(1, 2, 1), 1},
      {phys::ShapeCylinderX, CYLINDER_SHAPE_PROXYTYPE, btVector3(2, 1, 1), 0},
      {phys::ShapeCylinderZ, CYLINDER_SHAPE_PROXYTYPE, btVector3(1, 1, 2), 2},
      {phys::ShapeBox, BOX_SHAPE_PROXYTYPE, btVector3(1, 2, 3), -1},
  };
  for (float scale : {1.0f, 2.0f}) {
    start(scale == 1.0f ? "scale = 1" : "scale = 2");
    for (const PrimitiveCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " scale " << scale);
      CollisionShape* s = from_desc({c.type});
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->type(), c.type);
      EXPECT_EQ(s->a(), 1.0f); // kept unscaled
      EXPECT_EQ(s->c(), 3.0f);
      const btCollisionShape* b = s->bt_shape();
      // Fatal on a mismatch, because the static_casts below rely on this type.
      ASSERT_EQ(b->getShapeType(), c.bullet_type);
      // At scale 2 the box should read (2, 4, 6), and the capsule a radius of 2 with a half height
      // of 2.
      btVector3 want = c.dims * scale;
      if (c.bullet_type == SPHERE_SHAPE_PROXYTYPE) {
        EXPECT_FLOAT_EQ(static_cast<const btSphereShape*>(b)->getRadius(), want.x());
      } else if (c.bullet_type == CAPSULE_SHAPE_PROXYTYPE) {
        auto* cap = static_cast<const btCapsuleShape*>(b);
        EXPECT_FLOAT_EQ(cap->getRadius(), want.x());
        EXPECT_FLOAT_EQ(cap->getHalfHeight(), want.y()); // height 2 -> half height 1
        EXPECT_EQ(cap->getUpAxis(), c.up_axis);
      } else if (c.bullet_type == CYLINDER_SHAPE_PROXYTYPE) {
        auto* cyl = static_cast<const btCylinderShape*>(b);
        // Bullet stores the dimensions with the collision margin taken off and adds it back here,
        // hence the small tolerance.
        btVector3 half = cyl->getHalfExtentsWithMargin();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(half[i], want[i], 1e-5f) << i;
        EXPECT_EQ(cyl->getUpAxis(), c.up_axis);
      } else {
        btVector3 half = static_cast<const btBoxShape*>(b)->getHalfExtentsWithMargin();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(half[i], want[i], 1e-5f) << i;
      }
    }
    // Called by hand so that the next scale starts from a fresh world. GoogleTest calls it again
    // after the body, so it has to bear running twice in a row.
    TearDown();
  }
}

TEST_F(Shapes, PlaneAndUnsupportedTypes)
{
  start();
  // The normal goes in with length 3 and must come back with length 1.
  CollisionShape* plane = keep(phys::create_shape(phys::ShapeStaticPlane, 0, 3, 0));
  ASSERT_EQ(plane->bt_shape()->getShapeType(), STATIC_PLANE_PROXYTYPE);
  EXPECT_NEAR(static_cast<const btStaticPlaneShape*>(plane->bt_shape())->getPlaneNormal().y(), 1.0f, 1e-6f);
  // Hulls and compounds are real kinds, but three numbers cannot describe them; they come from
  // create_convex_hull_shape and create_shape_from_desc.
  for (int32_t t : {0, int32_t(phys::ShapeConvexHull), 12, int32_t(phys::ShapeCompound), -1}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(phys::create_shape(t, 1, 1, 1), nullptr);
  }
  // Unlike the kinds above, a triangle mesh does give an object here, one with no Bullet shape
  // behind it. Callers therefore have to check bt_shape() as well as the pointer.
  CollisionShape* empty_mesh = keep(phys::create_shape(phys::ShapeTriMesh, 1, 1, 1));
  EXPECT_EQ(empty_mesh->type(), phys::ShapeTriMesh);
  EXPECT_EQ(empty_mesh->bt_shape(), nullptr);
  // An object needs a Bullet shape.
  support::CaptureLog log;
  EXPECT_EQ(phys::CollisionObject::create(*empty_mesh, -1, -1), nullptr);
  EXPECT_EQ(phys::RigidBody::create(*empty_mesh, phys::RigidBody::bodyStatic, -1, -1), nullptr);
  // One message from each of the two refused creations.
  EXPECT_EQ(log.count("has no Bullet shape"), 2u);
}

TEST_F(Shapes, CompoundChildrenSitAtTheirOffsets)
{
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(scale);
    start(std::string("scale = ") + scale);
    CollisionDesc d = desc_of({phys::ShapeBox, phys::ShapeSphere});
    d.shape[1].extent.x = 1.0f;
    d.shape[1].offset.y = 2.0f;
    CollisionShape* s = keep(phys::create_shape_from_desc(d));
    ASSERT_EQ(s->type(), phys::ShapeCompound);
    auto* compound = static_cast<btCompoundShape*>(s->bt_shape());
    ASSERT_EQ(compound->getNumChildShapes(), 2);
    btVector3 o = compound->getChildTransform(1).getOrigin();
    // At scale 2 the child sits at y = 4 in Bullet, and 4 / 2 gives back the described 2.
    EXPECT_NEAR(o.y() / phys::world_scale, 2.0f, 1e-6f);
    EXPECT_NEAR(static_cast<btSphereShape*>(compound->getChildShape(1))->getRadius(), phys::world_scale, 1e-6f);
    TearDown();
  }
}

// The child's Bullet basis is the transpose of the rotation built from the description: (0, 90, 0)
// turns x onto -z, so the child's own x axis lands on +z.
TEST_F(Shapes, CompoundChildBasisIsTheTransposedRotation)
{
  start();
  CollisionDesc d = desc_of({phys::ShapeBox, phys::ShapeBox});
  d.shape[1].rotation.y = 90.0f;
  CollisionShape* s = keep(phys::create_shape_from_desc(d));
  auto* compound = static_cast<btCompoundShape*>(s->bt_shape());
  // A basis times a unit vector gives that axis of the child as seen in the compound.
  btVector3 x = compound->getChildTransform(1).getBasis() * btVector3(1, 0, 0);
  EXPECT_NEAR(x.x(), 0.0f, 1e-5f);
  EXPECT_NEAR(x.z(), 1.0f, 1e-5f);
  // The second axis tells a turn about y from a mere swap of x and z, which would send z to +x.
  btVector3 z = compound->getChildTransform(1).getBasis() * btVector3(0, 0, 1);
  EXPECT_NEAR(z.x(), -1.0f, 1e-5f);
}

TEST_F(Shapes, CompoundLeavesOutTheUnsupportedChildren)
{
  start();
  CollisionShape* s = from_desc({phys::ShapeBox, phys::ShapeCylinderX, phys::ShapeCapsuleZ, phys::ShapeTriMesh});
  auto* compound = static_cast<btCompoundShape*>(s->bt_shape());
  // Four descriptions leave two children, and the gaps close up: child 1 is description 2. A child
  // index is therefore not a description index.
  ASSERT_EQ(compound->getNumChildShapes(), 2);
  EXPECT_EQ(compound->getChildShape(0)->getShapeType(), BOX_SHAPE_PROXYTYPE);
  EXPECT_EQ(compound->getChildShape(1)->getShapeType(), CAPSULE_SHAPE_PROXYTYPE);
}

TEST_F(Shapes, MissingGeometryGivesTheHalfUnitSphere)
{
  start("scale = 2");
  for (int32_t type : {int32_t(phys::ShapeConvexHull), int32_t(phys::ShapeTriMesh)}) {
    SCOPED_TRACE(type);
    CollisionDesc d = desc_of({type});
    d.shape[0].rc_name.assign("no-such-geometry");
    support::CaptureLog log;
    CollisionShape* s = keep(phys::create_shape_from_desc(d));
    EXPECT_EQ(s->type(), phys::ShapeSphere);
    EXPECT_FLOAT_EQ(static_cast<btSphereShape*>(s->bt_shape())->getRadius(), 1.0f); // 0.5 engine units
    // The replacement is silent, so the returned type is the caller's only sign of it.
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST_F(Shapes, DescriptionWithoutShapesGivesNothing)
{
  start();
  support::CaptureLog log;
  EXPECT_EQ(phys::create_shape_from_desc(desc_of({})), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "CollisionShape", "without shapes"));
}

TEST_F(Shapes, CloneRebuildsPrimitivesAndCompounds)
{
  start();
  CollisionShape* capsule = keep(phys::create_shape(phys::ShapeCapsuleX, 0.5f, 2, 0));
  CollisionShape* copy = keep(capsule->clone());
  EXPECT_EQ(copy->type(), phys::ShapeCapsuleX);
  EXPECT_NE(copy->bt_shape(), capsule->bt_shape());
  EXPECT_FLOAT_EQ(static_cast<btCapsuleShape*>(copy->bt_shape())->getHalfHeight(), 1.0f);

  const float pts[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  CollisionShape* hull = keep(phys::create_convex_hull_shape(pts, 4));
  // A convex hull cannot be cloned, so callers of clone() must be ready for null.
  EXPECT_EQ(hull->clone(), nullptr);

  // Compounds, among them a description's one shape with an offset (a cylinder, which only a placed
  // shape keeps), copy their parts: own Bullet shapes, the same kinds in the same places.
  CollisionDesc two = desc_of({phys::ShapeBox, phys::ShapeSphere});
  two.shape[1].offset.y = 2.0f;
  // Placed like this, a single shape becomes a compound of one child; without offset and rotation
  // the same cylinder would come out as a plain primitive.
  CollisionDesc one = desc_of({phys::ShapeCylinderX});
  one.shape[0].offset.z = -1.5f;
  one.shape[0].rotation.y = 90.0f;
  for (const CollisionDesc* d : {&two, &one}) {
    CollisionShape* original = keep(phys::create_shape_from_desc(*d));
    ASSERT_EQ(original->type(), phys::ShapeCompound);
    CollisionShape* copy = keep(original->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type(), phys::ShapeCompound);
    auto* a = static_cast<btCompoundShape*>(original->bt_shape());
    auto* b = static_cast<btCompoundShape*>(copy->bt_shape());
    ASSERT_NE(a, b);
    ASSERT_EQ(b->getNumChildShapes(), a->getNumChildShapes());
    for (int i = 0; i < a->getNumChildShapes(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NE(b->getChildShape(i), a->getChildShape(i));
      EXPECT_EQ(b->getChildShape(i)->getShapeType(), a->getChildShape(i)->getShapeType());
      // Compared without a tolerance: the copy must hold exactly the same floats.
      EXPECT_TRUE(b->getChildTransform(i).getOrigin() == a->getChildTransform(i).getOrigin());
      EXPECT_TRUE(b->getChildTransform(i).getBasis() == a->getChildTransform(i).getBasis());
      // Bounds measure any kind of child without a downcast, so a size that was lost or scaled
      // twice in cloning shows for boxes, spheres and cylinders alike.
      btVector3 alo, ahi, blo, bhi;
      a->getChildShape(i)->getAabb(btTransform::getIdentity(), alo, ahi);
      b->getChildShape(i)->getAabb(btTransform::getIdentity(), blo, bhi);
      EXPECT_TRUE(alo == blo && ahi == bhi);
    }
  }
}

TEST_F(Shapes, HullAndMeshCopyScaledPoints)
{
  start("scale = 2");
  const float pts[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  CollisionShape* hull = keep(phys::create_convex_hull_shape(pts, 4));
  auto* h = static_cast<btConvexHullShape*>(hull->bt_shape());
  ASSERT_EQ(h->getNumPoints(), 4);
  // "Unscaled" here refers to Bullet's own local scaling. The world scale is already in the stored
  // points, so x = 1 reads 2.
  EXPECT_FLOAT_EQ(h->getUnscaledPoints()[1].x(), 2.0f);

  const uint32_t tris[] = {0, 1, 2, 0, 2, 3};
  auto* mesh = static_cast<phys::CollisionShape_TriMesh*>(keep(phys::create_trimesh_shape(pts, 4, tris, 2)));
  EXPECT_EQ(mesh->bt_shape()->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
  EXPECT_EQ(mesh->triangle_count(), 2u);
  // Three floats a vertex, so index 3 is the x of the second vertex, 1 * 2.
  EXPECT_FLOAT_EQ(mesh->positions()[3], 2.0f);
}

TEST_F(Shapes, BadTriangleListsBuildNothing)
{
  start();
  const float pts[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // Three vertices allow the indices 0 to 2, so 3 is the first one out of range.
  const uint32_t past_end[] = {0, 1, 3};
  support::CaptureLog log;
  EXPECT_EQ(phys::create_trimesh_shape(pts, 3, past_end, 1), nullptr);
  EXPECT_EQ(phys::create_trimesh_shape(pts, 3, past_end, 0), nullptr);
  phys::CollisionShape_TriMesh mesh;
  const uint32_t ok[] = {0, 1, 2};
  EXPECT_TRUE(mesh.build(pts, 3, ok, 1));
  // A mesh is built once; a second build is refused even with good data.
  EXPECT_FALSE(mesh.build(pts, 3, ok, 1));
  // One for the index out of range, one for the empty list and one for the repeated build.
  EXPECT_EQ(log.count("triangle"), 3u);
}

TEST(CollisionDescType, DefaultsAndRegistration)
{
  CollisionDesc d;
  CollisionDesc::set_defaults(d);
  // By default a description belongs to no group, while its mask has all 32 bits set.
  EXPECT_EQ(d.group.mask(), 0u);
  EXPECT_EQ(d.mask.mask(), 0xFFFFFFFFu);
  EXPECT_STREQ(d.group.type()->name(), "CollisionGroup");
  EXPECT_EQ(d.shape.count(), 0u);
  // New elements arrive with their defaults already set, which desc_of() relies on when it fills
  // in only type and extent.
  d.shape.resize(4);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.shape[i].type.value(), phys::ShapeSphere);
    EXPECT_STREQ(d.shape[i].type.name(), "Sphere");
    EXPECT_EQ(d.shape[i].extent.y, 0.5f);
  }

  CollisionDesc::register_class();
  // Registering again must do no harm.
  CollisionDesc::register_class();
  EXPECT_NE(da::find_factory("phys.CollisionDesc"), nullptr);
  const da::TypeDesc& t = CollisionDesc::da_desc();
  // Fatal, since the members are then read by index; their order is part of what is checked.
  ASSERT_EQ(t.member_total(), 3u);
  EXPECT_STREQ(t.member(0).name(), "group");
  EXPECT_STREQ(t.member(1).name(), "mask");
  EXPECT_STREQ(t.member(2).name(), "shape");
  EXPECT_EQ(phys::ShapeDesc::da_desc().member_total(), 5u);
}

} // namespace
