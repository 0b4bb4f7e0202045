// The billboard and segment-billboard parts on real entities, drawn through the visual world: size,
// pivot, frame animation, colour and opacity, the animation-parameter requests, and bands along the
// entity's z axis or between two sockets of a skeletal mesh.
#include "Engine/Game/g_EntityPart_Billboard.h"

#include <cmath>

#include "Core/core_Hash.h"
#include "Core/core_Updatable.h"
#include "visual3d/v3_Material.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "animation/ani_Motion.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "tests/Engine/Game/g_VisualPartsFixture.h"
#include "tests/support/support_CaptureLog.h"

namespace vparts_billboard {

using game::Entity;
using game::Handle;
using game::InvalidHandle;
using game::Request;
using vparts::Black;
using vparts::CellColours;
using vparts::translation;
using vparts::White;
using gpu::test::argb;
namespace EP = game::EntityPart;

constexpr float BoardPi = 3.14159265f;

// The default camera sits 5 units down the negative z axis, so the entity's x-y plane faces the
// view and probes are given in entity units. A band runs along z and would be seen end on from
// there, so the tests of unbound bands move the camera to the negative x side.
class Boards : public vparts::VisualParts {
protected:
  void SetUp() override
  {
    VisualParts::SetUp();
    camera.set_position(Vector3{0, 0, -5});
  }
  void TearDown() override
  {
    // One test starts the motion on a skeleton instance that belongs to a mesh part, so the motion
    // is reset before the base class tears down.
    motion.reset();
    VisualParts::TearDown();
  }
  // The pointer is into the part class's own entries, and an entry is handed out again after its
  // part has gone. Fetch it anew after each spawn instead of keeping it.
  game::BillboardPart* board(Handle part) { return EP::Billboard::get_class()->get(part); }
  game::SegmentBillboardPart* band(Handle part) { return EP::SegmentBillboard::get_class()->get(part); }

  // A billboard part of the entity spawned with the text inside its part node.
  Handle billboard(const std::string& members, const Matrix4& at = Matrix4())
  {
    return part(spawn("part { type = \"Billboard\" ; id = \"b\" ; " + members + " }", at), "b");
  }
  // The text in more goes ahead of the band's node, so a mesh part given there comes before the
  // band that looks for its sockets.
  Handle segment(const std::string& members, const std::string& more = "")
  {
    return part(spawn(more + " part { type = \"SegmentBillboard\" ; id = \"s\" ; " + members + " }"), "s");
  }

  // Sends a request the way other parts do. Count requests return a number in the pointer itself,
  // which is why callers cast to uintptr_t. With no key the query carries no arguments, and the
  // tests use that both for "no room for records" and for "unbind".
  static void* ask(Handle p, Request r, const char* key = nullptr, void* data = nullptr)
  {
    game::PartQuery q;
    q.request = game::request_name(r);
    if (key) q.args.set_user_data(calc_hash(key), key, data);
    return Entity::get_part_object(p, &q);
  }

  // The colour seen at the middle of the view.
  uint32_t centre()
  {
    // Each call draws a new frame, so a test can step the clock between two calls and compare what
    // it sees.
    const gpu::test::Image img = draw();
    return img.at(vparts::FrameSize / 2, vparts::FrameSize / 2);
  }

  ani2::Motion motion;
};

bool near_colour(uint32_t a, uint32_t b, int tol = 3)
{
  // Compares the four bytes one by one, alpha included, so a carry between channels cannot hide a
  // difference. With the default tolerance 0x80 matches 0x83 but not 0x84.
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > tol) return false;
  return true;
}

} // namespace vparts_billboard

using namespace vparts_billboard;

