#pragma once
// The drawing entity parts on the render device: the real part classes registered by the entity system,
// a package of our own records (the two-bone bar with the sockets "root" and "tip", a red box, a scene
// of three boxes, a white texture and an atlas of five cells of distinct colours) and frames drawn
// through the visual world on a small back buffer, read back as pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartRegistry.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "animation/ani_Motion.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "tools/pack/pack_StaticScene3.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TextureAtlas3.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_SkeletalMesh3.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_StaticScene.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace vparts {

constexpr uint32_t FrameSize = 64;
// The atlas cells' colours, cell 0 first (0xAARRGGBB).
constexpr uint32_t CellColours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
constexpr uint32_t Black = 0xFF000000, White = 0xFFFFFFFF, Red = 0xFFFF0000;

inline Matrix4 translation(float x, float y, float z) { return Matrix4::translation_matrix(Vector3{x, y, z}); }

class VisualParts : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    support::TextureCaseTest::SetUp();
    rhi::register_texture_atlas_class();
    support::install_content_shaders();
    support::install_content_shaders({"vp-billboard.sl", "fp-billboard.sl", "vp-sbillboard.sl"});
    MeshSkeleton::register_resource_class();
    SkeletalMesh3::register_resource_class();
    viz3::StaticMeshResource::register_class();
    viz3::StaticSceneResource::register_class();
    drop_other_scenes();
    static bool materials = false;
    if (!materials) {
      ASSERT_TRUE(support::register_material(support::skinned_material("vparts.skinned")));
      ASSERT_TRUE(support::register_material(support::mesh_material("vparts.mesh")));
      // Billboards keep the default materials for the run.
      ASSERT_NE(support::register_material_text(support::content_file("materials/billboard.tc"), "billboard"), nullptr);
      ASSERT_NE(support::register_material_text(support::content_file("materials/sbillboard.tc"), "sbillboard"), nullptr);
      materials = true;
    }
    add_records();
    ASSERT_TRUE(package.load());
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
    game::Entity::initialize(nullptr);
    camera.set_clip_planes(0.5f, 100.0f);
  }
  void TearDown() override
  {
    for (ani2::Motion& m : motions) m.reset();
    // Parts go before the package they draw from, and before the scenes they were added to.
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    game::reset_part_classes();
    game::reset_prototypes();
    package.unload();
    drop_other_scenes();
    viz3::StaticSceneResource::unregister_class();
    viz3::StaticMeshResource::unregister_class();
    SkeletalMesh3::unregister_resource_class();
    MeshSkeleton::unregister_resource_class();
    support::TextureCaseTest::TearDown();
  }

  // Every scene but the entity system's own, which it keeps for the program's life.
  static void drop_other_scenes()
  {
    VisualWorld3D* w = VisualWorld3D::instance();
    viz3::Scene* keep = game::Entity::part_scene();
    for (uint32_t i = w->scenes().count(); i-- > 0;)
      if (w->scenes()[i] != keep) w->destroy_scene(w->scenes()[i]);
  }

  // The bar's skeleton: bone "lower" from (0, 0, 0) and "upper" from (0, 1, 0), each 1 long; sockets
  // "tip" at the upper end and "root" at (0, 0.25, 0) on the lower bone.
  static pack::MeshSkeletonDesc bar_skeleton()
  {
    pack::MeshSkeletonDesc s = pack::generate_two_bone_bar(BarHalfWidth, 1.0f).skeleton;
    s.sockets.push_back(pack::MeshSkeletonSocket{"root", 0, {0, 0.25f, 0}, {0, 0, 0}});
    return s;
  }
  static pack::SkeletalMeshRecord bar_record(const std::string& skeleton, bool gold = false)
  {
    const pack::TwoBoneBar bar = pack::generate_two_bone_bar(BarHalfWidth, 1.0f);
    pack::SkeletalMeshRecord r;
    pack::SkeletalMeshPartRecord part;
    part.name = "bar";
    support::MeshLook look;
    if (gold) look.color[2] = 0.0f;
    part.skins = {{"plain", {support::mesh_preset(gold ? "vp.gold" : "vpwhite", "vparts.skinned", look)}}};
    part.mesh = bar.mesh;
    r.parts.push_back(part);
    r.skeleton = skeleton;
    for (int i = 0; i < 4; ++i) r.sphere[i] = bar.sphere[i];
    for (int i = 0; i < 3; ++i) r.box_min[i] = bar.box_min[i], r.box_max[i] = bar.box_max[i];
    return r;
  }
  void add_records()
  {
    package.add("MeshSkeleton", "vp.bar", pack::write_MeshSkeleton(bar_skeleton()), MeshSkeleton::Version);
    // A socket on a bone without a name: a bone the skeleton cannot find again.
    pack::MeshSkeletonDesc odd = bar_skeleton();
    odd.bones[1].name = "";
    odd.sockets.push_back(pack::MeshSkeletonSocket{"astray", 1, {0, 0, 0}, {0, 0, 0}});
    package.add("MeshSkeleton", "vp.odd", pack::write_MeshSkeleton(odd), MeshSkeleton::Version);
    package.add("SkeletalMesh3", "vp.bar-mesh", pack::write_SkeletalMesh3(bar_record("vp.bar")), SkeletalMesh3::Version);
    package.add("SkeletalMesh3", "vp.gold-mesh", pack::write_SkeletalMesh3(bar_record("vp.bar", true)),
                SkeletalMesh3::Version);
    package.add("SkeletalMesh3", "vp.odd-mesh", pack::write_SkeletalMesh3(bar_record("vp.odd")), SkeletalMesh3::Version);
    support::MeshLook red;
    red.color[1] = red.color[2] = 0.0f;
    package.add("StaticMesh3", "vp.cap",
                pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(CapHalf, CapHalf, CapHalf),
                                                             support::mesh_preset("vp.red", "vparts.mesh", red))),
                pack::StaticMesh3Version);
    pack::StaticScene3 three;
    for (float x : {0.0f, 1.0f, 2.0f}) {
      pack::StaticSceneEntry e;
      e.mesh = "vp.cap";
      e.xform = translation(x, 0, 0);
      three.entries.push_back(e);
    }
    package.add("StaticScene3", "vp.three", pack::write_StaticScene3(three), pack::StaticScene3Version);
    const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
    package.add("Texture3", "vpwhite", pack::write_Texture3(pack::texture_from_argb(4, 4, white)), pack::Texture3Version);
    // Five cells of 2 x 2 texels side by side.
    std::vector<uint32_t> page(10 * 2);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 10; ++x) page[y * 10 + x] = CellColours[x / 2];
    package.add("Texture3", "vppage", pack::write_Texture3(pack::texture_from_argb(10, 2, page)), pack::Texture3Version);
    pack::TextureAtlas3Desc a;
    a.pages = {"vppage"};
    for (uint32_t i = 0; i < 5; ++i)
      a.images.push_back({"cell" + std::to_string(i), 0, float(i) / 5.0f + 0.02f, 0.0f, float(i + 1) / 5.0f - 0.02f, 1.0f, 0});
    package.add("TextureAtlas3", "vpatlas", pack::write_TextureAtlas3(a), pack::TextureAtlas3Version);
  }

  // An entity of a new type holding the parts (configuration text), spawned at the transform.
  game::Handle spawn(const std::string& parts, const Matrix4& at = Matrix4())
  {
    const std::string type = "vthing" + std::to_string(++_types);
    const DataNode* root = parse("entity { type = \"" + type + "\" " + parts + " }");
    EXPECT_TRUE(game::Entity::add_prototype(root->child(0)));
    game::Handle h;
    game::Entity::spawn(&h, FixedName(type.c_str()), at);
    return h;
  }
  game::Handle part(game::Handle entity, const char* id)
  {
    game::Handle p;
    game::Entity::find_part(&p, entity, FixedName(id));
    return p;
  }
  const DataNode* parse(const std::string& text)
  {
    _trees.push_back(std::make_unique<DataTree>());
    DataParser p;
    EXPECT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), *_trees.back(), DataParser::FormatText, "test"))
        << p.last_error();
    return _trees.back()->root_node();
  }

  gpu::test::Image draw()
  {
    support::WorldFrame frame(FrameSize);
    return frame.draw(camera);
  }
  // The pixel where the world point is seen.
  gpu::test::Probe at(const Vector3& p, uint32_t colour)
  {
    Vector2 v;
    EXPECT_TRUE(camera.project(p, int32_t(FrameSize), int32_t(FrameSize), &v));
    return {uint32_t(v.x), uint32_t(v.y), colour};
  }
  ::testing::AssertionResult pixels(const gpu::test::Image& img, const std::vector<gpu::test::Probe>& probes,
                                    const std::string& tag, int tolerance = 2)
  {
    ::testing::AssertionResult r = gpu::test::pixels_match(img, probes, tolerance);
    if (!r) r << " (image " << gpu::test::save_png(img, tag) << ")";
    return r;
  }

  game::SkeletalMeshPart* skeletal(game::Handle part) { return game::EntityPart::SkeletalMesh::get_class()->get(part); }
  // The bar's upper bone turned by angle about z round the joint, through a pose source on the part's
  // own mixer.
  void bend(game::Handle mesh_part, float angle, uint32_t slot = 0)
  {
    ani2::MotionMixer* mixer = game::query_part<ani2::MotionMixer>(mesh_part, game::Request::GetSkeletalMotionArray);
    MeshSkeletonInst* skeleton = game::query_part<MeshSkeletonInst>(mesh_part, game::Request::GetHierarchy);
    ASSERT_NE(mixer, nullptr);
    ASSERT_NE(skeleton, nullptr);
    MultiPartObject3D::Pose pose;
    skeletal(mesh_part)->mesh.get_rest_pose(pose);
    pose.set_part(1, Quaternion::from_axis_angle(Vector3{0, 0, 1}, angle), Vector3{0, 1, 0});
    ani2::Motion& m = motions[slot];
    m.reset();
    m.start(skeleton);
    ASSERT_NE(m.add_pose(pose), nullptr);
    mixer->clear_sources();
    ASSERT_EQ(mixer->add_source(ani2::blendOverride, &m), 0);
    mixer->set_weight(0, 1.0f);
  }

  static constexpr float BarHalfWidth = 0.25f;
  static constexpr float CapHalf = 0.3f;
  support::TestPackage package{"visual-parts"};
  cam::Camera camera; // at the origin looking along +z unless a case moves it
  ani2::Motion motions[2];

private:
  std::vector<std::unique_ptr<DataTree>> _trees;
  int _types = 0;
};

} // namespace vparts
