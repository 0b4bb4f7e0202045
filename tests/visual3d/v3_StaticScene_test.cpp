// Static scenes: "StaticScene3" records through packages, the scene object (load, clear, placement,
// visibility, bounds, dump), and a whole scene of generated meshes drawn through the visual world on the
// render interface's device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_MaterialSet3.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "tools/pack/pack_StaticScene3.h"
#include "tools/pack/pack_Texture3.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_MaterialSet.h"
#include "visual3d/v3_NullNode3D.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_StaticScene.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace v3_StaticScene_test_local {

using gpu::test::argb;

pack::StaticSceneEntry scene_test_entry(const char* mesh, float x, float y, float z)
{
  pack::StaticSceneEntry e;
  e.mesh = mesh;
  e.xform = Matrix4::translation_matrix(Vector3{x, y, z});
  return e;
}

class StaticScenes : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    support::TextureCaseTest::SetUp();
    viz3::MaterialSet::register_class();
    viz3::StaticMeshResource::register_class();
    viz3::StaticSceneResource::register_class();
    support::install_content_shaders();
    VisualWorld3D* w = VisualWorld3D::instance();
    while (w->scenes().count()) w->destroy_scene(w->scenes()[0]);
  }
  void TearDown() override
  {
    _package.unload();
    support::TextureCaseTest::TearDown();
  }

  // Boxes of the given half extents on the "mesh" material, one resource each.
  void add_box(const char* name, float hx, float hy, float hz, const support::MeshLook& look = {})
  {
    pack::StaticMesh3 m = pack::static_mesh_of(pack::generate_box(hx, hy, hz), support::mesh_preset(name, "mesh", look));
    _package.add("StaticMesh3", name, pack::write_StaticMesh3(m), pack::StaticMesh3Version);
  }
  void add_materials()
  {
    pack::MaterialSet3 set;
    set.materials = {pack::write_Material(support::mesh_material("mesh")),
                     pack::write_Material(support::mesh_material("mesh_tex", true))};
    _package.add("MaterialSet3", "unit-scene-materials", pack::write_MaterialSet3(set), pack::MaterialSet3Version);
  }
  void add_scene(const char* name, const pack::StaticScene3& s, uint8_t version = pack::StaticScene3Version)
  {
    _package.add("StaticScene3", name, pack::write_StaticScene3(s), version);
  }

  support::TestPackage _package{"unit-static-scenes"};
};

} // namespace v3_StaticScene_test_local
using namespace v3_StaticScene_test_local;

TEST_F(StaticScenes, RecordsOfOtherVersionsOrCutShortAreRefused)
{
  pack::StaticScene3 s;
  s.entries = {scene_test_entry("a", 0, 0, 0)};
  pack::StaticScene3 lying = s;
  lying.entry_count_override = 2;
  add_scene("unit.ss.v0", s, 0);
  add_scene("unit.ss.v2", s, 2);
  add_scene("unit.ss.lying", lying);
  add_scene("unit.ss.v1", s);
  support::CaptureLog log;
  ASSERT_TRUE(_package.load());
  for (const char* v : {"0", "2"})
    EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.StaticScene",
                             std::string("version mismatch in \"unit.ss.v") + v + "\": need 1, got " + v +
                                 "; package must be rebuilt"))
        << log.text();
  EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.StaticScene", "\"unit.ss.lying\": 2 entries of 80 bytes, 80 bytes left"))
      << log.text();
  EXPECT_EQ(viz3::StaticSceneResource::find("unit.ss.lying"), nullptr);
  EXPECT_EQ(viz3::StaticSceneResource::find("unit.ss.v2"), nullptr);
  ASSERT_NE(viz3::StaticSceneResource::find("unit.ss.v1"), nullptr);

  // Cut anywhere, a good record is refused.
  const std::string payload = pack::write_StaticScene3(s);
  for (uint32_t cut = 0; cut < payload.size(); ++cut) {
    std::string record(20, '\0');
    record[12] = char(pack::StaticScene3Version);
    record += payload.substr(0, cut);
    InMemStream in(record.data(), uint32_t(record.size()));
    viz3::StaticSceneResource r("unit.ss.cut");
    support::CaptureLog quiet;
    EXPECT_FALSE(r.load(in) && r.entry_count() == 1) << cut;
  }
}

