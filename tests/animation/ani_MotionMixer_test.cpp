/*
 * Checks how several motions are layered onto one skeleton by comparing the rig's bone matrices
 * with values worked out from the clip keys. The fixture loads four constant clips, then gives the
 * mixer a mesh and a rest pose as its target. Each mixing test adds motions as sources, whose add
 * order gives the index used for weights, and then hands in a weight for each source. The last
 * weight still missing starts the mix, so bones are read only after the round is complete. The
 * later tests cover the bookkeeping around this: limits, removed sources and reused slots.
 */
#include "animation/ani_MotionMixer.h"

#include <gtest/gtest.h>

#include "tests/animation/ani_TestRig.h"
#include "tests/support/support_CaptureLog.h"
#include "visual3d/v3_SkeletalMesh.h"

using namespace ani_rig;
using ani2::Motion;
using ani2::MotionMixer;

namespace ani_MotionMixer_test_local {

// Constant clips over the rig: "stand" turns the spine and the left arm, "reach" turns the left arm
// further and moves the motive bone, "nod" turns the spine by 90 degrees about x and moves nothing,
// "lift" turns the root about z.
const Quaternion StandSpine = turn_y(0.4f);
const Quaternion StandArm = turn_x(0.2f);
const Quaternion ReachArm = turn_z(0.6f);
// The turn helpers halve the angle, so this quarter turn is the quaternion (0.7071, 0, 0, 0.7071).
const Quaternion NodSpine = turn_x(RigPi / 2);
const Quaternion LiftRoot = turn_z(RigPi / 2);

// Two equal keys at 0 s and 1 s give the same value at any time between them, so expected
// transforms do not depend on how far a motion was advanced.
pack::Animation2::Node mixer_const(uint32_t name_index, const Vector3& pos, const Quaternion& rot)
{
  return rig_node(name_index, {{0, pos, rot}, {1, pos, rot}});
}

void mixer_expect_xform(const Matrix4& got, const Matrix4& want, const char* what)
{
  // EXPECT rather than ASSERT lets the loop run on, so one failure lists each wrong element with
  // its row and column.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got(r, c), want(r, c), 1e-5f) << what << " (" << r << "," << c << ")";
}

class MotionMix : public RigClipsTest {
protected:
  void SetUp() override
  {
    // The ASSERTs in load_rig return only from load_rig itself; this wrapper makes SetUp stop too.
    // In the clips, the first argument of mixer_const is an index into that clip's own name list,
    // not a rig bone: in "reach", 0 means ArmL. The trailing 1 marks its second node as the motive
    // node.
    ASSERT_NO_FATAL_FAILURE(load_rig({
        {"stand", rig_clip({"Spine", "ArmL"}, {mixer_const(0, {0, 2, 0}, StandSpine), mixer_const(1, {1, 0, 0}, StandArm)})},
        {"reach", rig_clip({"ArmL", "Motive"},
                           {mixer_const(0, {1, 0.5f, 0}, ReachArm), mixer_const(1, {0, 0, 3}, Quaternion())}, 1)},
        {"nod", rig_clip({"Spine"}, {mixer_const(0, {0, 0, 0}, NodSpine)})},
        {"lift", rig_clip({"Root"}, {mixer_const(0, {0, 0, 0}, LiftRoot)})},
    }));
    // The skeleton goes in before the rest pose is read, since the pose is expected to come back
    // with one part for each bone of the rig.
    mesh.set_skeleton(&rig.obj);
    mesh.get_rest_pose(pose);
    ASSERT_EQ(pose.part_count(), uint32_t(boneCount));
    mixer.set_target(&mesh, &pose);
  }
  void TearDown() override
  {
    // The motions play clips of the loaded package, so they let go of them before the base class
    // unloads it.
    for (Motion& m : motions) m.reset();
    RigClipsTest::TearDown();
  }

