/*
 * Checks how nodes are attached to bones and sockets of an entity's skeletal meshes, how sockets
 * are found and placed, and how the radius search treats an entity carried by a bone. The fixture
 * packs a two-bone skeleton into bytes, loads it through the normal reader and spawns a "beast" at
 * x = 100 with a billboard and two meshes. The tests then move bones through the skeleton instance
 * of a mesh and compare the results with matrix products written out by hand. Those products read
 * from parent to child: entity, mesh, bone, socket.
 */
#include "Engine/Game/g_Entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_PartClass.h"
#include "resources/rc_Resource.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_NullNode3D.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace entity_skeletal_test {

using game::Entity;
using game::Handle;
using game::InvalidHandle;

Matrix4 shift(float x, float y, float z) { return Matrix4::translation_matrix(Vector3{x, y, z}); }

// root -> arm; sockets "hat" on arm, "badge" on the mesh itself, "grip" on root.
std::vector<uint8_t> arm_skeleton_record()
{
  // Bones name their parent by index, with -1 for none, so root has to stand before arm. The arm
  // is shifted after its rotation in the product, which puts its 2 units along the turned axis; a
  // product taken in the wrong order would give another place.
  pack::MeshSkeletonDesc d;
  d.bones = {{"root", "", -1, -1, 0.0f, Matrix4(), shift(0, 1, 0)},
             {"arm", "", 0, -1, 0.0f, Matrix4(), Matrix4::rotation_z(1.5707963f) * shift(2, 0, 0)}};
  // The order here fixes the socket indices used by the tests below: hat 0, badge 1, grip 2. The
  // second value is the bone index, so hat has socket index 0 but bone index 1.
  d.sockets = {{"hat", 1, {0, 0, 3}, {0.5f, 0, 0}},
               {"badge", pack::MeshSkeletonSocket::OnMesh, {4, 0, 0}, {0, 0, 0.25f}},
               {"grip", 0, {1, 0, 0}, {0, 0.75f, 0}}};
  const std::string payload = pack::write_MeshSkeleton(d);
  // Wraps the payload with type name and version, which the loader needs before it reads the
  // skeleton.
  return support::record_vector("MeshSkeleton", MeshSkeleton::Version, payload);
}

using gametest::SkeletalPartClass;

class EntitySkeletalTest : public gametest::GameTest {
protected:
  void SetUp() override
  {
    GameTest::SetUp();
    const std::vector<uint8_t> bytes = arm_skeleton_record();
    // The stream reads from `bytes`, so the vector has to live until load is done.
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(skeleton.load(s));
    stand_ins = std::make_unique<gametest::EngineStandIns>();
    Entity::initialize(nullptr);
    skeletal = std::make_unique<SkeletalPartClass>(&skeleton);
    // Has to come before add_prototype, which refuses a prototype whose part class is unknown.
    Entity::register_part_class(skeletal.get(), 1000);
    // The billboard comes first on purpose: a search for the first skeletal mesh has to pass over
    // it and stop at "body", not at "wings".
    const DataNode* root = parse(R"(entity { type = "beast"
        part { type = "Billboard" ; id = "glow" }
        part { type = "SkeletalMesh" ; id = "body" }
        part { type = "SkeletalMesh" ; id = "wings" } })");
    ASSERT_TRUE(Entity::add_prototype(root->child(0)));
    ASSERT_NE(Entity::spawn(&beast, FixedName("beast"), shift(100, 0, 0)), InvalidHandle);
    Entity::find_part(&glow, beast, FixedName("glow"));
    Entity::find_part(&body, beast, FixedName("body"));
    Entity::find_part(&wings, beast, FixedName("wings"));
    ASSERT_NE(body, InvalidHandle);
    ASSERT_NE(wings, InvalidHandle);
  }
  // destroy_all leaves zombies and update purges them. Both still call into the part classes, so
  // these are released afterwards.
  void TearDown() override
  {
    Entity::destroy_all();
    Entity::update(0.0f);
    skeletal.reset();
    stand_ins.reset();
    GameTest::TearDown();
  }
  // Gets the mesh by asking the part for it by request name. The cast is unchecked, so pass only
  // parts of the skeletal class.
  viz3::SkeletalMesh* mesh_of(Handle part)
  {
    game::PartQuery q;
    q.request = FixedName("GetSkeletalMesh");
    return static_cast<viz3::SkeletalMesh*>(Entity::get_part_object(part, &q));
  }

  // Declared before `skeletal`, which keeps a pointer to it, so it is also destroyed after it.
  MeshSkeleton skeleton{"arm"};
  std::unique_ptr<gametest::EngineStandIns> stand_ins;
  std::unique_ptr<SkeletalPartClass> skeletal;
  Handle beast = InvalidHandle, glow = InvalidHandle, body = InvalidHandle, wings = InvalidHandle;
};

void expect_matrix(const Matrix4& a, const Matrix4& b)
{
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), 1e-5f) << "(" << r << "," << c << ")";
}

