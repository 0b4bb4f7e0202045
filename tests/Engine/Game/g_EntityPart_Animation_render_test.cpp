// The animation part driving billboards of its entity through channels named "<part id>.<parameter>",
// and the transform-animation part moving its entity's node, on real parts drawn through the visual world.
#include "Engine/Game/g_EntityPart_Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/Game/g_EntityPart_Billboard.h"
#include "animation/ani_AnimationModule.h"
#include "tests/Engine/Game/g_VisualPartsFixture.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_ChannelSetText.h"
#include "visual3d/v3_Node3D.h"

namespace anim_parts_test {

using game::Entity;
using game::Handle;
using game::InvalidHandle;
using gpu::test::argb;
using support::CaptureLog;
using vparts::Black;
namespace EP = game::EntityPart;

pack::TextChannel channel(const std::string& name, const std::string& type,
                          std::initializer_list<pack::TextChannelKey> keys)
{
  pack::TextChannel c;
  c.name = name;
  c.data_type = type;
  c.keys = keys;
  return c;
}

class AnimParts : public vparts::VisualParts {
protected:
  void SetUp() override
  {
    VisualParts::SetUp();
    ASSERT_TRUE(module.initialize(nullptr));
    camera.set_position(Vector3{0, 0, -5});
    // "glow.color" from red at 0 s to blue at 1 s.
    tmp.write("glow.tcs", pack::write_channel_set_text({channel("glow.color", "float4",
                                                                {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 1}}})}));
  }
  void TearDown() override
  {
    VisualParts::TearDown();
    module.uninitialize();
  }
  game::BillboardPart* board(Handle part) { return EP::Billboard::get_class()->get(part); }
  game::AnimationPart* anim(Handle part) { return EP::Animation::get_class()->get(part); }
  game::XformAnimationPart* xanim(Handle part) { return EP::XformAnimation::get_class()->get(part); }

  static std::string billboard(const std::string& id, float size = 1.0f)
  {
    return "part { type = \"Billboard\" ; id = \"" + id + "\" ; image = \"vpwhite\" ; size { width = " +
           std::to_string(size) + " ; height = " + std::to_string(size) + " } }";
  }
  static std::string animation(const std::string& members, std::initializer_list<const char*> targets)
  {
    std::string s = "part { type = \"Animation\" ; id = \"a\" ; " + members;
    for (const char* t : targets) s += std::string(" target { id = \"") + t + "\" }";
    return s + " }";
  }
  // Every part class steps once, then once more without time, so a billboard updated before the
  // animation part reads this frame's values.
  static void step(float dt)
  {
    Entity::update(dt);
    Entity::update(0.0f);
  }
  uint32_t centre() { return draw().at(vparts::FrameSize / 2, vparts::FrameSize / 2); }

  ani2::AnimationModule module;
};

bool colour_near(uint32_t a, uint32_t b, int tol = 3)
{
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > tol) return false;
  return true;
}

TEST_F(AnimParts, TheColourChannelDrivesTheFirstBillboardAndTheSecondGetsTheNextBlock)
{
  const Handle e = spawn(billboard("glow") + billboard("halo", 0.01f) +
                         animation(R"(rc_name = "glow.tcs" ; initial_state { play = true })", {"glow", "halo"}));
  const Handle glow = part(e, "glow"), halo = part(e, "halo"), a = part(e, "a");
  ASSERT_NE(anim(a), nullptr);
  ASSERT_NE(board(glow)->anim_data, nullptr);
  // scale and four colour values each: the second block starts at value 5
  EXPECT_EQ(board(halo)->anim_data, board(glow)->anim_data + 5);
  EXPECT_EQ(anim(a)->_player.values.count, 10u);
  EXPECT_FLOAT_EQ(board(halo)->anim_data[0], 1.0f) << "undriven values keep what the target offered";

  struct Frame {
    float dt;
    uint32_t colour;
  };
  const Frame frames[] = {{0.0f, argb(1, 0, 0)}, {0.5f, argb(0.5f, 0, 0.5f)}, {0.5f, argb(0, 0, 1)}};
  for (const Frame& f : frames) {
    step(f.dt);
    EXPECT_TRUE(colour_near(centre(), f.colour, 4)) << std::hex << centre() << " after " << f.dt;
  }
  EXPECT_TRUE(anim(a)->_playing);
  step(0.25f); // past the end: the last step stops it, the values held at the end
  EXPECT_FALSE(anim(a)->_playing);
  EXPECT_TRUE(colour_near(centre(), argb(0, 0, 1), 4));
}

