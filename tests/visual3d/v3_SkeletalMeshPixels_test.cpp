// Skinned meshes drawn through the visual world on the render interface's device: the generated
// two-bone bar at rest, posed, blended, and with a child on its upper bone's socket.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "visual3d/v3_SkeletalMesh3.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace skinned_pixels_test {

using gpu::test::argb;

constexpr uint32_t SkinPixelsSize = 256;
constexpr float SkinPixelsPi = 3.14159265f;
const uint32_t SkinWhite = 0xFFFFFFFF, SkinBlack = 0xFF000000, SkinRed = 0xFFFF0000;

class SkinnedPixels : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    support::install_content_shaders();
    ResourceCache::instance().initialize();
    MeshSkeleton::register_resource_class();
    SkeletalMesh3::register_resource_class();
    viz3::StaticMeshResource::register_class();

    ASSERT_TRUE(support::register_material(support::skinned_material("unit.px.skinned")));
    ASSERT_TRUE(support::register_material(support::mesh_material("unit.px.mesh")));

    add_records(false);
    ASSERT_TRUE(_package.load());

    _scene = VisualWorld3D::instance()->create_scene("skinned");
    ASSERT_TRUE(_bar.set_mesh("px.bar-mesh"));
    // The bar stands from (0, -1, 5) to (0, 1, 5), its joint at the centre of the view.
    _bar.set_local_xform(Matrix4::translation_matrix(Vector3{0, -1, 5}));
    _scene->add(&_bar);
  }
  void TearDown() override
  {
    _scene->clear();
    VisualWorld3D::instance()->destroy_scene(_scene);
    _bar.release_meshes();
    _bar.release_skeleton();
    _package.unload();
    viz3::StaticMeshResource::unregister_class();
    SkeletalMesh3::unregister_resource_class();
    MeshSkeleton::unregister_resource_class();
    support::InTempDirTest::TearDown();
  }

  // The package: the bar's skeleton, the bar (its first skin white, or gold) and a red cap.
  void add_records(bool gold_first)
  {
    const pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.25f, 1.0f);
    pack::SkeletalMeshRecord r;
    pack::SkeletalMeshPartRecord part;
    part.name = "bar";
    support::MeshLook gold;
    gold.color[2] = 0.0f;
    part.skins = {{"plain", {support::mesh_preset("px.white", "unit.px.skinned")}},
                  {"Gold", {support::mesh_preset("px.gold", "unit.px.skinned", gold)}}};
    if (gold_first) std::swap(part.skins[0], part.skins[1]);
    part.mesh = bar.mesh;
    r.parts.push_back(part);
    r.skeleton = "px.bar";
    for (int i = 0; i < 4; ++i) r.sphere[i] = bar.sphere[i];
    for (int i = 0; i < 3; ++i) r.box_min[i] = bar.box_min[i], r.box_max[i] = bar.box_max[i];
    support::MeshLook red;
    red.color[1] = red.color[2] = 0.0f;
    _package.add("MeshSkeleton", "px.bar", pack::write_MeshSkeleton(bar.skeleton), MeshSkeleton::Version);
    _package.add("SkeletalMesh3", "px.bar-mesh", pack::write_SkeletalMesh3(r), SkeletalMesh3::Version);
    _package.add("StaticMesh3", "px.cap",
                 pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(0.15f, 0.15f, 0.15f),
                                                              support::mesh_preset("px.red", "unit.px.mesh", red))),
                 pack::StaticMesh3Version);
  }

  gpu::test::Probe at(float x, float y, uint32_t colour)
  {
    Vector2 v;
    EXPECT_TRUE(_camera.project(Vector3{x, y, 5}, int32_t(SkinPixelsSize), int32_t(SkinPixelsSize), &v));
    return {uint32_t(v.x), uint32_t(v.y), colour};
  }

  // A pose of the bar: the lower bone at rest, the upper one turned by angle about z round the joint.
  void bent_pose(float angle, MultiPartObject3D::Pose* pose)
  {
    _bar.get_rest_pose(*pose);
    pose->set_part(1, Quaternion::from_axis_angle(Vector3{0, 0, 1}, angle), Vector3{0, 1, 0});
  }

  support::TestPackage _package{"skinned-pixels"};
  viz3::Scene* _scene = nullptr;
  viz3::SkeletalMesh _bar;
  cam::Camera _camera; // at the origin looking along +z
};

} // namespace skinned_pixels_test

using namespace skinned_pixels_test;

