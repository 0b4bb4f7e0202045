/*
 * Runs rigid body parts in a stepped physics world and checks that the entity's transform and the
 * physics object's stay in agreement. Simulated bodies write their movement back to the entity and
 * its other parts, while a transform set by the game goes the opposite way into the body. The
 * helpers read both sides separately so that the tests can compare them. Resetting a part may
 * replace its body, so the physics object is looked up through the part's handle again after a
 * reset.
 */
#include "Engine/Game/g_EntityPart_RigidBody.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <string>

#include "Engine/Physics20/phys_WorldScale.h"
#include "tests/Engine/Game/g_PhysPartsFixture.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "visual3d/v3_StaticMesh.h"

namespace rigid_body_part_test {

using game::Entity;
using game::Handle;
using game::InvalidHandle;
using RigidBody = game::EntityPart::RigidBody;

// Gives a complete part with a cube of edge 1, as the extents are half sizes. The body fields go
// inside its own block, and further parts can be appended to the result.
std::string body_part(const std::string& body, const char* group = "a")
{
  return std::string(R"(part { type = "RigidBody" ; id = "rb" collision { group = ")") + group +
         R"(" ; mask = "*" ; shape { type = "Box" ; extent { x = 0.5 ; y = 0.5 ; z = 0.5 } } } body { )" + body +
         " } }";
}
// Damping would slow the fall and break the comparison with the closed formula.
const char* const kNoDamping = "linear_damping = 0 ; angular_damping = 0";

class RigidBodyParts : public gametest::PhysPartsTest {
protected:
  // Do not hold the result across reset_body: a body is replaced there and the old pointer no
  // longer belongs to the part.
  static phys::CollisionObject* object(Handle rb)
  {
    return game::query_part<phys::CollisionObject>(rb, game::Request::GetCollisionObject);
  }
  static Vector3 position(Handle entity)
  {
    Vector3 p;
    Entity::get_position(&p, entity);
    return p;
  }
  // Reads the physics side, whereas position() reads the entity; a difference between the two
  // means that the synchronisation failed.
  static Vector3 body_position(Handle rb)
  {
    Matrix4 m;
    object(rb)->get_xform(m);
    return m.translation();
  }
  static std::string dump(Handle rb)
  {
    support::CaptureLog log;
    RigidBody::get_class()->dump(rb, 1);
    return log.text();
  }
};

TEST_F(RigidBodyParts, BodiesFallByTheirForceOverTheirMassAndTheEntityFollows)
{
  struct Case {
    float mass, gravity;
  };
  // Gravity is a force here, not an acceleration: mass 2 with gravity 10 falls at 5. A negative
  // value makes the body rise.
  const Case cases[] = {{1, 10}, {2, 10}, {1, 0}, {1, -10}};
  const float h = 1.0f / 60.0f; // one frame is one sub-step
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mass " << c.mass << " gravity " << c.gravity);
    const std::string values = "mass = " + std::to_string(c.mass) + " ; gravity = " + std::to_string(c.gravity) + " ; " + kNoDamping;
    const Handle e = spawn(body_part(values), Matrix4::translation_matrix(Vector3(0, 100, 0)));
    const Handle rb = part(e, "rb");
    const float a = c.gravity / c.mass;
    for (int n = 1; n <= 60; ++n) {
      frame(h);
      const float t = float(n) * h;
      // For mass 2 and gravity 10 at t = 1 this gives 100 - 2.5 = 97.5. The stepped sum is 5 *
      // (1/60)^2 * 1830 = 2.542, ahead by 0.042, which is the tolerance used below.
      const float expected = 100.0f - 0.5f * a * t * t;
      // Semi-implicit Euler runs ahead of the formula by a h t / 2.
      ASSERT_NEAR(position(e).y, expected, std::fabs(a) * h * t * 0.5f + 1e-3f) << "frame " << n;
      // The write-back happens within the same frame, so the entity does not lag behind its body.
      ASSERT_NEAR(body_position(rb).y, position(e).y, 1e-5f);
    }
    if (c.gravity > 0) { EXPECT_LT(position(e).y, 100.0f); }
    if (c.gravity == 0) { EXPECT_FLOAT_EQ(position(e).y, 100.0f); }
    if (c.gravity < 0) { EXPECT_GT(position(e).y, 100.0f); }
    Entity::destroy(e);
    frame();
  }
}

