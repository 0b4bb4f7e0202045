// The visual world: scenes, culling, sorting and the packet runs it hands the render pipeline, and the
// module's life. Nodes here are small classes of the test that carry tagged packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/core_FixedName.h"
#include "Core/core_HString.h"
#include "Core/da_DataTree.h"
#include "Core/da_Enum.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Effect/ps_ParticleMemory.h"
#include "Effect/ps_Manager.h"
#include "Effect/ps_SystemParam.h"
#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_MaterialSet3.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Node3D.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace v3_VisualWorld3D_test_local {

// What the test nodes did, in call order, across all of them.
std::vector<std::string>& world_test_calls()
{
  // One list shared by the whole test program; it outlives each case, so SetUp clears it before a
  // case compares it.
  static std::vector<std::string> calls;
  return calls;
}

// A node at a position with a bounding sphere about it; its packets carry their tag in user[0].
class WorldTestNode : public Node3D {
public:
  // The default place is 50 units ahead on z, in view of the fixture's camera, so a case that is
  // not about culling can leave it out.
  explicit WorldTestNode(const char* name, Vector3 pos = Vector3{0, 0, 50}, float radius = 1.0f)
    : _name(name), _radius(radius)
  {
    set_local_xform(Matrix4::translation_matrix(pos));
  }
  const HString& type_name() const override
  {
    static const HString n("world.TestNode");
    return n;
  }
  void get_bounding_sphere(Sphere* s) const override
  {
    s->centre = _world_pos;
    s->radius = _radius;
    s->radius_sq = _radius * _radius;
  }
  // Sums the time steps, so a case can check both that the update arrived and in what unit.
  void update(float dt) override { _updated += dt; }
  void prepare_render() override
  {
    ++_prepared;
    world_test_calls().push_back(_name + ".prepare");
  }
  // Counts the call even when there is nothing to append, and notes whether both lists were null.
  // The tag goes out for "default" alone, so a node with a dynamic tag adds nothing to a "shadow"
  // pass.
  void add_dynamic_packets(const FixedName& pass, Array<rhi::RenderPacket>* opaque,
                           Array<rhi::RenderPacket>* transparent) override
  {
    ++_dynamic;
    _null_lists = !opaque && !transparent;
    world_test_calls().push_back(_name + ".dynamic");
    if (_dynamic_tag && opaque && pass.hash() == calc_hash("default")) {
      rhi::RenderPacket p;
      p.user[0] = _dynamic_tag;
      opaque->add(1, &p);
    }
  }

  // One pass of tagged packets: the opaque ones, then the transparent ones.
  void give_pass(const char* pass, std::vector<uint32_t> opaque, std::vector<uint32_t> transparent)
  {
    viz3::PassRange r;
    r.name = FixedName(pass);
    // Read before the packets are appended, so the range starts right after those of earlier
    // calls. After give_pass("shadow", {90}, {}), the call give_pass("default", {11, 12}, {13})
    // makes a range with first 1, count 3 and opaque_count 2.
    r.first = _packets.count();
    r.count = uint32_t(opaque.size() + transparent.size());
    r.opaque_count = uint32_t(opaque.size());
    _pass_ranges.add(1, &r);
    // The opaque tags must go in first: a range tells its two runs apart by opaque_count alone.
    for (const std::vector<uint32_t>* run : {&opaque, &transparent}) {
      for (uint32_t tag : *run) {
        rhi::RenderPacket p;
        p.user[0] = tag;
        _packets.add(1, &p);
      }
    }
  }

  std::string _name;
  float _radius;
  float _updated = 0.0f;
  int _prepared = 0;
  int _dynamic = 0;
  bool _null_lists = false;
  uint32_t _dynamic_tag = 0;
};

std::vector<uint32_t> world_test_tags(const Array<rhi::RenderPacket>& list)
{
  std::vector<uint32_t> out;
  for (const rhi::RenderPacket& p : list) out.push_back(p.user[0]);
  return out;
}

