/*
 * Binds clips to a small test rig through ani2::Animation, steps them in time and compares the
 * poses and root motion with closed-form values. The walk helpers give the expected motion at a
 * time t, and anim_test_walk stores the same motion as keys at 0 s and 2 s, so the two must change
 * together. The tests share a fixture that loads the clips; they pick one by name, optionally turn
 * looping on, call update, and then write a pose. Tests for the partial writers fill the pose with
 * marker values first, so that an untouched part can be told from a written one.
 */
#include "animation/ani_Animation.h"

#include <gtest/gtest.h>

#include "tests/animation/ani_TestRig.h"
#include "tests/support/support_CaptureLog.h"

using namespace ani_rig;

namespace {

// "walk", 2 s: the spine turns about y by pi/4 per second, the left arm about x by pi/6 per second while
// rising half a unit per second, the motive node travels 2 units per second along z.
Quaternion anim_test_walk_spine(float t) { return turn_y(RigPi / 4 * t); }
// At t = 2 this gives turn_x(pi/3), the arm's last key. The straight-line formula holds because a
// turn between two keys about one fixed axis runs at constant speed.
Quaternion anim_test_walk_arm(float t) { return turn_x(RigPi / 6 * t); }
// At t = 2 this gives {1, 1, 0}, the arm's last key.
Vector3 anim_test_walk_arm_pos(float t) { return {1.0f, 0.5f * t, 0.0f}; }

pack::Animation2 anim_test_walk()
{
  // The tracks refer to nodes by their index in the name list, and the closing 2 names the motive
  // node the same way: index 2 is "Motive".
  return rig_clip({"Spine", "ArmL", "Motive"},
                  {rig_node(0, {{0, {0, 2, 0}, Quaternion()}, {2, {0, 2, 0}, turn_y(RigPi / 2)}}),
                   rig_node(1, {{0, {1, 0, 0}, Quaternion()}, {2, {1, 1, 0}, turn_x(RigPi / 3)}}),
                   rig_node(2, {{0, {0, 0, 0}, Quaternion()}, {2, {0, 0, 4}, Quaternion()}})},
                  2);
}

// gtest builds a new fixture object for each test and runs SetUp again, so a test starts from
// freshly loaded clips.
class AnimationClip : public RigClipsTest {
protected:
  // A fatal failure inside load_rig leaves load_rig alone. The wrapper makes SetUp return as well,
  // and gtest then skips the test body instead of running it on a half-loaded rig.
  void SetUp() override
  {
    // "wave", 1 s, has no motive node; "drift" moves a motive node the rig has no bone for; "ghost"
    // names a motive node past its nodes; "alien" animates nothing the rig has.
    ASSERT_NO_FATAL_FAILURE(load_rig({
        {"walk", anim_test_walk()},
        {"wave", rig_clip({"Root", "Spine"},
                          {rig_node(0, {{0, {0, 1, 0}, Quaternion()}, {1, {0, 3, 0}, turn_z(RigPi / 2)}}),
                           rig_node(1, {{0, {0, 2, 0}, Quaternion()}, {1, {0, 2, 0}, turn_x(RigPi / 2)}})})},
        {"drift", rig_clip({"Spine", "Hips"},
                           {rig_node(0, {{0, {0, 2, 0}, Quaternion()}, {1, {0, 2, 0}, Quaternion()}}),
                            rig_node(1, {{0, {0, 0, 0}, Quaternion()}, {1, {2, 0, 0}, Quaternion()}})},
                           1)},
        {"ghost", rig_clip({"Spine"}, {rig_node(0, {{0, {0, 2, 0}, Quaternion()}, {1, {0, 2, 0}, Quaternion()}})}, 5)},
        {"alien", rig_clip({"Wing"}, {rig_node(0, {{0, {0, 0, 0}, Quaternion()}, {1, {0, 0, 0}, Quaternion()}})})},
    }));
  }

