/*
 * Checks the tree of animation nodes that turns clips, poses and blends into one pose. Nodes are
 * added loose and joined by link, parent first and then child; the node left without a parent is
 * the root. update checks the tree and moves its clocks, and evaluate_root then gives the pose for
 * that moment. The clips turn the spine at a steady rate, so the spine's angle tells which clip
 * was sampled and at what time. A bad link is refused at once, while an incomplete tree is found
 * by update, which then removes all its nodes.
 */
#include "animation/ani_Motion.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "tests/animation/ani_TestRig.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

using namespace ani_rig;
using ani2::Motion;
using Node = ani2::Motion::Node;

namespace {

// Spine turns of the clips, per second of clip time.
constexpr float WalkTurn = RigPi / 4;  // "walk", 2 s, motive 2 u/s
// Twice the turn rate of "walk" and half its length, so both clips end at the same angle of 90
// degrees.
constexpr float HalfTurn = RigPi / 2;  // "half", 1 s, motive 2 u/s
// Without a motive node this clip has no travel speed, which the distance-driven case below relies
// on.
constexpr float WaveTurn = RigPi / 3;  // "wave", 1 s, no motive node
// Four different rates, so the blended angle shows which two directions were picked.
constexpr float DirTurn[4] = {0.2f, 0.4f, 0.6f, 0.8f}; // "fwd", "back", "left", "right", 1 s, motive 2 u/s

// Slerp between the two keys gives turn_per_s * t at clip time t: "walk" ends at 90 degrees after
// 2 s and stands at 22.5 degrees at 0.5 s. The position stays at the spine's rest offset.
pack::Animation2::Node motion_test_spine(float turn_per_s, float duration)
{
  return rig_node(0, {{0, {0, 2, 0}, Quaternion()}, {duration, {0, 2, 0}, turn_y(turn_per_s * duration)}});
}

pack::Animation2 motion_test_clip(float turn_per_s, float duration, float travel)
{
  // A travel of zero leaves the motive node out altogether instead of adding one that stands
  // still. Otherwise the speed is travel over duration, for "walk" 4 / 2 = 2 units per second.
  if (travel == 0.0f) return rig_clip({"Spine"}, {motion_test_spine(turn_per_s, duration)});
  return rig_clip({"Spine", "Motive"},
                  {motion_test_spine(turn_per_s, duration),
                   rig_node(1, {{0, {0, 0, 0}, Quaternion()}, {duration, {0, 0, travel}, Quaternion()}})},
                  1);
}

Quaternion motion_test_nlerp(const Quaternion& a, Quaternion b, float x)
{
  // q and -q are the same rotation, so b is negated when it lies on the far side, which makes the
  // blend take the shorter way.
  if (a.dot(b) <= 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
  Quaternion r{a.x + (b.x - a.x) * x, a.y + (b.y - a.y) * x, a.z + (b.z - a.z) * x, a.w + (b.w - a.w) * x};
  // A straight mix of two unit quaternions is shorter than 1: for turns 90 degrees apart, the
  // midpoint has length 0.92. It must be scaled back to be a rotation.
  return r.normalized();
}

class MotionTree : public RigClipsTest {
protected:
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(load_rig({
        {"walk", motion_test_clip(WalkTurn, 2.0f, 4.0f)},
        {"half", motion_test_clip(HalfTurn, 1.0f, 2.0f)},
        {"wave", motion_test_clip(WaveTurn, 1.0f, 0.0f)},
        {"fwd", motion_test_clip(DirTurn[0], 1.0f, 2.0f)},
        {"back", motion_test_clip(DirTurn[1], 1.0f, 2.0f)},
        {"left", motion_test_clip(DirTurn[2], 1.0f, 2.0f)},
        {"right", motion_test_clip(DirTurn[3], 1.0f, 2.0f)},
    }));
    // The motion is bound to the rig object, so it starts only once the rig and its clips are
    // loaded.
    motion.start(&rig.obj);
  }
  void TearDown() override
  {
    // The nodes use clips of the package, so the tree is emptied before the base class unloads it.
    motion.reset();
    RigClipsTest::TearDown();
  }

  Motion motion;
};

TEST_F(MotionTree, SingleClipTreeReportsDurationProgressAndFinish)
{
  // An unknown clip name gives null and adds no node: the count after the next clip is 1.
  EXPECT_EQ(motion.add_animation("no-such-clip", false, 1.0f), nullptr);
  EXPECT_FALSE(motion.flags() & Motion::flagStarted) << "a clip that can't be made clears the started bit";
  Node* walk = motion.add_animation("walk", false, 2.0f);
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(motion.node_count(), 1u);
  EXPECT_EQ(motion.root_node(), walk);
  EXPECT_FLOAT_EQ(motion.get_duration(), 1.0f) << "2 s of clip at speed 2";
  EXPECT_FLOAT_EQ(walk->ani_speed(), 4.0f) << "4 units per cycle over 1 s";

  // The odd start value shows that update writes the delta itself, since a finished tree must
  // bring it to zero.
  Vector3 delta{7, 7, 7};
  motion.update(0.25f, {}, &delta);
  // Progress is a share of the played duration: 0.25 s of 1 s. At speed 2 the clip itself stands
  // at 0.5 s of its 2 s.
  EXPECT_NEAR(motion.get_progress(), 0.25f, 1e-5f);
  EXPECT_FALSE(motion.finished());
  // This makes 1.25 s in all, past the end, so the clip stops at progress 1 instead of wrapping.
  motion.update(1.0f, {}, &delta);
  EXPECT_TRUE(motion.finished()) << "a clip that is not looped finishes at its end";
  EXPECT_NEAR(motion.get_progress(), 1.0f, 1e-5f);
  motion.update(0.25f, {}, &delta);
  expect_vector(delta, {0, 0, 0}, "a finished tree moves nothing");
  const ani2::Pose* pose = motion.evaluate_root();
  ASSERT_NE(pose, nullptr);
  expect_rotation(pose->rotation(boneSpine), turn_y(WalkTurn * 2.0f), "held at the end");

  // The new clip is a second root beside "walk". That is fine here because no update follows to
  // check the tree.
  ASSERT_NE(motion.add_animation("wave", true, 1.0f), nullptr);
  EXPECT_FALSE(motion.finished()) << "adding a node clears the finished flag";
}

TEST_F(MotionTree, FreezeThenATransitionBlendsInAndDissolves)
{
  ASSERT_NE(motion.add_animation("walk", true, 1.0f), nullptr);
  motion.update(0.5f, {}, nullptr);
  // freeze replaces the whole tree by one pose node that holds what the tree showed at this
  // moment, here "walk" at 0.5 s.
  Node* frozen = motion.freeze();
  ASSERT_NE(frozen, nullptr);
  EXPECT_EQ(frozen->type(), uint32_t(Node::typePose));
  EXPECT_EQ(motion.node_count(), 1u);
  // node_used has one bit for each slot taken, so the number of set bits must agree with
  // node_count.
  EXPECT_EQ(std::popcount(motion.node_used()), 1);
  EXPECT_TRUE(motion.finished());
  expect_rotation(frozen->pose().rotation(boneSpine), turn_y(WalkTurn * 0.5f), "the frozen pose");

  Node* wave = motion.add_animation("wave", true, 1.0f);
  Node* t = motion.add_transition(1.0f);
  ASSERT_TRUE(wave && t);
  // Link order matters: the first child is what the transition leaves, the second what it goes to.
  ASSERT_TRUE(motion.link(t, frozen, 1.0f));
  ASSERT_TRUE(motion.link(t, wave, 1.0f));
  EXPECT_EQ(motion.root_node(), t);

  // Each step is a quarter of the 1 s transition, so the new clip gains 0.25 a step and the frozen
  // pose loses as much.
  const float weights[4][2] = {{0.75f, 0.25f}, {0.5f, 0.5f}, {0.25f, 0.75f}, {0.0f, 1.0f}};
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    motion.update(0.25f, {}, nullptr);
    ASSERT_EQ(motion.root_node(), t);
    EXPECT_NEAR(frozen->weight(), weights[step][0], 1e-6f);
    EXPECT_NEAR(wave->weight(), weights[step][1], 1e-6f);
    const ani2::Pose* pose = motion.evaluate_root();
    ASSERT_NE(pose, nullptr);
    float x = step < 3 ? weights[step][1] : 1.0f;
    // "wave" starts with the transition, so after step 1 it stands at 0.5 s, a turn of 30 degrees.
    // After the last step it is exactly at its 1 s end and must show the last key, although it
    // loops.
    Quaternion want = step < 3 ? motion_test_nlerp(turn_y(WalkTurn * 0.5f), turn_y(WaveTurn * 0.25f * float(step + 1)), x)
                               : turn_y(WaveTurn * 1.0f);
    expect_rotation(pose->rotation(boneSpine), want, "blended spine");
  }
  EXPECT_FLOAT_EQ(t->blend_time(), 1.0f);
  EXPECT_EQ(motion.node_count(), 3u) << "the transition stands until the next update";

