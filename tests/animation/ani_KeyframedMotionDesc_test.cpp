/*
 * Motion descriptions are read from text, built into node trees and played on a rig with two
 * generated clips. keyframed_load parses the text and fills a description, and
 * build_keyframed_motion turns that into nodes of the fixture's Motion. The tests then move the
 * tree with set_param and update and read clip times, poses and node counts from it. The fixture
 * has to register the motion enums, load the clips and start the motion before a tree is built.
 */
#include "animation/ani_KeyframedMotionDesc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tests/animation/ani_TestRig.h"
#include "tests/support/support_CaptureLog.h"

using namespace ani_rig;
using ani2::Motion;
using Node = ani2::Motion::Node;

namespace {

// A running blend of two distance-driven clips, the second following the first, with a node type that
// motions do not have.
constexpr const char* KeyframedRunText = R"(
motion {
  uid = "run"
  motion_type = "Animation"
  is_continuous = true
  blend_in { is_enabled = true duration = 0.5 }
  node { type = "Param1Blend" index = 0 name = "speed" }
  node { type = "AnimationByVelocity" index = 1 parent_i = 0 }
  node { type = "Animation" index = 2 parent_i = 1 rc_name = "walk" name = "walk" }
  node { type = "AnimationByVelocity" index = 3 parent_i = 0 }
  node { type = "Animation" index = 4 parent_i = 3 sync_i = 2 rc_name = "half" }
  node { type = "VelocityBlendXZ" index = 5 }
  time_range { name = "stride" begin = 0.25 end = 0.75 }
  time_point { event = "step" time = 0.5 }
}
)";

// Type, parent, sync and blend-in are left out on purpose, so that this text shows the defaults.
constexpr const char* KeyframedIdleText = R"(
motion {
  uid = "idle"
  node { index = 0 rc_name = "walk" }
}
)";

bool keyframed_load(const char* text, rc_KeyframedMotionDesc* out)
{
  DataTree tree;
  DataParser parser;
  if (!parser.parse_memory(text, uint32_t(std::strlen(text)), tree, DataParser::FormatText, "motion.tc")) return false;
  // The reset comes before the load, so a field that the text leaves out has its default and not
  // whatever out held before.
  rc_KeyframedMotionDesc::da_desc().reset(out);
  return rc_KeyframedMotionDesc::da_desc().load(tree.root_node()->find_child("motion"), out);
}

// "Spine" turns by 0.5 about y and "Motive", the node at index 1, moves along z. The clip's own
// speed is travel / duration: 4 / 2 = 2 units per second for "walk" and 3 / 1 = 3 for "half".
pack::Animation2 keyframed_clip(float duration, float travel)
{
  return rig_clip({"Spine", "Motive"},
                  {rig_node(0, {{0, {0, 2, 0}, Quaternion()}, {duration, {0, 2, 0}, turn_y(0.5f)}}),
                   rig_node(1, {{0, {0, 0, 0}, Quaternion()}, {duration, {0, 0, travel}, Quaternion()}})},
                  1);
}

class KeyframedMotion : public RigClipsTest {
protected:
  void SetUp() override
  {
    // The enums are registered first because the descriptions give motion and node types by name.
    ani2::register_motion_enums();
    // A fatal failure inside load_rig returns only from load_rig. The macro makes it end SetUp
    // too, before the motion starts on a rig that is not ready.
    ASSERT_NO_FATAL_FAILURE(load_rig({{"walk", keyframed_clip(2.0f, 4.0f)}, {"half", keyframed_clip(1.0f, 3.0f)}}));
    motion.start(&rig.obj);
  }
  void TearDown() override
  {
    // The motion was started on the rig's object, so it is reset before the base class takes the
    // rig down.
    motion.reset();
    RigClipsTest::TearDown();
  }

  Motion motion;
};

TEST_F(KeyframedMotion, TextDescriptionIsReadWithItsDefaults)
{
  EXPECT_NE(da::find_factory("rc_KeyframedMotionDesc"), nullptr);
  rc_KeyframedMotionDesc d;
  ASSERT_TRUE(keyframed_load(KeyframedRunText, &d));
  EXPECT_STREQ(d.uid.c_str(), "run");
  EXPECT_EQ(d.motion_type.value(), rc_KeyframedMotionDesc::motionAnimation);
  EXPECT_TRUE(d.is_continuous);
  EXPECT_FALSE(d.is_single_pose);
  EXPECT_TRUE(d.blend_in.is_enabled);
  EXPECT_FLOAT_EQ(d.blend_in.duration, 0.5f);
  // The description keeps all six nodes, including the one that a motion cannot build.
  ASSERT_EQ(d.node.count(), 6u);
  EXPECT_EQ(d.node[0].type.value(), rc_KeyframedMotionNode::nodeParam1Blend);
  // -1 stands for no parent, and likewise for no sync master in sync_i.
  EXPECT_EQ(d.node[0].parent_i, -1);
  EXPECT_EQ(d.node[4].sync_i, 2);
  EXPECT_STREQ(d.node[4].rc_name.c_str(), "half");
  EXPECT_EQ(d.node[5].type.value(), rc_KeyframedMotionNode::nodeVelocityBlendXZ);
  ASSERT_EQ(d.time_range.count(), 1u);
  EXPECT_FLOAT_EQ(d.time_range[0].end, 0.75f);
  ASSERT_EQ(d.time_point.count(), 1u);
  EXPECT_STREQ(d.time_point[0].event.c_str(), "step");

  rc_KeyframedMotionDesc idle;
  ASSERT_TRUE(keyframed_load(KeyframedIdleText, &idle));
  EXPECT_EQ(idle.motion_type.value(), rc_KeyframedMotionDesc::motionNone);
  EXPECT_FALSE(idle.blend_in.is_enabled);
  // The duration has its default even while the blend is disabled, so is_enabled has to be checked
  // and not the duration.
  EXPECT_FLOAT_EQ(idle.blend_in.duration, 0.15f);
  ASSERT_EQ(idle.node.count(), 1u);
  EXPECT_EQ(idle.node[0].type.value(), rc_KeyframedMotionNode::nodeAnimation);
  EXPECT_EQ(idle.node[0].sync_i, -1);
}

