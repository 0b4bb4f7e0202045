// The static-mesh and skeletal-mesh parts on real entities, drawn through the visual world: placement
// under the entity and on sockets, visibility and priority, the skeletal mesh's queries, the sharing of
// one skeleton by a host and its guests, and bone and socket transforms.
#include "Engine/Game/g_EntityPart_Mesh.h"

#include <cmath>

#include "tests/Engine/Game/g_VisualPartsFixture.h"
#include "tests/support/support_CaptureLog.h"

namespace vparts_mesh {

using game::Entity;
using game::Handle;
using game::InvalidHandle;
using game::Request;
using vparts::translation;
namespace EP = game::EntityPart;

constexpr float MeshPi = 3.14159265f;

// Compares all sixteen elements with a non-fatal check, so one call reports each differing element
// by row and column. The tolerance of 1e-4 is absolute: it suits the offsets of a few units used
// here and would be too tight for large float coordinates.
void expect_matrix(const Matrix4& a, const Matrix4& b, const char* what)
{
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), 1e-4f) << what << " (" << r << "," << c << ")";
}

// Adds to the shared fixture the step from a part handle to its node. Tests assert the result
// before using it, as the lookup can fail.
class MeshParts : public vparts::VisualParts {
protected:
  viz3::StaticMesh* static_mesh(Handle part) { return EP::StaticMesh::get_class()->get(part); }
};

} // namespace vparts_mesh

using namespace vparts_mesh;

TEST_F(MeshParts, AStaticMeshDrawsAtItsOffsetUnderTheEntityWithItsPriorityAndVisibility)
{
  camera.set_position(Vector3{10, 1, -5});
  // The entity stands at x = 10 and the cap 2 above it, so red at (10, 2, 0) with black at (10, 0,
  // 0) needs both the entity's transform and the part's offset.
  const Handle e = spawn(R"(part { type = "StaticMesh" ; id = "cap" ; rc_name = "vp.cap" ;
                                   local_xform { offset { y = 2 } } })",
                         translation(10, 0, 0));
  const Handle cap = part(e, "cap");
  ASSERT_NE(static_mesh(cap), nullptr);
  // The priority given in the text is added to a base of 10000: none gives 10000, and -5 further
  // down gives 9995.
  EXPECT_EQ(static_mesh(cap)->priority(), 10000);
  EXPECT_EQ(static_mesh(cap)->_parent, Entity::get_node(e));
  gpu::test::Image img = draw();
  EXPECT_TRUE(pixels(img, {at({10, 2, 0}, vparts::Red), at({10, 0, 0}, vparts::Black)}, "StaticMesh.offset"));

  // Priority and a hidden start; set_visible shows it with nothing else changed.
  const Handle h = spawn(R"(part { type = "StaticMesh" ; id = "cap" ; rc_name = "vp.cap" ; priority = -5 ;
                                   initially_visible = false })",
                         translation(10, 0, 0));
  const Handle hidden = part(h, "cap");
  ASSERT_NE(static_mesh(hidden), nullptr);
  EXPECT_EQ(static_mesh(hidden)->priority(), 9995);
  EXPECT_TRUE(static_mesh(hidden)->is_hidden());
  // A hidden mesh stays a node of the part scene, so the count is one for each of the two parts.
  // Hiding works by a flag on the node, not by taking it out.
  EXPECT_EQ(Entity::part_scene()->nodes().count(), 2u);
  img = draw();
  // The second entity has no local offset, so its cap would cover (10, 0, 0). Black there proves
  // that it is hidden, and the same probe turns red once it is shown.
  EXPECT_TRUE(pixels(img, {at({10, 2, 0}, vparts::Red), at({10, 0, 0}, vparts::Black)}, "StaticMesh.hidden"));
  EP::StaticMesh::set_visible(InvalidHandle, true);
  EP::StaticMesh::set_visible(hidden, true);
  EXPECT_FALSE(static_mesh(hidden)->is_hidden());
  img = draw();
  EXPECT_TRUE(pixels(img, {at({10, 2, 0}, vparts::Red), at({10, 0, 0}, vparts::Red)}, "StaticMesh.shown"));
  EP::StaticMesh::set_visible(cap, false);
  img = draw();
  EXPECT_TRUE(pixels(img, {at({10, 2, 0}, vparts::Black), at({10, 0, 0}, vparts::Red)}, "StaticMesh.rehidden"));

  // Destroyed: out of the scene, without mesh, off the entity's node.
  Entity::destroy(e);
  // The node count is read only after an update has followed the destroy. The one node left
  // belongs to the second entity.
  Entity::update(0.0f);
  EXPECT_EQ(Entity::part_scene()->nodes().count(), 1u);
}

