/*
 * Tests collider parts against a real Bullet world: triggers that report bodies entering, touching
 * and leaving, behaviours called on either side, enabling, scaling, and following a bone. Entities
 * are spawned from part text, frame() advances the world, and the results are read from the
 * fixture's event list, the recorded actions or the Bullet object itself. A trigger reports a pair
 * when its state changes, so the tests run several frames and check that nothing is repeated.
 * Moving something has an effect on the reports only after a further frame.
 */
#include "Engine/Game/g_EntityPart_Collider.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_RigidBody.h"
#include "tests/Engine/Game/g_PhysPartsFixture.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "visual3d/v3_MeshSkeleton.h"

namespace collider_part_test {

using game::Entity;
using game::Handle;
using game::InvalidHandle;
using Collider = game::EntityPart::Collider;

// The extents are half sizes: the box reaches from -1 to 1, so its top is at y = 1, the height the
// distance checks count from. The event names are what set it apart from the plain sphere, and it
// becomes a trigger.
const char* const kBoxTrigger = R"(part { type = "Collider" ; id = "zone"
    collision { group = "a" ; mask = "*" ; shape { type = "Box" ; extent { x = 1 ; y = 1 ; z = 1 } } }
    enter_event = "zone_in" ; leave_event = "zone_out" ; contact_event = "zone_touch" })";

// Text for a collider without events or behaviours, so it is a solid object and not a trigger.
// Other part members can be passed in extra.
std::string plain_sphere(const char* id, const char* group = "b", const char* extra = "")
{
  return std::string("part { type = \"Collider\" ; id = \"") + id + "\" collision { group = \"" + group +
         "\" ; mask = \"*\" ; shape { type = \"Sphere\" ; extent { x = 0.25 } } } " + extra + " }";
}

class ColliderParts : public gametest::PhysPartsTest {
protected:
  void TearDown() override
  {
    // The body was created on the sphere shape, so it goes first and the shape after it. Both go
    // before the base class tears down the rest.
    if (body) phys::destroy_object(body);
    body = nullptr;
    sphere.reset();
    PhysPartsTest::TearDown();
  }
  // A sphere body of no part, falling from the height under a force of 10 on mass 1.
  phys::RigidBody* drop_sphere(float y)
  {
    sphere.reset(phys::create_shape(phys::ShapeSphere, 0.25f, 0.25f, 0.25f));
    // The 2 is the body's collision group, which comes back as object_group in the enter event;
    // the mask of -1 has every bit set.
    body = phys::RigidBody::create(*sphere, phys::RigidBody::bodyDynamic, 2, -1);
    body->set_mass(1.0f);
    body->set_gravity(0, -10.0f, 0);
    body->set_xform(Matrix4::translation_matrix(Vector3(0, y, 0)));
    return body;
  }
  static phys::CollisionObject* object(Handle collider)
  {
    return game::query_part<phys::CollisionObject>(collider, game::Request::GetCollisionObject);
  }
  // Lists the names from an index on, each followed by a blank, so a test can pick out the events
  // of one frame and match whole names.
  std::string names_of(size_t from = 0) const
  {
    std::string out;
    for (size_t i = from; i < events.events.size(); ++i) out += std::string(events.events[i].name) + " ";
    return out;
  }

  std::unique_ptr<phys::CollisionShape> sphere;
  phys::RigidBody* body = nullptr;
  // Live until after TearDown, which still updates every registered class.
  std::unique_ptr<MeshSkeleton> skeleton;
  // Built on a raw pointer to the skeleton. Members are destroyed in reverse order, so declaring
  // it after the skeleton makes it go first.
  std::unique_ptr<gametest::SkeletalPartClass> meshes;
};

