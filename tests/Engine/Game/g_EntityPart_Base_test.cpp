/*
 * Checks how a part's description turns into a node placement: the local matrix is built from
 * offset, rotation and scale, and the node is then hung on the entity's node or on a socket or
 * bone of a skeletal mesh. A small marker class calls the engine's placing and detaching functions
 * from its construct and teardown, so a test writes entity text, spawns it and reads the marker's
 * node back. Expected placements are products of matrices written out here by rows. The last tests
 * read descriptions without spawning anything: reloading, resetting to defaults and type
 * registration.
 */
#include "Engine/Game/g_EntityPart_Base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "Engine/Game/g_EntityImpl.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_NullNode3D.h"

namespace part_base_test {

using game::Entity;
using game::Handle;
using game::InvalidHandle;

// A part type with the base members, placing a node of its own as the visual parts do.
struct MarkerDesc : game::PartBaseDesc {
  // The 5 is repeated as the described default in da_describe, so change both together.
  int32_t weight = 5;
  DA_DESCRIBED(MarkerDesc);
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MarkerDesc::da_describe(da::TypeDesc& d)
{
  // Linking the base description lets one text node fill spawn_event, attach and local_xform as
  // well as weight.
  d.set_base(&game::PartBaseDesc::da_desc);
  d.add_int("weight", DA_OFFSET(MarkerDesc, weight), 5);
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(MarkerDesc, "part_Marker", "test.EntityPart.Marker.Desc")

struct MarkerPart {
  NullNode3D node;
  // Holds the result of place_part_node, which is false when an attach by locator found no mesh or
  // no bone.
  bool placed = false;
};

class MarkerClass final : public game::PartClassImpl<MarkerClass, MarkerPart, MarkerDesc, 0xD2> {
public:
  MarkerClass() : PartClassImpl("Marker") {}
  void construct(MarkerPart& p, const MarkerDesc& d, const game::PartContext& ctx)
  {
    // The local matrix is computed first and handed over separately from the description. Placing
    // therefore takes just the attach choice from d, and a caller may pass another matrix, as the
    // test that places a node twice does.
    p.placed = game::place_part_node(ctx.part, &p.node, ctx.entity_node, d, game::build_local_xform(d.local_xform));
  }
  void teardown(MarkerPart& p, Handle, viz3::Scene*) { game::detach_part_node(&p.node); }
};

// The Part's rows, multiplied here.
Matrix4 rows(std::initializer_list<float> v)
{
  // Values are taken row by row, so the fourth one is row 0, column 3. Translation sits in the
  // last column and points are multiplied from the right: in T * Rz the rotation acts first. At
  // most 16 values may be passed, as nothing checks the count.
  Matrix4 m;
  int i = 0;
  for (float f : v) m.m[i++] = f;
  return m;
}
Matrix4 T(float x, float y, float z) { return rows({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}); }
Matrix4 S(float x, float y, float z) { return rows({x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}); }
Matrix4 Rx(float deg)
{
  // The factor is pi / 180. Rx(90) gives c = 0 and s = 1, which turns +y onto +z.
  const float c = std::cos(deg * 0.017453289f), s = std::sin(deg * 0.017453289f);
  return rows({1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1});
}
Matrix4 Ry(float deg)
{
  // The minus sign is in the lower left here, unlike in Rx and Rz: Ry(90) turns +z onto +x.
  const float c = std::cos(deg * 0.017453289f), s = std::sin(deg * 0.017453289f);
  return rows({c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1});
}
Matrix4 Rz(float deg)
{
  // Rz(90) turns +x onto +y, the turn most cases below use.
  const float c = std::cos(deg * 0.017453289f), s = std::sin(deg * 0.017453289f);
  return rows({c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

// The tolerance is absolute. Near 100, where some tests put their entity, neighbouring floats are
// about 7.6e-6 apart, so the default 1e-5 leaves room for one rounding step there and no more.
void expect_matrix(const Matrix4& a, const Matrix4& b, float eps = 1e-5f)
{
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), eps) << "(" << r << "," << c << ")";
}
void expect_vec(const Vector3& v, float x, float y, float z)
{
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

class PartBase : public gametest::GameTest {
protected:
  void SetUp() override
  {
    GameTest::SetUp();
    // The generated skeleton is written to bytes and loaded back through a stream, so the tests
    // use one that went through the real loader.
    const pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.25f, 1.0f);
    const std::vector<uint8_t> bytes =
        support::record_vector("MeshSkeleton", MeshSkeleton::Version, pack::write_MeshSkeleton(bar.skeleton));
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(skeleton.load(s));
    stand_ins = std::make_unique<gametest::EngineStandIns>();
    Entity::initialize(nullptr);
    meshes = std::make_unique<gametest::SkeletalPartClass>(&skeleton);
    markers = std::make_unique<MarkerClass>();
    Entity::register_part_class(meshes.get());
    Entity::register_part_class(markers.get());
  }
  void TearDown() override
  {
    // Destroying comes first and the update after it completes what destruction left for later.
    // Both need the part classes, which are released only afterwards.
    Entity::destroy_all();
    Entity::update(0.0f);
    markers.reset();
    meshes.reset();
    stand_ins.reset();
    GameTest::TearDown();
  }
  // Every call registers a prototype under a fresh type name, "thing1", "thing2" and so on, so a
  // test can spawn several different entities without their prototypes meeting under one name.
  Handle spawn(const std::string& parts, const Matrix4& at = Matrix4())
  {
    const DataNode* root = parse("entity { type = \"thing" + std::to_string(++_types) + "\" " + parts + " }");
    EXPECT_TRUE(Entity::add_prototype(root->child(0)));
    Handle h;
    Entity::spawn(&h, FixedName(("thing" + std::to_string(_types)).c_str()), at);
    return h;
  }
  // The pointer leads into the class's own storage. The teardown test keeps using it after the
  // part is removed, to look at the detached node.
  MarkerPart* marker(Handle entity, const char* id)
  {
    Handle part;
    Entity::find_part(&part, entity, FixedName(id));
    return markers->get(part);
  }
  // Registers a description without spawning an entity. The reference belongs to the marker class,
  // and the returned uid doubles as the index for desc().
  const MarkerDesc& desc_of(const std::string& node)
  {
    const int32_t uid = markers->add_desc(parse(node)->child(0));
    return *markers->desc(uint32_t(uid));
  }

  // The mesh class keeps working with this object's address. Being declared before the class
  // pointers, it is destroyed after them.
  MeshSkeleton skeleton{"bar"};
  std::unique_ptr<gametest::EngineStandIns> stand_ins;
  std::unique_ptr<gametest::SkeletalPartClass> meshes;
  std::unique_ptr<MarkerClass> markers;
  int _types = 0;
};

TEST_F(PartBase, TheLocalTransformIsOffsetTimesZYXRotationsTimesScale)
{
  struct Case {
    const char* node;
    Matrix4 expected;
  };
  const Case cases[] = {
      {"part { }", Matrix4()},
      {"part { local_xform { offset { x = 1 } rotation { z = 90 } } }", T(1, 0, 0) * Rz(90)},
      {"part { local_xform { rotation { z = 90 } scale { x = 2 } } }", Rz(90) * S(2, 1, 1)},
      {"part { local_xform { rotation { x = 90 ; y = 90 } } }", Ry(90) * Rx(90)},
      {"part { local_xform { offset { x = 1 ; y = -2 ; z = 3 } rotation { x = 10 ; y = 20 ; z = 30 } "
       "scale { x = 0.5 ; y = 2 ; z = 3 } } }",
       T(1, -2, 3) * Rz(30) * Ry(20) * Rx(10) * S(0.5f, 2, 3)},
  };
  // Each text is parsed, built and compared with the product beside it. Read a product from the
  // right: scale, then x, y and z rotation, then offset.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    expect_matrix(game::build_local_xform(desc_of(c.node).local_xform), c.expected);
  }

  // What the rows mean: the part's x axis runs along the entity's y axis, its origin at (1, 0, 0).
  const Matrix4 turned = game::build_local_xform(desc_of(cases[1].node).local_xform);
  // The origin is moved to (1, 0, 0). The point (1, 0, 0) is first turned to (0, 1, 0) and then
  // moved to (1, 1, 0).
  expect_vec(turned.transform_point(Vector3{0, 0, 0}), 1, 0, 0);
  expect_vec(turned.transform_point(Vector3{1, 0, 0}), 1, 1, 0);
  // Scale acts before the rotation: stretched along the entity's y axis.
  expect_vec(game::build_local_xform(desc_of(cases[2].node).local_xform).column(0), 0, 2, 0);
  // x then y is not y then x.
  const Matrix4 xy = game::build_local_xform(desc_of(cases[3].node).local_xform);
  // Guards against a comparison that would accept either order. Ry * Rx has 1 at (0,1) and 0 at
  // (1,0), Rx * Ry has them swapped, so the sum is about 2, far above 0.5.
  EXPECT_GT(std::fabs(xy(0, 1) - (Rx(90) * Ry(90))(0, 1)) + std::fabs(xy(1, 0) - (Rx(90) * Ry(90))(1, 0)), 0.5f);

  // The billboard's form leaves the rotation out.
  expect_matrix(game::build_local_xform(desc_of(cases[4].node).local_xform, false), T(1, -2, 3) * S(0.5f, 2, 3));
}

// Naming a target without a locator has no effect: the node goes under the entity's node, and no
// bone index is set.
TEST_F(PartBase, APartWithoutLocatorHangsOnTheEntityNodeOnce)
{
  const Handle e = spawn(R"(part { type = "Marker" ; id = "m" ; attach { target = "nothing" }
                                   local_xform { offset { y = 2 } } })",
                         T(10, 0, 0));
  MarkerPart* m = marker(e, "m");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->placed);
  Node3D* entity_node = Entity::get_node(e);
  EXPECT_EQ(m->node._parent, entity_node);
  EXPECT_EQ(m->node._attach_part, -1);
  ASSERT_EQ(entity_node->_children.count(), 1u);
  // The entity stands at x = 10 and the part's offset is y = 2, which makes (10, 2, 0).
  expect_vec(m->node.get_world_pos(), 10, 2, 0);