TEST_F(MeshParts, AStaticMeshOnTheTipSocketFollowsThePosedBar)
{
  camera.set_position(Vector3{0, 1, -5});
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" }
                            part { type = "StaticMesh" ; id = "cap" ; rc_name = "vp.cap" ;
                                   attach { locator = "tip" } })");
  const Handle body = part(e, "body"), cap = part(e, "cap");
  ASSERT_NE(static_mesh(cap), nullptr);
  // At rest the upper bone starts 1 above the lower one and the tip lies 1 above the upper, which
  // puts the socket at (0, 2, 0).
  expect_matrix(static_mesh(cap)->get_world_xform(), translation(0, 2, 0), "on the tip at rest");
  // A quarter turn of the upper bone: the tip lies at (-1, 1, 0).
  bend(body, MeshPi / 2);
  // The upper bone turns about its joint at (0, 1, 0). A quarter turn about z sends the tip's
  // offset (0, 1, 0) to (-1, 0, 0), so the tip comes to (-1, 1, 0), and the cap takes on the
  // rotation as well as the position.
  expect_matrix(static_mesh(cap)->get_world_xform() * Matrix4(), Matrix4::translation_matrix(Vector3{-1, 1, 0}) *
                    Matrix4::rotation_z(MeshPi / 2),
                "on the tip when bent");
  const gpu::test::Image img = draw();
  // Both probes lie 0.2 past a tip along the bar: the first past the bent tip, the second past the
  // place the tip had at rest, which must be empty now.
  EXPECT_TRUE(pixels(img, {at({-1.2f, 1, 0}, vparts::Red), at({0, 2.2f, 0}, vparts::Black)}, "StaticMesh.tip"));
}

TEST_F(MeshParts, AStaticMeshWithoutItsSkeletalMeshIsPlacedByItsLocalTransformInTheWorld)
{
  camera.set_position(Vector3{0, 1, -5});
  support::CaptureLog log;
  const Handle e = spawn(R"(part { type = "StaticMesh" ; id = "cap" ; rc_name = "vp.cap" ;
                                   attach { locator = "tip" } local_xform { offset { y = 2 } } })",
                         translation(10, 0, 0));
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "entity has no SkeletalMesh-part \"\", aborting attach\n"))
      << log.text();
  viz3::StaticMesh* m = static_mesh(part(e, "cap"));
  ASSERT_NE(m, nullptr);
  // A failed attach leaves the part alive but without a parent, so the entity's x = 10 never
  // reaches it. Its local offset alone places it, at (0, 2, 0) instead of (10, 2, 0), and the
  // camera looks there.
  EXPECT_EQ(m->_parent, nullptr);
  const gpu::test::Image img = draw();
  EXPECT_TRUE(pixels(img, {at({0, 2, 0}, vparts::Red), at({0, 0.5f, 0}, vparts::Black)}, "StaticMesh.unattached"));
}

