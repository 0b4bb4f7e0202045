/*
 * Checks how a skeletal mesh drives its skeleton instance, using a six-bone chain whose expected
 * positions can be worked out by hand. A packed skeleton record is loaded and bound to an
 * instance, which the mesh then poses, blends, tracks and attaches children to, and the results
 * are read back from the instance. Whole poses and single-bone changes are told apart by when the
 * skin becomes current again. Other cases use a bare mesh to cover calls without a skeleton, fixed
 * bounds and drawing outside the render interface.
 */
#include "visual3d/v3_SkeletalMesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_NullNode3D.h"

namespace skeletal_mesh_test {

constexpr float SkinPi = 3.14159265f;

Matrix4 skin_move(float x, float y, float z) { return Matrix4::translation_matrix(Vector3{x, y, z}); }

// Compares all sixteen elements within 1e-5, since the transforms have been through sines,
// products and quaternion conversions; the message names the element that is off.
void expect_skin_matrix(const Matrix4& a, const Matrix4& b, const char* what = "")
{
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), 1e-5f) << what << " (" << r << "," << c << ")";
}

// A chain of six bones one unit apart up y, "b0".."b5"; "grip" aliases b4, the socket "hand" sits on b5.
pack::MeshSkeletonDesc skin_chain()
{
  pack::MeshSkeletonDesc d;
  // Each bone's parent is the one before it, and b0 has parent -1. The first matrix is the inverse
  // bind, the second the rest transform relative to the parent: b4 has (0, -4, 0) and (0, 1, 0),
  // so at rest it stands at (0, 4, 0) in model space. A change to either must keep the two in
  // step.
  for (int i = 0; i < 6; ++i)
    d.bones.push_back({"b" + std::to_string(i), "node" + std::to_string(i), i - 1, -1, 0.0f,
                       skin_move(0, -float(i), 0), i ? skin_move(0, 1, 0) : Matrix4()});
  d.aliases = {{"grip", 4}};
  d.sockets = {{"hand", 5, {0.5f, 0, 0}, {0, 0, SkinPi / 2}}, {"belt", pack::MeshSkeletonSocket::OnMesh, {0, 0, 1}, {0, 0, 0}}};
  return d;
}

std::vector<uint8_t> skin_record(const std::string& payload)
{
  return support::record_vector("MeshSkeleton", MeshSkeleton::Version, payload);
}

// Loads the chain, binds an instance to it and hands that to the mesh. A test must check loaded
// first, as a failed load skips the bind and a constructor cannot use ASSERT. The members are
// declared in order of dependence, so they are destroyed mesh first, then instance, then data.
struct SkinChain {
  SkinChain()
  {
    const std::vector<uint8_t> bytes = skin_record(pack::write_MeshSkeleton(skin_chain()));
    InMemStream in(bytes.data(), uint32_t(bytes.size()));
    loaded = data.load(in) && inst.bind(&data);
    mesh.set_skeleton(&inst);
  }
  // The mesh only borrows the instance, a member here, so it lets go of it before either is
  // destroyed.
  ~SkinChain() { mesh.release_skeleton(); }
  MeshSkeleton data{"chain"};
  MeshSkeletonInst inst;
  viz3::SkeletalMesh mesh;
  bool loaded = false;
};

} // namespace skeletal_mesh_test

using namespace skeletal_mesh_test;