// Each case starts from a world without scenes and leaves none behind.
class VisualWorld : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The world is one instance that lives on between cases, so a scene left by another test would
    // add its nodes to the draws here. Destroying the first entry shortens the list, which ends
    // the loop.
    _world = VisualWorld3D::instance();
    while (_world->scenes().count()) _world->destroy_scene(_world->scenes()[0]);
    world_test_calls().clear();
    _camera.set_fov(60.0f);
  }
  void TearDown() override
  {
    while (_world->scenes().count()) _world->destroy_scene(_world->scenes()[0]);
  }

  // The opaque run of one pass through the default camera.
  std::vector<uint32_t> draw(const char* pass = "default")
  {
    // Both lists are refilled by this call; the transparent run stays in _transparent for the case
    // to check afterwards.
    _world->render(FixedName(pass), &_camera, &_opaque, &_transparent);
    return world_test_tags(_opaque);
  }

  VisualWorld3D* _world = nullptr;
  cam::Camera _camera; // at the origin, looking along +z, near 1, far 10000, 60 degrees wide and high
  Array<rhi::RenderPacket> _opaque, _transparent;
};

} // namespace v3_VisualWorld3D_test_local
using namespace v3_VisualWorld3D_test_local;

TEST_F(VisualWorld, UnnamedScenesAreNumberedByHowManyThereAre)
{
  viz3::Scene* a = _world->create_scene(nullptr);
  viz3::Scene* b = _world->create_scene("");
  EXPECT_STREQ(a->name().c_str(), "scene#00");
  EXPECT_STREQ(b->name().c_str(), "scene#01");
  _world->destroy_scene(a);
  viz3::Scene* c = _world->create_scene(nullptr);
  EXPECT_STREQ(c->name().c_str(), "scene#01"); // two exist again, so the number repeats
  ASSERT_EQ(_world->scenes().count(), 2u);
  EXPECT_EQ(_world->scenes()[0], b);
  EXPECT_EQ(_world->scenes()[1], c);

  // Lives on the stack, so destroy_scene may not delete it: a scene that is not in the world's
  // list has to be left alone.
  viz3::Scene stranger("not.in.the.world");
  _world->destroy_scene(&stranger);
  EXPECT_EQ(_world->scenes().count(), 2u);
  EXPECT_TRUE(c->enabled());
  EXPECT_EQ(c->param(), 500.0f);
}