TEST_F(MeshParts, TheSkeletalMeshAnswersItsThreeQueries)
{
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" }
                            part { type = "SkeletalMesh" ; id = "bare" }
                            part { type = "SkeletalMesh" ; id = "lost" ; rc_name = "vp.nothing" })");
  struct Case {
    const char* id;
    bool mesh; // answers with its mesh and skeleton
  };
  // One part with a mesh and two ways to have none: "bare" names no resource, and "lost" names one
  // that can't be found. Both must answer the mesh and hierarchy queries with null.
  const Case cases[] = {{"body", true}, {"bare", false}, {"lost", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Handle p = part(e, c.id);
    game::SkeletalMeshPart* sp = skeletal(p);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(game::query_part<void>(p, Request::GetSkeletalMesh), c.mesh ? &sp->mesh : nullptr);
    EXPECT_EQ(game::query_part<void>(p, Request::GetHierarchy), c.mesh ? sp->mesh.get_skeleton() : nullptr);
    // The mixer belongs to the part itself, so this query answers even without a mesh. A caller
    // can't take a non-null mixer as a sign that there is something to animate.
    EXPECT_EQ(game::query_part<void>(p, Request::GetSkeletalMotionArray), &sp->mixer);
    EXPECT_EQ(game::query_part<void>(p, Request::GetRigidBody), nullptr);
    // Only a bound mesh drives the mixer.
    EXPECT_EQ(sp->mixer.target(), c.mesh ? &sp->mesh : nullptr);
  }
  const Handle bare = part(e, "bare");
  // Only "bare" stays off the entity's node; "lost" is linked although nothing was bound to it.
  // Having a parent therefore doesn't tell whether a mesh is there.
  EXPECT_FALSE(skeletal(bare)->mesh._parent);
  EXPECT_TRUE(skeletal(part(e, "lost"))->mesh._parent);

  // The capture starts after the spawn, so the log holds what the dump writes and not the messages
  // about the missing resource. The two meshless parts each give one "<not-constructed>" line.
  support::CaptureLog log;
  Entity::dump(e, 0);
  EXPECT_TRUE(log.contains("rc.name : \"vp.bar-mesh\"\n")) << log.text();
  EXPECT_EQ(log.count("<not-constructed>\n"), 2u) << log.text();
}

TEST_F(MeshParts, AReusedEntryKeepsNoSourceOrSkeletonOfThePartBefore)
{
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" })");
  bend(part(e, "body"), MeshPi / 2);
  game::SkeletalMeshPart* first = skeletal(part(e, "body"));
  // The bend leaves one source in the mixer. Without it the later check for zero sources would
  // pass on an entry that had nothing to clear.
  ASSERT_EQ(first->mixer.source_count(), 1u);
  Entity::destroy(e);
  Entity::update(0.0f);
  // The same entry, now for a part without mesh.
  const Handle again = spawn(R"(part { type = "SkeletalMesh" ; id = "bare" })");
  game::SkeletalMeshPart* second = skeletal(part(again, "bare"));
  // The test depends on the pool handing out the same entry again. With a fresh entry the checks
  // below would say nothing about leftovers, so a mismatch ends the test.
  ASSERT_EQ(second, first);
  EXPECT_EQ(second->mixer.source_count(), 0u);
  EXPECT_EQ(second->mixer.target(), nullptr);
  Matrix4 m = translation(1, 2, 3);
  support::CaptureLog log;
  // Without a skeleton the call returns false, writes nothing and logs nothing. That differs from
  // an unknown bone name on a bound mesh, which warns and writes the identity.
  EXPECT_FALSE(EP::SkeletalMesh::get_bone_xform(part(again, "bare"), "upper", &m));
  expect_matrix(m, translation(1, 2, 3), "output unchanged");
  EXPECT_EQ(log.text(), "");
}