  // Placing again lists it once.
  EXPECT_TRUE(game::place_part_node(InvalidHandle, &m->node, entity_node, *markers->desc(0), T(0, 3, 0)));
  // A second child entry would show that placing adds the node without looking whether it is
  // already there. The new matrix still replaces the old one, so y goes from 2 to 3.
  EXPECT_EQ(entity_node->_children.count(), 1u);
  expect_vec(m->node.get_world_pos(), 10, 3, 0);
}

// Covers a socket, the same socket with the target named, and both bones used directly. The
// expected matrix is composed here from the mesh and skeleton and compared with the node's world
// matrix.
TEST_F(PartBase, ALocatorHangsTheNodeOnTheSocketOrBoneOfTheSkeletalMesh)
{
  struct Case {
    const char* attach;
    Matrix4 frame;   // of the socket on the bone, identity for a bone
    Vector3 origin; // of the part in the world: entity (100, 0, 0), L offset (0.5, 0, 0), mesh z added
  };
  const Case cases[] = {
      {R"(attach { locator = "tip" })", T(0, 1, 0), {100.5f, 2, 0}},
      {R"(attach { target = "body" ; locator = "tip" })", T(0, 1, 0), {100.5f, 2, 0}},
      {R"(attach { locator = "upper" })", Matrix4(), {100.5f, 1, 0}},
      {R"(attach { locator = "lower" })", Matrix4(), {100.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attach);
    const Handle e = spawn(std::string(R"(part { type = "SkeletalMesh" ; id = "body" }
        part { type = "Marker" ; id = "m" ; local_xform { offset { x = 0.5 } rotation { z = 90 } } )") + c.attach + " }",
                           T(100, 0, 0));
    MarkerPart* m = marker(e, "m");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->placed);
    Handle body;
    Entity::find_part(&body, e, FixedName("body"));
    viz3::SkeletalMesh* mesh = game::query_part<viz3::SkeletalMesh>(body, game::Request::GetSkeletalMesh);
    ASSERT_NE(mesh, nullptr);
    // The socket "tip" sits on the bone "upper", so every case but the "lower" one takes the upper
    // bone's matrix.
    const char* bone = std::string(c.attach).find("lower") != std::string::npos ? "lower" : "upper";
    const Matrix4 b = mesh->get_skeleton()->get_part_xform(skeleton.find_part(bone));
    // From right to left: the part's rotation and offset, the socket on its bone, the bone in the
    // mesh, the mesh in the entity, the entity in the world. For "tip" the height is 1 for the
    // bone plus 1 for the socket, which gives y = 2.
    const Matrix4 expected = T(100, 0, 0) * mesh->_local_xform * b * c.frame * T(0.5f, 0, 0) * Rz(90);
    expect_matrix(m->node.get_world_xform(), expected);
    // The table leaves out the mesh's own z shift, so it is added from the mesh rather than
    // written as a number.
    expect_vec(m->node.get_world_pos(), c.origin.x, c.origin.y, c.origin.z + mesh->_local_xform(2, 3));
    Entity::destroy(e);
  }
}