TEST_F(ColliderParts, AFallingBodyEntersOnceWithItsContactsThenLeavesOnce)
{
  const Handle e = spawn(kBoxTrigger);
  const Handle zone = part(e, "zone");
  ASSERT_EQ(object(zone)->kind(), game::OwnerTrigger);
  EXPECT_EQ(object(zone)->get_userdata(0), zone);
  drop_sphere(3.0f);
  std::vector<std::string> per_frame;
  float entered_from = 0.0f;
  bool entered = false;
  for (int f = 0; f < 90; ++f) {
    const size_t before = events.events.size();
    // Read before the frame, because the trigger check sees the body where it was before this
    // frame's step moved it.
    const float before_y = body->bt_body()->getWorldTransform().getOrigin().y();
    frame();
    if (events.events.size() != before && !entered) {
      entered = true;
      // Takes the radius 0.25 and the box top 1 from the centre's height: a sphere at y = 1.2
      // would give -0.05, an overlap of 0.05.
      entered_from = before_y - 0.25f - 1.0f; // the gap between sphere and box when the check ran
    }
    // Only frames with events are recorded, so exactly two entries prove that the frames between
    // entering and leaving were silent.
    if (events.events.size() != before) per_frame.push_back(std::to_string(f) + ": " + names_of(before));
  }
  // Enter with its contacts in one frame, the leave in a later one, nothing in between.
  ASSERT_EQ(per_frame.size(), 2u) << ::testing::PrintToString(per_frame);
  EXPECT_NE(per_frame[0].find(": zone_in zone_touch"), std::string::npos) << per_frame[0];
  EXPECT_NE(per_frame[1].find(": zone_out "), std::string::npos) << per_frame[1];
  EXPECT_EQ(per_frame[1].find("zone_touch"), std::string::npos);

  const uint32_t object_part = calc_hash("object_part"), collider_part = calc_hash("collider_part");
  const game::Event& in = events.events.front();
  EXPECT_EQ(in.id, calc_hash("zone_in"));
  EXPECT_EQ(in.params.get_handle(object_part), InvalidHandle); // the body belongs to no part
  EXPECT_EQ(in.params.get_handle(collider_part), zone);
  EXPECT_EQ(in.params.get_int(calc_hash("object_group")), 2);
  const std::vector<uint32_t> enter_keys = {object_part, collider_part, calc_hash("object_group")};
  // The order in which the properties were set is checked too, not just their values.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(in.params.prop(i).key, enter_keys[i]);
  const game::Event& out = events.events.back();
  EXPECT_EQ(out.params.prop(0).key, collider_part); // the leave sets its properties the other way round
  EXPECT_EQ(out.params.prop(1).key, object_part);
  size_t contacts = 0;
  for (const game::Event& c : events.events) {
    if (c.id != calc_hash("zone_touch")) continue;
    ++contacts;
    EXPECT_EQ(c.params.count(), 6u);
    const Vector3 p = c.params.get_vector3f(calc_hash("point"));
    // The check reports the pair once the shapes touch, never while Bullet's closest points only find
    // them near: the distance is the (non-positive) separation the test computes.
    EXPECT_LE(c.params.get_float(calc_hash("distance")), 0.0f);
    EXPECT_NEAR(c.params.get_float(calc_hash("distance")), entered_from, 1e-3f);
    EXPECT_NEAR(p.y, 1.0f + entered_from, 1e-3f); // on the sphere, above the box's top
    const Vector3 n = c.params.get_vector3f(calc_hash("normal"));
    EXPECT_NEAR(n.y, -1.0f, 1e-4f); // from the sphere towards the trigger below it
  }
  EXPECT_EQ(contacts, 1u);
}

TEST_F(ColliderParts, ABodyAlreadyInsideEntersWithANegativeDistanceAndDestroyingSendsNoLeave)
{
  const Handle e = spawn(kBoxTrigger);
  // Without gravity the sphere stays inside the box, so it never leaves by itself.
  drop_sphere(0.5f)->set_gravity(0, 0, 0);
  for (int f = 0; f < 5; ++f) frame();
  // Five frames give just one enter and one contact: a body that stays inside is not reported
  // again.
  ASSERT_EQ(events.events.size(), 2u) << names_of();
  EXPECT_EQ(events.events[1].id, calc_hash("zone_touch"));
  // Centre 0.5 below the box's top, radius 0.25: 0.75 deep.
  EXPECT_NEAR(events.events[1].params.get_float(calc_hash("distance")), -0.75f, 1e-3f);
  // The sphere is still inside when the trigger goes, and yet no leave event may follow.
  Entity::destroy(e);
  for (int f = 0; f < 3; ++f) frame();
  EXPECT_EQ(events.events.size(), 2u) << names_of();
}