TEST_F(MeshParts, GuestsShareTheHostsSkeletonInOrderAndAreRefusedPastEight)
{
  std::string parts = R"(part { type = "SkeletalMesh" ; id = "early" ; rc_name = "vp.bar-mesh" ; host = "body" }
                         part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" })";
  // Nine guests are asked for and eight fit, so g0 to g7 join and g8 is refused. "early" takes no
  // place, as it never found its host.
  for (int i = 0; i < 9; ++i)
    parts += " part { type = \"SkeletalMesh\" ; id = \"g" + std::to_string(i) + "\" ; rc_name = \"vp.gold-mesh\" ; host = \"body\" }";
  support::CaptureLog log;
  const Handle e = spawn(parts);
  game::SkeletalMeshPart* host = skeletal(part(e, "body"));
  ASSERT_NE(host, nullptr);

  // Listed before its host: not found, keeps its own skeleton.
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "has no part with id \"body\"")) << log.text();
  game::SkeletalMeshPart* early = skeletal(part(e, "early"));
  EXPECT_EQ(early->host, nullptr);
  EXPECT_NE(early->mesh.get_skeleton(), host->mesh.get_skeleton());
  EXPECT_NE(early->mesh.get_skeleton(), nullptr);

  // The host's guest list and the mixer's mesh list run in parallel: index i means the same guest
  // in both. Code that adds or removes a guest must change both alike. The counts are asserted
  // first because the loop indexes up to them.
  ASSERT_EQ(host->guest_count, 8u);
  ASSERT_EQ(host->mixer.mesh_count(), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    game::SkeletalMeshPart* g = skeletal(part(e, ("g" + std::to_string(i)).c_str()));
    EXPECT_EQ(host->guests[i], g) << i;
    EXPECT_EQ(host->mixer.mesh(i), &g->mesh) << i;
    EXPECT_EQ(g->host, host);
    EXPECT_EQ(g->mesh.get_skeleton(), host->mesh.get_skeleton());
  }
  // The ninth is refused before it gives up its own skeleton.
  game::SkeletalMeshPart* ninth = skeletal(part(e, "g8"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "SkeletalMeshPart", "host \"body\" has 8 guests already, keeping own skeleton"))
      << log.text();
  EXPECT_EQ(ninth->host, nullptr);
  ASSERT_NE(ninth->mesh.get_skeleton(), nullptr);
  EXPECT_NE(ninth->mesh.get_skeleton(), host->mesh.get_skeleton());

  // The middle of the first three leaves; the others keep their order in both lists.
  EXPECT_TRUE(Entity::remove_part(e, part(e, "g1")));
  // Removal takes effect without an update. It closes the gap by moving the later guests down one
  // place, g2 from 2 to 1 and g7 from 7 to 6; filling the hole with the last guest would break the
  // order checked below. The refused g8 isn't taken into the free place, so the count is 7.
  ASSERT_EQ(host->guest_count, 7u);
  ASSERT_EQ(host->mixer.mesh_count(), 7u);
  const char* order[] = {"g0", "g2", "g3", "g4", "g5", "g6", "g7"};
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(host->guests[i], skeletal(part(e, order[i]))) << i;
    EXPECT_EQ(host->mixer.mesh(i), &skeletal(part(e, order[i]))->mesh) << i;
  }

  // A destroyed host leaves its guests without skeleton, answering false without a message.
  const Handle g0 = part(e, "g0"), g2 = part(e, "g2");
  // From here on host points to a removed part and must not be read, so the checks go through the
  // guests' handles, taken beforehand. The guests gave up their own skeletons on joining and get
  // none back.
  EXPECT_TRUE(Entity::remove_part(e, part(e, "body")));
  support::CaptureLog quiet;
  Matrix4 m;
  for (Handle g : {g0, g2}) {
    EXPECT_EQ(skeletal(g)->host, nullptr);
    EXPECT_EQ(skeletal(g)->mesh.get_skeleton(), nullptr);
    EXPECT_FALSE(EP::SkeletalMesh::get_bone_xform(g, "upper", &m));
    EXPECT_FALSE(EP::SkeletalMesh::get_socket_xform(g, "tip", &m));
    EXPECT_EQ(game::query_part<void>(g, Request::GetHierarchy), nullptr);
  }
  EXPECT_EQ(quiet.text(), "");
}

