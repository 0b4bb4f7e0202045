/*
 * Spawns small ragdolls from part text on a two-bone bar and checks what the simulated part builds
 * in Bullet and what it gives back to the skeleton. Bone transforms place the bodies at spawn; on
 * later updates the bodies' transforms become the part's pose, which a motion mixer writes into
 * the mesh's skeleton. The fixture holds the skeleton, the part class and its one mixer, so state
 * in the mixer outlives an entity. A test calls use_bar before it spawns, because that registers
 * the mesh part class the text refers to.
 */
#include "Engine/Game/g_EntityPart_SimulatedMotion.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/core_Quaternion.h"
#include "Core/io_MemStream.h"
#include "Engine/Physics20/phys_Constraint.h"
#include "Engine/Physics20/phys_RigidBody.h"
#include "animation/ani_MotionMixer.h"
#include "tests/Engine/Game/g_PhysPartsFixture.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace simulated_motion_part_test {

using game::Entity;
using game::Handle;
using game::InvalidHandle;
using SimulatedMotion = game::EntityPart::SimulatedMotion;

// Skeletal meshes that also answer for their hierarchy (the skeleton) and a motion mixer mixing into
// the mesh, as the engine's skeletal-mesh part does.
class RagdollMeshes final : public gametest::SkeletalPartClass {
public:
  explicit RagdollMeshes(const MeshSkeleton* data) : SkeletalPartClass(data) {}
  void* query(Handle part, game::PartQuery* q) override
  {
    // The base class is asked with a request of its own, whatever q wants, because the skeleton
    // and the mixer are both reached through the mesh. Without a mesh each of the three requests
    // gives null.
    game::PartQuery ask;
    ask.request = game::request_name(game::Request::GetSkeletalMesh);
    auto* m = static_cast<viz3::SkeletalMesh*>(SkeletalPartClass::query(part, &ask));
    if (!m || !q) return nullptr;
    if (game::is_request(q, game::Request::GetSkeletalMesh)) return m;
    if (game::is_request(q, game::Request::GetHierarchy)) return static_cast<MultiPartObject3D*>(m->get_skeleton());
    if (game::is_request(q, game::Request::GetSkeletalMotionArray)) {
      // The mixer is pointed at a mesh only when a query comes for a different one, so asking
      // again for the same mesh does not set the target anew. The pose buffer gets its size from
      // the skeleton before the mixer is handed its address.
      if (mixer.target() != m) {
        mixed.resize(m->get_skeleton()->part_count());
        mixer.set_target(m, &mixed);
      }
      return &mixer;
    }
    return nullptr;
  }
  // One mixer and one buffer serve the whole class, so only one mesh can be the target at a time.
  // The tests keep to one live ragdoll for that reason.
  ani2::MotionMixer mixer;
  MultiPartObject3D::Pose mixed;
};

// Writes one body node with a sphere shape. The extra text lands inside the body after its
// collision block, so a caller can add type, mass, damping or local_xform there. Group "a" and
// mask "b" come out as the bits 1 and 2 in the first test.
std::string sim_body(const char* id, const char* bone, const std::string& extra = "")
{
  return std::string(R"(body { id = ")") + id + R"(" ; joint_uid = ")" + bone +
         R"(" collision { group = "a" ; mask = "b" ; shape { type = "Sphere" ; extent { x = 0.2 } } } )" + extra + " }";
}
// Puts the mesh part ahead of the simulated part that targets it by id; the text inside becomes
// members of the simulated part.
std::string ragdoll(const std::string& inside)
{
  return R"(part { type = "SkeletalMesh" ; id = "mesh" } part { type = "SimulatedMotion" ; id = "sim" ; target = "mesh" )" +
         inside + " }";
}