TEST_F(ColliderParts, ActionsGoToTheFirstBehaviourOfHostThenOtherAndOnlyForTheirReport)
{
  struct Case {
    const char* behaviours;
    std::vector<std::string> expected; // h: host, o: other
  };
  // The third case lists other before host in its leave behaviour, yet the host is still called
  // first: the order is fixed and does not follow the text.
  const Case cases[] = {
      {R"(leave_behaviour { target_host_entity = true ; action = "gone" })", {"h gone"}},
      {R"(enter_behaviour { target_host_entity = true ; target_other_entity = true ; action = "hi" })", {"h hi", "o hi"}},
      {R"(enter_behaviour { target_other_entity = true ; action = "hi" }
          leave_behaviour { target_other_entity = true ; target_host_entity = true ; action = "bye" })",
       {"o hi", "h bye", "o bye"}},
  };
  // Two recorders on each entity. Only the first may be called, since a second call would add an
  // entry to the list compared below.
  const std::string brain = R"(part { type = "Behaviour" ; id = "brain" ; class_id = "test.ActionRecorder" }
      part { type = "Behaviour" ; id = "second" ; class_id = "test.ActionRecorder" })";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviours);
    gametest::g_actions.clear();
    const Handle host = spawn(std::string(R"(part { type = "Collider" ; id = "zone"
        collision { group = "a" ; shape { type = "Box" } } )") + c.behaviours + " }" + brain);
    // Starts 5 units away, outside the trigger, so that moving it to the origin counts as
    // entering.
    const Handle other = spawn(plain_sphere("ball") + brain, Matrix4::translation_matrix(Vector3(5, 0, 0)));
    EXPECT_EQ(object(part(other, "ball"))->kind(), game::OwnerCollider);
    // Runs once with the two apart, so the enter comes from the move and not from the spawn.
    frame();
    Entity::set_xform(other, Matrix4());
    for (int f = 0; f < 3; ++f) frame();
    Entity::set_xform(other, Matrix4::translation_matrix(Vector3(5, 0, 0)));
    for (int f = 0; f < 3; ++f) frame();
    std::vector<std::string> expected;
    // The letter stands for an entity whose handle is known only now: "h gone" becomes the host's
    // handle followed by " gone".
    for (const std::string& s : c.expected)
      expected.push_back(std::to_string(s[0] == 'h' ? host : other) + s.substr(1));
    EXPECT_EQ(gametest::g_actions, expected);
    Entity::destroy(host);
    Entity::destroy(other);
    frame();
  }
}

TEST_F(ColliderParts, DisablingKeepsAPlainColliderInTheWorldWithAnEmptyMaskAndTakesATriggerOut)
{
  const Handle e = spawn(plain_sphere("ball", "a") + kBoxTrigger);
  phys::CollisionObject* ball = object(part(e, "ball"));
  phys::CollisionObject* zone = object(part(e, "zone"));
  // Reads the mask from Bullet's broadphase proxy, the value its pair filtering uses, and not from
  // the wrapper's own state.
  const auto bullet_mask = [](phys::CollisionObject* o) { return o->bt_object()->getBroadphaseHandle()->m_collisionFilterMask; };
  const int full = bullet_mask(ball);
  EXPECT_NE(full, 0);
  Collider::set_enabled(part(e, "ball"), false);
  // A disabled plain collider still counts as enabled in the world; only its empty mask keeps it
  // from pairing with anything.
  EXPECT_TRUE(ball->enabled());
  EXPECT_EQ(bullet_mask(ball), 0);
  Collider::set_enabled(part(e, "ball"), true);
  EXPECT_EQ(bullet_mask(ball), full);

  // Each state is set twice, so a repeated call must neither fail nor flip the trigger.
  for (bool on : {false, false, true, true}) {
    Collider::set_enabled(part(e, "zone"), on);
    EXPECT_EQ(zone->enabled(), on);
  }
  // The trigger was taken out and put back, so the mask has to have been set again.
  EXPECT_NE(bullet_mask(zone), 0);
  Collider::set_enabled(InvalidHandle, false); // nothing to do
}

TEST_F(ColliderParts, TheShapeScaleIsTheEntityScaleOnlyWhenInherited)
{
  struct Case {
    const char* inherit;
    btVector3 scaling;
  };
  // With inheritance the entity's (2, 3, 4) is used and the part's own scale ignored. Without it
  // the part's own scale applies, with its sign dropped: x = -0.5 becomes 0.5.
  const Case cases[] = {{"true", btVector3(2, 3, 4)}, {"false", btVector3(0.5f, 1, 1.5f)}};
  Matrix4 at = Matrix4::translation_matrix(Vector3(1, 2, 3));
  at.m[0] = 2, at.m[5] = 3, at.m[10] = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inherit);
    const Handle e = spawn(plain_sphere("ball", "a",
                                        (std::string("inherit_entity_scale = ") + c.inherit +
                                         " local_xform { offset { x = 1 } scale { x = -0.5 ; y = 1 ; z = 1.5 } }")
                                            .c_str()),
                           at);
    phys::CollisionObject* o = object(part(e, "ball"));
    const btVector3 s = o->bt_object()->getCollisionShape()->getLocalScaling();
    EXPECT_NEAR(s.x(), c.scaling.x(), 1e-5f);
    EXPECT_NEAR(s.y(), c.scaling.y(), 1e-5f);
    EXPECT_NEAR(s.z(), c.scaling.z(), 1e-5f);
    // The scaled entity moves the offset: (1, 2, 3) + 2 x (1, 0, 0).
    Matrix4 m;
    o->get_xform(m);
    EXPECT_NEAR(m.translation().x, 3.0f, 1e-4f);
    EXPECT_NEAR(m.translation().y, 2.0f, 1e-4f);
    Entity::destroy(e);
  }
}