TEST(SkeletalMesh, PosesBecomeRelativeTransformsOrBlendIntoModelSpace)
{
  SkinChain c;
  ASSERT_TRUE(c.loaded);
  MultiPartObject3D::Pose rest;
  c.mesh.get_rest_pose(rest);
  ASSERT_EQ(rest.part_count(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_NEAR((rest.translation(i) - c.inst.part_rest_xform(i).translation()).length(), 0.0f, 1e-6f);
    // A quaternion and its negative are the same rotation, so no turn may come back with w as 1 or
    // -1.
    EXPECT_NEAR(std::fabs(rest.rotation(i).w), 1.0f, 1e-6f);
  }

  // Bone 2 turned a quarter about z: everything above it leans over to -x.
  MultiPartObject3D::Pose bent;
  c.mesh.get_rest_pose(bent);
  bent.set_part(2, Quaternion::from_axis_angle(Vector3{0, 0, 1}, SkinPi / 2), bent.translation(2));
  c.mesh.set_pose(bent);
  EXPECT_FALSE(c.mesh.is_skin_stale());
  // b2 stays at (0, 2, 0) and the three bones above it, one unit each, now run along -x, which
  // puts b5 at (-3, 2, 0).
  EXPECT_NEAR((c.inst.full_part_xform(5).translation() - Vector3{-3, 2, 0}).length(), 0.0f, 1e-5f);
  expect_skin_matrix(c.inst.part_xform(2), bent.xforms()[2], "relative");

  // Blending the rest pose's rotations in at weight 1 multiplies each model-space transform once more.
  MultiPartObject3D::Pose nudge;
  nudge.resize(6);
  // One unit along z for each part. Blending works on model-space transforms, so the steps do not
  // add up along the chain: b5 ends at z = 1, not 6.
  for (uint32_t i = 0; i < 6; ++i) nudge.set_part(i, Quaternion(), Vector3{0, 0, 1});
  c.mesh.blend_pose(nudge, 1.0f);
  EXPECT_NEAR((c.inst.full_part_xform(5).translation() - Vector3{-3, 2, 1}).length(), 0.0f, 1e-5f);
  // The relative transforms were not touched: the next relative change brings back the set pose.
  c.mesh.set_part_xform(0, c.inst.part_xform(0));
  EXPECT_NEAR((c.inst.full_part_xform(5).translation() - Vector3{-3, 2, 0}).length(), 0.0f, 1e-5f);

  support::AssertProbe probe;
  MultiPartObject3D::Pose wrong;
  // Five parts for six bones: the pose is refused as a whole. Bone 1 was at its rest offset
  // before, so a partly applied pose would show there as (9, 9, 9).
  wrong.resize(5);
  for (uint32_t i = 0; i < 5; ++i) wrong.set_part(i, Quaternion(), Vector3{9, 9, 9});
  c.mesh.set_pose(wrong);
  EXPECT_TRUE(probe.reported("xform.count() == _part_xform.count()"));
  expect_skin_matrix(c.inst.part_xform(1), skin_move(0, 1, 0), "unchanged");
}

// set_part_xform only marks the skin stale, so that several bones can be changed for one update.
// Reading the world transform does not clear the mark; prepare_render and an explicit update_skin
// both do.
TEST(SkeletalMesh, APartTransformLeavesTheSkinStaleUntilTheDraw)
{
  SkinChain c;
  ASSERT_TRUE(c.loaded);
  c.mesh.update_skin();
  EXPECT_FALSE(c.mesh.is_skin_stale());
  c.mesh.set_part_xform(3, Matrix4::rotation_x(0.3f) * skin_move(0, 1, 0));
  EXPECT_TRUE(c.mesh.is_skin_stale());
  c.mesh.get_world_xform();
  EXPECT_TRUE(c.mesh.is_skin_stale());
  c.mesh.prepare_render();
  EXPECT_FALSE(c.mesh.is_skin_stale());
  c.mesh.set_part_xform(3, skin_move(0, 1, 0));
  c.mesh.update_skin();
  EXPECT_FALSE(c.mesh.is_skin_stale());
}

TEST(SkeletalMesh, MotiveBoneAndTrackers)
{
  SkinChain c;
  ASSERT_TRUE(c.loaded);
  EXPECT_TRUE(c.mesh.set_motive_bone(1));
  // The argument is not a part index: 1 selects part 5, the last bone of the chain. 0 is refused
  // below and leaves the earlier choice in place.
  EXPECT_EQ(c.inst.motive_part(), 5u);
  EXPECT_TRUE(c.inst.motive_relative());
  EXPECT_FALSE(c.mesh.set_motive_bone(0));
  EXPECT_EQ(c.inst.motive_part(), 5u);

  // Through the alias: the tracker takes b4's inverse bind, so it keeps b4's bind transform.
  const int32_t t = c.mesh.add_tracker("grip", MultiPartObject3D::AxisNone);
  ASSERT_EQ(t, 0);
  EXPECT_EQ(c.inst.tracker(0).part, 4);
  expect_skin_matrix(c.inst.tracker(0).reference, skin_move(0, 4, 0), "reference");
  {
    support::CaptureLog log;
    EXPECT_EQ(c.mesh.add_tracker("nothing", MultiPartObject3D::AxisNone), -1);
    EXPECT_TRUE(log.contains("part named \"nothing\" not found, tracker ignored"));
  }
  c.mesh.set_local_xform(skin_move(10, 0, 0));
  // With the node at x = 10, b4 stands at (10, 4, 0) in the world, so the target lies 5 units
  // straight along z from it.
  c.mesh.update_tracker(0, Vector3{10, 4, 5}, 1.0f);
  EXPECT_EQ(c.mesh.tracker_target(0).z, 0.0f); // not enabled: nothing changes
  c.mesh.enable_tracker(0, true);
  c.mesh.update_tracker(0, Vector3{10, 4, 5}, 1.0f);
  EXPECT_EQ(c.mesh.tracker_target(0).z, 5.0f);
  // Turning a bone leaves the skin to be brought up to date before the draw.
  EXPECT_TRUE(c.mesh.is_skin_stale());

  // Without a skeleton, adding a tracker returns -1 and the rest pose comes back with no parts.
  // The three calls under the probe share one check, which does not tell which of them reported.
  viz3::SkeletalMesh bare;
  EXPECT_EQ(bare.add_tracker("grip", MultiPartObject3D::AxisNone), -1);
  support::AssertProbe probe;
  bare.set_part_xform(0, Matrix4());
  bare.update_skin();
  EXPECT_FALSE(bare.set_motive_bone(1));
  EXPECT_TRUE(probe.reported("_skeleton"));
  MultiPartObject3D::Pose p;
  bare.get_rest_pose(p);
  EXPECT_EQ(p.part_count(), 0u);
}

TEST(SkeletalMesh, FixedBoundsIgnoreTheBoxCentreAndTheScale)
{
  for (float scale : {1.0f, 3.0f}) {
    viz3::SkeletalMesh mesh;
    mesh.set_local_xform(skin_move(10, 0, 0) * Matrix4::scale_matrix(Vector3{scale, scale, scale}));
    // The half extents are 1, 2 and 3. The radius is the largest of them, 3, not the half diagonal
    // of about 3.74, and the world box runs from 9 to 11 in x at both scales.
    mesh.set_fixed_bounds(AABB(Vector3{-1, -2, -3}, Vector3{1, 2, 3}));
    EXPECT_TRUE(mesh.has_fixed_bounds());
    EXPECT_TRUE(mesh._flags & Node3D::FlagSphereCached);
    EXPECT_TRUE(mesh._flags & Node3D::FlagBoundsCached);
    EXPECT_EQ(mesh._bsphere.centre.x, 10.0f);
    EXPECT_EQ(mesh._bsphere.radius, 3.0f);
    EXPECT_EQ(mesh._bsphere.radius_sq, 9.0f);
    EXPECT_EQ(mesh._world_aabb.min_pt.x, 9.0f);
    EXPECT_EQ(mesh._world_aabb.min_pt.y, -2.0f);
    EXPECT_EQ(mesh._world_aabb.min_pt.z, -3.0f);
    EXPECT_EQ(mesh._world_aabb.max_pt.x, 11.0f);
    EXPECT_EQ(mesh._world_aabb.max_pt.y, 2.0f);
    EXPECT_EQ(mesh._world_aabb.max_pt.z, 3.0f);
    // An off-centre box is still centred on the node.
    mesh.set_fixed_bounds(AABB(Vector3{4, 4, 4}, Vector3{6, 5, 5}));
    EXPECT_EQ(mesh._bsphere.centre.x, 10.0f);
    // Half extents 1, 0.5 and 0.5 give radius 1; the box's own centre at x = 5 adds nothing to the
    // node's 10.
    EXPECT_EQ(mesh._bsphere.radius, 1.0f);
  }
}

TEST(SkeletalMesh, AttachesToASocketOnALaterBone)
{
  SkinChain c;
  ASSERT_TRUE(c.loaded);
  NullNode3D child;
  c.mesh.attach_child(&child, "hand");
  EXPECT_EQ(child._attach_obj, &c.inst);
  EXPECT_EQ(child._attach_part, 5);
  expect_skin_matrix(child._local_xform, c.data.socket(0).frame, "frame");
  // The hand's frame at the tip: (0.5, 0, 0) out of b5 at (0, 5, 0), turned a quarter about z.
  c.inst.set_part_xform(0, skin_move(0, 0, 2));
  const Matrix4& w = child.get_world_xform();
  EXPECT_NEAR((w.translation() - Vector3{0.5f, 5, 2}).length(), 0.0f, 1e-5f);
  // Element (1, 0) is the sine of the turn about z, so 1 means the socket's quarter turn reached
  // the child.
  EXPECT_NEAR(w(1, 0), 1.0f, 1e-5f);
  child.detach();

  support::CaptureLog log;
  NullNode3D lost;
  c.mesh.attach_child(&lost, "elsewhere");
  // An unknown name leaves the child without a parent and logs once, so a caller has to look at
  // the parent to learn that the attach failed.
  EXPECT_EQ(lost._parent, nullptr);
  EXPECT_EQ(log.count("mesh-skeleton has no bone named \"elsewhere\", ignoring attaching child"), 1u);
}

TEST(SkeletalMesh, NothingDrawsOutsideTheRenderInterface)
{
  viz3::SkeletalMesh mesh;
  EXPECT_STREQ(mesh.type_name().c_str(), "viz3.SkeletalMesh");
  support::AssertProbe probe;
  mesh.draw_immediate(nullptr, 0);
  EXPECT_TRUE(probe.reported("non-RHI render not supported"));
  // Opened after the draw, so that the text compared below holds the dump alone; its two leading
  // spaces match the indent of 2 passed in.
  support::CaptureLog log;
  mesh.dump(2);
  EXPECT_EQ(log.text(), "  <not-constructed>\n");
}