TEST_F(RigidBodyParts, StaticAndMassZeroPartsStayWhereTheGameSetsThem)
{
  struct Case {
    const char* values;
    const char* first_line;
    bool has_body;
  };
  // Both parts stay put but differ inside: bodyStatic makes a plain collision object, while mass 0
  // makes a rigid body that reports itself as bodyStatic.
  const Case cases[] = {
      {R"(type = "bodyStatic" ; friction = 0.9)", " collision-object (static)\n", false},
      {"mass = 0", " rigid-body           : bodyStatic\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    const Handle e = spawn(body_part(c.values), Matrix4::translation_matrix(Vector3(0, 5, 0)));
    const Handle rb = part(e, "rb");
    EXPECT_EQ(dump(rb), std::string(c.first_line) + " collision group/mask : a / b,a\n");
    phys::CollisionObject* o = object(rb);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->kind(), game::OwnerRigidBody);
    // Slot 0 of the user data leads from a physics object back to its part's handle.
    EXPECT_EQ(o->get_userdata(0), rb);
    // "GetRigidBody" answers the object either way; only the object tells whether it is a body.
    EXPECT_EQ(game::query_part<phys::CollisionObject>(rb, game::Request::GetRigidBody), o);
    EXPECT_EQ(game::rigid_body_of(o) != nullptr, c.has_body);
    // The plain object does not take over the friction given in the body block.
    if (!c.has_body) { EXPECT_NE(o->bt_object()->getFriction(), 0.9f); }
    // The upward push must have no effect on either kind; the height is checked after ten frames
    // below.
    RigidBody::apply_impulse(rb, 0, 50, 0, 0, 0, 0);
    // A body is replaced (by one of the same mass 0), a static object is not.
    RigidBody::reset_body(rb);
    if (!c.has_body) { EXPECT_EQ(object(rb), o); }
    EXPECT_EQ(game::rigid_body_of(object(rb)) != nullptr, c.has_body);
    for (int f = 0; f < 10; ++f) frame();
    EXPECT_NEAR(body_position(rb).y, 5.0f, 1e-5f);
    // It follows the entity, and nothing comes back.
    Entity::set_xform(e, Matrix4::translation_matrix(Vector3(3, 1, 0)));
    for (int f = 0; f < 3; ++f) frame();
    EXPECT_NEAR(body_position(rb).x, 3.0f, 1e-5f);
    EXPECT_NEAR(position(e).x, 3.0f, 1e-5f);
    EXPECT_NEAR(position(e).y, 1.0f, 1e-5f);
    Entity::destroy(e);
  }
}

TEST_F(RigidBodyParts, ResettingAKinematicBodyGivesADynamicOneAtRestInPlace)
{
  const Handle e = spawn(body_part(R"(type = "bodyKinematic")"), Matrix4::translation_matrix(Vector3(1, 2, 3)));
  const Handle rb = part(e, "rb");
  // 38 characters are exactly the dump's first line with its line break.
  EXPECT_EQ(dump(rb).substr(0, 38), " rigid-body           : bodyKinematic\n");
  for (int f = 0; f < 5; ++f) frame();
  EXPECT_NEAR(body_position(rb).y, 2.0f, 1e-5f); // kinematic: gravity does not move it
  RigidBody::reset_body(rb);
  // Looked up after the reset, because the kinematic body has been replaced. The new one must
  // carry the same handle and owner kind, or contacts could not be traced to the part.
  phys::RigidBody* b = game::rigid_body_of(object(rb));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->get_type(), phys::RigidBody::bodyDynamic);
  EXPECT_EQ(b->get_userdata(0), rb);
  EXPECT_EQ(b->kind(), game::OwnerRigidBody);
  EXPECT_NEAR(body_position(rb).x, 1.0f, 1e-5f);
  EXPECT_NEAR(body_position(rb).y, 2.0f, 1e-5f);
  EXPECT_EQ(b->bt_body()->getLinearVelocity().length(), 0.0f);
  // An inactive body would not be simulated and would hang in place instead of falling.
  EXPECT_TRUE(b->is_active());
  for (int f = 0; f < 5; ++f) frame();
  EXPECT_LT(position(e).y, 2.0f); // now it falls, and the entity with it

  // A push: velocity changes by impulse / mass.
  RigidBody::apply_impulse(rb, 4, 0, 0, 0, 0, 0);
  // Nothing acted along x before, so an impulse of 4 on mass 1 shows directly as velocity 4. No
  // frame runs in between, so damping has no say.
  EXPECT_NEAR(phys::from_bt_point(b->bt_body()->getLinearVelocity()).x, 4.0f, 1e-4f);
}