TEST_F(EntitySkeletalTest, AttachFindsTheFirstMeshByClassOrTheNamedOne)
{
  NullNode3D a, b;
  // The billboard's handle merely names the entity. With an empty mesh id the first skeletal mesh
  // is taken, which is "body".
  EXPECT_TRUE(Entity::attach_to_skeletal_mesh(glow, &a, FixedName(""), "hat"));
  EXPECT_EQ(a._parent, mesh_of(body));
  // This is the index of the bone arm, not that of the socket; the socket's own offset goes into
  // the local transform.
  EXPECT_EQ(a._attach_part, 1);
  expect_matrix(a._local_xform, skeleton.socket(0).frame);
  // The node follows entity, mesh, bone and socket frame.
  const Matrix4 arm = shift(0, 1, 0) * Matrix4::rotation_z(1.5707963f) * shift(2, 0, 0);
  expect_matrix(a.get_world_xform(), shift(100, 0, 0) * shift(0, 0, 10) * arm * skeleton.socket(0).frame);

  // "root" is a bone and not a socket, so the node sits on the bone with no extra frame: (100, 0,
  // 20) plus (0, 1, 0) gives (100, 1, 20).
  EXPECT_TRUE(Entity::attach_to_skeletal_mesh(glow, &b, FixedName("wings"), "root"));
  EXPECT_EQ(b._parent, mesh_of(wings));
  EXPECT_EQ(b._attach_part, 0);
  expect_matrix(b.get_world_xform(), shift(100, 0, 20) * shift(0, 1, 0));
  // Both nodes live on the stack and are linked to meshes that outlast this test body, so they
  // must be unhooked before they go.
  a.detach();
  b.detach();
}

TEST_F(EntitySkeletalTest, AnUnknownMeshIdIsReportedTwiceAndAttachesNothing)
{
  NullNode3D n;
  support::CaptureLog log;
  EXPECT_FALSE(Entity::attach_to_skeletal_mesh(glow, &n, FixedName("tail"), "hat"));
  // Just the start of the text is compared, as the entity's number depends on the slot it got.
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "entity {Entity-"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "has no part with id \"tail\""));
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "entity has no SkeletalMesh-part \"tail\", aborting attach"));
  EXPECT_EQ(n._parent, nullptr);

  // A part of no entity: the same refusal, without a handle check on a dead entity.
  log.clear();
  EXPECT_FALSE(Entity::attach_to_skeletal_mesh(InvalidHandle, &n, FixedName("body"), "hat"));
  EXPECT_TRUE(log.contains("entity has no SkeletalMesh-part \"body\", aborting attach"));
  EXPECT_FALSE(Entity::attach_to_skeletal_mesh(InvalidHandle, &n, FixedName(""), "hat"));
  EXPECT_TRUE(log.contains("entity has no SkeletalMesh-part \"\", aborting attach"));
  EXPECT_EQ(n._parent, nullptr);
}

TEST_F(EntitySkeletalTest, FindAliasesGivesSocketIndices)
{
  const char* names[] = {"grip", "sleeve", "hat"};
  // Filled with 7, which is neither a socket index nor -1, so an entry that was not written can be
  // told from one that was not found.
  int32_t out[3] = {7, 7, 7};
  EXPECT_EQ(Entity::find_aliases(body, 3, names, out), 2u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[2], 0);
  // No mesh behind the part, or nothing asked: nothing found, nothing written.
  int32_t untouched[3] = {7, 7, 7};
  EXPECT_EQ(Entity::find_aliases(glow, 3, names, untouched), 0u);
  EXPECT_EQ(Entity::find_aliases(body, 0, names, untouched), 0u);
  EXPECT_EQ(untouched[0], 7);
  // A mesh without its skeleton finds none.
  mesh_of(wings)->set_skeleton(nullptr);
  // The return value is 0 as for the billboard, but here the entries are written: out[2] held 0
  // from the first call and becomes -1.
  EXPECT_EQ(Entity::find_aliases(wings, 3, names, out), 0u);
  EXPECT_EQ(out[2], -1);
}