TEST_F(KeyframedMotion, DescriptionBuildsTheTreeItNames)
{
  rc_KeyframedMotionDesc run;
  ASSERT_TRUE(keyframed_load(KeyframedRunText, &run));
  support::CaptureLog log;
  Node* root = ani2::build_keyframed_motion(motion, run);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ani.Motion", "VelocityBlendXZ"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(motion.root_node(), root) << "nothing ran before, so nothing blends in";
  // Six nodes are described and five built: the VelocityBlendXZ node is skipped with a warning and
  // the rest of the tree still stands.
  EXPECT_EQ(motion.node_count(), 5u);
  EXPECT_EQ(root->type(), uint32_t(Node::typeParam1Blend));
  EXPECT_EQ(motion.find_node(calc_hash("speed")), root);

  // Children stand in the order in which the description lists them, so "walk" is under child 0
  // and "half" under child 1.
  Node* by_walk = root->child(0);
  Node* by_half = root->child(1);
  ASSERT_TRUE(by_walk && by_half);
  EXPECT_EQ(by_walk->type(), uint32_t(Node::typeAnimationByVelocity));
  Node* walk = by_walk->child(0);
  Node* half = by_half->child(0);
  ASSERT_TRUE(walk && half);
  EXPECT_EQ(motion.find_node(calc_hash("walk")), walk);
  EXPECT_STREQ(walk->ani_name(), "walk");
  EXPECT_STREQ(half->ani_name(), "half");
  EXPECT_TRUE(walk->ani().looped()) << "a continuous motion loops its clips";
  EXPECT_EQ(half->sync_master(), walk);
  EXPECT_FLOAT_EQ(by_walk->weight(), 0.5f) << "parents are linked with weight 1, normalised in pairs";

  // Halfway between the clips, the distance runs the master at 2 + (3 - 2) * 0.5 units per second, and
  // the follower at its own speed.
  motion.set_param(root, 0, 0.5f);
  motion.update(1.0f, {0, 0, 2.5f}, nullptr);
  // The distance of 2.5 at the blended speed of 2.5 takes "walk" 1 second on, while "half" at 3
  // units per second gets to 2.5 / 3, about 0.83.
  EXPECT_NEAR(walk->ani().time(), 1.0f, 1e-5f);
  EXPECT_NEAR(half->ani().time(), 2.5f / 3.0f, 1e-5f);
  ASSERT_NE(motion.evaluate_root(), nullptr);
}

TEST_F(KeyframedMotion, BlendInFreezesTheRunningMotion)
{
  rc_KeyframedMotionDesc idle, run;
  ASSERT_TRUE(keyframed_load(KeyframedIdleText, &idle));
  ASSERT_TRUE(keyframed_load(KeyframedRunText, &run));
  Node* idle_root = ani2::build_keyframed_motion(motion, idle);
  ASSERT_NE(idle_root, nullptr);
  motion.update(0.5f, {}, nullptr);
  // The rotation is copied before the next build, which freezes this pose and replaces the idle
  // tree.
  Quaternion before = motion.evaluate_root()->rotation(boneSpine);

  Node* run_root = ani2::build_keyframed_motion(motion, run);
  ASSERT_NE(run_root, nullptr);
  Node* t = motion.root_node();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->type(), uint32_t(Node::typeTransition));
  EXPECT_FLOAT_EQ(t->blend_duration(), 0.5f);
  ASSERT_NE(t->child(0), nullptr);
  EXPECT_EQ(t->child(0)->type(), uint32_t(Node::typePose));
  expect_rotation(t->child(0)->pose().rotation(boneSpine), before, "the frozen pose");
  EXPECT_EQ(t->child(1), run_root);
  // The transition, the frozen pose and the five nodes of the run make seven. The idle node itself
  // is gone.
  EXPECT_EQ(motion.node_count(), 7u);

  // This step brings the transition exactly to its duration of 0.5 and it is still the root. It
  // takes the next update to dissolve it.
  motion.update(0.5f, {0, 0, 1}, nullptr);
  EXPECT_EQ(motion.root_node(), t);
  motion.update(0.1f, {0, 0, 1}, nullptr);
  EXPECT_EQ(motion.root_node(), run_root) << "the finished transition dissolves";
  EXPECT_EQ(motion.node_count(), 5u);

  // Without a blend-in the motion switches at once.
  ani2::build_keyframed_motion(motion, idle);
  // The idle motion has its blend-in disabled, so its single node replaces the whole run tree with
  // no transition or frozen pose in between.
  EXPECT_EQ(motion.node_count(), 1u);
  EXPECT_EQ(motion.root_node()->type(), uint32_t(Node::typeAnimation));
}

} // namespace