TEST_F(MeshParts, BoneAndSocketTransformsAreEntityTimesMeshTimesBoneTimesFrame)
{
  // The entity's transform and the mesh's local one each mix an offset with a rotation about a
  // different axis. Multiplying them in the wrong order would therefore give a different matrix
  // and fail.
  const Matrix4 w = translation(3, -1, 2) * Matrix4::rotation_y(0.5f);
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" ;
                                   local_xform { offset { x = 1 } rotation { z = 30 } } }
                            part { type = "SkeletalMesh" ; id = "odd" ; rc_name = "vp.odd-mesh" })",
                         w);
  const Handle body = part(e, "body");
  bend(body, 0.7f);
  MeshSkeletonInst* s = skeletal(body)->mesh.get_skeleton();
  const MeshSkeleton* d = s->data();
  const Matrix4 lm = EP::SkeletalMesh::get_xform(body);
  expect_matrix(lm, skeletal(body)->mesh._local_xform, "get_xform");

  // From the skeleton's own data: bone transforms by hand from the rest and the bend.
  const Matrix4 lower = d->bone(0).rest;
  // Only the upper bone is bent, so the lower keeps its rest transform. The upper sits 1 above it
  // and turns about that joint: offset first, then rotation.
  const Matrix4 upper = lower * translation(0, 1, 0) * Matrix4::rotation_z(0.7f);
  Matrix4 got;
  ASSERT_TRUE(EP::SkeletalMesh::get_bone_xform(body, "lower", &got));
  expect_matrix(got, w * lm * lower, "lower");
  ASSERT_TRUE(EP::SkeletalMesh::get_bone_xform(body, "upper", &got));
  expect_matrix(got, w * lm * upper, "upper");
  ASSERT_TRUE(EP::SkeletalMesh::get_socket_xform(body, "tip", &got));
  // The expected frame is looked up in the skeleton's data, and the cast of the found index relies
  // on the assertion above having shown that "tip" exists. The next check writes the frame out by
  // hand, so a wrong frame in the data can't hide by appearing on both sides.
  expect_matrix(got, w * lm * upper * d->socket(uint32_t(d->find_socket("tip"))).frame, "tip");
  expect_matrix(got, w * lm * upper * translation(0, 1, 0), "tip by hand");
  ASSERT_TRUE(EP::SkeletalMesh::get_socket_xform(body, "root", &got));
  expect_matrix(got, w * lm * lower * translation(0, 0.25f, 0), "root");

  // set_xform moves what follows.
  EP::SkeletalMesh::set_xform(body, translation(0, 0, 4));
  // set_xform replaces the local transform and doesn't add to it: the x offset of 1 and the 30
  // degree turn are gone from the expected product.
  ASSERT_TRUE(EP::SkeletalMesh::get_bone_xform(body, "lower", &got));
  expect_matrix(got, w * translation(0, 0, 4) * lower, "moved");

  struct Warn {
    bool socket;
    Handle part;
    const char* name;
    const char* text;
  };
  const Handle odd = part(e, "odd");
  // The last row differs in kind from the others: the socket is found by name, but the bone it
  // refers to isn't valid. Finding a socket is thus not enough to compute its transform.
  const Warn warns[] = {
      {false, body, "", "skeleton has no bone named \"\", returning identity-xform\n"},
      {false, body, "elbow", "skeleton has no bone named \"elbow\", returning identity-xform\n"},
      {true, body, "elbow", "skeleton has no socket named \"elbow\"\n"},
      {true, odd, "astray", "skeleton socket \"astray\" has invalid bone-index\n"},
  };
  for (const Warn& c : warns) {
    SCOPED_TRACE(c.text);
    support::CaptureLog log;
    // Filled with a value that no call here should produce, so the identity checked below must
    // have been written by the failing call.
    got = translation(9, 9, 9);
    EXPECT_FALSE(c.socket ? EP::SkeletalMesh::get_socket_xform(c.part, c.name, &got)
                          : EP::SkeletalMesh::get_bone_xform(c.part, c.name, &got));
    EXPECT_TRUE(log.contains(LogLevel::Warning, "SkeletalMeshPart", c.text)) << log.text();
    char id[32];
    std::snprintf(id, sizeof id, "{%u.%u} ", game::handle_index(c.part), game::handle_generation(c.part));
    // The part's handle, as index and generation in braces, must stand directly before the
    // message, so that a warning can be traced to its part.
    EXPECT_TRUE(log.contains(std::string(id) + c.text)) << log.text();
    // Only the bone query promises the identity on an unknown name. The output of a failed socket
    // query is left unchecked.
    if (!c.socket) expect_matrix(got, Matrix4(), "identity");
  }
  // Invalid handles do nothing.
  got = translation(9, 9, 9);
  EXPECT_FALSE(EP::SkeletalMesh::get_bone_xform(InvalidHandle, "upper", &got));
  expect_matrix(got, translation(9, 9, 9), "unchanged");
  expect_matrix(EP::SkeletalMesh::get_xform(InvalidHandle), Matrix4(), "identity for no part");
}