TEST_F(RigidBodyParts, TheGameMovesTheBodyOnceAndTheWriteBackReachesTheOtherPartsWithoutEcho)
{
  support::RecordingPartClass& sounds = stand_ins->by_name("Sound3D");
  const Handle e = spawn(body_part(kNoDamping) + R"( part { type = "Sound3D" ; id = "s" } part { type = "StaticMesh" ; id = "m" })",
                         Matrix4::translation_matrix(Vector3(0, 10, 0)));
  const Handle rb = part(e, "rb");
  // Drops the calls made while spawning, so the count below covers the 30 frames alone.
  sounds.clear_calls();
  for (int f = 0; f < 30; ++f) frame();
  // One transform a frame, the body's.
  EXPECT_EQ(sounds.calls("on_entity_xform").size(), 30u);
  viz3::StaticMesh* mesh = game::EntityPart::StaticMesh::get_class()->get(part(e, "m"));
  ASSERT_NE(mesh, nullptr);
  EXPECT_NEAR(mesh->get_world_pos().y, body_position(rb).y, 1e-5f);
  EXPECT_LT(body_position(rb).y, 9.0f);

  // The game's transform reaches the body as it is; the write-backs afterwards start from it.
  sounds.clear_calls();
  Entity::set_xform(e, Matrix4::translation_matrix(Vector3(7, 20, 0)));
  // Setting the transform notifies the other part once; if the body answered with a write-back of
  // its own, there would be two calls.
  EXPECT_EQ(sounds.calls("on_entity_xform").size(), 1u);
  EXPECT_NEAR(body_position(rb).x, 7.0f, 1e-5f);
  EXPECT_NEAR(body_position(rb).y, 20.0f, 1e-5f);
  for (int f = 0; f < 10; ++f) {
    frame();
    // One call comes from the set and one from each frame so far: after the first frame, f = 0,
    // that is 2.
    ASSERT_EQ(sounds.calls("on_entity_xform").size(), 2u + f);
    EXPECT_NEAR(position(e).x, 7.0f, 1e-5f);
    EXPECT_NEAR(position(e).y, body_position(rb).y, 1e-5f);
    EXPECT_NEAR(mesh->get_world_pos().y, body_position(rb).y, 1e-5f);
  }
  EXPECT_LT(position(e).y, 20.0f);
}

TEST_F(RigidBodyParts, APartAddedToALiveEntityStartsWhereTheEntityIs)
{
  const Handle e = spawn(R"(part { type = "Sound3D" ; id = "s" })", Matrix4::translation_matrix(Vector3(5, 0, 0)));
  // Without gravity nothing moves the body, so its position shows where it was created. If it
  // started at the origin, the write-back would drag the entity there from x = 5.
  const DataNode* node = parse(body_part("gravity = 0"))->child(0);
  const int32_t uid = RigidBody::get_class()->add_desc(node);
  Handle rb;
  game::AddPart(&rb, e, FixedName("RigidBody"), uid);
  ASSERT_NE(rb, InvalidHandle);
  EXPECT_NEAR(body_position(rb).x, 5.0f, 1e-5f);
  for (int f = 0; f < 5; ++f) frame();
  EXPECT_NEAR(position(e).x, 5.0f, 1e-5f);
  EXPECT_NEAR(body_position(rb).x, 5.0f, 1e-5f);
}

TEST_F(RigidBodyParts, BoundsAndUnknownHandles)
{
  const Handle e = spawn(body_part("gravity = 0"), Matrix4::translation_matrix(Vector3(4, 0, 0)));
  AABB box;
  EXPECT_TRUE(RigidBody::get_aabb(part(e, "rb"), &box));
  // The box is 4 - 0.5 to 4 + 0.5; the wide tolerance leaves room for a collision margin.
  EXPECT_NEAR(box.min_pt.x, 3.5f, 0.05f);
  EXPECT_NEAR(box.max_pt.x, 4.5f, 0.05f);
  EXPECT_FALSE(RigidBody::get_aabb(InvalidHandle, &box));
  // Both calls must return without effect on a handle that names no part.
  RigidBody::reset_body(InvalidHandle);
  RigidBody::apply_impulse(InvalidHandle, 1, 1, 1, 0, 0, 0);
  game::PartQuery q;
  q.request = FixedName("GetSkeletalMesh");
  // A request that the part does not serve is answered with null, even though the handle is valid.
  EXPECT_EQ(Entity::get_part_object(part(e, "rb"), &q), nullptr);
}

} // namespace rigid_body_part_test