TEST_F(EntitySkeletalTest, AliasTransformsAreMeshLocalTimesBoneTimesSocketFrame)
{
  viz3::SkeletalMesh* sm = mesh_of(body);
  // A turned and shifted mesh makes a left-out factor or a swapped order visible, which an
  // identity would hide.
  sm->set_local_xform(Matrix4::rotation_y(0.3f) * shift(1, 2, 3));
  MeshSkeletonInst* inst = sm->get_skeleton();
  // Replaces the root's shift of 1 by 5. The arm hangs on the root, so the hat has to follow as
  // well as the grip.
  inst->set_part_xform(0, shift(0, 5, 0));
  const int32_t indices[3] = {0, 1, 2};
  Matrix4 out[3];
  ASSERT_TRUE(Entity::get_alias_xforms(body, 3, indices, out));
  const Matrix4& local = sm->_local_xform;
  expect_matrix(out[0], local * inst->full_part_xform(1) * skeleton.socket(0).frame);
  expect_matrix(out[1], local * skeleton.socket(1).frame); // on the mesh itself
  expect_matrix(out[2], local * shift(0, 5, 0) * skeleton.socket(2).frame);

  // An index past the sockets stops there; the entries before it stay written.
  const int32_t bad[3] = {2, 9, 0};
  // The mark (9, 9, 9) shows how far the call got: entry 0 is written, index 9 ends it, and entry
  // 2 stays marked although its index 0 is valid.
  Matrix4 partial[3] = {shift(9, 9, 9), shift(9, 9, 9), shift(9, 9, 9)};
  {
    support::CaptureLog log;
    EXPECT_FALSE(Entity::get_alias_xforms(body, 3, bad, partial));
    EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "socket index 9 of 3"));
  }
  expect_matrix(partial[0], out[2]);
  expect_matrix(partial[1], shift(9, 9, 9));
  expect_matrix(partial[2], shift(9, 9, 9));

  // Asking for nothing succeeds on a part with a mesh, while a part without mesh or skeleton
  // fails.
  EXPECT_TRUE(Entity::get_alias_xforms(body, 0, indices, out));
  EXPECT_FALSE(Entity::get_alias_xforms(glow, 3, indices, out));
  mesh_of(wings)->set_skeleton(nullptr);
  EXPECT_FALSE(Entity::get_alias_xforms(wings, 1, indices, out));
}

// An entity hung on a bone moves with the pose, which tells nobody: the radius search still finds it
// where the bone has taken it, and no longer where it was, with the tree of the others kept.
TEST_F(EntitySkeletalTest, TheRadiusSearchFindsAnEntityOnABoneWhereThePoseTookIt)
{
  Entity::add_tag("rider");
  const uint32_t tag = Entity::parse_tags("rider");
  Handle rider = InvalidHandle, walker = InvalidHandle;
  ASSERT_NE(Entity::spawn(&rider, FixedName("__Empty"), Matrix4()), InvalidHandle);
  ASSERT_NE(Entity::spawn(&walker, FixedName("__Empty"), shift(50, 0, 0)), InvalidHandle);
  Entity::add_tags(rider, tag);
  Entity::add_tags(walker, tag);
  Array<Handle> out;
  // The radius of 0.5 is smaller than the steps the bone makes, so the old and the new place can't
  // both match.
  auto found_near = [&](const Vector3& p) {
    Entity::find_in_radius(p.x, p.y, p.z, 0.5f, tag, out);
    return std::vector<Handle>(out.begin(), out.end());
  };
  // Only the rider is near the origin: the walker is 50 away, and the beast doesn't carry the tag.
  EXPECT_EQ(found_near({0, 0, 0}), std::vector<Handle>{rider}); // the tree is built
  ASSERT_TRUE(Entity::attach_to_skeletal_mesh(body, Entity::get_node(rider), FixedName(""), "arm"));
  Vector3 first;
  Entity::get_position(&first, rider);
  EXPECT_GT(first.x, 90.0f);
  EXPECT_EQ(found_near(first), std::vector<Handle>{rider});
  EXPECT_TRUE(found_near({0, 0, 0}).empty());

  // The pose moves the bone, and the rider with it, three times between searches.
  MeshSkeletonInst* inst = mesh_of(body)->get_skeleton();
  // The root's height goes from 1 to 5, -3 and 9, so the rider moves by 4, 8 and 12 units, each
  // far beyond the search radius.
  for (float y : {5.0f, -3.0f, 9.0f}) {
    SCOPED_TRACE(y);
    // Copied before get_position overwrites `first`, since the old place has to be searched too.
    const Vector3 before = first;
    inst->set_part_xform(0, shift(0, y, 0));
    Entity::get_position(&first, rider);
    ASSERT_GT(std::fabs(first.y - before.y), 1.0f);
    EXPECT_EQ(found_near(first), std::vector<Handle>{rider});
    EXPECT_TRUE(found_near(before).empty());
  }
  // Others are still found by the kept tree, a rider and another entity nearest first.
  Entity::set_position(walker, first.x + 0.3f, first.y, first.z);
  // Searching at +0.25 puts the walker 0.05 away and the rider 0.25; at -0.05 the distances are
  // 0.35 and 0.05, so the order turns round.
  EXPECT_EQ(found_near({first.x + 0.25f, first.y, first.z}), (std::vector<Handle>{walker, rider}));
  EXPECT_EQ(found_near({first.x - 0.05f, first.y, first.z}), (std::vector<Handle>{rider, walker}));
  // Off the bone it stays where the pose left it; gone, it is found no more.
  Entity::get_node(rider)->detach();
  // Moves the bone after the rider has left it. If the node were still tied to the bone, the
  // search below would miss the rider.
  inst->set_part_xform(0, shift(0, 0, 0));
  EXPECT_EQ(found_near({first.x - 0.05f, first.y, first.z}), (std::vector<Handle>{rider, walker}));
  Entity::destroy(rider);
  Entity::update(0.0f);
  EXPECT_EQ(found_near({first.x - 0.05f, first.y, first.z}), std::vector<Handle>{walker});
}

} // namespace entity_skeletal_test
