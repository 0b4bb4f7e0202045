// What the visual world module brings in and hands out: the five visual resource classes (a package of
// each streams in after the module starts, and none is known after it stops) and each view's camera
// handed to the billboards, the strips and the particles.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Core/core_HString.h"
#include "Core/core_Hash.h"
#include "Core/da_DataTree.h"
#include "Effect/ps_Manager.h"
#include "Effect/ps_SystemParam.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_MaterialSet3.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "tools/pack/pack_StaticScene3.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Billboard.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"
#include "visual3d/v3_SegmentBillboard.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace world_classes_test {

// The order matters: the package test pairs these by index with the names of its resources.
const char* const WorldClassNames[5] = {"MeshSkeleton", "MaterialSet3", "StaticMesh3", "SkeletalMesh3", "StaticScene3"};

class WorldModule : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    support::install_content_shaders();
    // Done before a case starts the module, which registers its classes with this cache.
    ResourceCache::instance().initialize();
    // The presets packed below refer to this material by its uid. A failed ASSERT in SetUp also
    // keeps the case's body from running without it.
    ASSERT_TRUE(support::register_material(support::mesh_material("unit.world")));
    _world = VisualWorld3D::instance();
  }

  VisualWorld3D* _world = nullptr;
};

} // namespace world_classes_test

using world_classes_test::WorldClassNames;
using world_classes_test::WorldModule;

TEST_F(WorldModule, APackageOfAllFiveClassesStreamsInAndNoneIsKnownAfterwards)
{
  ResourceCache& cache = ResourceCache::instance();
  // Checked first, so that the pools found after initialize are known to come from it and not from
  // an earlier case.
  for (const char* c : WorldClassNames) ASSERT_EQ(cache.class_pool(calc_hash(c)), nullptr) << c;
  ASSERT_TRUE(_world->initialize(nullptr));
  for (const char* c : WorldClassNames) EXPECT_NE(cache.class_pool(calc_hash(c)), nullptr) << c;

  support::MeshLook look;
  const pack::MaterialPresetRecord preset = support::mesh_preset("white", "unit.world", look);
  // Gives the mesh and the skeleton together, so the skinned part and the bones it is packed with
  // fit each other.
  pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.25f, 1.0f);
  pack::SkeletalMeshRecord skinned;
  pack::SkeletalMeshPartRecord part;
  part.name = "body";
  part.skins = {{"Plain", {preset}}};
  part.mesh = bar.mesh;
  skinned.parts.push_back(part);
  // A reference by name: the bones go into the same package as "world.bones", just as the scene's
  // entry names the packed "world.box".
  skinned.skeleton = "world.bones";
  pack::StaticScene3 scene;
  scene.entries = {{"world.box", Matrix4::translation_matrix(Vector3{0, 0, 5})}};
  pack::MaterialSet3 set;
  set.register_at_once = false;
  {
    // The package object lives in this block only, so it is gone before uninitialize takes the
    // class pools away.
    support::TestPackage package("world.all");
    package.add("MeshSkeleton", "world.bones", pack::write_MeshSkeleton(bar.skeleton), pack::MeshSkeletonVersion);
    package.add("MaterialSet3", "world.set", pack::write_MaterialSet3(set), pack::MaterialSet3Version);
    package.add("StaticMesh3", "world.box",
                pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(1, 1, 1), preset)),
                pack::StaticMesh3Version);
    package.add("SkeletalMesh3", "world.bar", pack::write_SkeletalMesh3(skinned), pack::SkeletalMesh3Version);
    package.add("StaticScene3", "world.scene", pack::write_StaticScene3(scene), pack::StaticScene3Version);
    ASSERT_TRUE(package.load());
    // Entry i is the resource of class WorldClassNames[i]; both arrays have to change together.
    const char* names[5] = {"world.bones", "world.set", "world.box", "world.bar", "world.scene"};
    for (int i = 0; i < 5; ++i)
      EXPECT_NE(cache.get(FixedName(WorldClassNames[i]), HString(names[i])), nullptr) << WorldClassNames[i];
  }
  ASSERT_TRUE(_world->uninitialize());
  for (const char* c : WorldClassNames) EXPECT_EQ(cache.class_pool(calc_hash(c)), nullptr) << c;
}

