#include <gtest/gtest.h>

#include "Core/core_HString.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "visual3d/v3_MultiPartObject3D.h"
#include "visual3d/v3_NullNode3D.h"
#include "visual3d/v3_VisualWorld3D.h"
#include "visual3d/v3_Scene.h"

namespace {

Matrix4 translate(float x, float y, float z) { return Matrix4::translation_matrix(Vector3{x, y, z}); }

void expect_pos(Node3D& n, float x, float y, float z)
{
  Vector3 p = n.get_world_xform().translation();
  EXPECT_NEAR(p.x, x, 1e-5f);
  EXPECT_NEAR(p.y, y, 1e-5f);
  EXPECT_NEAR(p.z, z, 1e-5f);
}

// Two parts: "a" moved by (0, 5, 0), "b" by (0, 0, 7).
class TwoPartObject : public MultiPartObject3D {
public:
  TwoPartObject() : _a(translate(0, 5, 0)), _b(translate(0, 0, 7)) {}
  int32_t find_part(const char* name) const override
  {
    if (!name || !*name) return -2;
    if (std::string(name) == "a") return 0;
    if (std::string(name) == "b") return 1;
    return -1;
  }
  const Matrix4& get_part_xform(int32_t part) const override { return part == 0 ? _a : _b; }
  Matrix4 _a, _b;
};

} // namespace

TEST(Node3D, ConstructionAndNullNodeShape)
{
  NullNode3D n;
  EXPECT_EQ(n._priority, 10000);
  EXPECT_EQ(n._flags, 0);
  EXPECT_EQ(n._layer_mask, 0xFFFFFFFFu);
  EXPECT_EQ(n._parent, nullptr);
  EXPECT_EQ(n._attach_part, -1);
  EXPECT_EQ(n._children.count(), 0u);
  EXPECT_FLOAT_EQ(n._max_distance, 10000.0f);
  EXPECT_STREQ(n.type_name().c_str(), "Null");
  EXPECT_EQ(&n.type_name(), &NullNode3D().type_name());
  AABB b;
  n.get_world_bounds(&b);
  EXPECT_FLOAT_EQ(b.min_pt.x, -5000.0f);
  EXPECT_FLOAT_EQ(b.max_pt.z, 5000.0f);
  Sphere s;
  n.get_bounding_sphere(&s);
  EXPECT_FLOAT_EQ(s.radius, 10000.0f);
  EXPECT_FLOAT_EQ(s.radius_sq, 1e8f);
}

TEST(Node3D, RootCachesUntilInvalidated)
{
  NullNode3D n;
  n.set_local_xform(translate(1, 2, 3));
  expect_pos(n, 1, 2, 3);
  EXPECT_TRUE(n._flags & Node3D::FlagWorldValid);
  n._local_xform = translate(9, 9, 9); // written without invalidating: the old world stays
  expect_pos(n, 1, 2, 3);
  n.invalidate();
  expect_pos(n, 9, 9, 9);
}

TEST(Node3D, ChainFollowsGrandparentAtOnce)
{
  NullNode3D a, b, c;
  a.attach(&b);
  b.attach(&c);
  b.set_local_xform(translate(0, 1, 0));
  c.set_local_xform(translate(0, 0, 1));
  expect_pos(c, 0, 1, 1);
  a.set_local_xform(translate(10, 0, 0)); // clears a and b only
  expect_pos(c, 10, 1, 1);
  EXPECT_EQ(c.get_world_xform()(3, 3), 1.0f);
}

TEST(Node3D, AttachListsOnceAndReparentLeavesOldList)
{
  NullNode3D p, q, child;
  p.attach(&child);
  p.attach(&child);
  EXPECT_EQ(p._children.count(), 1u);
  child.get_world_xform();
  q.attach(&child);
  EXPECT_EQ(p._children.count(), 0u);
  ASSERT_EQ(q._children.count(), 1u);
  EXPECT_EQ(child._parent, &q);
  EXPECT_EQ(child._flags & Node3D::CacheFlags, 0);
}

TEST(Node3D, HangingOnPartAndUnknownPart)
{
  TwoPartObject obj;
  NullNode3D parent, child;
  parent.set_local_xform(translate(100, 0, 0));
  child.set_local_xform(translate(1, 0, 0));
  parent.attach_child(&child, &obj, "a");
  EXPECT_EQ(child._attach_obj, &obj);
  EXPECT_EQ(child._attach_part, 0);
  expect_pos(child, 101, 5, 0);
  obj._a = translate(0, 6, 0); // the part moves: the child follows
  expect_pos(child, 101, 6, 0);

  NullNode3D other;
  support::CaptureLog log;
  for (const char* name : {"zzz", ""}) {
    parent.attach_child(&other, &obj, name);
    EXPECT_EQ(other._parent, nullptr);
  }
  EXPECT_EQ(log.count("child attaching ignored"), 2u);
  EXPECT_TRUE(log.contains("part named \"zzz\" not found, child attaching ignored\n"));

  support::AssertProbe probe;
  parent.attach_child(&other, nullptr, "a");
  EXPECT_TRUE(probe.reported("obj"));
  EXPECT_EQ(other._parent, nullptr);
}

TEST(Node3D, DestroyingParentOrHangingChild)
{
  NullNode3D child;
  child.set_local_xform(translate(1, 0, 0));
  {
    NullNode3D parent;
    parent.set_local_xform(translate(10, 0, 0));
    parent.attach(&child);
    expect_pos(child, 11, 0, 0);
  }
  EXPECT_EQ(child._parent, nullptr);
  expect_pos(child, 1, 0, 0); // the local transform it had

  TwoPartObject obj;
  NullNode3D parent;
  parent.set_local_xform(translate(10, 0, 0));
  {
    NullNode3D hung;
    parent.attach_child(&hung, &obj, "b");
    expect_pos(hung, 10, 0, 7);
    hung.detach();
    EXPECT_EQ(parent._children.count(), 0u);
    EXPECT_EQ(hung._attach_obj, nullptr);
    expect_pos(hung, 10, 0, 7); // stays in place
  }
  EXPECT_EQ(parent._children.count(), 0u);
}

TEST(Node3D, WorldRotationDropsScale)
{
  NullNode3D n;
  Matrix4 m = Matrix4::rotation_z(1.5707964f) * Matrix4::scale_matrix(Vector3{2, 3, 4});
  n.set_local_xform(m);
  const Matrix3& r = n.get_world_rot();
  EXPECT_NEAR(r(0, 1), -1.0f, 1e-5f);
  EXPECT_NEAR(r(1, 0), 1.0f, 1e-5f);
  EXPECT_NEAR(r(2, 2), 1.0f, 1e-5f);
  EXPECT_TRUE(n._flags & Node3D::FlagRot3Cached);
  n.get_world_pos();
  EXPECT_TRUE(n._flags & Node3D::FlagPosCached);
}

TEST(VisualWorld3D, ScenesByName)
{
  VisualWorld3D* w = VisualWorld3D::instance();
  EXPECT_EQ(w, VisualWorld3D::instance());
  viz3::Scene* s = w->create_scene("unit.scene.with.a.rather.long.name");
  EXPECT_STREQ(s->name().c_str(), "unit.scene.with.a.rather.lo"); // 27 characters
  EXPECT_EQ(w->find_scene("unit.scene.with.a.rather.long.name"), s);
  w->destroy_scene(s);
  EXPECT_EQ(w->find_scene("unit.scene.with.a.rather.long.name"), nullptr);
}