TEST_F(SkinnedPixels, TheBarStandsBendsAndBlends)
{
  support::WorldFrame frame(SkinPixelsSize);
  gpu::test::Image img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0, -0.5f, SkinWhite), at(0, 0.6f, SkinWhite), at(0, 0.95f, SkinWhite),
                                            at(-0.6f, 0, SkinBlack), at(0, 1.2f, SkinBlack)}))
      << "at rest";

  // The upper bone turned a quarter about z: the upper half lies along -x from the joint; where it stood
  // is background.
  MultiPartObject3D::Pose bent;
  bent_pose(SkinPixelsPi / 2, &bent);
  _bar.set_pose(bent);
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0, -0.5f, SkinWhite), at(-0.6f, 0, SkinWhite), at(-0.95f, 0, SkinWhite),
                                            at(0, 0.6f, SkinBlack), at(0, 0.95f, SkinBlack), at(-1.2f, 0, SkinBlack)}))
      << "bent";

  // Half of the turn blended into the rest pose's model-space transforms: the upper half at 45 degrees.
  MultiPartObject3D::Pose rest, turn;
  _bar.get_rest_pose(rest);
  _bar.set_pose(rest);
  // The turn as it applies in model space: about the joint at (0, 1, 0).
  turn.resize(2);
  turn.set_part(0, Quaternion(), Vector3{0, 0, 0});
  turn.set_part(1, Quaternion::from_axis_angle(Vector3{0, 0, 1}, SkinPixelsPi / 2), Vector3{1, 1, 0});
  _bar.blend_pose(turn, 0.5f);
  img = frame.draw(_camera);
  const float d = 0.6f * std::sqrt(0.5f);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0, -0.5f, SkinWhite), at(-d, d, SkinWhite), at(0, 0.6f, SkinBlack),
                                            at(-0.6f, 0, SkinBlack)}))
      << "half way";

  // At full weight the same turn gives the quarter turn of the set pose.
  _bar.set_pose(rest);
  _bar.blend_pose(turn, 1.0f);
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(-0.6f, 0, SkinWhite), at(0, 0.6f, SkinBlack)})) << "blended fully";
}

TEST_F(SkinnedPixels, APartTransformShowsAtTheNextDraw)
{
  support::WorldFrame frame(SkinPixelsSize);
  frame.draw(_camera);
  _bar.set_part_xform(1, Matrix4::translation_matrix(Vector3{0, 1, 0}) * Matrix4::rotation_z(-SkinPixelsPi / 2));
  EXPECT_TRUE(_bar.is_skin_stale());
  gpu::test::Image img = frame.draw(_camera);
  EXPECT_FALSE(_bar.is_skin_stale());
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0.6f, 0, SkinWhite), at(-0.6f, 0, SkinBlack), at(0, 0.6f, SkinBlack)}));
}

TEST_F(SkinnedPixels, AChildOnTheUpperBonesSocketFollowsIt)
{
  viz3::StaticMesh cap;
  ASSERT_TRUE(cap.set_mesh("px.cap"));
  _bar.attach_child(&cap, "tip");
  _scene->add(&cap);
  support::WorldFrame frame(SkinPixelsSize);
  gpu::test::Image img = frame.draw(_camera);
  // The cap sits on the bar's top, its upper half above the bar.
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0, 1.1f, SkinRed), at(0, 0.6f, SkinWhite), at(-1.1f, 0, SkinBlack)})) << "at rest";

  MultiPartObject3D::Pose bent;
  bent_pose(SkinPixelsPi / 2, &bent);
  _bar.set_pose(bent);
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(-1.1f, 0, SkinRed), at(0, 1.1f, SkinBlack), at(-0.6f, 0, SkinWhite)})) << "bent";
  _scene->remove(&cap);
  cap.detach();
  cap.release();
}

TEST_F(SkinnedPixels, ANewSkinDrawsTheCurrentPose)
{
  support::WorldFrame frame(SkinPixelsSize);
  MultiPartObject3D::Pose bent;
  bent_pose(SkinPixelsPi / 2, &bent);
  _bar.set_pose(bent);
  frame.draw(_camera);
  // The rebuilt packets have buffers of their own: the palette and World reach them before the draw.
  _bar.set_skin("GOLD");
  const uint32_t yellow = argb(1, 1, 0);
  gpu::test::Image img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0, -0.5f, yellow), at(-0.6f, 0, yellow), at(0, 0.6f, SkinBlack)}));
  _bar.set_skin("plain");
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0, -0.5f, SkinWhite), at(-0.6f, 0, SkinWhite), at(0, 0.6f, SkinBlack)}));
}