// setup_view hands its camera to every hook: the billboard axes of every material become the camera's,
// the strips turn to its position and the particles orient to it; the next view replaces all three.
TEST_F(WorldModule, EachViewsCameraReachesTheBillboardsStripsAndParticles)
{
  support::install_content_shaders({"vp-billboard.sl", "fp-billboard.sl"});
  pack::MaterialRecord r;
  r.uid = "unit.world.bb";
  r.passes = {{"default", "shaders/vp-billboard.sl", "shaders/fp-billboard.sl", 0}};
  r.pins = {{"BLEND", "BLEND_ALPHA", {{"BLEND_ALPHA", "alpha"}}}};
  ASSERT_TRUE(support::register_material(r));
  viz3::Material* m = viz3::Material::find(calc_hash("unit.world.bb"));
  ASSERT_NE(m, nullptr);
  // A variant is asked for by the hashes of its chosen options. This material has one pin, so the
  // signature has one entry.
  const uint32_t sig = calc_hash("BLEND_ALPHA");
  viz3::MaterialVariant* v = viz3::Material::get_variant(m, &sig, 1);
  ASSERT_NE(v, nullptr);
  viz3::MaterialVariant::RenderPass* rp = v->find_pass(FixedName("default"));

  // Reads back what was written for the vertex program: the property gives buffer and register, a
  // register is 16 bytes, and 12 bytes make the three floats of the vector. A missing property or
  // buffer gives the zero vector, which cannot match a camera's direction, so the checks below
  // fail instead of passing by accident.
  auto published = [&](const char* name) {
    const rhi::ShaderProp* prop = rp->vertex_program().find(calc_hash(name));
    Vector3 out{0, 0, 0};
    if (!prop) return out;
    const rhi::ConstBuffer* cb = rhi::find_const_buffer(rp->global_buffer(1, prop->buffer));
    if (cb) std::memcpy(&out, cb->_value + prop->reg * 16, 12);
    return out;
  };
  // The two differ in position and direction, so values left over from the first view fail the
  // checks of the second. first looks along +x, from (1, 2, 3) to (4, 2, 3); second looks almost
  // straight up, along (0, 9, 1).
  cam::Camera first, second;
  first.set_position(Vector3{1, 2, 3});
  first.look_at(Vector3{4, 2, 3});
  second.set_position(Vector3{-5, 0, 0});
  second.look_at(Vector3{-5, 9, 1});
  for (cam::Camera* c : {&first, &second}) {
    // This case neither starts the module nor renders anything; setup_view alone has to hand the
    // camera on.
    _world->setup_view(c, false);
    const Vector3 n = published("BillboardNormal"), u = published("BillboardUp"), rt = published("BillboardRight");
    EXPECT_FLOAT_EQ(n.x, c->dir().x);
    EXPECT_FLOAT_EQ(n.y, c->dir().y);
    EXPECT_FLOAT_EQ(n.z, c->dir().z);
    EXPECT_FLOAT_EQ(u.y, c->up().y);
    EXPECT_FLOAT_EQ(rt.x, c->right().x);
    EXPECT_FLOAT_EQ(rt.z, c->right().z);
    EXPECT_FLOAT_EQ(viz3::SegmentBillboard::eye().x, c->position().x);
    EXPECT_FLOAT_EQ(viz3::SegmentBillboard::eye().y, c->position().y);
    // Compares addresses: the particles are given the camera by pointer, so it has to stay alive
    // while it is their view camera.
    EXPECT_EQ(ps::view_camera(), c);
  }
}