// A failed attach doesn't fall back to the entity's node. The part still exists, but its node has
// no parent and doesn't follow the entity.
TEST_F(PartBase, AnAttachThatFindsNoMeshLeavesTheNodeUnparentedAtItsLocalTransform)
{
  struct Case {
    const char* parts;
    std::vector<std::pair<const char*, std::string>> errors; // channel, text
  };
  const Case cases[] = {
      {R"(part { type = "Marker" ; id = "m" ; attach { locator = "tip" } local_xform { offset { z = 4 } } })",
       {{"game.Entity", "entity has no SkeletalMesh-part \"\", aborting attach\n"}}},
      // The target comes later in the list, so it does not exist yet.
      {R"(part { type = "Marker" ; id = "m" ; attach { target = "weapon" ; locator = "tip" }
                 local_xform { offset { z = 4 } } }
          part { type = "SkeletalMesh" ; id = "weapon" })",
       {{"game.Entity", "has no part with id \"weapon\"\n"},
        {"game.Entity", "entity has no SkeletalMesh-part \"weapon\", aborting attach\n"}}},
      {R"(part { type = "SkeletalMesh" ; id = "body" }
          part { type = "Marker" ; id = "m" ; attach { locator = "elbow" } local_xform { offset { z = 4 } } })",
       {{"SkeletalMesh", "mesh-skeleton has no bone named \"elbow\", ignoring attaching child\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    support::CaptureLog log;
    const Handle e = spawn(c.parts, T(50, 0, 0));
    MarkerPart* m = marker(e, "m");
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->placed);
    // A case may expect several messages: a named target that is missing is reported once by the
    // part lookup and once by the attach.
    for (const auto& [channel, text] : c.errors)
      EXPECT_TRUE(log.contains(LogLevel::Error, channel, text)) << log.text();
    // Without a parent the entity's x = 50 plays no role, so the position checked next is (0, 0,
    // 4) and not (50, 0, 4).
    EXPECT_EQ(m->node._parent, nullptr);
    // Placed by its own transform alone, in world coordinates.
    expect_vec(m->node.get_world_pos(), 0, 0, 4);
    Entity::destroy(e);
  }
}