TEST_F(StaticScenes, EntriesAreReadInTheStreamsByteOrder)
{
  pack::StaticScene3 s;
  s.param = 250.0f;
  pack::StaticSceneEntry e = scene_test_entry("box", 1, 2, 3);
  e.xform(0, 0) = 2.0f;
  s.entries = {e};
  for (bool be : {false, true}) {
    s.big_endian = be;
    std::string record(20, '\0');
    record[12] = char(pack::StaticScene3Version);
    record += pack::write_StaticScene3(s);
    InMemStream in(record.data(), uint32_t(record.size()));
    if (be) in.set_byte_order(io::BigEndian);
    viz3::StaticSceneResource r("unit.ss.order");
    ASSERT_TRUE(r.load(in)) << be;
    ASSERT_EQ(r.entry_count(), 1u) << be;
    EXPECT_STREQ(r.entry_name(0), "box") << be;
    EXPECT_EQ(r.param(), 250.0f) << be;
    EXPECT_EQ(r.entry(0).xform(0, 0), 2.0f) << be;
    EXPECT_EQ(r.entry(0).xform.translation().z, 3.0f) << be;
  }
}

TEST_F(StaticScenes, LoadPlacesTheMeshesAndMeasuresOnlyThoseWithAResource)
{
  add_materials();
  add_box("unit.ss.box", 1, 1, 2);
  pack::StaticScene3 s;
  s.param = 125.0f;
  pack::StaticSceneEntry past = scene_test_entry("", 0, 0, 0);
  past.name_index_override = 7;
  // Two boxes along z, one entry naming a mesh that is not there, one past the name table; the two
  // empty ones sit at the origin, far from the boxes.
  s.entries = {scene_test_entry("unit.ss.box", 0, 0, 20), scene_test_entry("unit.ss.missing", 0, 0, 0),
               scene_test_entry("unit.ss.box", 0, 0, 30), past};
  add_scene("unit.ss.tile", s);
  pack::StaticScene3 empty;
  add_scene("unit.ss.empty", empty);
  ASSERT_TRUE(_package.load());

  viz3::StaticScene scene;
  support::CaptureLog log;
  EXPECT_FALSE(scene.load("unit.ss.nosuch"));
  EXPECT_EQ(scene.scene(), nullptr);
  scene.set_visible(false); // nothing to hide, nothing happens

  ASSERT_TRUE(scene.load("unit.ss.tile"));
  ASSERT_NE(scene.scene(), nullptr);
  EXPECT_EQ(scene.scene()->param(), 125.0f);
  ASSERT_EQ(scene.mesh_count(), 4u);
  EXPECT_EQ(scene.scene()->nodes().count(), 4u);
  EXPECT_NE(scene.mesh(0)->resource(), nullptr);
  EXPECT_EQ(scene.mesh(1)->resource(), nullptr);
  EXPECT_EQ(scene.mesh(3)->resource(), nullptr);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(scene.mesh(i)->_parent, static_cast<Node3D*>(scene.root())) << i;
  EXPECT_FLOAT_EQ(scene.mesh(2)->get_world_xform().translation().z, 30.0f);
  // The tile's depth is the boxes' extent along z: the empty meshes at the origin do not count.
  EXPECT_FLOAT_EQ(scene.bounds().min_pt.z, 18.0f);
  EXPECT_FLOAT_EQ(scene.bounds().max_pt.z, 32.0f);
  EXPECT_FLOAT_EQ(scene.bounds().max_pt.z - scene.bounds().min_pt.z, 14.0f);
  EXPECT_FLOAT_EQ(scene.bounds().min_pt.x, -1.0f);

  // Moving the root moves the bounds at once.
  scene.set_xform(Matrix4::translation_matrix(Vector3{0, 0, 10}));
  EXPECT_FLOAT_EQ(scene.bounds().min_pt.z, 28.0f);
  EXPECT_FLOAT_EQ(scene.bounds().max_pt.z, 42.0f);
  EXPECT_FLOAT_EQ(scene.get_world_xform().translation().z, 10.0f);
  EXPECT_FLOAT_EQ(scene.mesh(0)->get_world_xform().translation().z, 30.0f);

  scene.set_visible(false);
  EXPECT_FALSE(scene.scene()->enabled());
  scene.set_visible(true);
  EXPECT_TRUE(scene.scene()->enabled());

  // An empty record: a root and an empty scene, and the bounds of before.
  viz3::StaticScene none;
  ASSERT_TRUE(none.load("unit.ss.empty"));
  EXPECT_NE(none.root(), nullptr);
  ASSERT_NE(none.scene(), nullptr);
  EXPECT_EQ(none.scene()->nodes().count(), 0u);
  EXPECT_EQ(none.bounds().max_pt.z, 0.0f);
  none.set_xform(Matrix4::translation_matrix(Vector3{0, 0, 5}));
  EXPECT_EQ(none.bounds().max_pt.z, 0.0f);

  // Loading again replaces the content: one scene of the world per static scene, no more.
  const uint32_t scenes = VisualWorld3D::instance()->scenes().count();
  ASSERT_TRUE(scene.load("unit.ss.tile"));
  EXPECT_EQ(VisualWorld3D::instance()->scenes().count(), scenes);
  EXPECT_FLOAT_EQ(scene.bounds().min_pt.z, 18.0f);
  scene.clear();
  EXPECT_EQ(scene.scene(), nullptr);
  EXPECT_EQ(scene.root(), nullptr);
  EXPECT_EQ(VisualWorld3D::instance()->scenes().count(), scenes - 1);
}