TEST_F(MeshParts, PassPacketsAreFoundAndRemovedByPass)
{
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" })");
  const Handle body = part(e, "body");
  viz3::SkeletalMesh& mesh = skeletal(body)->mesh;
  // Nothing is drawn in this test, so the packets are prepared by an explicit call before they are
  // looked up.
  EP::SkeletalMesh::prepare_render(body);
  const uint32_t def = calc_hash("default"), shadow = calc_hash("shadow"), none = calc_hash("nothing");
  const game::PassPackets d = EP::SkeletalMesh::get_pass_packets(body, def);
  ASSERT_NE(d.first, nullptr);
  EXPECT_GT(d.count, 0u);
  ASSERT_NE(EP::SkeletalMesh::get_pass_packets(body, shadow).first, nullptr);
  const game::PassPackets absent = EP::SkeletalMesh::get_pass_packets(body, none);
  EXPECT_EQ(absent.first, nullptr);
  EXPECT_EQ(absent.count, 0u);

  const uint32_t ranges = mesh._pass_ranges.count();
  EP::SkeletalMesh::remove_pass(body, none);
  EXPECT_EQ(mesh._pass_ranges.count(), ranges);
  EP::SkeletalMesh::remove_pass(body, def);
  ASSERT_EQ(mesh._pass_ranges.count(), ranges - 1);
  EXPECT_EQ(EP::SkeletalMesh::get_pass_packets(body, def).first, nullptr);
  // Taking out one pass must leave the other's range whole. Both passes hold equally many packets,
  // so the count copied into d before the removal serves as the expected number.
  EXPECT_EQ(EP::SkeletalMesh::get_pass_packets(body, shadow).count, d.count);

  // A skin no part has keeps the look and rebuilds the packets.
  EXPECT_EQ(EP::SkeletalMesh::set_skin(body, "nothing"), 0);
  // The rebuild brings back the removed default pass. A removal therefore lasts only until the
  // packets are next rebuilt, even when the skin name matched nothing.
  EXPECT_EQ(mesh._pass_ranges.count(), ranges);
}

TEST_F(MeshParts, AGuestBarBendsWithTheHostsPose)
{
  camera.set_position(Vector3{0, 1, -5});
  // The host stands hidden at the origin, its guest (gold) with it.
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" ;
                                   initially_visible = false }
                            part { type = "SkeletalMesh" ; id = "coat" ; rc_name = "vp.gold-mesh" ; host = "body" })");
  const uint32_t gold = 0xFFFFFF00;
  gpu::test::Image img = draw();
  // With the host hidden, only the guest can colour these pixels. The point 0.6 above the joint at
  // (0, 1, 0) is (0, 1.6, 0) at rest and goes to (-0.6, 1, 0) after the quarter turn, while (0,
  // 0.5, 0) on the lower bone stays covered.
  EXPECT_TRUE(pixels(img, {at({0, 1.6f, 0}, gold), at({-0.6f, 1, 0}, vparts::Black)}, "Guest.rest"));
  bend(part(e, "body"), MeshPi / 2);
  img = draw();
  EXPECT_TRUE(pixels(img, {at({0, 0.5f, 0}, gold), at({-0.6f, 1, 0}, gold), at({0, 1.6f, 0}, vparts::Black)},
                     "Guest.bent"));
  EP::SkeletalMesh::set_visible(part(e, "coat"), false);
  img = draw();
  EXPECT_TRUE(pixels(img, {at({0, 0.5f, 0}, vparts::Black), at({-0.6f, 1, 0}, vparts::Black)}, "Guest.hidden"));
}

TEST_F(MeshParts, AStaticSceneIsPlacedOnceAtTheEntityTimesItsLocalTransform)
{
  camera.set_position(Vector3{3, 1, -6});
  const Handle e = spawn(R"(part { type = "StaticScene" ; id = "s" ; rc_name = "vp.three" ;
                                   local_xform { offset { x = 1 } rotation { z = 90 } } })",
                         translation(2, 0, 0));
  viz3::StaticScene* s = EP::StaticScene::get_class()->get(part(e, "s"));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->scene(), nullptr);
  // The scene's boxes stand at x = 0, 1, 2 of its own frame: turned a quarter about z, they rise along y.
  const Matrix4 w = translation(2, 0, 0) * translation(1, 0, 0) * Matrix4::rotation_z(MeshPi / 2);
  std::vector<gpu::test::Probe> probes;
  for (float x : {0.0f, 1.0f, 2.0f}) probes.push_back(at(w.transform_point(Vector3{x, 0, 0}), vparts::Red));
  // Without the rotation the second box would stand here, at 3 + 1. The probe after this one looks
  // just above the topmost box.
  probes.push_back(at({4, 0, 0}, vparts::Black));
  probes.push_back(at({3, 2.6f, 0}, vparts::Black));
  EXPECT_TRUE(pixels(draw(), probes, "StaticScene.placed"));
  // The entity moves on; the scene stays where it was made.
  Entity::set_xform(e, translation(0, 5, 0));
  Entity::update(0.0f);
  EXPECT_TRUE(pixels(draw(), probes, "StaticScene.moved"));

  Entity::destroy(e);
  Entity::update(0.0f);
  EXPECT_EQ(s->scene(), nullptr);
  // Keeps the three box probes, which were pushed first, and drops the two that were black
  // already.
  probes.resize(3);
  for (gpu::test::Probe& p : probes) p.argb = vparts::Black;
  EXPECT_TRUE(pixels(draw(), probes, "StaticScene.destroyed"));
}