TEST_F(PartBase, TeardownDetachesTheNodeKeepingItsWorldPlacement)
{
  // From a socket, with the mesh still there.
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" }
      part { type = "Marker" ; id = "m" ; attach { locator = "tip" } })",
                         T(7, 0, 0));
  MarkerPart* m = marker(e, "m");
  ASSERT_NE(m, nullptr);
  // Taken before the removal, because afterwards the mesh and socket no longer contribute to the
  // node's matrix.
  const Matrix4 world = m->node.get_world_xform();
  Handle part;
  Entity::find_part(&part, e, FixedName("m"));
  EXPECT_TRUE(Entity::remove_part(e, part));
  EXPECT_EQ(m->node._parent, nullptr);
  expect_matrix(m->node.get_world_xform(), world);
  expect_vec(m->node.get_world_pos(), 7, 2, world(2, 3));

  // From the entity's node, with the entity destroyed.
  const Handle f = spawn(R"(part { type = "Marker" ; id = "n" ; local_xform { offset { y = 2 } } })", T(0, 0, 9));
  MarkerPart* n = marker(f, "n");
  ASSERT_NE(n, nullptr);
  // No update follows before the checks: the node must be detached during destroy itself, with its
  // world position kept as (0, 2, 9).
  Entity::destroy(f);
  EXPECT_EQ(n->node._parent, nullptr);
  expect_vec(n->node.get_world_pos(), 0, 2, 9);
}

