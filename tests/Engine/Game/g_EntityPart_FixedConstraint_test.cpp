/*
 * Runs two physics-backed part classes inside spawned entities: a joint that ties two rigid bodies
 * at their origins, and a breakable mesh that moves its bodies along with a skeleton. Entities are
 * put together from text snippets, stepped with frame() and judged by the physics state, mainly
 * the global constraint count and body transforms. That count is shared by the whole process, so
 * each case has to destroy its entity before the next one expects a fresh number.
 */
#include "Engine/Game/g_EntityPart_FixedConstraint.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "Engine/Game/g_EntityPart_BreakableMesh.h"
#include "Engine/Game/g_EntityPart_RigidBody.h"
#include "Engine/Physics20/phys_Constraint.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_RigidBody.h"
#include "tests/Engine/Game/g_PhysPartsFixture.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"

namespace fixed_constraint_part_test {

using game::Entity;
using game::Handle;
using game::InvalidHandle;

// Gravity and damping are zero, so a body moves only by what a test or a constraint does to it and
// keeps its spin. Being in group "a" with mask "b" lets two of these spheres share one place
// without contacts pushing them apart. The values text lands inside the body block and replaces
// the default mass, as the static case uses.
std::string body(const char* id, const char* values = "mass = 1")
{
  return std::string(R"(part { type = "RigidBody" ; id = ")") + id +
         R"(" collision { group = "a" ; mask = "b" ; shape { type = "Sphere" ; extent { x = 0.25 } } } body { gravity = 0 ; linear_damping = 0 ; angular_damping = 0 ; )" +
         values + " } }";
}
std::string joint(const char* part1 = "one", const char* part2 = "two")
{
  return std::string(R"(part { type = "FixedConstraint" ; id = "joint" ; part1 = ")") + part1 + R"(" ; part2 = ")" + part2 + R"(" })";
}

class FixedConstraintParts : public gametest::PhysPartsTest {
protected:
  static phys::RigidBody* body_of(Handle rb)
  {
    // The query yields the base collision object, which rigid_body_of narrows to a rigid body.
    // Callers check for null before they use the result.
    return game::rigid_body_of(game::query_part<phys::CollisionObject>(rb, game::Request::GetRigidBody));
  }
  static Vector3 at(phys::RigidBody* b)
  {
    Matrix4 m;
    b->get_xform(m);
    return m.translation();
  }
  // Live until after TearDown, which still updates every registered class.
  std::unique_ptr<MeshSkeleton> skeleton;
  // Built on the raw skeleton pointer and therefore declared after it: members are destroyed in
  // reverse order, so this class goes before the skeleton it points to.
  std::unique_ptr<gametest::SkeletalPartClass> meshes;
};

TEST_F(FixedConstraintParts, APointAtBothOriginsPullsTheBodiesTogetherAndLetsThemTurn)
{
  const Handle e = spawn(body("one") + body("two") + joint());
  phys::RigidBody* a = body_of(part(e, "one"));
  phys::RigidBody* b = body_of(part(e, "two"));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(phys::constraint_count(), 1u);
  const phys::ConstraintEntry* entry = phys::constraint_entry(0);
  EXPECT_EQ(entry->body_a, a);
  EXPECT_EQ(entry->body_b, b);
  ASSERT_EQ(entry->constraint->kind(), phys::Constraint::kindPoint);
  const auto* p2p = static_cast<const btPoint2PointConstraint*>(entry->constraint->bt_constraint());
  // Pivots are given in each body's own frame, so zero on both sides means the two origins are
  // what the constraint holds together.
  EXPECT_EQ(p2p->getPivotInA().length(), 0.0f);
  EXPECT_EQ(p2p->getPivotInB().length(), 0.0f);

  // The entity write-back would set both bodies to one place on its own: here only the constraint acts.
  a->listener = nullptr;
  b->listener = nullptr;
  b->set_xform(Matrix4::translation_matrix(Vector3(2, 0, 0)));
  // Bullet does not simulate a sleeping body, so b is woken by force after being moved by hand;
  // otherwise the spin and the pull might never be worked out.
  b->bt_object()->activate(true);
  static_cast<btRigidBody*>(b->bt_object())->setAngularVelocity(btVector3(0, 0, 3));
  for (int n = 0; n < 120; ++n) frame();
  EXPECT_LT((at(a) - at(b)).length(), 0.01f);
  // Each body turns about the shared point at its own origin.
  const btVector3 spin = static_cast<btRigidBody*>(b->bt_object())->getAngularVelocity();
  // A point constraint removes relative translation only, and damping is zero, so the 3 rad/s must
  // survive the pull over 2 units.
  EXPECT_NEAR(spin.z(), 3.0f, 0.05f);
  Matrix4 turned;
  b->get_xform(turned);
  // For a turn about z this element is the cosine of the angle; below 0.99 the body stands more
  // than about 8 degrees off its starting pose.
  EXPECT_LT(turned.m[0], 0.99f);
  Entity::destroy(e);
  // The count drops within destroy itself, with no frame in between.
  EXPECT_EQ(phys::constraint_count(), 0u);
}

TEST_F(FixedConstraintParts, NoConstraintWithoutTwoBodies)
{
  struct Case {
    const char* name;
    std::string parts;
  };
  const Case cases[] = {
      {"empty first id", body("one") + body("two") + joint("", "two")},
      {"empty second id", body("one") + body("two") + joint("one", "")},
      {"unknown id", body("one") + joint("one", "nobody")},
      {"static second", body("one") + body("two", "type = \"bodyStatic\"") + joint()},
      {"not a rigid body", body("one") + R"(part { type = "Collider" ; id = "two" collision { shape { type = "Box" } } })" + joint()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::CaptureLog log;
    const Handle e = spawn(c.parts);
    // The joint part is still made when it finds no pair to tie; only the constraint is left out,
    // and the frame below must cope with that.
    EXPECT_NE(part(e, "joint"), InvalidHandle);
    EXPECT_EQ(phys::constraint_count(), 0u);
    frame();
    Entity::destroy(e);
  }
}

TEST_F(FixedConstraintParts, TheConstraintGoesOnceWhicheverSideEndsFirst)
{
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so each case can pick the
    // handles it needs and ignore the others.
    void (*end)(Handle entity, Handle joint, Handle first);
  };
  const Case cases[] = {
      {"entity destroyed: the bodies take it along", [](Handle e, Handle, Handle) { Entity::destroy(e); }},
      {"part removed alone", [](Handle e, Handle j, Handle) { EXPECT_TRUE(Entity::remove_part(e, j)); }},
      {"body remade, then the part removed",
       [](Handle e, Handle j, Handle one) {
         // Remaking a body takes its constraint away at once, so the joint part is then removed
         // with nothing left to delete.
         game::EntityPart::RigidBody::reset_body(one);
         EXPECT_EQ(phys::constraint_count(), 0u);
         EXPECT_TRUE(Entity::remove_part(e, j));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Handle e = spawn(body("one") + body("two") + joint());
    ASSERT_EQ(phys::constraint_count(), 1u);
    c.end(e, part(e, "joint"), part(e, "one"));
    EXPECT_EQ(phys::constraint_count(), 0u);
    // Only the first case ends the entity itself. In the others it lives on, and its first body
    // must still be there, remade or untouched.
    if (Entity::is_valid(e)) {
      EXPECT_NE(body_of(part(e, "one")), nullptr) << "the bodies stay";
      Entity::destroy(e);
    }
    // Lets the work left over from destruction run before the next case spawns, which would also
    // expose a second removal of the same constraint.
    frame();
  }
}

// --- breakable mesh ---

TEST_F(FixedConstraintParts, ABreakableMeshWithoutAMeshIsInert)
{
  struct Case {
    const char* name;
    std::string parts;
    // Expected number of "has no part with id" messages: an unknown target is reported, while a
    // part that exists but offers no mesh passes without that message.
    size_t errors;
  };
  const Case cases[] = {
      {"no such part", R"(part { type = "BreakableMesh" ; id = "glass" ; target = "nothing" })", 1},
      {"target is no mesh", body("one") + R"(part { type = "BreakableMesh" ; id = "glass" ; target = "one" })", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::CaptureLog log;
    const Handle e = spawn(c.parts);
    const Handle glass = part(e, "glass");
    ASSERT_NE(glass, InvalidHandle);
    const game::BreakableMeshPart* p = game::EntityPart::BreakableMesh::get_class()->get(glass);
    EXPECT_EQ(p->mesh, nullptr);
    // Several frames show that the missing target is reported once in all and not again on each
    // update.
    for (int n = 0; n < 3; ++n) frame();
    EXPECT_EQ(p->bodies.count(), 0u);
    size_t lines = 0;
    for (size_t at = log.text().find("has no part with id"); at != std::string::npos;
         at = log.text().find("has no part with id", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.errors);
    Entity::destroy(e);
  }
}

TEST_F(FixedConstraintParts, AnIntactBreakableMeshPlacesItsBodiesAtTheirSkeletonParts)
{
  const pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.25f, 1.0f);
  // The generated skeleton is written to bytes and loaded back, so the test uses a skeleton that
  // came through the real loader.
  const std::vector<uint8_t> bytes =
      support::record_vector("MeshSkeleton", MeshSkeleton::Version, pack::write_MeshSkeleton(bar.skeleton));
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  skeleton = std::make_unique<MeshSkeleton>("bar");
  ASSERT_TRUE(skeleton->load(s));
  meshes = std::make_unique<gametest::SkeletalPartClass>(skeleton.get());
  // Has to come before the spawn, whose text names the SkeletalMesh type.
  Entity::register_part_class(meshes.get());
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" } part { type = "BreakableMesh" ; id = "glass" ; target = "body" })",
                         Matrix4::translation_matrix(Vector3(3, 0, 0)));
  game::BreakableMeshPart* p = game::EntityPart::BreakableMesh::get_class()->get(part(e, "glass"));
  ASSERT_NE(p->mesh, nullptr);
  // Nothing in the engine fills the lists: one body per bone, made here as a breaking mesh would.
  phys::CollisionShape* shape = phys::create_shape(phys::ShapeSphere, 0.25f, 0.0f, 0.0f);
  ASSERT_NE(shape, nullptr);
  p->shapes.add(1, &shape);
  for (uint32_t i = 0; i < 2; ++i) {
    // Kinematic bodies are placed by code and not by the simulation, so the position read after
    // the frame is the one the part gave them.
    phys::RigidBody* b = phys::RigidBody::create(*shape, phys::RigidBody::bodyKinematic, 1, 1);
    ASSERT_NE(b, nullptr);
    // The userdata value and the place in the list are both i, the same index used for the
    // skeleton part below.
    b->set_userdata(1, i);
    p->bodies.add(1, &b);
  }
  frame();
  for (uint32_t i = 0; i < 2; ++i) {
    Matrix4 got;
    p->bodies[i]->get_xform(got);
    // The part transform is applied first, taking the bone into the mesh's space, and the world
    // transform then carries it to the spawn place.
    const Vector3 want = (p->mesh->get_world_xform() * p->mesh->get_skeleton()->get_part_xform(int32_t(i))).translation();
    EXPECT_NEAR(got.translation().x, want.x, 1e-4f) << i;
    EXPECT_NEAR(got.translation().y, want.y, 1e-4f) << i;
    EXPECT_NEAR(got.translation().z, want.z, 1e-4f) << i;
  }
  // The expected values above come from the mesh itself; this fixed number proves that the mesh
  // really stands at x = 3 and not at the origin.
  EXPECT_NEAR(p->mesh->get_world_xform().translation().x, 3.0f, 1e-4f);
  // The part's end deletes the bodies, then the shapes (clean under the leak checker).
  Entity::destroy(e);
  // Completes the destruction inside the test, while the mesh class and skeleton are still alive.
  Entity::update(0.0f);
}

} // namespace fixed_constraint_part_test