TEST_F(MeshParts, AHiddenOrMisspeltStaticSceneDrawsNothing)
{
  camera.set_position(Vector3{1, 0, -6});
  // Counts are compared with this starting value, so the test doesn't depend on how many scenes
  // the world already holds.
  const uint32_t scenes = VisualWorld3D::instance()->scenes().count();
  const Handle hidden = spawn(R"(part { type = "StaticScene" ; id = "s" ; rc_name = "vp.three" ; initially_visible = false })");
  viz3::StaticScene* h = EP::StaticScene::get_class()->get(part(hidden, "s"));
  ASSERT_NE(h->scene(), nullptr);
  // A hidden scene is created and registered but disabled, so it still counts in the world. The
  // misspelt one adds nothing, hence one more scene in all and not two.
  EXPECT_FALSE(h->scene()->enabled());
  support::CaptureLog log;
  const Handle lost = spawn(R"(part { type = "StaticScene" ; id = "s" ; rc_name = "vp.thre" })");
  // The missing resource must be reported once, not again by each layer that meets the failure.
  EXPECT_EQ(log.count("not found"), 1u) << log.text();
  EXPECT_TRUE(log.contains("\"StaticScene3\" resource \"vp.thre\" not found")) << log.text();
  viz3::StaticScene* l = EP::StaticScene::get_class()->get(part(lost, "s"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->scene(), nullptr);
  EXPECT_EQ(VisualWorld3D::instance()->scenes().count(), scenes + 1);
  EXPECT_TRUE(pixels(draw(), {at({0, 0, 0}, vparts::Black), at({1, 0, 0}, vparts::Black), at({2, 0, 0}, vparts::Black)},
                     "StaticScene.none"));
  Entity::destroy(lost);
  Entity::destroy(hidden);
  Entity::update(0.0f);
  EXPECT_EQ(VisualWorld3D::instance()->scenes().count(), scenes);
}

TEST_F(MeshParts, AShownSkeletalMeshFollowsItsPackageReloadedAndUnloaded)
{
  camera.set_position(Vector3{0, 1, -5});
  const Handle e = spawn(R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" }
                            part { type = "StaticMesh" ; id = "cap" ; rc_name = "vp.cap" ; attach { locator = "tip" } })");
  const Handle body = part(e, "body");
  EXPECT_TRUE(pixels(draw(), {at({0, 0.5f, 0}, vparts::White), at({0, 2, 0}, vparts::Red)}, "Reload.before"));
  // Reloaded in place: the mesh shows the new records where it stood.
  ASSERT_TRUE(package.load());
  EXPECT_NE(game::query_part<void>(body, Request::GetSkeletalMesh), nullptr);
  EXPECT_TRUE(pixels(draw(), {at({0, 0.5f, 0}, vparts::White)}, "Reload.reloaded"));
  // Bending after the reload shows that the pose still reaches the drawn mesh, not only that the
  // bar reappeared in its rest shape.
  bend(body, MeshPi / 2);
  EXPECT_TRUE(pixels(draw(), {at({-0.6f, 1, 0}, vparts::White), at({0, 1.6f, 0}, vparts::Black)}, "Reload.bent"));
  // Unloaded: nothing of the bar is drawn, and the part still goes cleanly.
  package.unload();
  // The probes cover the lower half and the bent upper half, the two places that were white just
  // before. The entity is destroyed only afterwards, so the part has to let go of a mesh whose
  // package is already gone.
  EXPECT_TRUE(pixels(draw(), {at({0, 0.5f, 0}, vparts::Black), at({-0.6f, 1, 0}, vparts::Black)}, "Reload.unloaded"));
  Entity::destroy(e);
  Entity::update(0.0f);
}