TEST_F(Boards, ADescWithOnlyAnImageIsAWhiteOpaqueUnitSquareOnTheOriginAndThePivotMovesIt)
{
  struct Case {
    const char* members;
    float bottom, top; // of the square, in the entity's y
  };
  // The pivot is taken away from the square's position: with y = -0.5 the edges go from -0.5 and
  // 0.5 to 0 and 1.
  const Case cases[] = {{"image = \"vpwhite\"", -0.5f, 0.5f},
                        {"image = \"vpwhite\" ; pivot { y = -0.5 }", 0.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const Handle b = billboard(c.members, translation(0, 0, 1));
    ASSERT_NE(board(b), nullptr);
    EXPECT_EQ(board(b)->visual.priority(), 10000);
    EXPECT_EQ(board(b)->visual.packed_color(), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(board(b)->visual.opacity(), 1.0f);
    EXPECT_FALSE(board(b)->visual.animation().running());
    const gpu::test::Image img = draw();
    // Keeps each probe clear of the edge, where rasterising could go either way. In the first case
    // white is read at -0.42 and 0.42 and black at -0.58 and 0.58.
    const float in = 0.08f;
    EXPECT_TRUE(pixels(img,
                       {at({-0.5f + in, c.bottom + in, 1}, White), at({0.5f - in, c.top - in, 1}, White),
                        at({0.5f + in, 0.5f * (c.bottom + c.top), 1}, Black), at({0, c.bottom - in, 1}, Black),
                        at({0, c.top + in, 1}, Black)},
                       "Billboard.square"));
    // Clears the scene for the next case; otherwise the first square would still cover the area
    // where the second expects black.
    Entity::destroy_all();
    Entity::update(0.0f);
  }
}

TEST_F(Boards, FramesPlayOnceInTurnAndHoldTheLastOrStandStill)
{
  // At frame rate 10 a frame lasts 100 ms, so each update_all(100) in the loop moves on by exactly
  // one cell. The wildcard gathers the atlas's five cells as frames.
  const Handle once = billboard(R"(image = "vpatlas.cell*" ; animation { play_once = true ; frame_rate = 10 })");
  ASSERT_NE(board(once), nullptr);
  std::vector<uint32_t> seen;
  for (int i = 0; i < 7; ++i) {
    seen.push_back(centre());
    Updatable::update_all(100.0f);
  }
  // Samples 0 to 4 show the cells in turn; samples 5 and 6 fall after the end and must still show
  // cell 4.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(near_colour(seen[i], CellColours[i < 5 ? i : 4])) << i << " " << std::hex << seen[i];
  EXPECT_FALSE(board(once)->visual.animation().running());
  Entity::destroy_all();
  Entity::update(0.0f);

  struct Still {
    const char* members;
    uint32_t colour;
  };
  // Three ways to stand still: a rate of zero, a negative one, and one so small that a frame would
  // last 1,000,000,000 ms. The last case has a normal rate but a single frame, so it has nothing
  // to move on to.
  const Still stills[] = {
      {R"(image = "vpatlas.cell*" ; animation { frame_rate = 0 })", CellColours[0]},
      {R"(image = "vpatlas.cell*" ; animation { frame_rate = -1 })", CellColours[0]},
      {R"(image = "vpatlas.cell*" ; animation { frame_rate = 0.000001 })", CellColours[0]},
      {R"(image = "vpatlas.cell2" ; animation { frame_rate = 10 })", CellColours[2]},
  };
  for (const Still& c : stills) {
    SCOPED_TRACE(c.members);
    billboard(c.members);
    // At rate 10, steps of 130 ms would show frames 0, 1 and 2, so an animation that did run would
    // be caught by the second draw.
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(near_colour(centre(), c.colour)) << i;
      Updatable::update_all(130.0f);
    }
    Entity::destroy_all();
    Entity::update(0.0f);
  }
}

TEST_F(Boards, ANewImageKeepsTheRunningAnimationAndOneWithoutFramesDrawsTheDummy)
{
  const Handle b = billboard(R"(image = "vpatlas.cell*" ; animation { frame_rate = 10 })");
  // 250 ms at 100 ms a frame is two and a half frames, so the animation stands at frame 2.
  Updatable::update_all(250.0f);
  EXPECT_TRUE(near_colour(centre(), CellColours[2]));
  // The visual wraps a looping animation over the frames it has: one frame shows that frame.
  EP::Billboard::set_image(b, "vpatlas.cell1");
  // An invalid handle must change nothing: the draw below shows cell 1, not cell 3.
  EP::Billboard::set_image(InvalidHandle, "vpatlas.cell3");
  {
    // Scoped so that this capture has ended before the next one starts.
    support::CaptureLog log;
    EXPECT_TRUE(near_colour(centre(), CellColours[1]));
    EXPECT_FALSE(log.contains("invalid frame requested")) << log.text();
    EXPECT_TRUE(board(b)->visual.animation().running());
  }
  support::CaptureLog log;
  EP::Billboard::set_image(b, "vpatlas.nothing");
  EXPECT_TRUE(log.contains("atlas \"vpatlas\" has no image(s) named \"nothing\"")) << log.text();
  draw();
  // The animation still stands at frame 2 while the new image has none, hence 2/0. The missing
  // name is logged when the image is set, the dummy only when it is drawn.
  EXPECT_TRUE(log.contains("invalid frame requested (2/0),returning dummy\n")) << log.text();
}

TEST_F(Boards, PropValuesAreFourNumbersAndAtMostFourPropsAreRead)
{
  struct Case {
    const char* text;
    float v[4];
  };
  // Commas and blanks both separate, missing numbers become 0 and those past the fourth are
  // dropped. Text that is no number counts as 0 but keeps its place, so in "x, 2" the 2 is still
  // the second value.
  const Case cases[] = {{"1, 0.5 0.25", {1, 0.5f, 0.25f, 0}},
                        {"", {0, 0, 0, 0}},
                        {"1 2 3 4 5 6", {1, 2, 3, 4}},
                        {"x, 2", {0, 2, 0, 0}}};
  for (const Case& c : cases) {
    // Filled with 9 so that a component the parser leaves unwritten shows up, even where 0 is
    // expected.
    float got[4] = {9, 9, 9, 9};
    game::billboard_params::prop_value(c.text, got);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.v[i]) << "\"" << c.text << "\" " << i;
  }
  std::string props;
  // Builds six props, p0 to p5, two more than the Desc holds.
  for (int i = 0; i < 6; ++i) props += " prop { uid = \"p" + std::to_string(i) + "\" ; value = \"" + std::to_string(i) + "\" }";
  const Handle b = billboard("image = \"vpwhite\" ; material { material_uid = \"nothing\" ; preset_uid = \"none\" " + props + " }");
  ASSERT_NE(board(b), nullptr);
  const game::BillboardMaterial& m = board(b)->desc->material;
  // The first four are kept in order and the rest ignored, so the last one held is p3.
  ASSERT_EQ(m.prop.count(), 4u);
  EXPECT_STREQ(m.prop[3].uid.c_str(), "p3");
  // No such preset: the built-in material draws the image.
  EXPECT_EQ(board(b)->visual.preset(), nullptr);
  EXPECT_TRUE(near_colour(centre(), White));
}