TEST_F(AnimParts, BindingRulesTargetsTwiceUnknownSilentOrTooManyAndNotPlaying)
{
  // Listed twice: the second block is not driven, and it is the one the target keeps.
  {
    const Handle e = spawn(billboard("glow") + animation(R"(rc_name = "glow.tcs" ; initial_state { play = true })",
                                                         {"glow", "glow"}));
    step(0.5f);
    EXPECT_EQ(board(part(e, "glow"))->anim_data, anim(part(e, "a"))->_player.values.value + 5);
    EXPECT_TRUE(colour_near(centre(), argb(1, 1, 1), 4)) << std::hex << centre();
    Entity::destroy_all();
    Entity::update(0.0f);
  }
  // Not playing: the driven values stay at the channel's first key.
  {
    const Handle e = spawn(billboard("glow") + animation(R"(rc_name = "glow.tcs")", {"glow"}));
    step(1.0f);
    EXPECT_FALSE(anim(part(e, "a"))->_playing);
    EXPECT_TRUE(colour_near(centre(), argb(1, 0, 0), 4)) << std::hex << centre();
    Entity::destroy_all();
    Entity::update(0.0f);
  }
  // A target that offers nothing (a mesh) is warned about, reserves no block and is sent no data; an
  // unknown id is the entity's error and the same warning.
  {
    CaptureLog log(5);
    const Handle e = spawn(R"(part { type = "StaticMesh" ; id = "cap" ; rc_name = "vp.cap" })" + billboard("glow") +
                           animation(R"(rc_name = "glow.tcs")", {"cap", "nobody", "glow"}));
    EXPECT_TRUE(log.contains(LogLevel::Warning, "game.AnimationPart", "entity-part \"cap\" has no bindings for animation"));
    EXPECT_TRUE(log.contains(LogLevel::Warning, "game.AnimationPart", "entity-part \"nobody\" has no bindings for animation"));
    EXPECT_TRUE(log.contains("no part with id \"nobody\"")) << log.text();
    EXPECT_EQ(board(part(e, "glow"))->anim_data, anim(part(e, "a"))->_player.values.value);
    Entity::destroy_all();
    Entity::update(0.0f);
  }
  // Seven billboards want 35 values: the seventh stays unbound, with an error, the others are bound.
  {
    CaptureLog log(5);
    std::string parts;
    for (int i = 0; i < 7; ++i) parts += billboard("b" + std::to_string(i), 0.01f);
    const Handle e = spawn(parts + animation(R"(rc_name = "glow.tcs")", {"b0", "b1", "b2", "b3", "b4", "b5", "b6"}));
    for (int i = 0; i < 6; ++i) EXPECT_NE(board(part(e, ("b" + std::to_string(i)).c_str()))->anim_data, nullptr) << i;
    EXPECT_EQ(board(part(e, "b6"))->anim_data, nullptr);
    EXPECT_TRUE(log.contains(LogLevel::Error, "game.AnimationPart", "entity-part \"b6\" offers 5 values, 30 taken of 32"))
        << log.text();
    EXPECT_EQ(anim(part(e, "a"))->_player.values.count, 30u);
    Entity::destroy_all();
    Entity::update(0.0f);
  }
  // An animation that does not exist: the targets still get their blocks, holding what they offered.
  {
    const Handle e = spawn(billboard("glow") + animation(R"(rc_name = "absent.tcs" ; initial_state { play = true })", {"glow"}));
    step(0.5f);
    ASSERT_NE(board(part(e, "glow"))->anim_data, nullptr);
    EXPECT_FLOAT_EQ(board(part(e, "glow"))->anim_data[0], 1.0f);
    EXPECT_TRUE(colour_near(centre(), argb(1, 1, 1), 4)) << std::hex << centre();
    EXPECT_TRUE(anim(part(e, "a"))->_playing) << "a missing animation never ends";
  }
}

TEST_F(AnimParts, ALoopedAnimationOfNoLengthHoldsItsKey)
{
  tmp.write("still.tcs", pack::write_channel_set_text({channel("glow.color", "float4", {{0.0f, {0, 1, 0, 1}}})}));
  const Handle e = spawn(billboard("glow") + animation(R"(rc_name = "still.tcs" ; looped = true ; initial_state { play = true })",
                                                       {"glow"}));
  for (int i = 0; i < 4; ++i) step(0.5f);
  EXPECT_TRUE(anim(part(e, "a"))->_playing);
  EXPECT_TRUE(colour_near(centre(), argb(0, 1, 0), 4)) << std::hex << centre();
}

// --- transform animation ---

class XformParts : public AnimParts {
protected:
  Handle spawn_moving(const std::string& file, const std::string& members, const Matrix4& at = Matrix4())
  {
    entity = spawn(std::string(R"(part { type = "StaticMesh" ; id = "cap" ; rc_name = "vp.cap" })") +
                       " part { type = \"XformAnimation\" ; id = \"x\" ; rc_name = \"" + file + "\" ; " + members + " }",
                   at);
    return part(entity, "x");
  }
  const Matrix4& local() { return Entity::get_node(entity)->_local_xform; }
  Handle entity = InvalidHandle;
};