TEST_F(StaticScenes, Dump)
{
  pack::StaticScene3 s;
  pack::StaticSceneEntry e = scene_test_entry("unit.ss.box", 1, 2, 3);
  e.xform = Matrix4::translation_matrix(Vector3{1, 2, 3}) * Matrix4::scale_matrix(Vector3{2, 3, 4});
  s.entries = {e};
  add_scene("unit.ss.dump", s);
  ASSERT_TRUE(_package.load());
  viz3::StaticSceneResource* r = viz3::StaticSceneResource::find("unit.ss.dump");
  ASSERT_NE(r, nullptr);
  support::CaptureLog log;
  r->dump(0);
  for (const char* line : {"  meshes (1) : \n", "    [0] \"unit.ss.box\"\n", "      position  = {1.000000, 2.000000, 3.000000}\n",
                           "      rotation  = {", "      scale     = {2.000000, 3.000000, 4.000000}\n"})
    EXPECT_NE(log.text().find(line), std::string::npos) << line << "\n" << log.text();
}

// --- a scene drawn through the visual world ------------------------------------------------------------

namespace v3_StaticScene_test_local {

constexpr uint32_t SceneTestSize = 256;
constexpr uint32_t SceneTestLight = 0xFFFFFFFF, SceneTestDark = 0xFF404040;

class StaticSceneDrawing : public StaticScenes {
protected:
  void SetUp() override
  {
    StaticScenes::SetUp();
    VisualWorld3D* w = VisualWorld3D::instance();
    std::memcpy(_light, w->_dominant_light_dir, sizeof _light);
    // The light comes down at the boxes' front faces: cos = 0.8 for a face looking at the camera.
    const float dir[4] = {0, -0.6f, 0.8f, 0}, colour[4] = {0.5f, 0.5f, 0.5f, 0}, ambient[4] = {0.2f, 0.2f, 0.2f, 0};
    std::memcpy(w->_dominant_light_dir, dir, sizeof dir);
    std::memcpy(w->_dominant_light_color, colour, sizeof colour);
    std::memcpy(w->_ambient_color, ambient, sizeof ambient);
  }
  void TearDown() override
  {
    VisualWorld3D* w = VisualWorld3D::instance();
    const float colour[4] = {1, 1, 1, 0}, ambient[4] = {0.25f, 0.25f, 0.25f, 0};
    std::memcpy(w->_dominant_light_dir, _light, sizeof _light);
    std::memcpy(w->_dominant_light_color, colour, sizeof colour);
    std::memcpy(w->_ambient_color, ambient, sizeof ambient);
    StaticScenes::TearDown();
  }