TEST_F(Boards, OpacityIsClampedAndMultipliesTheColoursAlpha)
{
  const Handle b = billboard(R"(image = "vpwhite")");
  struct Case {
    float opacity, expected;
  };
  // The 0.5 case comes last on purpose: the colour check after the loop relies on that opacity
  // still being set.
  for (const Case& c : {Case{1.5f, 1.0f}, Case{-0.5f, 0.0f}, Case{0.5f, 0.5f}}) {
    EP::Billboard::set_opacity(b, c.opacity);
    EXPECT_FLOAT_EQ(board(b)->visual.opacity(), c.expected) << c.opacity;
  }
  EP::Billboard::set_color(b, Color(1, 0, 0, 0.5f));
  // Alpha 0.5 times opacity 0.5 is 0.25, and 0.25 x 255 = 63.75 is cut to 63, 0x3F. Rounding would
  // give 0x40.
  EXPECT_EQ(board(b)->visual.packed_color() >> 24, 0x3Fu);
  // Red is the lowest byte of the packed colour. It stays at full strength, since a billboard's
  // opacity touches only the alpha.
  EXPECT_EQ(board(b)->visual.packed_color() & 0xFFFFFFu, 0x0000FFu);
}

TEST_F(Boards, TheAnimationRequestsBindScaleAndColour)
{
  const Handle b = billboard(R"(image = "vpwhite" ; blending = "Alpha" ; size { width = 0.5 ; height = 0.5 })");
  ASSERT_NE(board(b), nullptr);
  // The Desc's colour (red 0x40, green 0x80, blue 0xFF, alpha 0xFF) is what the colour binding starts from.
  const_cast<game::BillboardPartDesc*>(board(b)->desc)->color = 0xFFFF8040u;
  EXPECT_EQ(uintptr_t(ask(b, Request::GetAnimationParamBindingCount)), 2u);

  game::AnimParamBinding rec[2] = {};
  // The answer comes back through the caller's records, so the request itself returns null. The
  // slots are offsets into the float array that is bound later: scale at 0, then four colour
  // floats from 1.
  EXPECT_EQ(ask(b, Request::GetAnimationParamBindings, "binding", rec), nullptr);
  EXPECT_STREQ(rec[0].name, "scale");
  EXPECT_EQ(rec[0].slot, 0u);
  EXPECT_EQ(rec[0].count, 1u);
  EXPECT_FLOAT_EQ(rec[0].init[0], 1.0f);
  EXPECT_STREQ(rec[1].name, "color");
  EXPECT_EQ(rec[1].slot, 1u);
  EXPECT_EQ(rec[1].count, 4u);
  const float want[4] = {0x40 / 255.0f, 0x80 / 255.0f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rec[1].init[i], want[i]) << i;
  // Without room for the records nothing is written (and nothing breaks).
  EXPECT_EQ(ask(b, Request::GetAnimationParamBindings), nullptr);
  EXPECT_EQ(ask(b, Request::GetSkeletalMesh), nullptr);

  // Bound: applied at once, scale 2 doubling the size, the colour clamped.
  float data[5] = {2.0f, 1.5f, -0.5f, 0.5f, 1.0f};
  // The part keeps the address and not a copy, as the later writes to data show, so the array has
  // to live as long as it is bound.
  EXPECT_EQ(ask(b, Request::SetAnimationData, "data", data), nullptr);
  EXPECT_EQ(uintptr_t(ask(b, Request::GetAnimationParamBindingCount)), 2u);
  // Red 1.5 is clamped to 1 and green -0.5 to 0 before packing.
  EXPECT_EQ(board(b)->visual.packed_color(), viz3::billboard_detail::pack_color(1.0f, 0.0f, 0.5f, 1.0f));
  gpu::test::Image img = draw();
  // Size 0.5 times scale 2 is 1, so the edge lies at 0.5: 0.4 is inside and 0.6 outside.
  EXPECT_TRUE(pixels(img, {at({0.4f, 0.4f, 0}, argb(1.0f, 0.0f, 0.5f)), at({0.6f, 0, 0}, Black)}, "Billboard.scale2", 3));
  // Every frame's update reads the data again; the size from the Desc as it is then.
  data[0] = 0.0f;
  // Index 3 is blue, after scale, red and green. With green set to 1 below, the colour becomes
  // yellow.
  data[3] = 0.0f;
  Entity::update(0.0f);
  img = draw();
  EXPECT_TRUE(pixels(img, {at({0, 0, 0}, Black)}, "Billboard.scale0"));
  data[0] = 1.0f;
  data[2] = 1.0f;
  // Width 1.6 puts the side edges at 0.8, so 0.7 is covered. The height is still 0.5 with its edge
  // at 0.25, so 0.35 stays black.
  const_cast<game::BillboardPartDesc*>(board(b)->desc)->size.width = 1.6f;
  Entity::update(0.0f);
  img = draw();
  EXPECT_TRUE(pixels(img, {at({0.7f, 0, 0}, argb(1, 1, 0)), at({0, 0.35f, 0}, Black)}, "Billboard.wide", 3));

  // Unbound by a request without data: the part keeps what it has and follows nothing.
  EXPECT_EQ(ask(b, Request::SetAnimationData), nullptr);
  EXPECT_EQ(board(b)->anim_data, nullptr);
  // If the part still read the array, scale 3 would move the top edge to 0.75 and cover the black
  // probe at 0.35.
  data[0] = 3.0f;
  Entity::update(0.0f);
  img = draw();
  EXPECT_TRUE(pixels(img, {at({0.7f, 0, 0}, argb(1, 1, 0)), at({0, 0.35f, 0}, Black)}, "Billboard.unbound", 3));
}