void expect_near(const Vector3& a, const Vector3& b, const char* what)
{
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST_F(XformParts, HeadingTurnsZOntoXAndTheOffsetMovesAlongTheBasesAxes)
{
  tmp.write("turn.tcs", pack::write_channel_set_text({channel("rot_h", "float1", {{0.0f, {90}}})}));
  Handle x = spawn_moving("turn.tcs", "initial_state { play = true }");
  step(0.1f);
  expect_near(local().column(2), Vector3{1, 0, 0}, "+z after a heading of 90");
  Entity::destroy_all();
  Entity::update(0.0f);

  // pos_y 1 with the base turned 90 degrees about z: along the world's -x
  tmp.write("lift.tcs", pack::write_channel_set_text({channel("pos_y", "float1", {{0.0f, {1}}}),
                                                      channel("other", "float1", {{0.0f, {7}}})}));
  x = spawn_moving("lift.tcs", "initial_state { play = true }", Matrix4::rotation_z(1.5707964f));
  step(0.1f);
  expect_near(local().translation(), Vector3{-1, 0, 0}, "pos_y on a turned base");
  EXPECT_EQ(xanim(x)->_player.values.count, 6u);

  // The offset composition itself: bank, then pitch, then heading.
  const float v[6] = {0, 0, 0, 90, 90, 0};
  const Matrix4 t = EP::XformAnimation::offset_of(v);
  expect_near(t.transform_vector(Vector3{0, 0, 1}), Vector3{0, -1, 0}, "pitch 90 then heading 90 on +z");
  expect_near(t.transform_vector(Vector3{0, 1, 0}), Vector3{1, 0, 0}, "pitch 90 then heading 90 on +y");
}

TEST_F(XformParts, AOneShotWritesUntilItsTimePassesTheEndAndAMoveRebasesIt)
{
  tmp.write("slide.tcs", pack::write_channel_set_text({channel("pos_x", "float1", {{0.0f, {0}}, {2.0f, {2}}})}));
  const Handle x = spawn_moving("slide.tcs", "initial_state { play = true }");
  // 2 s at 0.5 s a step: the fifth step passes the end and is the last to write
  for (int i = 1; i <= 5; ++i) {
    Entity::update(0.5f);
    EXPECT_NEAR(local().translation().x, std::fmin(0.5f * float(i), 2.0f), 1e-4f) << i;
    EXPECT_EQ(xanim(x)->_playing, i < 5) << i;
  }
  Entity::get_node(entity)->set_local_xform(Matrix4::translation_matrix(Vector3{0, 3, 0}));
  Entity::update(0.5f);
  expect_near(local().translation(), Vector3{0, 3, 0}, "a stopped part writes nothing");
  Entity::destroy_all();
  Entity::update(0.0f);

  // Looped, the entity moved mid-way: the next update places the offset on the new base.
  const Handle y = spawn_moving("slide.tcs", "looped = true ; initial_state { play = true }");
  Entity::update(0.5f);
  Entity::set_xform(entity, Matrix4::translation_matrix(Vector3{0, 0, 10}));
  Entity::update(0.5f);
  expect_near(local().translation(), Vector3{1, 0, 10}, "re-based");
  EXPECT_TRUE(xanim(y)->_playing);
}

TEST_F(XformParts, TheMeshOnTheEntityFollowsThePath)
{
  tmp.write("slide.tcs", pack::write_channel_set_text({channel("pos_x", "float1", {{0.0f, {0}}, {1.0f, {1.2f}}})}));
  spawn_moving("slide.tcs", "initial_state { play = true }");
  step(0.0f);
  gpu::test::Image img = draw();
  EXPECT_TRUE(pixels(img, {at({0, 0, 0}, vparts::Red), at({1.2f, 0, 0}, Black)}, "XformAnimation.start", 3));
  step(1.0f);
  img = draw();
  EXPECT_TRUE(pixels(img, {at({0, 0, 0}, Black), at({1.2f, 0, 0}, vparts::Red)}, "XformAnimation.end", 3));
}

TEST_F(XformParts, DumpNamesTheAnimationOrNone)
{
  tmp.write("slide.tcs", pack::write_channel_set_text({channel("pos_x", "float1", {{0.0f, {0}}})}));
  const Handle x = spawn_moving("slide.tcs", "");
  CaptureLog log;
  EP::XformAnimation::get_class()->dump(x, 2);
  EXPECT_TRUE(log.contains("  rc_name : \"slide.tcs\"\n")) << log.text();
  Entity::destroy_all();
  Entity::update(0.0f);
  const Handle y = spawn_moving("absent.tcs", "");
  log.clear();
  EP::XformAnimation::get_class()->dump(y, 0);
  EXPECT_TRUE(log.contains("rc_name : \"<none>\"\n")) << log.text();
}

} // namespace anim_parts_test