  // The course-tile fixture: a checkered floor, boxes and a sphere, all of our generated meshes.
  void build_package()
  {
    add_materials();
    _package.add("Texture3", "unit-checker", support::checker_texture(2, 8, SceneTestLight, SceneTestDark),
                 pack::Texture3Version);
    support::MeshLook floor;
    floor.texture = "unit-checker";
    pack::StaticMesh3 f = pack::static_mesh_of(pack::generate_tile(4, 8, 4), support::mesh_preset("floor", "mesh_tex", floor));
    _package.add("StaticMesh3", "unit.floor", pack::write_StaticMesh3(f), pack::StaticMesh3Version);
    auto look = [](float r, float g, float b, float a = 1, bool lit = false) {
      support::MeshLook l;
      l.color[0] = r, l.color[1] = g, l.color[2] = b, l.color[3] = a;
      l.lit = lit;
      l.blended = a < 1;
      l.depth_write = a >= 1;
      return l;
    };
    add_box("unit.box.red", 0.5f, 0.5f, 0.5f, look(1, 0, 0));
    add_box("unit.box.lit", 0.5f, 0.5f, 0.5f, look(1, 0.5f, 0, 1, true));
    add_box("unit.box.near", 0.4f, 0.4f, 0.4f, look(0, 1, 0));
    add_box("unit.box.far", 1, 1, 1, look(0, 0, 1));
    add_box("unit.box.distant", 2, 2, 2, look(1, 0, 1));
    add_box("unit.box.aside", 1, 1, 1, look(1, 1, 1));
    pack::StaticMesh3 glass =
        pack::static_mesh_of(pack::generate_tile(0.15f, 0.15f), support::mesh_preset("glass", "mesh", look(0, 0, 1, 0.5f)));
    _package.add("StaticMesh3", "unit.tile.glass", pack::write_StaticMesh3(glass), pack::StaticMesh3Version);
    pack::StaticMesh3 sphere =
        pack::static_mesh_of(pack::generate_uv_sphere(0.6f, 12, 24), support::mesh_preset("sphere", "mesh", look(1, 1, 0)));
    _package.add("StaticMesh3", "unit.sphere", pack::write_StaticMesh3(sphere), pack::StaticMesh3Version);

    pack::StaticScene3 s;
    s.entries = {scene_test_entry("unit.floor", 0, -1.5f, 10),       scene_test_entry("unit.box.red", -2.5f, 0.5f, 7),
                 scene_test_entry("unit.box.lit", 2.5f, 0.5f, 7),     scene_test_entry("unit.box.near", 0, 1.5f, 5),
                 scene_test_entry("unit.box.far", 0.3f, 1.7f, 8),     scene_test_entry("unit.sphere", 0, -0.5f, 9),
                 scene_test_entry("unit.box.distant", -6, 6, 40),     scene_test_entry("unit.box.aside", 50, 0, 5),
                 scene_test_entry("unit.tile.glass", -2.115f, 0.423f, 5.5f)};
    // The glass tile stands up and faces the camera.
    s.entries.back().xform = s.entries.back().xform * Matrix4::rotation_x(-1.5707963f);
    add_scene("unit.tile", s);
    ASSERT_TRUE(_package.load());
  }

  // Loads the tile with the near box drawn first (so only the depth test can hide the far one) and
  // the distant box limited to 20 units.
  void load_tile(viz3::StaticScene* tile)
  {
    ASSERT_TRUE(tile->load("unit.tile"));
    ASSERT_EQ(tile->mesh_count(), 9u);
    tile->mesh(3)->set_priority(20000);
    tile->mesh(6)->set_max_distance(20.0f);
  }

  // The pixel a world point lands on.
  gpu::test::Probe at(const Vector3& p, uint32_t colour)
  {
    Vector2 v;
    EXPECT_TRUE(_camera.project(p, int32_t(SceneTestSize), int32_t(SceneTestSize), &v));
    return {uint32_t(v.x), uint32_t(v.y), colour};
  }

  // The checker cell a floor point shows: u across x, v against z, two cells per uv unit.
  static uint32_t floor_colour(float x, float z)
  {
    const float u = (x + 4) / 8 * 4, v = (8 - (z - 10)) / 16 * 4;
    const int cx = int(std::floor((u - std::floor(u)) * 2)), cy = int(std::floor((v - std::floor(v)) * 2));
    return ((cx + cy) & 1) ? SceneTestDark : SceneTestLight;
  }

  std::vector<gpu::test::Probe> probes()
  {
    return {
        at({-2.5f, 0.85f, 6.5f}, argb(1, 0, 0)),             // red, unlit
        at({2.5f, 0.5f, 6.5f}, argb(0.6f, 0.3f, 0)),          // lit: (0.2 + 0.5 x 0.8) x (1, 0.5, 0)
        at({0, 1.5f, 4.6f}, argb(0, 1, 0)),                   // the near box over the far one
        at({1.0f, 2.2f, 7.0f}, argb(0, 0, 1)),                // the far box beside it
        at({0, -0.5f, 8.4f}, argb(1, 1, 0)),                  // the sphere's nearest point
        at({-2.5f, 0.5f, 6.5f}, argb(0.5f, 0, 0.5f, 0.25f)),  // glass over red (the alpha the blend leaves)
        at({-0.5f, -1.5f, 5}, floor_colour(-0.5f, 5)),        // two floor cells side by side
        at({0.5f, -1.5f, 5}, floor_colour(0.5f, 5)),
        at({-6, 6, 38}, argb(0, 0, 0)),                        // the distant box is not drawn
    };
  }