TEST_F(Boards, AReloadedDescChangesTheSizeTheNextUpdateReadsAndKeepsTheImage)
{
  const Handle e = spawn(R"(part { type = "Billboard" ; id = "b" ; image = "vpatlas.cell1" ; size { width = 0.5 ; height = 0.5 } })");
  const Handle b = part(e, "b");
  float data[5] = {1, 1, 1, 1, 1};
  // Binds a scale of 1 and white, so the updates below read the size from the Desc and leave it
  // unscaled.
  ask(b, Request::SetAnimationData, "data", data);
  EP::Billboard* cls = EP::Billboard::get_class();
  // The Desc of the part just spawned is the newest, so it has the highest index.
  const uint32_t uid = uint32_t(cls->desc_count() - 1);
  cls->reload_desc(int32_t(uid), parse(R"(part { image = "vpatlas.cell3" ; size { width = 1.6 ; height = 1.6 } })")->child(0));
  // The reload happens in the same slot, and the live part must point at what that slot now holds;
  // a stale pointer would give the old size.
  EXPECT_EQ(board(b)->desc, cls->desc(uid));
  Entity::update(0.0f);
  const gpu::test::Image img = draw();
  // The new size 1.6 has its edge at 0.8, between the probes at 0.7 and 0.9. The colour is still
  // that of cell 1, because the image is not taken from the Desc again.
  EXPECT_TRUE(pixels(img, {at({0, 0.7f, 0}, CellColours[1]), at({0, 0.9f, 0}, Black), at({0.9f, 0, 0}, Black)}, "Billboard.reloaded", 3));
  support::CaptureLog log;
  Entity::dump(e, 0);
  // The dump prints the Desc and not the visual, so it names cell 3 while cell 1 is on screen.
  EXPECT_TRUE(log.contains("image  : \"vpatlas.cell3\" Opaque\n")) << log.text();
  EXPECT_TRUE(log.contains("size   : 1.60 x 1.60\n")) << log.text();
}