TEST_F(PartBase, AReloadWithoutAttachEmptiesIt)
{
  const int32_t uid = markers->add_desc(parse(R"(part { spawn_event = "hello" ; weight = 9
      attach { target = "body" ; locator = "tip" } local_xform { scale { y = 3 } } })")->child(0));
  // The same pointer is read after the reload, which must therefore rewrite the description in
  // place.
  const MarkerDesc* d = markers->desc(uint32_t(uid));
  EXPECT_STREQ(d->spawn_event.c_str(), "hello");
  EXPECT_STREQ(d->attach.target.c_str(), "body");
  EXPECT_STREQ(d->attach.locator.c_str(), "tip");
  EXPECT_EQ(d->local_xform.scale.y, 3.0f);
  EXPECT_EQ(d->weight, 9);

  // Members the new text doesn't name must return to their defaults rather than keep old values:
  // scale.y goes from 3 back to 1, while weight takes the 2 that is given.
  markers->reload_desc(uid, parse("part { weight = 2 }")->child(0));
  EXPECT_STREQ(d->attach.target.c_str(), "");
  // Checked apart from the text, since a lookup by hash would still match "body" if just the
  // characters were cleared.
  EXPECT_EQ(d->attach.target.hash(), calc_hash(""));
  EXPECT_STREQ(d->attach.locator.c_str(), "");
  EXPECT_STREQ(d->spawn_event.c_str(), "");
  EXPECT_EQ(d->local_xform.scale.y, 1.0f);
  EXPECT_EQ(d->weight, 2);
}

TEST_F(PartBase, ResetDefaultsOfADescResetsOnlyTheBaseMembers)
{
  MarkerDesc d;
  d.spawn_event.assign("boom");
  d.attach.locator = "hand";
  d.local_xform.offset.x = 4.0f;
  // Zero differs from the default scale of 1, so a reset that merely cleared memory would be
  // noticed.
  d.local_xform.scale.z = 0.0f;
  d.weight = 42;
  da::reset_defaults(&d);
  EXPECT_STREQ(d.spawn_event.c_str(), "");
  EXPECT_STREQ(d.attach.locator.c_str(), "");
  EXPECT_EQ(d.local_xform.offset.x, 0.0f);
  EXPECT_EQ(d.local_xform.scale.z, 1.0f);
  // The reset stops at the base description: weight keeps 42 and doesn't go back to 5.
  EXPECT_EQ(d.weight, 42);
  EXPECT_EQ(da::Serializable::find(&d), nullptr); // no described-object interface is kept for it
}

TEST_F(PartBase, TheBaseTypeAndItsNestedTypesAreRegistered)
{
  const char* const names[] = {"game.EntityPart.Base.Desc", "attach", "local_xform", "offset", "rotation", "scale"};
  // The nested types are found by their short names, so those names are shared with whatever else
  // registers factories.
  for (const char* n : names) EXPECT_NE(da::find_factory(n), nullptr) << n;
  const da::TypeDesc& base = game::PartBaseDesc::da_desc();
  // A type carries two names: find_factory takes the dotted one, while name() returns this one.
  EXPECT_STREQ(base.name(), "part_Base");
  const da::Member* spawn_event = base.find_any("spawn_event");
  ASSERT_NE(spawn_event, nullptr);
  EXPECT_STREQ(spawn_event->_help, "event to fire on entity spawn");
  EXPECT_STREQ(game::PartLocalXform::da_desc().find_any("offset")->_options, "vector3f");
}

} // namespace part_base_test