// The package reloaded under the shown bar: it gives its packets back before the old presets go and
// draws the new record's first skin; unloaded, it keeps nothing of the mesh.
TEST_F(SkinnedPixels, AReloadUnderTheShownBarDrawsTheNewRecordAndAnUnloadLetsItGo)
{
  support::WorldFrame frame(SkinPixelsSize);
  const uint32_t yellow = argb(1, 1, 0);
  _bar.set_local_xform(Matrix4::translation_matrix(Vector3{0.25f, -1, 5}));
  gpu::test::Image img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0.25f, -0.5f, SkinWhite)}));

  _package.clear_records();
  add_records(true);
  ASSERT_TRUE(_package.load());
  EXPECT_EQ(_bar.data(), static_cast<const SkeletalMesh3*>(
                             ResourceCache::instance().get(SkeletalMesh3::class_name(), HString("px.bar-mesh"))));
  ASSERT_NE(_bar.get_skeleton(), nullptr);
  EXPECT_NE(_bar.get_skeleton()->data(), nullptr) << "bound again to the reloaded skeleton";
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0.25f, -0.5f, yellow), at(0.25f, 0.6f, yellow), at(-0.5f, 0, SkinBlack)}))
      << "the new skin, where the node stood";

  _package.unload();
  EXPECT_EQ(_bar.data(), nullptr);
  EXPECT_FALSE(_bar.mesh_count() && _bar.mesh(0).is_built());
  EXPECT_EQ(_bar.get_skeleton()->data(), nullptr) << "its skeleton went with the package";
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0.25f, -0.5f, SkinBlack), at(0.25f, 0.6f, SkinBlack)}));
}

// A guest shares the bar's skeleton, with the cap on the tip of its upper bone. The package reloaded
// in place hands the guest the bar's new skeleton and moves the cap to the same bone of it (the old one
// is deleted: the sanitizer tree reports any use of it); the next pose bends guest and cap alike. When
// the bar lets its skeleton go, the guest is left without one and the cap comes off where it was.
TEST_F(SkinnedPixels, AGuestOnTheBarsSkeletonTakesTheNewOneAtAReloadInPlace)
{
  viz3::SkeletalMesh guest;
  ASSERT_TRUE(guest.set_mesh("px.bar-mesh"));
  guest.set_local_xform(Matrix4::translation_matrix(Vector3{1.4f, -1, 5}));
  ASSERT_TRUE(guest.share_skeleton(&_bar));
  EXPECT_EQ(guest.get_skeleton(), _bar.get_skeleton());
  EXPECT_FALSE(_bar.share_skeleton(&guest)) << "a guest hosts nobody";
  viz3::StaticMesh cap;
  ASSERT_TRUE(cap.set_mesh("px.cap"));
  guest.attach_child(&cap, "tip");
  _scene->add(&guest);
  _scene->add(&cap);
  support::WorldFrame frame(SkinPixelsSize);
  gpu::test::Image img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(1.4f, 1.1f, SkinRed), at(1.4f, 0.6f, SkinWhite)})) << "at rest";

  _package.clear_records();
  add_records(false);
  ASSERT_TRUE(_package.load());
  ASSERT_NE(_bar.get_skeleton(), nullptr);
  EXPECT_EQ(guest.get_skeleton(), _bar.get_skeleton());
  EXPECT_EQ(guest.skeleton_host(), &_bar);
  EXPECT_EQ(cap._parent, &guest);
  EXPECT_EQ(cap._attach_obj, _bar.get_skeleton());
  MultiPartObject3D::Pose bent;
  bent_pose(SkinPixelsPi / 2, &bent);
  guest.set_pose(bent);
  _bar.update_skin();
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(0.3f, 0, SkinRed), at(1.4f, 1.1f, SkinBlack), at(0.8f, 0, SkinWhite),
                                            at(-0.6f, 0, SkinWhite), at(0, 0.6f, SkinBlack)}))
      << "bent, both";

  const Vector3 cap_at = cap.get_world_pos();
  _bar.release_skeleton();
  EXPECT_EQ(guest.get_skeleton(), nullptr);
  EXPECT_EQ(guest.skeleton_host(), nullptr);
  EXPECT_EQ(_bar.guest_count(), 0u);
  EXPECT_EQ(cap._parent, nullptr);
  EXPECT_NEAR(cap.get_world_pos().x, cap_at.x, 1e-4f);
  EXPECT_NEAR(cap.get_world_pos().y, cap_at.y, 1e-4f);
  _scene->remove(&cap);
  _scene->remove(&guest);
  cap.release();
  guest.release_meshes();
  // The fixture's bar needs a skeleton of its own again for the draws of its tear-down.
  ASSERT_TRUE(_bar.set_mesh("px.bar-mesh"));
}