class SimulatedMotionParts : public gametest::PhysPartsTest {
protected:
  // The bar of two bones ("lower" the root at the origin, "upper" one unit up), or the same bones
  // numbered child first.
  void use_bar(bool child_first = false)
  {
    pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.25f, 1.0f);
    // Swapping the bones does not renumber their links, so the parents are set by hand: index 0 is
    // now "upper" with parent 1, and index 1 is "lower", the root, with parent -1.
    if (child_first) {
      std::swap(bar.skeleton.bones[0], bar.skeleton.bones[1]);
      bar.skeleton.bones[0].parent = 1;
      bar.skeleton.bones[1].parent = -1;
      bar.skeleton.sockets.clear();
    }
    // The skeleton is written out and loaded back, so it comes through the same load call as
    // stored data. The stream is given a pointer into these bytes, which therefore have to stay
    // alive until load returns.
    const std::vector<uint8_t> bytes =
        support::record_vector("MeshSkeleton", MeshSkeleton::Version, pack::write_MeshSkeleton(bar.skeleton));
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    skeleton = std::make_unique<MeshSkeleton>("bar");
    ASSERT_TRUE(skeleton->load(s));
    meshes = std::make_unique<RagdollMeshes>(skeleton.get());
    Entity::register_part_class(meshes.get());
  }
  game::SimulatedMotionPart* sim(Handle e) { return SimulatedMotion::get_class()->get(part(e, "sim")); }
  viz3::SkeletalMesh* mesh(Handle e) { return game::query_part<viz3::SkeletalMesh>(part(e, "mesh"), game::Request::GetSkeletalMesh); }
  static Matrix4 xform_of(phys::RigidBody* b)
  {
    Matrix4 m;
    b->get_xform(m);
    return m;
  }
  // Builds a matrix from one pose entry, rotation first and then translation, so that entries can
  // be compared with transforms.
  static Matrix4 pose_xform(const MultiPartObject3D::Pose& pose, uint32_t i)
  {
    Matrix4 m;
    Quaternion::to_matrix44(pose.rotation(i), &m);
    m.set_translation(pose.translation(i));
    return m;
  }
  static void expect_near(const Matrix4& a, const Matrix4& b, float tolerance, const char* what)
  {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << what << " element " << i;
  }

  // Declared before meshes on purpose: members are destroyed in reverse order, so the part class
  // goes before the skeleton whose raw pointer it was given.
  std::unique_ptr<MeshSkeleton> skeleton;
  std::unique_ptr<RagdollMeshes> meshes;
};

