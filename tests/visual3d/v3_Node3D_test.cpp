#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Core/core_FixedName.h"
#include "Core/core_HString.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/visual3d/v3_TestPartTree.h"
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
class TwoPartObject : public v3test::PartTree {
public:
  TwoPartObject()
  {
    add("a", -1, translate(0, 5, 0));
    add("b", -1, translate(0, 0, 7));
  }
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

// A node hung below itself would make every walk up or down the tree endless: refused, tree unchanged.
TEST(Node3D, AttachingBelowItselfIsRefused)
{
  NullNode3D top, middle, bottom;
  top.attach(&middle);
  middle.attach(&bottom);
  struct Case {
    Node3D* parent;
    Node3D* child;
  } cases[] = {{&top, &top}, {&bottom, &top}, {&bottom, &middle}, {&middle, &top}};
  for (const Case& c : cases) {
    support::CaptureLog log;
    EXPECT_FALSE(c.parent->attach(c.child));
    EXPECT_TRUE(log.contains(LogLevel::Error, "Node3D", "cannot be attached below itself"));
  }
  EXPECT_EQ(top._parent, nullptr);
  EXPECT_EQ(middle._parent, &top);
  EXPECT_EQ(bottom._parent, &middle);
  EXPECT_EQ(top._children.count(), 1u);
  EXPECT_EQ(bottom._children.count(), 0u);
  bottom.get_world_xform(); // ends
  // Across the tree is fine.
  EXPECT_TRUE(top.attach(&bottom));
  EXPECT_EQ(middle._children.count(), 0u);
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
  obj.set_part_xform(0, translate(0, 6, 0)); // the part moves: the child follows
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

TEST(Node3D, HangingWorldIsParentTimesPartTimesLocal)
{
  // Turned parts, so any other order of the three products gives another matrix.
  v3test::PartTree obj;
  obj.add("hip", -1, translate(0, 1, 0) * Matrix4::rotation_y(0.5f));
  obj.add("hand", 0, translate(2, 0, 0) * Matrix4::rotation_z(0.9f));
  obj.set_motive_part(1, 0); // hanging nodes see the motive-relative transform
  NullNode3D parent, child;
  Matrix4 p = translate(5, 0, -3) * Matrix4::rotation_x(0.3f);
  Matrix4 l = translate(0, 0, 1) * Matrix4::rotation_y(-1.1f);
  parent.set_local_xform(p);
  child.set_local_xform(l);
  parent.attach_child(&child, &obj, "hand");
  Matrix4 q = obj.full_part_xform(1);
  q.set_translation(q.translation() - obj.full_part_xform(0).translation());
  Matrix4 expected = p * q * l;
  const Matrix4& w = child.get_world_xform();
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(w.m[i], expected.m[i], 1e-5f) << i;
  for (int i = 12; i < 16; ++i) EXPECT_EQ(w.m[i], i == 15 ? 1.0f : 0.0f);
}

TEST(Node3D, ReparentedWithoutDetachThenDestroyed)
{
  // The first parent must not keep the dead child: its release would write through it.
  NullNode3D first, second;
  {
    auto* child = new NullNode3D;
    first.attach(child);
    second.attach(child);
    delete child;
  }
  EXPECT_EQ(first._children.count(), 0u);
  EXPECT_EQ(second._children.count(), 0u);
  NullNode3D hung_first;
  TwoPartObject obj;
  {
    auto* child = new NullNode3D;
    first.attach_child(child, &obj, "a");
    hung_first.attach(child);
    delete child;
  }
  EXPECT_EQ(first._children.count(), 0u);
  first.release_children();
  second.release_children();
}

TEST(Node3D, ReleasedChildrenBecomeRootsAtTheirLocal)
{
  NullNode3D parent, child;
  parent.set_local_xform(translate(10, 0, 0));
  child.set_local_xform(translate(1, 0, 0));
  parent.attach(&child);
  expect_pos(child, 11, 0, 0); // the child caches the world flag here
  parent.release_children();
  EXPECT_EQ(child._parent, nullptr);
  EXPECT_EQ(child._flags & Node3D::CacheFlags, 0);
  expect_pos(child, 1, 0, 0);
  parent.attach(&parent); // onto itself: ignored
  EXPECT_EQ(parent._children.count(), 0u);
}

TEST(Node3D, RenderListsAndPassRanges)
{
  NullNode3D n;
  EXPECT_EQ(n._pass_ranges.count(), 0u);
  EXPECT_EQ(n._packets.count(), 0u);
  rhi::RenderPacket packets[4];
  for (uint32_t i = 0; i < 4; ++i) packets[i].primitive_count = i + 1;
  n._packets.add(4, packets);
  viz3::PassRange r[2];
  r[0].name.assign("default");
  r[0].count = 3;
  r[0].opaque_count = 2;
  r[1].name.assign("a.pass.name.longer.than.twenty.seven");
  r[1].first = 3;
  r[1].count = 1;
  n._pass_ranges.add(2, r);
  const viz3::PassRange* d = n.find_pass_range(calc_hash("default"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->transparent_first(), 2u);
  EXPECT_EQ(d->transparent_count(), 1u);
  EXPECT_EQ(n._packets[d->transparent_first()].primitive_count, 3u);
  // A long name is cut in the text but found by the hash of all of it.
  EXPECT_STREQ(n._pass_ranges[1].name.c_str(), "a.pass.name.longer.than.twe");
  EXPECT_EQ(n.find_pass_range(calc_hash("a.pass.name.longer.than.twenty.seven")), &n._pass_ranges[1]);
  EXPECT_EQ(n.find_pass_range(calc_hash("shadow")), nullptr);
  // The base adds no per-frame packets.
  NullNode3D dynamic;
  Array<rhi::RenderPacket> opaque, transparent;
  dynamic.add_dynamic_packets(FixedName("default"), &opaque, &transparent);
  EXPECT_EQ(opaque.count() + transparent.count(), 0u);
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

// World transforms are kept once computed; every change above a node must reach it at its next read,
// however deep and however it was read before. Chain: root -> mid -> leaf -> tip, all read first.
TEST(Node3D, ChangesAboveReachCachedWorldsBelow)
{
  struct Case {
    const char* name;
    void (*change)(NullNode3D& root, NullNode3D& mid, NullNode3D& other, TwoPartObject& obj);
    Vector3 tip; // the tip's world position after the change
  };
  // Locals: root (10,0,0), mid (0,1,0), leaf (0,0,1), tip (100,0,0); other (0,0,50).
  const Case cases[] = {
      {"the root moves", [](NullNode3D& r, NullNode3D&, NullNode3D&, TwoPartObject&) { r.set_local_xform(translate(20, 0, 0)); },
       {120, 1, 1}},
      {"the root moves twice", [](NullNode3D& r, NullNode3D&, NullNode3D&, TwoPartObject&) {
         r.set_local_xform(translate(20, 0, 0));
         r.set_local_xform(translate(30, 0, 0));
       },
       {130, 1, 1}},
      {"the middle moves", [](NullNode3D&, NullNode3D& m, NullNode3D&, TwoPartObject&) { m.set_local_xform(translate(0, 2, 0)); },
       {110, 2, 1}},
      {"the middle goes under another root", [](NullNode3D&, NullNode3D& m, NullNode3D& o, TwoPartObject&) { o.attach(&m); },
       {100, 1, 51}},
      {"the root lets its children go", [](NullNode3D& r, NullNode3D&, NullNode3D&, TwoPartObject&) { r.release_children(); },
       {100, 1, 1}},
      {"the middle leaves, then the root moves", [](NullNode3D& r, NullNode3D& m, NullNode3D&, TwoPartObject&) {
         m.detach();
         r.set_local_xform(translate(-10, 0, 0));
       },
       {110, 1, 1}},
      {"the middle hangs on a part, which then moves", [](NullNode3D& r, NullNode3D& m, NullNode3D&, TwoPartObject& obj) {
         r.attach_child(&m, &obj, "a");
         m.get_world_xform();
         obj.set_part_xform(0, translate(0, 6, 0));
       },
       {110, 7, 1}},
      {"a rotation of the root turns the chain", [](NullNode3D& r, NullNode3D&, NullNode3D&, TwoPartObject&) {
         Matrix4 m = translate(10, 0, 0); // a half turn about y, exact
         m(0, 0) = -1;
         m(2, 2) = -1;
         r.set_local_xform(m);
       },
       {-90, 1, -1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TwoPartObject obj;
    NullNode3D root, mid, leaf, tip, other;
    root.set_local_xform(translate(10, 0, 0));
    mid.set_local_xform(translate(0, 1, 0));
    leaf.set_local_xform(translate(0, 0, 1));
    tip.set_local_xform(translate(100, 0, 0));
    other.set_local_xform(translate(0, 0, 50));
    root.attach(&mid);
    mid.attach(&leaf);
    leaf.attach(&tip);
    for (int i = 0; i < 2; ++i) expect_pos(tip, 110, 1, 1);
    k.change(root, mid, other, obj);
    expect_pos(tip, k.tip.x, k.tip.y, k.tip.z);
    expect_pos(tip, k.tip.x, k.tip.y, k.tip.z); // and again from the cache
  }
}

// The kept world position is read without recomputing, so every way a world can change must reach it,
// also when the world was computed again by another read in between.
TEST(Node3D, KeptWorldPositionFollowsEveryChange)
{
  auto expect_world_pos = [](Node3D& n, float x, float y, float z) {
    for (int i = 0; i < 2; ++i) {
      const Vector3 p = n.get_world_pos();
      EXPECT_NEAR(p.x, x, 1e-5f);
      EXPECT_NEAR(p.y, y, 1e-5f);
      EXPECT_NEAR(p.z, z, 1e-5f);
    }
  };
  TwoPartObject obj;
  NullNode3D root, mid, tip;
  root.set_local_xform(translate(10, 0, 0));
  mid.set_local_xform(translate(0, 1, 0));
  tip.set_local_xform(translate(0, 0, 1));
  root.attach(&mid);
  mid.attach(&tip);
  expect_world_pos(tip, 10, 1, 1);

  root.set_local_xform(translate(20, 0, 0));
  tip.get_world_xform(); // the world comes back valid before the position is asked for
  expect_world_pos(tip, 20, 1, 1);
  mid.set_local_xform(translate(0, 3, 0));
  expect_world_pos(tip, 20, 3, 1);
  tip.set_local_xform(translate(0, 0, 4));
  expect_world_pos(tip, 20, 3, 4);
  root.attach_child(&mid, &obj, "a");
  expect_world_pos(tip, 20, 8, 4);
  obj.set_part_xform(0, translate(0, 6, 0)); // a part moves without telling the nodes
  expect_world_pos(tip, 20, 9, 4);
  mid.detach();
  root.set_local_xform(translate(-10, 0, 0));
  expect_world_pos(tip, 20, 9, 4);
  tip.detach();
  expect_world_pos(tip, 20, 9, 4);
  expect_world_pos(root, -10, 0, 0);
}

namespace {
// A node with a payload of its own after the node's fields, so neighbouring nodes that shared bytes
// would overwrite each other's pattern.
template <std::size_t Extra>
class PaddedNode3D : public NullNode3D {
public:
  explicit PaddedNode3D(uint8_t fill) : _fill(fill) { std::memset(_payload, fill, Extra); }
  bool intact() const
  {
    for (uint8_t b : _payload)
      if (b != _fill) return false;
    return true;
  }

private:
  uint8_t _fill;
  uint8_t _payload[Extra];
};

struct MadeNode {
  std::unique_ptr<Node3D> node;
  std::function<bool()> intact;
};

// Sizes on either side of a line multiple, and one larger than any shared slot.
MadeNode make_padded_node(int kind, uint8_t fill)
{
  auto made = [](auto* n) { return MadeNode{std::unique_ptr<Node3D>(n), [n] { return n->intact(); }}; };
  switch (kind % 4) {
  case 0: return made(new PaddedNode3D<1>(fill));
  case 1: return made(new PaddedNode3D<63>(fill));
  case 2: return made(new PaddedNode3D<200>(fill));
  default: return made(new PaddedNode3D<3000>(fill));
  }
}
} // namespace

TEST(Node3D, NodesStartOnALineAndKeepTheirOwnBytesThroughReuse)
{
  std::vector<MadeNode> nodes;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i) nodes.push_back(make_padded_node(i, uint8_t(i * 7 + round)));
    // Every other node freed, then others of another size made into the freed room.
    for (size_t i = 0; i < nodes.size(); i += 2) nodes[i] = MadeNode{};
    for (size_t i = 0; i < nodes.size(); i += 2) nodes[i] = make_padded_node(int(i % 3), uint8_t(i));
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes[i].node.get()) % Node3D::LineAlign, 0u) << i;
    EXPECT_TRUE(nodes[i].intact()) << i;
    // The node's own fields as well: a world computed and read back.
    nodes[i].node->set_local_xform(translate(float(i), 0, 0));
    EXPECT_EQ(nodes[i].node->get_world_xform().translation().x, float(i)) << i;
  }
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_TRUE(nodes[i].intact()) << i;
}