  cam::Camera _camera; // at the origin looking along +z, 60 degrees, near 1, far 10000
  float _light[4];
};

} // namespace v3_StaticScene_test_local

TEST_F(StaticSceneDrawing, ATileOfGeneratedMeshesDrawsThroughTheVisualWorld)
{
  support::CacheTextures textures;
  build_package();
  support::WorldFrame frame(SceneTestSize);
  viz3::StaticScene tile;
  load_tile(&tile);
  EXPECT_NE(floor_colour(-0.5f, 5), floor_colour(0.5f, 5));

  gpu::test::Image img = frame.draw(_camera);
  ASSERT_EQ(img.width, SceneTestSize);
  EXPECT_TRUE(gpu::test::pixels_match(img, probes(), 2)) << gpu::test::save_png(img, "static-scene");

  // Seven meshes are seen: six opaque packets and the glass. The box aside is outside the frustum and
  // the distant one past its drawing distance; neither is collected.
  EXPECT_EQ(frame.opaque.count(), 6u);
  EXPECT_EQ(frame.transparent.count(), 1u);
  for (const viz3::CollectedNode& c : VisualWorld3D::instance()->collected()) {
    EXPECT_NE(c.node, static_cast<Node3D*>(tile.mesh(6)));
    EXPECT_NE(c.node, static_cast<Node3D*>(tile.mesh(7)));
  }
  EXPECT_EQ(VisualWorld3D::instance()->collected().count(), 7u);

  // Moved by the root: the next frame draws everything 0.8 to the right, with no other call.
  tile.set_xform(Matrix4::translation_matrix(Vector3{0.8f, 0, 0}));
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at({-1.7f, 0.5f, 6.5f}, argb(0.5f, 0, 0.5f, 0.25f)), at({-1.7f, 0.85f, 6.5f}, argb(1, 0, 0)),
                                            at({-2.75f, 0.5f, 6.5f}, argb(0, 0, 0)), at({3.3f, 0.5f, 6.5f}, argb(0.6f, 0.3f, 0))},
                                      2))
      << gpu::test::save_png(img, "static-scene-moved");

  // Hidden: nothing of it is drawn.
  tile.set_visible(false);
  img = frame.draw(_camera);
  EXPECT_EQ(frame.opaque.count() + frame.transparent.count(), 0u);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at({3.3f, 0.5f, 6.5f}, argb(0, 0, 0))})) << gpu::test::save_png(img, "static-scene-hidden");
}

TEST_F(StaticSceneDrawing, ReversedDepthGivesTheSamePicture)
{
  support::CacheTextures textures;
  support::WorldFrame frame(SceneTestSize);
  gpu::test::Image plain, reversed;
  {
    build_package();
    viz3::StaticScene tile;
    load_tile(&tile);
    plain = frame.draw(_camera);
    EXPECT_TRUE(gpu::test::pixels_match(plain, probes(), 2)) << gpu::test::save_png(plain, "static-scene-plain");
    _package.unload();
  }
  {
    // Presets take the depth comparison when they are resolved: the package loads under it.
    support::ReversedDepth greater;
    build_package();
    viz3::StaticScene tile;
    load_tile(&tile);
    reversed = frame.draw(_camera, true);
    EXPECT_TRUE(gpu::test::pixels_match(reversed, probes(), 2)) << gpu::test::save_png(reversed, "static-scene-reversed");
  }
  ASSERT_EQ(plain.bgra.size(), reversed.bgra.size());
  uint32_t differ = 0;
  for (size_t i = 0; i + 3 < plain.bgra.size(); i += 4)
    for (int k = 0; k < 3; ++k)
      if (std::abs(int(plain.bgra[i + k]) - int(reversed.bgra[i + k])) > 2) {
        ++differ;
        break;
      }
  // Only edge pixels may round the other way.
  EXPECT_LT(differ, SceneTestSize * SceneTestSize / 200) << gpu::test::save_png(reversed, "static-scene-reversed-all");
}