  // A pose whose every part holds a marker no writer produces.
  static void mark(ani2::Pose& pose, uint32_t count)
  {
    // The marker translation lies well above the values the clips reach (walk's largest coordinate
    // is 4), so a 9 that survives means that nothing wrote the part.
    pose.resize(count);
    for (uint32_t i = 0; i < count; ++i) pose.set_part(i, turn_z(2.0f), Vector3{9.0f, 9.0f, 9.0f});
  }
};

TEST_F(AnimationClip, PartsBindByNodeNameAndUnboundPartsRest)
{
  ani2::Animation a;
  // A failed lookup must leave the object usable: the same animation binds "walk" next.
  EXPECT_FALSE(a.set_clip_by_name(&rig.obj, "no-such-clip", 1.0f, false));
  ASSERT_TRUE(a.set_clip_by_name(&rig.obj, "walk", 1.0f, false));
  EXPECT_EQ(a.part_count(), uint32_t(boneCount));
  EXPECT_EQ(a.record_count(), uint32_t(boneCount)) << "the motive node has a bone: no extra record";
  EXPECT_EQ(a.motive_part(), int32_t(boneMotive));
  EXPECT_FLOAT_EQ(a.duration(), 2.0f);
  // The offset is the motive track's last key minus its first, {0, 0, 4} - {0, 0, 0}. Looping adds
  // it when the clip wraps.
  expect_vector(a.get_motion_offset(), {0, 0, 4}, "one cycle's travel");

  // At 0.5 s the spine has turned pi/8, the arm pi/12 with a rise of 0.25, and the motive node is
  // at z = 1. Both output pointers may be null when the caller wants no root motion.
  a.update(0.5f, nullptr, nullptr);
  ani2::Pose pose;
  a.write_pose(pose);
  ASSERT_EQ(pose.part_count(), uint32_t(boneCount));
  expect_rotation(pose.rotation(boneSpine), anim_test_walk_spine(0.5f), "spine");
  expect_vector(pose.translation(boneSpine), {0, 2, 0}, "spine");
  expect_rotation(pose.rotation(boneArmL), anim_test_walk_arm(0.5f), "arm_l");
  expect_vector(pose.translation(boneArmL), anim_test_walk_arm_pos(0.5f), "arm_l");
  expect_vector(pose.translation(boneMotive), {0, 0, 1}, "the full pose holds the motive part");
  // The clip has no nodes for these bones and the pose started out empty, so write_pose itself
  // must supply the rest values.
  for (uint32_t b : {boneRoot, boneArmR, boneTail}) {
    expect_rotation(pose.rotation(b), rest_rotation(b), "unbound part at rest");
    expect_vector(pose.translation(b), rest_translation(b), "unbound part at rest");
  }

  // The capture has to exist before the binding, which is when the message is logged.
  support::CaptureLog log;
  ani2::Animation none;
  EXPECT_TRUE(none.set_clip_by_name(&rig.obj, "alien", 1.0f, false)) << "binding still succeeds";
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani2::Animation", "there's no nodes in clip affecting obj"));
  // The pose still holds walk's values from above, so this also shows that a clip without bound
  // nodes overwrites them with the rest pose.
  none.write_pose(pose);
  for (uint32_t b = 0; b < boneCount; ++b) expect_rotation(pose.rotation(b), rest_rotation(b), "rest");
}

TEST_F(AnimationClip, MirroredBindingReflectsThroughTheYZPlane)
{
  ani2::Animation a;
  ASSERT_TRUE(a.set_clip_by_name(&rig.obj, "walk", 1.0f, true));
  a.update(1.0f, nullptr, nullptr);
  ani2::Pose pose;
  a.write_pose(pose);
  // Flipping x turns the rotation (x, y, z, w) into (x, -y, -z, w); this returns the negated form,
  // which is the same rotation. A turn about x therefore keeps its direction, while the spine's
  // pi/4 about y becomes -pi/4.
  auto mirrored = [](const Quaternion& q) { return Quaternion{-q.x, q.y, q.z, -q.w}; };

  // arm_r plays its partner's node; arm_l's partner has no node in the clip, so it stays at rest;
  // the spine has no partner and plays its own node, reflected.
  expect_rotation_exact(pose.rotation(boneArmR), mirrored(anim_test_walk_arm(1.0f)), "arm_r from ArmL");
  // Translations change the sign of x alone: {1, 0.5, 0} at 1 s becomes {-1, 0.5, 0}.
  expect_vector(pose.translation(boneArmR), {-1.0f, 0.5f, 0.0f}, "arm_r from ArmL");
  expect_rotation_exact(pose.rotation(boneArmL), rest_rotation(boneArmL), "arm_l at rest");
  expect_vector(pose.translation(boneArmL), rest_translation(boneArmL), "arm_l at rest");
  expect_rotation_exact(pose.rotation(boneSpine), mirrored(anim_test_walk_spine(1.0f)), "spine");
  EXPECT_TRUE(a.mirrored());
}

TEST_F(AnimationClip, PartialWritersSkipTheMotivePart)
{
  struct Case {
    const char* clip;
    uint32_t motive_part;  // the part the writers leave alone
    uint32_t written_part; // a part they must write
    const char* why;
  };
  const Case cases[] = {
      {"wave", boneRoot, boneSpine, "no motive node: part 0 plays the motive"},
      {"walk", boneMotive, boneSpine, "the motive node's own bone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ani2::Animation a;
    ASSERT_TRUE(a.set_clip_by_name(&rig.obj, c.clip, 1.0f, false));
    EXPECT_EQ(a.motive_part(), int32_t(c.motive_part));
    a.update(0.5f, nullptr, nullptr);
    ani2::Pose pose;
    mark(pose, boneCount);
    a.write_bound_parts(pose);
    expect_vector(pose.translation(c.motive_part), {9, 9, 9}, "write_bound_parts left the motive part");
    expect_rotation(pose.rotation(boneTail), turn_z(2.0f), "write_bound_parts left an unbound part");
    // Both clips keep the spine at x = 0, so anything below the marker's 9 shows that the part was
    // written.
    EXPECT_LT(pose.translation(c.written_part).x, 9.0f) << "write_bound_parts wrote the bound part";

    // The first writer has replaced some markers, so the pose must be marked again before the
    // second one is judged.
    mark(pose, boneCount);
    // At full weight a touched part would lose its marker entirely, which makes a leftover marker
    // clear proof.
    a.blend_into(1.0f, pose);
    expect_vector(pose.translation(c.motive_part), {9, 9, 9}, "blend_into left the motive part");
    expect_rotation(pose.rotation(boneTail), turn_z(2.0f), "blend_into left an unbound part");
  }

  // Half-way: the slerp from the marker to the sample and the midpoint of the translations.
  ani2::Animation walk;
  ASSERT_TRUE(walk.set_clip_by_name(&rig.obj, "walk", 1.0f, false));
  walk.update(1.0f, nullptr, nullptr);
  ani2::Pose pose;
  mark(pose, boneCount);
  walk.blend_into(0.5f, pose);
  // The marker {9, 9, 9} and the sample {1, 0.5, 0} meet at {5, 4.75, 4.5}.
  expect_vector(pose.translation(boneArmL), (Vector3{9, 9, 9} + anim_test_walk_arm_pos(1.0f)) * 0.5f, "midpoint");
  Quaternion from = turn_z(2.0f), to = anim_test_walk_arm(1.0f);
  float angle = std::acos(from.dot(to));
  // At the half-way point both slerp weights are sin(angle/2) / sin(angle). Here the dot product
  // is about 0.52, the angle about 1.02 and w about 0.573. The dot product is positive, so neither
  // quaternion needs its sign flipped.
  float w = std::sin(0.5f * angle) / std::sin(angle);
  expect_rotation(pose.rotation(boneArmL),
                  {w * (from.x + to.x), w * (from.y + to.y), w * (from.z + to.z), w * (from.w + to.w)}, "slerp");
}

TEST_F(AnimationClip, MotiveNodesWithoutABoneAreTrackedButNeverWritten)
{
  struct Case {
    const char* clip;
    const char* record_name;
    Vector3 travel; // after 0.5 s
  };
  // "drift" moves 2 units along x in 1 s, hence 1 after half a second. "ghost" has no track for
  // its motive node, so its travel is zero.
  const Case cases[] = {{"drift", "Hips", {1, 0, 0}}, {"ghost", "<non-existing node>", {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    ani2::Animation a;
    ASSERT_TRUE(a.set_clip_by_name(&rig.obj, c.clip, 1.0f, false));
    // The extra record sits at index boneCount, just past the records of the bones, so code that
    // indexes a pose by record must stop before it.
    ASSERT_EQ(a.record_count(), uint32_t(boneCount) + 1);
    EXPECT_EQ(a.motive_part(), int32_t(boneCount));
    EXPECT_STREQ(a.record(boneCount).part_name, c.record_name);
    EXPECT_EQ(a.record(boneCount).parent, -1);
    // The 7s prove that update really stores a zero travel for "ghost" instead of leaving the
    // output alone.
    Vector3 delta{7, 7, 7};
    a.update(0.5f, nullptr, &delta);
    expect_vector(delta, c.travel, "root motion of the extra record");
    ani2::Pose pose;
    a.write_pose(pose);
    EXPECT_EQ(pose.part_count(), uint32_t(boneCount)) << "the extra record is not a part of the pose";
  }
}

TEST_F(AnimationClip, LoopingSpeedAndRootMotion)
{
  ani2::Animation a;
  ASSERT_TRUE(a.set_clip_by_name(&rig.obj, "walk", 1.0f, false));
  a.set_looped(true);
  Vector3 vel{7, 7, 7}, delta{7, 7, 7};
  a.update(1.0f, &vel, &delta);
  expect_vector(delta, {0, 0, 2}, "first step");
  expect_vector(vel, {0, 0, 0}, "tracking restarts on the first step");
  // 1 s + 1.5 s on a 2 s clip: the raw difference points back, so one cycle is added.
  a.update(1.5f, &vel, &delta);
  EXPECT_NEAR(a.time(), 0.5f, 1e-5f);
  // The motive node was at z = 2 and is now at z = 1. The raw difference -1 plus the cycle offset
  // 4 gives 3, which is 1.5 s at 2 units per second.
  expect_vector(delta, {0, 0, 3}, "wrapped step");
  ani2::Pose pose;
  a.write_pose(pose);
  expect_rotation(pose.rotation(boneSpine), anim_test_walk_spine(0.5f), "channels restarted and advanced by 0.5 s");

  ani2::Animation once;
  ASSERT_TRUE(once.set_clip_by_name(&rig.obj, "walk", 1.0f, false));
  once.set_looped(true);
  // This wraps in the very first step, with no earlier position to compare: 2.5 - 2 = 0.5.
  once.update(2.5f, nullptr, nullptr);
  EXPECT_NEAR(once.time(), 0.5f, 1e-5f) << "a 2.5 s step on a looped 2 s clip";

  ani2::Animation fast;
  ASSERT_TRUE(fast.set_clip_by_name(&rig.obj, "walk", 2.0f, false));
  // Two steps are needed because the first one reports zero velocity. Each covers 0.5 s of clip
  // time and 1 unit of travel, and 1 unit in 0.25 real seconds is 4 units per second, twice the
  // clip's own speed.
  fast.update(0.25f, &vel, &delta);
  fast.update(0.25f, &vel, &delta);
  EXPECT_NEAR(fast.time(), 1.0f, 1e-5f) << "speed 2 plays twice the clip time";
  expect_vector(delta, {0, 0, 1}, "travel in the second step");
  expect_vector(vel, {0, 0, 4}, "velocity per real second");
  fast.write_pose(pose);
  expect_rotation(pose.rotation(boneSpine), anim_test_walk_spine(1.0f), "pose at clip time 1 s");

  // A zero step changes nothing and writes no output.
  vel = delta = Vector3{7, 7, 7};
  // A velocity over a step of no length has no meaning, so the caller's values must survive.
  fast.update(0.0f, &vel, &delta);
  EXPECT_NEAR(fast.time(), 1.0f, 1e-6f);
  expect_vector(vel, {7, 7, 7}, "velocity untouched");
  expect_vector(delta, {7, 7, 7}, "delta untouched");
  fast.write_pose(pose);
  expect_rotation(pose.rotation(boneSpine), anim_test_walk_spine(1.0f), "pose unchanged");

  // Not looped: the clip holds its end.
  ani2::Animation hold;
  ASSERT_TRUE(hold.set_clip_by_name(&rig.obj, "walk", 1.0f, false));
  // The step runs 1 s past the end; the pose must stay at the 2 s key, a spine turn of pi/2.
  hold.update(3.0f, nullptr, nullptr);
  hold.write_pose(pose);
  expect_rotation(pose.rotation(boneSpine), anim_test_walk_spine(2.0f), "held at the end");
}

} // namespace