  // Only now does the finished transition go away, taking the frozen pose with it and leaving
  // "wave" as a root without parent.
  motion.update(0.25f, {}, nullptr);
  EXPECT_EQ(motion.node_count(), 1u);
  EXPECT_EQ(motion.root_node(), wave);
  EXPECT_EQ(wave->parent(), nullptr);
  EXPECT_EQ(wave->depth(), 0u);
  EXPECT_EQ(std::popcount(motion.node_used()), 1) << "the transition's and the frozen pose's slots are free";
}

TEST_F(MotionTree, TwoRootsAreRefused)
{
  ASSERT_NE(motion.add_animation("walk", true, 1.0f), nullptr);
  ASSERT_NE(motion.add_animation("wave", true, 1.0f), nullptr);
  // Both recorders are set up before update, because adding a second root is allowed and it is
  // update that rejects it.
  support::AssertProbe probe;
  support::CaptureLog log;
  motion.update(0.1f, {}, nullptr);
  EXPECT_TRUE(probe.reported("root_cnt <= 1"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani.Motion", "tree is invalid, all nodes removed"));
  EXPECT_EQ(motion.node_count(), 0u);
  EXPECT_EQ(motion.root_node(), nullptr);
  // Updating the emptied tree is allowed and does nothing, even with a displacement.
  motion.update(0.1f, {1, 0, 0}, nullptr);
  EXPECT_EQ(motion.node_count(), 0u);
}

TEST_F(MotionTree, DirectionalBlendFollowsTheDisplacement)
{
  Node* dir = motion.add_directional_blend_xz();
  // The children's order is their meaning: index 0 is forward, 1 back, 2 left and 3 right.
  Node* clip[4] = {motion.add_animation("fwd", true, 1.0f), motion.add_animation("back", true, 1.0f),
                   motion.add_animation("left", true, 1.0f), motion.add_animation("right", true, 1.0f)};
  for (Node* c : clip) {
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(motion.link(dir, c, 1.0f));
    EXPECT_FALSE(c->self_update()) << "the blend drives its clips";
  }
  // Negative z picks the back clip and positive x the right one. Both parts are equally long, so
  // the blend between them is 0.5.
  motion.update(1.0f, {1, 0, -1}, nullptr);
  ASSERT_EQ(motion.root_node(), dir);
  // dir_z and dir_x hold child indices, not signs: 1 is "back" and 3 is "right".
  EXPECT_EQ(dir->dir_z(), 1);
  EXPECT_EQ(dir->dir_x(), 3);
  EXPECT_FLOAT_EQ(dir->dir_blend(), 0.5f);
  // The displacement was covered in 1 s, so the velocity has the same numbers.
  expect_vector(dir->velocity(), {1, 0, -1}, "velocity of the blend");
  const float advanced = std::sqrt(2.0f) / 2.0f; // the distance over a clip speed of 2 units per second
  // All four clips advance, also the two that are not shown, so they stay in step when the
  // direction changes. The distance 1.414 at 2 units per second gives 0.707 s.
  for (Node* c : clip) EXPECT_NEAR(c->ani().time(), advanced, 1e-5f);
  const ani2::Pose* pose = motion.evaluate_root();
  ASSERT_NE(pose, nullptr);
  // At 0.707 s "back" has turned by 0.283 and "right" by 0.566, so half each gives 0.424 radians.
  expect_rotation(pose->rotation(boneSpine),
                  motion_test_nlerp(turn_y(DirTurn[1] * advanced), turn_y(DirTurn[3] * advanced), 0.5f),
                  "back and right, half each");

  motion.update(1.0f, {0, 0, 0}, nullptr);
  for (Node* c : clip) EXPECT_NEAR(c->ani().time(), advanced, 1e-6f) << "standing still advances nothing";
  // With no displacement there is no direction, so the index falls back to 0 and the weight to 0.
  EXPECT_EQ(dir->dir_z(), 0);
  EXPECT_EQ(dir->weight(), 0.0f);
}

TEST_F(MotionTree, ParameterDrivenClipShowsItsPhase)
{
  Node* by = motion.add_animation_by_param1();
  Node* walk = motion.add_animation("walk", true, 1.0f);
  ASSERT_TRUE(by && walk);
  ASSERT_TRUE(motion.link(by, walk, 1.0f));
  // The clip was added as looped; linking it below the parameter node turned that off.
  EXPECT_FALSE(walk->ani().looped()) << "a parameter-driven clip does not loop";
  // The parameter is a share of the clip's length: 0.25 of 2 s is 0.5 s.
  motion.set_param(by, 0, 0.25f);
  // Neither the time step nor the displacement may move the clip, so each frame must show the same
  // angle.
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    motion.update(0.1f, {0, 0, 1}, nullptr);
    const ani2::Pose* pose = motion.evaluate_root();
    ASSERT_NE(pose, nullptr);
    expect_rotation(pose->rotation(boneSpine), turn_y(WalkTurn * 0.5f), "the clip at 0.5 s");
  }
}

TEST_F(MotionTree, FollowerShowsItsMastersProgress)
{
  Node* blend = motion.add_param1_blend();
  Node* walk = motion.add_animation("walk", true, 1.0f);
  Node* half = motion.add_animation("half", true, 1.0f);
  ASSERT_TRUE(blend && walk && half);
  ASSERT_TRUE(motion.link(blend, walk, 1.0f));
  ASSERT_TRUE(motion.link(blend, half, 1.0f));
  // The master is named first. The clips differ in length, so progress is shared and not time: a
  // quarter means 0.5 s of "walk" but 0.25 s of "half".
  motion.sync(walk, half, true);
  ASSERT_EQ(motion.root_node(), blend);
  EXPECT_EQ(motion.order(0), walk) << "the master is placed before its follower";
  EXPECT_EQ(motion.order(1), half);
  // Both were linked with weight 1, and 1 / (1 + 1) is 0.5.
  EXPECT_FLOAT_EQ(walk->weight(), 0.5f) << "two children's weights are normalised";
  // The steps add up to 2.4 s, more than the 2 s of "walk".
  for (float dt : {0.5f, 0.8f, 1.1f}) {
    SCOPED_TRACE(dt);
    motion.update(dt, {}, nullptr);
    float progress = walk->ani().time() / walk->ani().duration();
    EXPECT_NEAR(half->ani().time() / half->ani().duration(), progress, 1e-5f);
    EXPECT_NEAR(motion.get_progress(), progress, 1e-5f);
    expect_vector(half->delta(), walk->delta(), "the follower takes its master's root motion");
  }
}

TEST_F(MotionTree, MendedTreesAreEmptiedOrRefused)
{
  using Build = std::function<void(Motion&)>;
  // Each case builds a tree that link accepts but update must reject, with the message expected
  // for it.
  struct Case {
    const char* name;
    Build build;
    const char* message;
  };
  auto clip = [](Motion& m) { return m.add_animation("walk", true, 1.0f); };
  const Case cases[] = {
      {"transition with one child",
       [&](Motion& m) {
         // The parent is added before its children, so it gets slot 0, which is the node[0] in the
         // messages.
         Node* t = m.add_transition(1.0f);
         m.link(t, clip(m), 1.0f);
       },
       "node[0] : missing child[1]"},
      {"directional blend with three clips",
       [&](Motion& m) {
         Node* d = m.add_directional_blend_xz();
         for (int i = 0; i < 3; ++i) m.link(d, clip(m), 1.0f);
       },
       "node[0] : missing child[3]"},
      {"directional blend over a pose",
       [&](Motion& m) {
         Node* d = m.add_directional_blend_xz();
         ani2::Pose p;
         for (int i = 0; i < 3; ++i) m.link(d, clip(m), 1.0f);
         // With the pose as fourth child none is missing, so it is the check of the child's type
         // that fails.
         m.link(d, m.add_pose(p), 1.0f);
       },
       "node[0] : invalid child[3] type (must by Animation)"},
      {"distance-driven clip that does not travel",
       [&](Motion& m) {
         Node* v = m.add_animation_by_velocity();
         // "wave" has no motive node, so its speed is 0 and a distance cannot be turned into clip
         // time.
         m.link(v, m.add_animation("wave", true, 1.0f), 1.0f);
       },
       "node[0] : invalid child[0] animation \"wave\" speed (0.000000)"},
      {"parameter blend with one child",
       [&](Motion& m) {
         Node* p = m.add_param1_blend();
         m.link(p, clip(m), 1.0f);
       },
       "node[0] : missing child[1]"},
      {"three-way parameter blend with two children",
       [&](Motion& m) {
         // This blend needs at least three children, unlike the one above, which is complete with
         // two.
         Node* x = m.add_paramx_blend();
         m.link(x, clip(m), 1.0f);
         m.link(x, clip(m), 1.0f);
       },
       "node[0] : missing child[2]"},
      {"parameter-driven clip without its clip", [&](Motion& m) { m.add_animation_by_param1(); },
       "node[0] : missing child[0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with an empty tree, so the slot numbers in the messages start at 0 again.
    motion.start(&rig.obj);
    c.build(motion);
    support::CaptureLog log;
    support::AssertProbe probe;
    motion.update(0.1f, {0, 0, 1}, nullptr);
    EXPECT_TRUE(log.contains(LogLevel::Error, "ani2::Motion::Node", c.message)) << log.text();
    EXPECT_TRUE(log.contains(LogLevel::Error, "ani.Motion", "tree is invalid, all nodes removed"));
    EXPECT_EQ(motion.node_count(), 0u);
    // An empty tree has no root, so there is no pose to return and callers must expect null.
    EXPECT_EQ(motion.evaluate_root(), nullptr);
  }

  // A cycle, or a seventh child, is refused at the link and leaves the tree as it was.
  motion.start(&rig.obj);
  Node* a = motion.add_param1_blend();
  Node* b = motion.add_param1_blend();
  Node* c = motion.add_param1_blend();
  ASSERT_TRUE(motion.link(a, b, 1.0f));
  ASSERT_TRUE(motion.link(b, c, 1.0f));
  {
    support::CaptureLog log;
    // a is already above c by way of b, so putting it below c would close the ring a, b, c.
    EXPECT_FALSE(motion.link(c, a, 1.0f));
    EXPECT_TRUE(log.contains(LogLevel::Error, "ani.Motion", "cycle"));
  }
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(c->child(0), nullptr);
  Node* wide = motion.add_paramx_blend();
  // An empty pose is enough here, since only the number of children matters and this tree is never
  // updated.
  for (uint32_t i = 0; i < Motion::MaxChildren; ++i) ASSERT_TRUE(motion.link(wide, motion.add_pose(ani2::Pose()), 1.0f));
  Node* seventh = motion.add_pose(ani2::Pose());
  {
    support::CaptureLog log;
    EXPECT_FALSE(motion.link(wide, seventh, 1.0f));
    EXPECT_TRUE(log.contains(LogLevel::Error, "ani.Motion", "6 children"));
  }
  EXPECT_EQ(seventh->parent(), nullptr);

  // Two children of weight 0 stay silent instead of dividing by zero.
  motion.start(&rig.obj);
  Node* blend = motion.add_param1_blend();
  Node* w0 = motion.add_animation("walk", true, 1.0f);
  Node* w1 = motion.add_animation("half", true, 1.0f);
  ASSERT_TRUE(motion.link(blend, w0, 0.0f));
  ASSERT_TRUE(motion.link(blend, w1, 0.0f));
  // The weights add up to 0, so they cannot be scaled to a sum of 1 and must stay 0; the tree
  // itself remains valid and still gives a pose.
  motion.update(0.1f, {}, nullptr);
  EXPECT_EQ(w0->weight(), 0.0f);
  EXPECT_EQ(w1->weight(), 0.0f);
  ASSERT_NE(motion.evaluate_root(), nullptr);
}

} // namespace