TEST_F(VisualWorld, WhatIsCulled)
{
  struct Case {
    const char* what;
    Vector3 pos;
    float max_distance;
    bool hidden;
    // Bit 0 decides in these cases: 0xFFFFFFFE drops the node, 1 keeps it.
    uint32_t layer_mask;
    bool drawn;
    float radius = 5.0f;
  };
  // The view is 60 degrees wide, so a side plane lies 30 degrees off the axis. The node at x 30, z
  // 50 is 30 * cos 30 - 50 * sin 30, about 0.98, outside that plane, and its radius of 5 reaches
  // back in; at x 36 it is about 6.18 outside, too far for a radius of 1. The position (60, 0, 80)
  // is exactly 100 away, and a distance equal to the maximum already culls.
  const Case cases[] = {
    {"in front", {0, 0, 50}, 10000.0f, false, 0xFFFFFFFFu, true},
    {"hidden", {0, 0, 50}, 10000.0f, true, 0xFFFFFFFFu, false},
    {"layer 0 clear", {0, 0, 50}, 10000.0f, false, 0xFFFFFFFEu, false},
    {"layer 0 only", {0, 0, 50}, 10000.0f, false, 1u, true},
    {"exactly at its distance", {0, 0, 100}, 100.0f, false, 0xFFFFFFFFu, false},
    {"just within its distance", {0, 0, 100}, 100.01f, false, 0xFFFFFFFFu, true},
    {"distance counts all axes", {60, 0, 80}, 100.0f, false, 0xFFFFFFFFu, false},
    {"behind the camera", {0, 0, -50}, 10000.0f, false, 0xFFFFFFFFu, false},
    {"far to the side", {500, 0, 50}, 10000.0f, false, 0xFFFFFFFFu, false},
    {"sphere reaching into view", {30, 0, 50}, 10000.0f, false, 0xFFFFFFFFu, true},
    {"sphere just out of view", {36, 0, 50}, 10000.0f, false, 0xFFFFFFFFu, false, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    viz3::Scene* s = _world->create_scene("cull");
    // Dies at the end of each round, after its scene has gone; that order works because a
    // destroyed scene lets go of its nodes.
    WorldTestNode n("n", c.pos, c.radius);
    n.set_max_distance(c.max_distance);
    n.set_hidden(c.hidden);
    n.set_layer_mask(c.layer_mask);
    n.give_pass("default", {7}, {});
    s->add(&n);
    EXPECT_EQ(draw(), c.drawn ? std::vector<uint32_t>{7} : std::vector<uint32_t>{});
    // A culled node must cause no further work: no prepare, no request for dynamic packets and no
    // entry in the collected list.
    EXPECT_EQ(n._prepared, c.drawn ? 1 : 0);
    EXPECT_EQ(n._dynamic, c.drawn ? 1 : 0);
    EXPECT_EQ(_world->collected().count(), c.drawn ? 1u : 0u);
    _world->destroy_scene(s);
  }
}

TEST_F(VisualWorld, ANodeListedTwiceIsDrawnOnce)
{
  viz3::Scene* s = _world->create_scene("twice");
  WorldTestNode n("n");
  n.give_pass("default", {1}, {2});
  s->add(&n);
  // The second add is ignored, so a single remove is enough to take the node off again.
  s->add(&n);
  EXPECT_EQ(s->nodes().count(), 1u);
  EXPECT_EQ(draw(), std::vector<uint32_t>{1});
  EXPECT_EQ(world_test_tags(_transparent), std::vector<uint32_t>{2});
  s->remove(&n);
  EXPECT_EQ(s->nodes().count(), 0u);
  EXPECT_EQ(draw(), std::vector<uint32_t>{});
  EXPECT_EQ(_transparent.count(), 0u); // emptied even though nothing was drawn
  s->remove(&n);                       // not there: nothing happens
  EXPECT_EQ(n.scenes().count(), 0u);
}

TEST_F(VisualWorld, ADisabledSceneIsUpdatedButNotDrawn)
{
  viz3::Scene* on = _world->create_scene("on");
  viz3::Scene* off = _world->create_scene("off");
  WorldTestNode a("a"), b("b");
  a.give_pass("default", {1}, {});
  b.give_pass("default", {2}, {});
  on->add(&a);
  off->add(&b);
  off->set_enabled(false);
  // on_update takes milliseconds and hands the nodes seconds: 250 arrives as 0.25. The disabled
  // scene gets the same step, so its nodes have kept up when it is enabled again.
  _world->on_update(250.0f);
  EXPECT_FLOAT_EQ(a._updated, 0.25f);
  EXPECT_FLOAT_EQ(b._updated, 0.25f);
  EXPECT_EQ(draw(), std::vector<uint32_t>{1});
  // The disabled scene is passed over before its nodes are prepared, not just left out of the
  // packet lists.
  EXPECT_EQ(b._prepared, 0);
  off->set_enabled(true);
  EXPECT_EQ(draw().size(), 2u);
}

TEST_F(VisualWorld, PriorityComesBeforeDepthThenFartherFirst)
{
  struct Entry {
    int32_t priority;
    float z;
    uint32_t tag;
    // Larger radii keep nodes at or behind the eye from being culled: the near plane is at 1, and
    // a node at z -2 with radius 10 reaches to z 8.
    float radius = 1.0f;
  };
  struct Case {
    const char* what;
    std::vector<Entry> nodes;
    std::vector<uint32_t> order;
  };
  // In the unsigned case -1 becomes 0xFFFFFFFF and goes ahead of 20000, with 0 last. In the mixed
  // case the two nodes of priority 7 come first, depth 30 before 10 (tags 4, 2), then those of
  // priority 5, depth 40 before 20 (tags 3, 1).
  const Case cases[] = {
    {"higher priority first whatever the depth", {{10000, 900, 1}, {20000, 10, 2}}, {2, 1}},
    {"equal priority: farther first", {{10000, 10, 1}, {10000, 900, 2}, {10000, 50, 3}}, {2, 3, 1}},
    {"priorities compare unsigned", {{20000, 10, 1}, {-1, 10, 2}, {0, 10, 3}}, {2, 1, 3}},
    {"mixed", {{5, 20, 1}, {7, 10, 2}, {5, 40, 3}, {7, 30, 4}}, {4, 2, 3, 1}},
    // Spheres reaching past the eye: depths below zero come after zero and the ones in front.
    {"depths behind the eye", {{5, -2, 1, 10}, {5, 0, 2, 3}, {5, 4, 3}, {5, -0.5f, 4, 6}}, {3, 2, 4, 1}},
    // Equal priority and depth: the order the sort has always given them, not their order in the scene.
    {"equal keys", {{5, 30, 1}, {5, 30, 2}, {5, 30, 3}}, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    viz3::Scene* s = _world->create_scene("sort");
    std::vector<WorldTestNode*> nodes;
    for (const Entry& e : c.nodes) {
      nodes.push_back(new WorldTestNode("n", Vector3{0, 0, e.z}, e.radius));
      nodes.back()->set_priority(e.priority);
      nodes.back()->give_pass("default", {e.tag}, {});
      s->add(nodes.back());
    }
    EXPECT_EQ(draw(), c.order);
    // The nodes are deleted while the scene still lists them; a dying node takes itself off its
    // scenes, so destroy_scene finds none left.
    for (WorldTestNode* n : nodes) delete n;
    _world->destroy_scene(s);
  }

  // Many nodes over several scenes: the whole collected list is in order, depths as the view sees them.
  std::vector<WorldTestNode*> many;
  viz3::Scene* scenes[3] = {_world->create_scene("a"), _world->create_scene("b"), _world->create_scene("c")};
  // A fixed seed gives the same nodes in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  // Linear congruential steps modulo 2^32. The low bits of such a sequence repeat after short
  // periods, so they are shifted out before the callers take small remainders.
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (uint32_t i = 0; i < 500; ++i) {
    // x runs from -4 to 3 and z from 10 to 209. Seen from z -3 the nearest depth is 13, where the
    // view reaches about 7.5 to each side, so no node is culled and the count below must be 500.
    many.push_back(new WorldTestNode("m", Vector3{float(next() % 8) - 4.0f, 0, 10.0f + float(next() % 200)}));
    many.back()->set_priority(int32_t(next() % 4) * 10000);
    scenes[i % 3]->add(many.back());
  }
  _camera.move_forward(-3.0f); // the depth is measured from the camera, not from the origin
  // Null lists are enough, since only the collected order is checked.
  _world->render(FixedName("default"), &_camera, nullptr, nullptr);
  const Array<viz3::CollectedNode>& got = _world->collected();
  ASSERT_EQ(got.count(), 500u);
  for (uint32_t i = 0; i < got.count(); ++i) {
    EXPECT_FLOAT_EQ(got[i].depth, got[i].node->_world_pos.z + 3.0f);
    if (i == 0) continue;
    const viz3::CollectedNode &a = got[i - 1], &b = got[i];
    // Allows equal neighbours: 4 priorities times 200 depths make 800 keys for 500 nodes, so ties
    // are likely, and their order is not checked here.
    ASSERT_TRUE(a.priority > b.priority || (a.priority == b.priority && a.depth >= b.depth)) << "at " << i;
  }
  for (WorldTestNode* n : many) delete n;
}

TEST_F(VisualWorld, OpaqueAndTransparentRunsOfThePass)
{
  viz3::Scene* s = _world->create_scene("runs");
  WorldTestNode near_node("near", Vector3{0, 0, 10}), far_node("far", Vector3{0, 0, 90}),
    shadow_only("shadow_only", Vector3{0, 0, 50});
  near_node.give_pass("shadow", {90}, {});
  near_node.give_pass("default", {11, 12}, {13});
  far_node.give_pass("default", {21}, {22, 23});
  shadow_only.give_pass("shadow", {31}, {32});
  // This node has no "default" range, yet it shows up in that pass through the packet it appends
  // itself.
  shadow_only._dynamic_tag = 39;
  for (WorldTestNode* n : {&near_node, &far_node, &shadow_only}) s->add(n);

  // Put in both lists to show that render empties them before filling; if it appended instead, tag
  // 666 would lead the results.
  rhi::RenderPacket stale;
  stale.user[0] = 666;
  _opaque.add(1, &stale);
  _transparent.add(1, &stale);
  // Farthest first; each node's prepared run, then what it adds itself.
  EXPECT_EQ(draw("default"), (std::vector<uint32_t>{21, 39, 11, 12}));
  EXPECT_EQ(world_test_tags(_transparent), (std::vector<uint32_t>{22, 23, 13}));
  // Each node is prepared and asked for its dynamic packets before the next one's turn, in drawing
  // order: depths 90, 50, 10.
  EXPECT_EQ(world_test_calls(), (std::vector<std::string>{"far.prepare", "far.dynamic", "shadow_only.prepare",
                                                          "shadow_only.dynamic", "near.prepare", "near.dynamic"}));

  // At depth 50 shadow_only comes before near at 10. Tag 39 is missing because add_dynamic_packets
  // appends it for "default" alone.
  EXPECT_EQ(draw("shadow"), (std::vector<uint32_t>{31, 90}));
  EXPECT_EQ(world_test_tags(_transparent), std::vector<uint32_t>{32});
  EXPECT_EQ(far_node._prepared, 2); // a node without the pass is still prepared
}

TEST_F(VisualWorld, TheForwardPassLeavesOutWhatTheDeferredPassDrewOpaque)
{
  viz3::Scene* s = _world->create_scene("deferred");
  // Drawn into the G-buffer whole; forward only; one of two opaque elements deferred; blended.
  WorldTestNode whole("whole", Vector3{0, 0, 10}), forward("forward", Vector3{0, 0, 20}),
    mixed("mixed", Vector3{0, 0, 30}), blended("blended", Vector3{0, 0, 40});
  whole.give_pass("default", {11}, {12});
  whole.give_pass("gbuffer", {15}, {});
  forward.give_pass("default", {21}, {});
  mixed.give_pass("default", {31, 32}, {});
  mixed.give_pass("gbuffer", {35}, {});
  blended.give_pass("default", {}, {41});
  blended.give_pass("gbuffer", {45}, {});
  for (WorldTestNode* n : {&whole, &forward, &mixed, &blended}) s->add(n);

  // The last argument names the deferred pass by its hash. whole has as many "gbuffer" packets as
  // opaque "default" ones, one each, so its 11 is left out. mixed has one for two, so both 31 and
  // 32 stay. The transparent packets are not affected: 41 from depth 40, then 12 from depth 10.
  _world->render(FixedName("default"), &_camera, &_opaque, &_transparent, calc_hash("gbuffer"));
  EXPECT_EQ(world_test_tags(_opaque), (std::vector<uint32_t>{31, 32, 21}));
  EXPECT_EQ(world_test_tags(_transparent), (std::vector<uint32_t>{41, 12}));
  // Without a deferred pass every opaque packet is forward.
  EXPECT_EQ(draw("default"), (std::vector<uint32_t>{31, 32, 21, 11}));
}

TEST_F(VisualWorld, NullListsStillCollectSortAndPrepare)
{
  viz3::Scene* s = _world->create_scene("null");
  WorldTestNode a("a", Vector3{0, 0, 20}), b("b", Vector3{0, 0, 40}), hidden("hidden");
  hidden.set_hidden(true);
  for (WorldTestNode* n : {&a, &b, &hidden}) {
    n->give_pass("default", {1}, {2});
    // Set so that add_dynamic_packets would append if it were given an opaque list; with a null
    // one it has to skip that step.
    n->_dynamic_tag = 3;
    s->add(n);
  }
  _world->render(FixedName("default"), &_camera, nullptr, nullptr);
  EXPECT_EQ(world_test_calls(), (std::vector<std::string>{"b.prepare", "b.dynamic", "a.prepare", "a.dynamic"}));
  EXPECT_TRUE(a._null_lists);
  EXPECT_TRUE(b._null_lists);
  // hidden is culled as usual, so two of the three nodes are collected.
  EXPECT_EQ(_world->collected().count(), 2u);

  // One list alone: the other run goes nowhere.
  _world->render(FixedName("default"), &_camera, nullptr, &_transparent);
  // Tag 3 would be an opaque packet and is dropped with the missing opaque list; the result holds
  // one 2 from each visible node.
  EXPECT_EQ(world_test_tags(_transparent), (std::vector<uint32_t>{2, 2}));
}

TEST_F(VisualWorld, NodesAndScenesLetGoOfEachOther)
{
  viz3::Scene* s1 = _world->create_scene("one");
  viz3::Scene* s2 = _world->create_scene("two");
  WorldTestNode keep("keep");
  keep.give_pass("default", {1}, {});
  s1->add(&keep);
  {
    // Dies at the end of this block while two scenes list it, so its destructor has to take it off
    // both.
    WorldTestNode gone("gone");
    gone.give_pass("default", {2}, {});
    s1->add(&gone);
    s2->add(&gone);
    EXPECT_EQ(gone.scenes().count(), 2u);
  }
  // The dead node is off both lists, the other one kept in place.
  ASSERT_EQ(s1->nodes().count(), 1u);
  EXPECT_EQ(s1->nodes()[0], &keep);
  EXPECT_EQ(s2->nodes().count(), 0u);
  EXPECT_EQ(draw(), std::vector<uint32_t>{1});

  // A scene that goes first leaves its nodes free to die later.
  s2->add(&keep);
  _world->destroy_scene(s2);
  ASSERT_EQ(keep.scenes().count(), 1u);
  EXPECT_EQ(keep.scenes()[0], s1);
  // Breaks the link on both sides and gives back the list's storage too, as the capacity of 0
  // shows.
  s1->clear();
  EXPECT_EQ(keep.scenes().count(), 0u);
  EXPECT_EQ(s1->nodes().capacity(), 0u);
}

TEST_F(VisualWorld, TheModuleRegistersItsClassesAndOwnsItsScenes)
{
  ResourceCache& cache = ResourceCache::instance();
  const char* const classes[] = {"MeshSkeleton", "MaterialSet3", "StaticMesh3", "SkeletalMesh3", "StaticScene3"};
  const uint32_t skeletal = calc_hash("SkeletalMesh3");
  DataTree tree;
  tree.create_root();
  const uint32_t node = uint32_t(tree.add_node(uint32_t(tree.root()), "v3.VisualWorld3D"));
  // The size is in bytes: 65536 leaves room for the 1000-byte block below but not for the
  // 70000-byte one.
  tree.add_attribute(node, "particle_mem_size")->set_number(65536.0f);

  support::CaptureLog log(5);
  ASSERT_TRUE(_world->initialize(tree.node_at(node)));
  for (const char* c : classes) EXPECT_NE(cache.class_pool(calc_hash(c)), nullptr) << c;
  EXPECT_NE(cache.class_pool(skeletal), nullptr);
  EXPECT_TRUE(log.contains("particle mem-size set to 65'536"));
  ASSERT_NE(ps::particle_mem(), nullptr);
  EXPECT_STREQ(ps::particle_mem()->name(), "PS-Mem");
  void* block = ps::particle_mem()->alloc(1000);
  EXPECT_NE(block, nullptr);
  ps::particle_mem()->free(block);
  EXPECT_EQ(ps::particle_mem()->alloc(70000), nullptr); // the heap holds what it was given, no more
  EXPECT_NE(ps::default_camera(), nullptr);
  EXPECT_TRUE(da::Enum::is_registered("Visualization.Effect.ParticleOrientation"));

  // A package of the registered classes streams in.
  pack::MeshSkeletonDesc bones;
  bones.bones = {{"root", "Root", -1, -1, 0.0f, Matrix4(), Matrix4()}};
  pack::MaterialSet3 set;
  set.register_at_once = false;
  pack::PackageWriter w;
  w.add("MeshSkeleton", "world.bones", pack::write_MeshSkeleton(bones), pack::MeshSkeletonVersion);
  w.add("MaterialSet3", "world.set", pack::write_MaterialSet3(set), pack::MaterialSet3Version);
  // The stream gets a pointer into this vector, so the vector has to stay alive and unchanged
  // while the package loads.
  const std::vector<uint8_t> bytes = w.bytes();
  InMemStream package(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(cache.load_package_once(package, "world.package"));
  EXPECT_NE(cache.get(FixedName("MeshSkeleton"), HString("world.bones")), nullptr);
  EXPECT_NE(cache.get(FixedName("MaterialSet3"), HString("world.set")), nullptr);
  // Unloaded while its classes are still registered; uninitialize below takes their pools away.
  EXPECT_TRUE(cache.unload_package("world.package"));

  // Still listed by a scene when the module stops, to check that uninitialize also cuts the node's
  // link to it.
  WorldTestNode left_behind("left");
  viz3::Scene* kept = _world->create_scene("owned");
  kept->add(&left_behind);
  // Takes the scenes off the world's list and detaches their nodes. The pointer in kept stays
  // readable, because the scene is marked retired rather than freed.
  ASSERT_TRUE(_world->uninitialize());
  for (const char* c : classes) EXPECT_EQ(cache.class_pool(calc_hash(c)), nullptr) << c;
  EXPECT_EQ(cache.class_pool(skeletal), nullptr);
  EXPECT_EQ(_world->scenes().count(), 0u);
  EXPECT_EQ(left_behind.scenes().count(), 0u);
  // A scene its owner kept past the world's end is safe to use and refuses nodes.
  {
    // A log of its own for this block, so that the match below can come only from the refused add.
    support::CaptureLog refused;
    EXPECT_TRUE(kept->retired());
    kept->add(&left_behind);
    EXPECT_EQ(kept->nodes().count(), 0u);
    EXPECT_EQ(left_behind.scenes().count(), 0u);
    EXPECT_TRUE(refused.contains(LogLevel::Error, "v3.VisualWorld3D", "scene \"owned\" outlived its world"));
    _world->destroy_scene(kept); // not the world's any more: left alone
    EXPECT_TRUE(kept->retired()) << "still the owner's to read (a freed scene is a sanitizer report)";
    EXPECT_EQ(kept->nodes().count(), 0u);
  }

  // Without a configuration the particle memory is one mebibyte.
  ASSERT_TRUE(_world->initialize(nullptr));
  EXPECT_TRUE(log.contains("particle mem-size set to 1'048'576"));
  ASSERT_TRUE(_world->uninitialize());

  // A size given as text is reported and the default taken, not the text's bits.
  log.clear();
  tree.clear();
  tree.create_root();
  // The tree was cleared and rebuilt, so the index in node belongs to the old tree and a new one
  // is taken here.
  const uint32_t text_node = uint32_t(tree.add_node(uint32_t(tree.root()), "v3.VisualWorld3D"));
  tree.add_attribute(text_node, "particle_mem_size")->set_string(tree.alloc_string("lots"));
  {
    support::AssertProbe asserts;
    ASSERT_TRUE(_world->initialize(tree.node_at(text_node)));
    // Matches the text of the asserted expression, so rewording that assertion breaks this check.
    // The failed read does not stop the start: initialize still returns true.
    EXPECT_TRUE(asserts.reported("_type == typeNumber || _type == typeBinaryFloat"));
  }
  // This proves something only because the log was cleared after the previous start, which wrote
  // the same line.
  EXPECT_TRUE(log.contains("particle mem-size set to 1'048'576"));
  ASSERT_TRUE(_world->uninitialize());
}