TEST_F(SimulatedMotionParts, BodiesSitOnTheirBonesWithTheirValuesAndOnlyDynamicOnesMove)
{
  use_bar();
  struct Case {
    const char* type;
    bool kinematic;
  };
  // A static body is expected to be a Bullet kinematic object just like a kinematic one; only
  // bodyDynamic is left to gravity.
  const Case cases[] = {{"bodyStatic", true}, {"bodyKinematic", true}, {"bodyDynamic", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string values = std::string("type = \"") + c.type +
                               "\" ; mass = 2 ; linear_damping = 0.3 ; angular_damping = 0.4 ; friction = 0.7 ; "
                               "restitution = 0.2 local_xform { offset { x = 0.5 } }";
    const Handle e = spawn(ragdoll(sim_body("arm", "upper", values)), Matrix4::translation_matrix(Vector3(3, 0, 0)));
    game::SimulatedMotionPart* p = sim(e);
    ASSERT_EQ(p->bodies.count(), 1u);
    phys::RigidBody* b = p->bodies[0].body();
    const btRigidBody* bt = b->bt_body();
    EXPECT_EQ(bt->isKinematicObject(), c.kinematic);
    EXPECT_FLOAT_EQ(bt->getFriction(), 0.7f);
    EXPECT_FLOAT_EQ(bt->getRestitution(), 0.2f);
    EXPECT_FLOAT_EQ(bt->getLinearDamping(), 0.3f);
    EXPECT_FLOAT_EQ(bt->getAngularDamping(), 0.4f);
    EXPECT_FLOAT_EQ(b->gravity().y, -9.86f);
    EXPECT_FLOAT_EQ(b->gravity().x, 0.0f);
    EXPECT_EQ(b->group(), 1);
    EXPECT_EQ(b->mask(), 2);
    // Wm x B x O: the upper bone one unit up, the offset along x.
    const Vector3 start = xform_of(b).translation();
    // The expected z is read from the mesh, not taken as the 0 of the spawn transform, because the
    // mesh stands more than one unit along z from it. The x is the spawn's 3 plus the offset's
    // 0.5.
    const Vector3 mesh_at = mesh(e)->get_world_xform().translation();
    EXPECT_NEAR(start.x, 3.5f, 1e-5f);
    EXPECT_NEAR(start.y, 1.0f, 1e-5f);
    EXPECT_NEAR(start.z, mesh_at.z, 1e-5f);
    EXPECT_GT(mesh_at.z, 1.0f);
    for (int n = 0; n < 30; ++n) frame();
    const Vector3 now = xform_of(b).translation();
    // A kinematic body must keep its height to the bit, hence the exact comparison; the dynamic
    // one must have dropped by more than half a unit.
    if (c.kinematic) EXPECT_EQ(now.y, start.y);
    else EXPECT_LT(now.y, start.y - 0.5f);
    Entity::destroy(e);
  }
}

TEST_F(SimulatedMotionParts, ArraysHoldThirtyTwoAndHingeLimitsReachBullet)
{
  use_bar();
  support::CaptureLog log;
  std::string bodies;
  // Bodies b0 to b32 are 33 nodes and the root is the 34th. With room for 32, b32 and the root are
  // both dropped, and the hinge that names the root goes with them.
  for (int i = 0; i < 33; ++i) bodies += sim_body(("b" + std::to_string(i)).c_str(), "upper", "type = \"bodyKinematic\"");
  const Handle e = spawn(ragdoll(bodies + sim_body("root", "lower", "type = \"bodyKinematic\"") +
                                 R"(hinge_constraint { body1_id = "root" ; body2_id = "b0" })"));
  game::SimulatedMotionPart* p = sim(e);
  // The root's node is the 34th: not read either.
  EXPECT_EQ(p->bodies.count(), 32u);
  EXPECT_EQ(p->hinges.count(), 0u) << "the hinge named the body that was not read";
  Entity::destroy(e);

  // The hinge text gives no limits, so the range from 0 to pi checked below is the default. The
  // twist spans are written in degrees and must reach Bullet in radians.
  const Handle f = spawn(ragdoll(sim_body("root", "lower", "type = \"bodyKinematic\"") + sim_body("arm", "upper") +
                                 R"(hinge_constraint { body1_id = "root" ; body2_id = "arm" pivot { y = 1 } axis { x = 0 ; z = 1 } }
                                    twist_constraint { body1_id = "root" ; body2_id = "arm" ; twist_span = 10 ; swing1_span = 20 ; swing2_span = 30 })"));
  game::SimulatedMotionPart* q = sim(f);
  ASSERT_EQ(q->hinges.count(), 1u);
  // The cast is not checked at run time: it relies on a hinge entry always wrapping a
  // btHingeConstraint, as the twist entry below wraps a btConeTwistConstraint.
  const auto* hinge = static_cast<const btHingeConstraint*>(q->hinges[0]->bt_constraint());
  EXPECT_FLOAT_EQ(hinge->getLowerLimit(), 0.0f);
  EXPECT_NEAR(hinge->getUpperLimit(), 3.14159265f, 1e-5f);
  ASSERT_EQ(q->twists.count(), 1u);
  const auto* twist = static_cast<const btConeTwistConstraint*>(q->twists[0]->bt_constraint());
  EXPECT_NEAR(twist->getTwistSpan(), 10.0f * game::PartDegToRad, 1e-6f);
  EXPECT_NEAR(twist->getSwingSpan1(), 20.0f * game::PartDegToRad, 1e-6f);
  EXPECT_NEAR(twist->getSwingSpan2(), 30.0f * game::PartDegToRad, 1e-6f);
  // The count covers all live constraints, not those of one part, so it is 2 only because the
  // first entity is gone and its hinge was never made.
  EXPECT_EQ(phys::constraint_count(), 2u);
  Entity::destroy(f);
  EXPECT_EQ(phys::constraint_count(), 0u);
}

TEST_F(SimulatedMotionParts, WithoutBodiesTheBindPoseGoesToTheMixerAtFullWeight)
{
  use_bar();
  const Handle e = spawn(ragdoll(""));
  game::SimulatedMotionPart* p = sim(e);
  // The part takes a source in the mixer even when it has no bodies; a negative index would mean
  // it has none.
  ASSERT_GE(p->source_index, 0);
  MeshSkeletonInst* s = mesh(e)->get_skeleton();
  // Something else bent the skeleton: the mix puts the bind pose back.
  s->set_part_xform(1, Matrix4::translation_matrix(Vector3(5, 5, 5)));
  frame();
  EXPECT_EQ(meshes->mixer.source(uint32_t(p->source_index)).weight, 1.0f);
  EXPECT_EQ(meshes->mixer.source(uint32_t(p->source_index)).blend, ani2::blendPartial);
  expect_near(pose_xform(p->pose_node->pose(), 1), Matrix4::translation_matrix(Vector3(0, 1, 0)), 1e-6f, "pose node");
  expect_near(s->get_part_xform(1), Matrix4::translation_matrix(Vector3(0, 1, 0)), 1e-6f, "mixed skeleton");
  Entity::destroy(e);
}

TEST_F(SimulatedMotionParts, ARootBodyGivesItsBoneInModelSpace)
{
  use_bar();
  const Handle e = spawn(ragdoll(sim_body("root", "lower", R"(type = "bodyKinematic" local_xform { offset { x = 0.5 ; y = 0.25 } })")),
                         Matrix4::translation_matrix(Vector3(1, 2, 3)) * Matrix4::rotation_y(0.7f));
  game::SimulatedMotionPart* p = sim(e);
  phys::RigidBody* b = p->bodies[0].body();
  const Matrix4 m = Matrix4::translation_matrix(Vector3(4, 5, 6)) * Matrix4::rotation_x(0.3f);
  b->set_xform(m);
  // Only the entities are updated; the test does not step the physics world, so the body is read
  // where set_xform put it.
  Entity::update(FrameSeconds);
  Matrix4 winv;
  ASSERT_TRUE(mesh(e)->get_world_xform().invert(&winv));
  // The body's world transform is brought into the mesh's space and the body's offset is then
  // taken off on the right. The offset is a pure translation, so its inverse is just the negated
  // (0.5, 0.25, 0).
  const Matrix4 expected = winv * m * Matrix4::translation_matrix(Vector3(-0.5f, -0.25f, 0));
  expect_near(pose_xform(p->pose, 0), expected, 1e-4f, "root entry");
  Entity::destroy(e);
}

TEST_F(SimulatedMotionParts, AChildNumberedBeforeItsParentFollowsOneFrameLate)
{
  use_bar(true); // bone 0 "upper" (child of 1), bone 1 "lower"
  support::CaptureLog log;
  const Handle e = spawn(ragdoll(sim_body("root", "lower", R"(type = "bodyKinematic")") +
                                 sim_body("arm", "upper", R"(type = "bodyKinematic")")));
  EXPECT_NE(log.text().find("body \"arm\" comes before its parent's body"), std::string::npos) << log.text();
  game::SimulatedMotionPart* p = sim(e);
  ASSERT_EQ(p->bodies.count(), 2u);
  // The text names the root first, yet the arm is entry 0: bodies are kept in bone order, not in
  // the order they were written.
  EXPECT_EQ(p->bodies[0].bone, 0); // the child first
  frame();
  const Matrix4 settled = pose_xform(p->pose, 0);
  expect_near(settled, Matrix4::translation_matrix(Vector3(0, 1, 0)), 1e-4f, "at rest");
  // The root's body moves one unit along x; the arm's stays.
  phys::RigidBody* root = p->bodies[1].body();
  // The arm's entry is relative to its parent, and bone 0 is worked out before bone 1. The first
  // update still uses the root's old pose and gives (0, 1, 0); the second sees the root at x = 1
  // and gives 0 - 1 = -1 in x.
  root->set_xform(xform_of(root) * Matrix4::translation_matrix(Vector3(1, 0, 0)));
  Entity::update(FrameSeconds);
  expect_near(pose_xform(p->pose, 0), settled, 1e-4f, "the parent's old pose");
  Entity::update(FrameSeconds);
  expect_near(pose_xform(p->pose, 0), Matrix4::translation_matrix(Vector3(-1, 1, 0)), 1e-4f, "a frame later");
  Entity::destroy(e);
}

TEST_F(SimulatedMotionParts, AJointedChainSwingsAndTheSkeletonFollowsItsBodies)
{
  use_bar();
  // The bar lies along -x: the upper body, free about the joint at the top of the lower bone, falls.
  // Mass 0: Bullet's solver would push a kinematic body that has a mass, and the joint would give.
  const Handle e = spawn(ragdoll(sim_body("root", "lower", R"(type = "bodyKinematic" ; mass = 0 local_xform { offset { y = 0.5 } })") +
                                 sim_body("arm", "upper", R"(angular_damping = 0 ; linear_damping = 0 local_xform { offset { y = 0.5 } })") +
                                 R"(point_constraint { body1_id = "root" ; body2_id = "arm" pivot { y = 1 } })"),
                         Matrix4::rotation_z(1.5707964f));
  game::SimulatedMotionPart* p = sim(e);
  ASSERT_EQ(p->points.count(), 1u);
  phys::RigidBody* arm = p->bodies[1].body();
  const Vector3 start = xform_of(arm).translation();
  MeshSkeletonInst* s = mesh(e)->get_skeleton();
  const Matrix4 offset = Matrix4::translation_matrix(Vector3(0, 0.5f, 0));
  for (int n = 0; n < 40; ++n) {
    // Physics steps first, so the entity update reads the bodies where this step left them; the
    // other order would leave the skeleton a step behind. The physics world takes milliseconds,
    // the entities seconds.
    PhysWorld::instance().on_update(FrameSeconds * 1000.0f);
    Entity::update(FrameSeconds);
    // The bone as the mixer left it, in the world, carries the body.
    const Matrix4 bone = mesh(e)->get_world_xform() * s->get_part_xform(1) * offset;
    const Matrix4 body = xform_of(arm);
    for (int i = 0; i < 12; ++i) ASSERT_NEAR(bone.m[i], body.m[i], 1e-4f) << "update " << n << " element " << i;
  }
  EXPECT_LT(xform_of(arm).translation().y, start.y - 0.2f) << "the arm swung down";
  // The joint holds: the arm's top stays at the root's top.
  const Vector3 top = (xform_of(arm) * Matrix4::translation_matrix(Vector3(0, -0.5f, 0))).translation();
  const Vector3 joint = (xform_of(p->bodies[0].body()) * Matrix4::translation_matrix(Vector3(0, 0.5f, 0))).translation();
  EXPECT_LT((top - joint).length(), 0.02f);
  Entity::destroy(e);
}

TEST_F(SimulatedMotionParts, MissingPiecesAreSkippedWithTheirErrors)
{
  use_bar();
  struct Case {
    const char* name;
    std::string parts;
    const char* error;
    uint32_t bodies, constraints;
  };
  const std::string root = sim_body("root", "lower");
  // Each row breaks one thing and expects the rest to be built: where the target is good, the
  // sound root body still counts as 1. In the second row the id "mesh" is found, but the part
  // behind it answers no hierarchy.
  const Case cases[] = {
      {"no target", R"(part { type = "SimulatedMotion" ; id = "sim" ; target = "mesh" )" + root + " }",
       "has no part with id \"mesh\"", 0, 0},
      {"target without a mixer",
       R"(part { type = "Behaviour" ; id = "mesh" ; class_id = "test.ActionRecorder" } part { type = "SimulatedMotion" ; id = "sim" ; target = "mesh" )" +
           root + " }",
       "part \"mesh\" gives no hierarchy", 0, 0},
      {"unknown bone", ragdoll(root + sim_body("x", "elbow")), "body \"x\": no bone \"elbow\", skipped", 1, 0},
      {"empty bone", ragdoll(root + sim_body("x", "")), "body \"x\": no bone \"\", skipped", 1, 0},
      {"no shape", ragdoll(root + R"(body { id = "x" ; joint_uid = "upper" })"), "body \"x\": no shape, skipped", 1, 0},
      {"unknown body", ragdoll(root + R"(point_constraint { body1_id = "root" ; body2_id = "ghost" })"),
       "point constraint names no body \"ghost\", skipped", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::CaptureLog log;
    const Handle e = spawn(c.parts);
    EXPECT_NE(log.text().find(c.error), std::string::npos) << log.text();
    game::SimulatedMotionPart* p = sim(e);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bodies.count(), c.bodies);
    EXPECT_EQ(phys::constraint_count(), c.constraints);
    // Two frames are run so that a part with pieces left out is also updated, not just created.
    for (int n = 0; n < 2; ++n) frame();
    Entity::destroy(e);
  }
}

TEST_F(SimulatedMotionParts, TheEndRemovesBodiesAndConstraintsAndLeavesTheMixer)
{
  use_bar();
  const std::string parts = ragdoll(sim_body("root", "lower", R"(type = "bodyKinematic")") + sim_body("arm", "upper") +
                                    R"(hinge_constraint { body1_id = "root" ; body2_id = "arm" pivot { y = 1 } }
                                       point_constraint { body1_id = "root" ; body2_id = "arm" pivot { y = 1 } }
                                       twist_constraint { body1_id = "root" ; body2_id = "arm" pivot { y = 1 } })");
  for (bool whole_entity : {false, true}) {
    SCOPED_TRACE(whole_entity ? "entity destroyed" : "part removed");
    // Counted before the spawn, so objects that already live in the world do not matter; the
    // ragdoll adds exactly its two bodies.
    const uint32_t bodies_before = phys::CollisionObject::live_count();
    const Handle e = spawn(parts);
    EXPECT_EQ(phys::constraint_count(), 3u);
    EXPECT_EQ(phys::CollisionObject::live_count(), bodies_before + 2);
    // Copied while the part exists, since the part cannot be asked once it is removed. Its number
    // is also the bit it holds in the mixer's source mask.
    const int32_t source = sim(e)->source_index;
    ASSERT_GE(source, 0);
    EXPECT_TRUE(meshes->mixer.source_mask() & (1u << source));
    frame();
    if (whole_entity) Entity::destroy(e);
    else EXPECT_TRUE(Entity::remove_part(e, part(e, "sim")));
    EXPECT_EQ(phys::constraint_count(), 0u);
    EXPECT_EQ(phys::CollisionObject::live_count(), bodies_before);
    if (!whole_entity) {
      EXPECT_EQ(meshes->mixer.source_mask(), 0u) << "the source left the mixer";
      Entity::destroy(e);
    }
    // One more frame after the end runs the mixer and the world without the part. The sources are
    // then cleared, so the second pass starts with an empty mixer.
    frame();
    meshes->mixer.clear_sources();
  }
}

} // namespace simulated_motion_part_test