TEST_F(Boards, TheDefaultBandIsHalfWideAlongTheEntitysZAxis)
{
  // Seen from the side, the entity's z axis runs across the view and y stays upright.
  camera.set_position(Vector3{-4, 0, 0});
  camera.look_at(Vector3{0, 0, 0});
  const Handle s = segment(R"(image = "vpwhite")");
  ASSERT_NE(band(s), nullptr);
  EXPECT_FALSE(band(s)->bound());
  EXPECT_EQ(band(s)->visual.priority(), 10000);
  const gpu::test::Image img = draw();
  // The default length 1 ends at 0.5 either way along z, between the probes at 0.4 and 0.6. The
  // default width 0.5 ends at 0.25 in y, between 0.2 and 0.32.
  EXPECT_TRUE(pixels(img,
                     {at({0, 0.2f, 0.4f}, White), at({0, -0.2f, -0.4f}, White), at({0, 0, 0.6f}, Black),
                      at({0, 0, -0.6f}, Black), at({0, 0.32f, 0}, Black), at({0, -0.32f, 0}, Black)},
                     "Band.default"));
}

TEST_F(Boards, TheLocatorNamesTwoSocketsSplitAtCommasSemicolonsAndBlanks)
{
  const std::string bar = R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" })";
  struct Case {
    const char* locator;
    bool bound;
    bool error;
  };
  // Only a wrong number of names is an error: "tip" has one and "root tip root" three. Two names
  // that do not resolve leave the band unbound without that message.
  const Case cases[] = {
      {"root,tip", true, false},      {"root;tip", true, false},         {"root tip", true, false},
      {"root , ;tip", true, false},   {"tip", false, true},              {"root tip root", false, true},
      {"root elbow", false, false},   {"lower upper", false, false}, // bones are no sockets
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    support::CaptureLog log;
    const Handle s = segment(std::string("image = \"vpwhite\" ; attach { locator = \"") + c.locator + "\" }", bar);
    ASSERT_NE(band(s), nullptr);
    EXPECT_EQ(band(s)->bound(), c.bound);
    // Compared with the expected flag instead of merely required, so the cases without an error
    // also prove that the message is absent.
    EXPECT_EQ(log.contains(LogLevel::Error, "game.SegmentBillboard", std::string("invalid locator count (") + c.locator + ")\n"),
              c.error)
        << log.text();
    if (c.bound) {
      // The indices follow the order of the names and not that of the mesh's sockets: root, named
      // first, is socket 1 and tip is socket 0.
      EXPECT_EQ(band(s)->locators[0], 1);
      EXPECT_EQ(band(s)->locators[1], 0);
    }
  }
  // Without any skeletal mesh, or naming a part that is none: unbound.
  EXPECT_FALSE(band(segment(R"(image = "vpwhite" ; attach { locator = "root tip" })"))->bound());
  support::CaptureLog log;
  // The target exists here but is a Debug part, so it offers no sockets.
  EXPECT_FALSE(band(segment(R"(image = "vpwhite" ; attach { target = "d" ; locator = "root tip" })",
                            R"(part { type = "Debug" ; id = "d" })"))
                   ->bound());

  // An entry that held a bound band is reused for one whose sockets do not resolve.
  Entity::destroy_all();
  Entity::update(0.0f);
  const Handle bound = segment(R"(image = "vpwhite" ; attach { locator = "root tip" })", bar);
  ASSERT_TRUE(band(bound)->bound());
  game::SegmentBillboardPart* entry = band(bound);
  Entity::destroy_all();
  Entity::update(0.0f);
  const Handle reused = segment(R"(image = "vpwhite" ; attach { locator = "root elbow" })", bar);
  // The check below means something only if this really is the same entry; a fresh one would be
  // unbound anyway.
  ASSERT_EQ(band(reused), entry);
  EXPECT_FALSE(band(reused)->bound());
  EXPECT_EQ(band(reused)->mesh_part, InvalidHandle);
}