TEST_F(ColliderParts, AnAttachedColliderFollowsItsBoneEveryFrameAndComesOffItAtTheEnd)
{
  const pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.25f, 1.0f);
  // Packs the generated bar into a record in memory and loads it through the engine's own reader,
  // so the test needs no asset file.
  const std::vector<uint8_t> bytes =
      support::record_vector("MeshSkeleton", MeshSkeleton::Version, pack::write_MeshSkeleton(bar.skeleton));
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  skeleton = std::make_unique<MeshSkeleton>("bar");
  ASSERT_TRUE(skeleton->load(s));
  meshes = std::make_unique<gametest::SkeletalPartClass>(skeleton.get());
  // Must come before the spawn, which looks up the class for the "SkeletalMesh" type.
  Entity::register_part_class(meshes.get());
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" } )" +
                         plain_sphere("hand", "a", R"(attach { locator = "upper" } local_xform { offset { x = 0.5 } })"));
  Handle body = part(e, "body");
  viz3::SkeletalMesh* mesh = game::query_part<viz3::SkeletalMesh>(body, game::Request::GetSkeletalMesh);
  ASSERT_NE(mesh, nullptr);
  const Handle hand = part(e, "hand");
  phys::CollisionObject* o = object(hand);
  {
    Matrix4 first;
    o->get_xform(first);
    EXPECT_NEAR(first.translation().x, 0.5f, 1e-4f) << "on its bone before any update";
    EXPECT_NEAR(first.translation().y, 1.0f, 1e-4f) << "on its bone before any update";
  }
  for (int f = 0; f < 4; ++f) {
    // The mesh moves under the entity, which itself stays put: no entity transform is set.
    mesh->set_local_xform(Matrix4::translation_matrix(Vector3(float(f), 0, 10)));
    frame();
    Matrix4 m;
    o->get_xform(m);
    // The mesh's shift f plus the collider's own offset of 0.5 along the bone, so 3.5 in the last
    // frame.
    EXPECT_NEAR(m.translation().x, float(f) + 0.5f, 1e-4f) << f;
    EXPECT_NEAR(m.translation().y, 1.0f, 1e-4f) << f; // the upper bone's origin
    EXPECT_NEAR(m.translation().z, 10.0f, 1e-4f) << f;
  }
  // Setting the entity's transform leaves the attached collider to its bone.
  Entity::set_xform(e, Matrix4::translation_matrix(Vector3(0, 50, 0)));
  Matrix4 m;
  o->get_xform(m);
  EXPECT_NEAR(m.translation().y, 1.0f, 1e-4f);

  // Looked up before the removal, so the same node can be examined afterwards.
  Node3D* node = &Collider::get_class()->get(hand)->node;
  ASSERT_NE(node->_parent, nullptr);
  EXPECT_TRUE(Entity::remove_part(e, hand));
  // Removal has to unhook the node from its bone; otherwise the skeleton's nodes would stay linked
  // to an entry that no longer belongs to the part.
  EXPECT_EQ(node->_parent, nullptr);
  Entity::destroy(e);
  Entity::update(0.0f);
}

TEST_F(ColliderParts, DumpsQueriesAndBounds)
{
  const Handle e = spawn(kBoxTrigger + plain_sphere("ball", "a,b"), Matrix4::translation_matrix(Vector3(10, 0, 0)));
  // The tag-set text lists tags in its table's order.
  struct Case {
    const char* id;
    std::string dump;
  };
  // The mask was given as "*" and is printed as the tags it covers. The group "a,b" comes out as
  // "b,a", in table order and not as written.
  const Case cases[] = {
      {"zone", "  phantom\n  collision group/mask : a / b,a\n"},
      {"ball", "  object\n  collision group/mask : b,a / b,a\n"},
  };
  for (const Case& c : cases) {
    support::CaptureLog log;
    Collider::get_class()->dump(part(e, c.id), 2);
    EXPECT_EQ(log.text(), c.dump);
  }
  game::PartQuery other;
  other.request = FixedName("GetRigidBody");
  // A request that the collider does not answer gives null and not some other object.
  EXPECT_EQ(Entity::get_part_object(part(e, "zone"), &other), nullptr);

  AABB box;
  Collider::get_aabb(part(e, "zone"), &box);
  // The entity stands at x = 10 and the box reaches 1 either way. The tolerance leaves room for a
  // small collision margin.
  EXPECT_NEAR(box.min_pt.x, 9.0f, 0.05f);
  EXPECT_NEAR(box.max_pt.x, 11.0f, 0.05f);
  AABB untouched;
  untouched.min_pt = Vector3(7, 7, 7);
  // An invalid handle must leave the caller's box as it was, which the sevens show.
  Collider::get_aabb(InvalidHandle, &untouched);
  EXPECT_EQ(untouched.min_pt.x, 7.0f);
}

} // namespace collider_part_test