  // Motion n playing one clip as its root.
  Motion* clip_motion(uint32_t n, const char* clip)
  {
    // Starting again empties the motion, so a slot used twice in one test ends up with one root
    // clip and not two.
    motions[n].start(&rig.obj);
    EXPECT_NE(motions[n].add_animation(clip, true, 1.0f), nullptr) << clip;
    motions[n].update(0.1f, {}, nullptr);
    return &motions[n];
  }

  // This is the transform relative to the parent bone; full_part_xform gives the model-space one,
  // which the object-space checks need.
  const Matrix4& bone(uint32_t b) const { return rig.obj.part_xform(b); }

  // Members are destroyed in reverse order, so the mixer goes before the pose and the mesh whose
  // addresses it was given in SetUp.
  viz3::SkeletalMesh mesh;
  ani2::Pose pose;
  MotionMixer mixer;
  // The tests play "stand" in 0, "reach" or a hand-built tree in 1, "nod" in 2 and "lift" in 3.
  Motion motions[4];
};

TEST_F(MotionMix, OverrideThenPartialAtHalfWeight)
{
  ASSERT_EQ(mixer.add_source(ani2::blendOverride, clip_motion(0, "stand")), 0);
  ASSERT_EQ(mixer.add_source(ani2::blendPartial, clip_motion(1, "reach")), 1);
  mixer.set_weight(0, 1.0f);
  // This is the second of two weights, so the mix runs inside this call.
  mixer.set_weight(1, 0.5f);

  mixer_expect_xform(bone(boneSpine), rig_xform(StandSpine, {0, 2, 0}), "spine from the override");
  // The rotation goes half-way by slerp and the position linearly: y runs from 0 in "stand" to 0.5
  // in "reach", which gives 0.25.
  Quaternion arm = ani2::blend_rotation_slerp(StandArm, ReachArm, 0.5f);
  mixer_expect_xform(bone(boneArmL), rig_xform(arm, {1, 0.25f, 0}), "arm half-way to the partial source");
  // "reach" holds its motive node at z = 3, so blending it at half weight would show up here as z
  // = 1.5.
  mixer_expect_xform(bone(boneMotive), rig_xform(Quaternion(), rest_translation(boneMotive)),
                     "the partial source's motive part is not blended");
  mixer_expect_xform(bone(boneTail), rig_xform(rest_rotation(boneTail), rest_translation(boneTail)), "tail at rest");

  // At full weight the partial source writes its parts outright.
  mixer.set_weight(0, 1.0f);
  // The first mix used up its weights, so both sources need one again, even the override whose
  // value did not change.
  mixer.set_weight(1, 1.0f);
  mixer_expect_xform(bone(boneArmL), rig_xform(ReachArm, {1, 0.5f, 0}), "arm from the partial source");
  mixer_expect_xform(bone(boneSpine), rig_xform(StandSpine, {0, 2, 0}), "spine kept");
}

TEST_F(MotionMix, AdditiveLayersOnlyWhatTheSourceAnimates)
{
  ani2::Pose identity;
  identity.resize(boneCount);
  // The pose has a value for all six bones, each without turn or offset, so this layer touches
  // each bone and must still leave it where it was.
  for (uint32_t i = 0; i < boneCount; ++i) identity.set_part(i, Quaternion(), Vector3());
  motions[1].start(&rig.obj);
  ASSERT_NE(motions[1].add_pose(identity), nullptr);

  ASSERT_EQ(mixer.add_source(ani2::blendOverride, clip_motion(0, "stand")), 0);
  ASSERT_EQ(mixer.add_source(ani2::blendAdditive, &motions[1]), 1);
  mixer.set_weight(0, 1.0f);
  mixer.set_weight(1, 1.0f);
  mixer_expect_xform(bone(boneSpine), rig_xform(StandSpine, {0, 2, 0}), "an identity layer changes nothing");
  mixer_expect_xform(bone(boneRoot), rig_xform(Quaternion(), rest_translation(boneRoot)), "root unchanged");

  // A clip of one bone: that bone turns on top of the pose below; the bones it does not animate keep
  // their place instead of taking their rest offset a second time.
  mixer.clear_sources();
  ASSERT_EQ(mixer.add_source(ani2::blendOverride, clip_motion(0, "stand")), 0);
  ASSERT_EQ(mixer.add_source(ani2::blendAdditive, clip_motion(2, "nod")), 1);
  mixer.set_weight(0, 1.0f);
  mixer.set_weight(1, 1.0f);
  // The additive turn is the left factor. The two turns have different axes, so swapping them
  // would give another result. The "nod" position is zero and adds nothing to (0, 2, 0).
  mixer_expect_xform(bone(boneSpine), rig_xform(NodSpine * StandSpine, {0, 2, 0}), "spine turned by 90 degrees");
  // Neither clip animates these bones. Adding the rest offset twice would put the tail at (0, 0,
  // -2) instead of (0, 0, -1) and double its turn of -0.5.
  for (uint32_t b : {boneRoot, boneArmR, boneTail}) {
    SCOPED_TRACE(b);
    mixer_expect_xform(bone(b), rig_xform(rest_rotation(b), rest_translation(b)), "untouched bone");
  }
  mixer_expect_xform(bone(boneArmL), rig_xform(StandArm, {1, 0, 0}), "arm from the override only");
}

TEST_F(MotionMix, TinyWeightsAndNonClipRootsContributeNothing)
{
  ani2::Pose turned;
  turned.resize(boneCount);
  // Each part gets a quarter turn and y = 5, far from both "stand" and the rest pose, so a layer
  // applied at full strength would be noticed.
  for (uint32_t i = 0; i < boneCount; ++i) turned.set_part(i, LiftRoot, Vector3{0, 5, 0});
  struct Case {
    int32_t blend;
    const char* name;
  };
  const Case cases[] = {{ani2::blendOverride, "override"},
                        {ani2::blendPartial, "partial"},
                        {ani2::blendAdditive, "additive"},
                        {ani2::blendObjspaceAdditive, "object-space additive"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pose is shared by all cases, so it goes back to rest first and no case starts from the
    // mix of the one before.
    mesh.get_rest_pose(pose);
    motions[1].start(&rig.obj);
    ASSERT_NE(motions[1].add_pose(turned), nullptr);
    mixer.clear_sources();
    mixer.add_source(ani2::blendOverride, clip_motion(0, "stand"));
    mixer.add_source(c.blend, &motions[1]);
    mixer.set_weight(0, 1.0f);
    // The tiny weight still counts as handed in: it completes the round and the mix runs, but the
    // source adds nothing to it.
    mixer.set_weight(1, 1e-7f);
    mixer_expect_xform(bone(boneSpine), rig_xform(StandSpine, {0, 2, 0}), "weight 1e-7 is off");
    // An object-space layer leaves the relative transforms alone, so the check above could not see
    // it; only the model-space transform would show it.
    mixer_expect_xform(rig.obj.full_part_xform(boneRoot), rig_xform(Quaternion(), rest_translation(boneRoot)),
                       "model space untouched");
  }

  // A partial source whose root blends other nodes writes nothing, at any weight.
  motions[1].start(&rig.obj);
  // The blend node becomes the root with both clips below it, so this motion's root is not a clip.
  Motion::Node* blend = motions[1].add_param1_blend();
  Motion::Node* reach = motions[1].add_animation("reach", true, 1.0f);
  Motion::Node* nod = motions[1].add_animation("nod", true, 1.0f);
  ASSERT_TRUE(blend && reach && nod);
  motions[1].link(blend, reach, 1.0f);
  motions[1].link(blend, nod, 1.0f);
  // A partial source blends at 0.5 and writes its parts outright at 1.0, so both ways are tried.
  for (float w : {0.5f, 1.0f}) {
    SCOPED_TRACE(w);
    mixer.clear_sources();
    mixer.add_source(ani2::blendOverride, clip_motion(0, "stand"));
    mixer.add_source(ani2::blendPartial, &motions[1]);
    mixer.set_weight(0, 1.0f);
    mixer.set_weight(1, w);
    mixer_expect_xform(bone(boneArmL), rig_xform(StandArm, {1, 0, 0}), "arm from the override only");
    mixer_expect_xform(bone(boneSpine), rig_xform(StandSpine, {0, 2, 0}), "spine from the override only");
  }
}

TEST_F(MotionMix, RoundsMixOnceAndObjectSpaceLayersComeLast)
{
  ASSERT_EQ(mixer.add_source(ani2::blendOverride, clip_motion(0, "stand")), 0);
  ASSERT_EQ(mixer.add_source(ani2::blendAdditive, clip_motion(2, "nod")), 1);
  mixer.set_weight(0, 1.0f);
  // A second weight for the same source replaces the first but does not count as the missing one.
  mixer.set_weight(0, 0.5f);
  // weight_set is a bit mask of the sources heard from in this round: bit 0 alone gives 1.
  EXPECT_EQ(mixer.weight_set(), 1u);
  mixer_expect_xform(bone(boneSpine), rig_xform(rest_rotation(boneSpine), rest_translation(boneSpine)),
                     "no mix before every source has its weight");
  mixer.set_weight(1, 1.0f);
  EXPECT_EQ(mixer.weight_set(), 0u) << "the round starts over";
  // The override's weight of 0.5 does not scale its pose: the full StandSpine turn is expected. A
  // second mix would add the quarter turn of "nod" twice.
  mixer_expect_xform(bone(boneSpine), rig_xform(NodSpine * StandSpine, {0, 2, 0}), "mixed once");
  EXPECT_FLOAT_EQ(mixer.source(0).weight, 0.5f) << "with the last weight";

  // An object-space layer is applied to the model-space transforms after the pose is set: the relative
  // transforms keep the mix, the model-space ones carry the layer on top.
  mixer.clear_sources();
  // The object-space source is added first on purpose: it must come last whatever its index.
  ASSERT_EQ(mixer.add_source(ani2::blendObjspaceAdditive, clip_motion(3, "lift")), 0);
  ASSERT_EQ(mixer.add_source(ani2::blendOverride, clip_motion(0, "stand")), 1);
  mixer.set_weight(0, 1.0f);
  mixer.set_weight(1, 1.0f);
  mixer_expect_xform(bone(boneSpine), rig_xform(StandSpine, {0, 2, 0}), "relative transform from the override");

  // A second rig gets the "stand" pose alone and so supplies the model-space transforms as they
  // are before the layer.
  Rig plain;
  ASSERT_TRUE(plain.load());
  ani2::Pose stand;
  ASSERT_NE(motions[0].evaluate_root(), nullptr);
  // The evaluated pose is const, so it is copied before its matrices are built; they must be built
  // before xforms() is read.
  ani2::copy_pose(*motions[0].evaluate_root(), &stand);
  stand.build_xforms();
  plain.obj.set_part_xforms(stand.xforms(), stand.part_count());
  const ani2::Pose* lift = motions[3].evaluate_root();
  ASSERT_NE(lift, nullptr);
  for (uint32_t b = 0; b < boneCount; ++b) {
    SCOPED_TRACE(b);
    Matrix4 want;
    // The layer is the left factor and translations sit in the last column, so it turns a bone
    // about the model's origin, not about the bone's own.
    Matrix4::mul(want, rig_xform(lift->rotation(b), lift->translation(b)), plain.obj.full_part_xform(b));
    mixer_expect_xform(rig.obj.full_part_xform(b), want, "layer times the mixed model-space transform");
  }
}

TEST_F(MotionMix, LimitsAreRefused)
{
  support::CaptureLog log;
  // A source without a motion still takes a slot, so the list can be filled without playing
  // anything.
  for (uint32_t i = 0; i < MotionMixer::MaxSources; ++i) EXPECT_EQ(mixer.add_source(ani2::blendPartial, nullptr), int32_t(i));
  EXPECT_EQ(mixer.add_source(ani2::blendPartial, nullptr), -1);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani2::MotionMixer", "sources"));
  EXPECT_EQ(mixer.source_count(), MotionMixer::MaxSources);
  // One bit stands for each source, so sixteen sources fill the low sixteen bits.
  EXPECT_EQ(mixer.source_mask(), 0xFFFFu);

  // Valid indices run from 0 to 15, so 16 is the first one outside; the refused weight must leave
  // no bit behind.
  mixer.set_weight(16, 1.0f);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani2::MotionMixer", "weight for source 16"));
  EXPECT_EQ(mixer.weight_set(), 0u);

  viz3::SkeletalMesh extra[MotionMixer::MaxMeshes + 1];
  // All MaxMeshes calls succeed, so the target mesh set in SetUp does not take one of these
  // places.
  for (uint32_t i = 0; i < MotionMixer::MaxMeshes; ++i) EXPECT_TRUE(mixer.add_mesh(&extra[i]));
  EXPECT_FALSE(mixer.add_mesh(&extra[MotionMixer::MaxMeshes]));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani2::MotionMixer", "meshes"));
  mixer.remove_mesh(&extra[0]);
  EXPECT_EQ(mixer.mesh_count(), MotionMixer::MaxMeshes - 1);
}

} // namespace ani_MotionMixer_test_local
using namespace ani_MotionMixer_test_local;

TEST_F(MotionMix, ARemovedSourceLeavesTheRoundAndItsSlotIsTakenAgain)
{
  ASSERT_EQ(mixer.add_source(ani2::blendOverride, clip_motion(0, "stand")), 0);
  ASSERT_EQ(mixer.add_source(ani2::blendPartial, clip_motion(1, "reach")), 1);
  ASSERT_EQ(mixer.add_source(ani2::blendAdditive, clip_motion(2, "nod")), 2);
  // Source 1 had its weight for the round; once source 0 leaves, source 2's weight completes it.
  mixer.set_weight(1, 1.0f);
  mixer.remove_source(0);
  // The count reaches up to the last slot in use, so it stays 3 although two sources are left.
  EXPECT_EQ(mixer.source_count(), 3u) << "the others keep their indices";
  EXPECT_EQ(mixer.source(0).motion, nullptr);
  // The round now waits for sources 1 and 2 only. Source 1 already has its weight, so this call
  // runs the mix.
  mixer.set_weight(2, 1.0f);
  EXPECT_EQ(mixer.weight_set(), 0u) << "the round ran without the removed source";
  mixer_expect_xform(bone(boneArmL), rig_xform(ReachArm, {1, 0.5f, 0}), "the partial source was mixed");

  // A weight for the removed index is refused like any other index that is no source.
  support::CaptureLog log;
  mixer.set_weight(0, 1.0f);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani2::MotionMixer", "weight for source 0 of 3 ignored"));
  // Removing a slot that is already empty, or an index past the end, changes nothing: the next
  // source still gets index 0.
  mixer.remove_source(0);
  mixer.remove_source(7);

  // The free slot is taken first; removing the last sources trims the list.
  ASSERT_EQ(mixer.add_source(ani2::blendOverride, &motions[3]), 0);
  mixer.remove_source(2);
  EXPECT_EQ(mixer.source_count(), 2u);
  mixer.remove_source(0);
  // Slot 0 is already empty, so removing source 1 trims both and the count drops from 2 to 0.
  mixer.remove_source(1);
  EXPECT_EQ(mixer.source_count(), 0u);
  EXPECT_EQ(mixer.source_mask(), 0u);
  EXPECT_EQ(mixer.add_source(ani2::blendOverride, &motions[0]), 0);

  // A full mixer with a removed slot takes a new source there.
  for (uint32_t i = 1; i < MotionMixer::MaxSources; ++i) ASSERT_EQ(mixer.add_source(ani2::blendOverride, &motions[0]), int32_t(i));
  // The limit message is searched for next, so the earlier lines are dropped first.
  log.clear();
  EXPECT_EQ(mixer.add_source(ani2::blendOverride, &motions[0]), -1);
  EXPECT_TRUE(log.contains("can't have more than 16 sources"));
  mixer.remove_source(5);
  // Only slot 5 is free, so the full list takes the new source there and not at the end.
  EXPECT_EQ(mixer.add_source(ani2::blendOverride, &motions[1]), 5);
}