TEST_F(Boards, ABoundBandsEndsSitOnTheSocketsInEveryFrameOfABend)
{
  // Raised to y = 1, the middle of the upright bar, whose root is at 0 and whose tip is at 2.
  camera.set_position(Vector3{0, 1, -5});
  // The mesh is hidden so that white pixels can come only from the band. Its sockets are still
  // followed.
  const Handle s = segment(R"(image = "vpwhite" ; size { width = 0.2 } ; attach { locator = "root, tip" })",
                           R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" ; initially_visible = false })");
  Handle entity;
  Entity::from_part(&entity, s);
  const Handle body = part(entity, "body");
  ani2::MotionMixer* mixer = game::query_part<ani2::MotionMixer>(body, Request::GetSkeletalMotionArray);
  MeshSkeletonInst* skeleton = game::query_part<MeshSkeletonInst>(body, Request::GetHierarchy);
  ASSERT_NE(mixer, nullptr);
  ASSERT_NE(skeleton, nullptr);
  motion.start(skeleton);
  MultiPartObject3D::Pose pose;
  // The rest pose fills in every part; the loop then overwrites only part 1, the upper bone.
  EP::SkeletalMesh::get_class()->get(body)->mesh.get_rest_pose(pose);
  ani2::Motion::Node* node = motion.add_pose(pose);
  // The source must get index 0, since set_weight below addresses it by that number.
  ASSERT_EQ(mixer->add_source(ani2::blendOverride, &motion), 0);
  // Every colour test also scales: a bound band keeps its ends whatever the scale.
  float data[5] = {3.0f, 1, 1, 1, 1};
  ask(s, Request::SetAnimationData, "data", data);
  for (float angle : {0.0f, BoardPi / 4, BoardPi / 2}) {
    SCOPED_TRACE(angle);
    // Turns the upper bone about the joint at y = 1. At a quarter turn the tip goes from (0, 2) to
    // (-1, 1), which is what the sine and cosine below give.
    pose.set_part(1, Quaternion::from_axis_angle(Vector3{0, 0, 1}, angle), Vector3{0, 1, 0});
    motion.set_pose(node, pose);
    mixer->set_weight(0, 1.0f);
    Entity::update(0.0f);
    Matrix4 tip, root;
    ASSERT_TRUE(EP::SkeletalMesh::get_socket_xform(body, "tip", &tip));
    ASSERT_TRUE(EP::SkeletalMesh::get_socket_xform(body, "root", &root));
    // The tip from the joint along the upper bone; the band is the straight line from root to tip.
    const Vector3 t = tip.translation(), r = root.translation();
    EXPECT_NEAR(t.x, -std::sin(angle), 1e-4f);
    EXPECT_NEAR(t.y, 1 + std::cos(angle), 1e-4f);
    const Vector3 span = t - r, dir = span * (1.0f / span.length());
    const gpu::test::Image img = draw();
    // The band gets shorter as the bar bends, from 2 to about 1.41, so the inner probes are
    // fractions of its span. The outer ones lie a fixed 0.12 past the ends, where a band stretched
    // by the scale of 3 would show.
    EXPECT_TRUE(pixels(img,
                       {at(r + span * 0.06f, White), at(r + span * 0.5f, White), at(t - span * 0.06f, White),
                        at(r - dir * 0.12f, Black), at(t + dir * 0.12f, Black)},
                       "Band.bend"));
  }
  // The mixer belongs to the mesh part, which is removed next, while the motion belongs to the
  // fixture. The link is cut while both still exist.
  mixer->clear_sources();

  // The mesh part goes, and its entry is handed out again: the band stays where it was.
  ASSERT_NE(band(s)->mesh, nullptr);
  Sphere before;
  band(s)->visual.get_bounding_sphere(&before);
  ASSERT_TRUE(Entity::remove_part(entity, body));
  Entity::update(0.0f);
  // The band has to drop its mesh pointer once the part has gone, because the entry behind it can
  // be handed to another mesh.
  EXPECT_EQ(band(s)->mesh, nullptr);
  // The new bar is shifted by 3 in x. A band that still followed the old entry would jump there,
  // and its bounding sphere would change.
  segment(R"(image = "vpwhite" ; attach { locator = "root tip" })",
          R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" ; local_xform { offset { x = 3 } } })");
  Entity::update(0.0f);
  Sphere after;
  band(s)->visual.get_bounding_sphere(&after);
  EXPECT_EQ(after.centre, before.centre);
  EXPECT_EQ(after.radius, before.radius);
}

TEST_F(Boards, AnUnboundBandScalesItsLengthAndTakesTheColourAtTheNextUpdate)
{
  const Handle s = segment(R"(image = "vpwhite" ; size { width = 0.5 ; length = 1 })");
  float data[5] = {2.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  EXPECT_EQ(uintptr_t(ask(s, Request::GetAnimationParamBindingCount)), 2u);
  game::AnimParamBinding rec[2] = {};
  ask(s, Request::GetAnimationParamBindings, "binding", rec);
  EXPECT_STREQ(rec[1].name, "color");
  EXPECT_FLOAT_EQ(rec[1].init[3], 1.0f);
  ask(s, Request::GetAnimationParamBindings);
  EXPECT_EQ(ask(s, Request::SetAnimationData, "data", data), nullptr);
  // Unlike a billboard, a band does not apply the data when they are bound: it stays white until
  // the next update.
  EXPECT_EQ(band(s)->visual.packed_color(), 0xFFFFFFFFu);
  camera.set_position(Vector3{-4, 0, 0});
  camera.look_at(Vector3{0, 0, 0});
  gpu::test::Image img = draw();
  EXPECT_TRUE(pixels(img, {at({0, 0, 0.4f}, White), at({0, 0, 0.8f}, Black)}, "Band.before"));
  Entity::update(0.0f);
  EXPECT_EQ(band(s)->visual.packed_color(), 0xFF00FF00u);
  img = draw();
  // Scale 2 doubles the length only: the ends move from 0.5 to 1, so 0.8 is covered and 1.1 is
  // not. The width keeps its edge at 0.25, between 0.2 and 0.32.
  EXPECT_TRUE(pixels(img, {at({0, 0, 0.8f}, argb(0, 1, 0)), at({0, 0, -0.8f}, argb(0, 1, 0)),
                           at({0, 0.2f, 0}, argb(0, 1, 0)), at({0, 0.32f, 0}, Black), at({0, 0, 1.1f}, Black)},
                     "Band.scaled"));

  // Opacity multiplies all four components.
  EP::SegmentBillboard::set_opacity(s, 0.5f);
  data[1] = data[3] = 1.0f;
  Entity::update(0.0f);
  // All four components are now 1 and are halved: 127.5 is cut to 127, 0x7F. For a billboard only
  // the alpha byte would change.
  EXPECT_EQ(band(s)->visual.packed_color(), 0x7F7F7F7Fu);
}
