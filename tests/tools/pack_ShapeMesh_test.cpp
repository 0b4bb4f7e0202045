// Meshes of solid shapes: the dome and the tube face their inside, the solids their outside, a wrong
// description names its line, and the game's sky dome and flow-fx tube draw from the built packages
// with their own materials: the sky's mask turns into its colours, the streaks add to the scene only
// as far as the mission's intensity lets them; the zone's tower walls take a segment's colours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "App/Game/qw_App_Mission.h"
#include "App/Game/qw_ShadingParams.h"
#include "Core/core_HandleTable.h"
#include "Core/core_Hash.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "scripting/script_LuaScript.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tests/tools/qwpack_MaterialBuildTest.h"
#include "tools/pack/pack_CourseTile.h"
#include "tools/pack/pack_ShapeMesh.h"
#include "tools/qwpack/qwpack_ContentBuild.h"
#include "tools/qwpack/qwpack_Recipes.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialSet.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace {

// For each triangle: the direction it is seen from when front-facing (a clockwise triangle's e1 x e2
// points at the viewer in the engine's left-handed space), dotted with `towards(centroid)`.
template <class Towards>
void expect_facing(const pack::MeshGeometry& g, Towards towards, const char* what)
{
  for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
    const float *a = &g.vertices[g.indices[t] * 8], *b = &g.vertices[g.indices[t + 1] * 8], *c = &g.vertices[g.indices[t + 2] * 8];
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float m[3];
    for (int k = 0; k < 3; ++k) m[k] = (a[k] + b[k] + c[k]) / 3;
    float dir[3];
    towards(m, dir);
    ASSERT_GT(n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2], 0.0f) << what << " triangle " << t / 3;
    // The stored normals agree with the side the triangle shows.
    ASSERT_GT(a[3] * dir[0] + a[4] * dir[1] + a[5] * dir[2], 0.0f) << what << " normal of triangle " << t / 3;
  }
}

TEST(ShapeMesh, InsideShapesFaceTheirInsideAndSolidsTheirOutside)
{
  pack::ShapeMeshDesc d;
  std::string what;
  ASSERT_TRUE(pack::parse_ShapeMeshDescription("dome 8 16\n", &d, &what)) << what;
  expect_facing(d.geometry, [](const float* m, float* dir) { for (int k = 0; k < 3; ++k) dir[k] = -m[k]; }, "dome");
  // u round the horizon, v from the zenith (0) to the nadir (1).
  for (uint32_t i = 0; i < d.geometry.vertex_count(); ++i) {
    const float* v = &d.geometry.vertices[size_t(i) * 8];
    ASSERT_NEAR(v[7], std::acos(std::max(-1.0f, std::min(1.0f, v[1]))) / 3.14159265f, 1e-4f) << i;
    ASSERT_GE(v[6], 0.0f);
    ASSERT_LE(v[6], 1.0f);
  }

  ASSERT_TRUE(pack::parse_ShapeMeshDescription("tube 12 -1 3\n", &d, &what)) << what;
  expect_facing(d.geometry, [](const float* m, float* dir) { dir[0] = -m[0], dir[1] = -m[1], dir[2] = 0; }, "tube");
  for (uint32_t i = 0; i < d.geometry.vertex_count(); ++i) {
    const float* v = &d.geometry.vertices[size_t(i) * 8];
    ASSERT_NEAR(v[7], (v[2] + 1) / 4, 1e-5f) << "v runs from the back end to the front";
    ASSERT_NEAR(std::hypot(v[0], v[1]), 1.0f, 1e-5f);
  }

  // Two solids in one mesh, each seen from outside its own centre.
  ASSERT_TRUE(pack::parse_ShapeMeshDescription("box 4 0 0 1 2 0.5\nspike -4 1 0 1 -3 5\n", &d, &what)) << what;
  expect_facing(d.geometry, [](const float* m, float* dir) {
    const float c[3] = {m[0] > 0 ? 4.0f : -4.0f, m[0] > 0 ? 0.0f : -0.5f, 0};
    for (int k = 0; k < 3; ++k) dir[k] = m[k] - c[k];
  }, "box and downward spike");
  float lo = 1e9f, hi = -1e9f;
  for (uint32_t i = 0; i < d.geometry.vertex_count(); ++i)
    if (d.geometry.vertices[size_t(i) * 8] < 0) {
      lo = std::min(lo, d.geometry.vertices[size_t(i) * 8 + 1]);
      hi = std::max(hi, d.geometry.vertices[size_t(i) * 8 + 1]);
    }
  EXPECT_FLOAT_EQ(lo, -2.0f) << "the tip at CY + H";
  EXPECT_FLOAT_EQ(hi, 1.0f) << "the base at CY";

  // The preset follows the statements: another material keeps no "mesh" pins.
  ASSERT_TRUE(pack::parse_ShapeMeshDescription("material Sky\ntexture Sky sky-default clamp\nno_depth_write\ndouble_sided\ndome 4 8\n", &d, &what));
  const pack::StaticMesh3 m = pack::shape_static_mesh("sky-dome", d);
  ASSERT_EQ(m.presets.size(), 1u);
  EXPECT_EQ(m.presets[0].material_uid, "Sky");
  EXPECT_TRUE(m.presets[0].signature.empty());
  ASSERT_EQ(m.presets[0].textures.size(), 1u);
  EXPECT_EQ(m.presets[0].textures[0].addr_v, 1u) << "clamped";
  EXPECT_EQ(m.presets[0].textures[0].addr_u, 0u) << "wrapped";
  EXPECT_FALSE(m.presets[0].depth_write);
  EXPECT_TRUE(m.presets[0].culling_disabled);
}

TEST(ShapeMesh, AWrongDescriptionNamesItsLine)
{
  const struct {
    const char* text;
    const char* fragment;
  } cases[] = {
      {"cone 1 2\n", "1: error: unknown statement \"cone\""},
      {"# sky\ndome 1 16\n", "2: error: \"dome\" wants 2..64 rings"},
      {"dome 8 16.5\n", "wants 2..64 rings and 3..128 segments"},
      {"tube 12 3 1\n", "Z0 below Z1"},
      {"box 0 0 0 1 0 1\n", "half extents above 0"},
      {"spike 0 0 0 1 0 6\n", "\"spike\" wants"},
      {"box 0 0 0 1 1\n", "\"box\" takes 6 numbers"},
      {"color 1 x 1\n", "takes numbers only"},
      {"material\n", "\"material\" takes one name"},
      {"texture Sky\n", "\"texture\" takes a sampler"},
      {"texture Sky sky-default wrap\n", "maybe \"clamp\""},
      {"double_sided yes\n", "takes nothing"},
      {"material Sky\n", "0: error: no shape"},
      {"dome 64 128\ndome 64 128\ndome 64 128\ndome 64 128\ndome 64 128\ndome 64 128\ndome 64 128\ndome 64 128\n",
       "8: error: too many vertices"},
  };
  for (const auto& c : cases) {
    pack::ShapeMeshDesc d;
    std::string what;
    EXPECT_FALSE(pack::parse_ShapeMeshDescription(c.text, &d, &what)) << c.text;
    EXPECT_NE(what.find(c.fragment), std::string::npos) << c.text << " -> " << what;
  }
}

class SkyAndFlow : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    ResourceCache::instance().initialize();
    rhi::Texture::register_class();
    rhi::ShaderSet::register_class();
    viz3::MaterialSet::register_class();
    viz3::StaticMeshResource::register_class();
    LuaScript::register_class(); // QW-Base's boot script
  }
  void TearDown() override
  {
    _meshes.unload();
    ResourceCache::instance().unload_all();
    LuaScript::unregister_class();
    viz3::StaticMeshResource::unregister_class();
    viz3::MaterialSet::unregister_class();
    ResourceCache::instance().uninitialize();
    support::InTempDirTest::TearDown();
  }
  // QW-Base as the content build writes it, loaded as the game loads it (its programs, then its
  // materials), and the two meshes built from QW-Common's recipes into a package of their own.
  void load_game_packages()
  {
    qwpack::BuildOptions o;
    o.content_dir = TARNIS_CONTENT_DIR;
    o.out_dir = cwd() + "/out";
    qwpack::BuildReport report;
    ASSERT_TRUE(qwpack::build_package(o, std::string(TARNIS_CONTENT_DIR) + "/packages/QW-Base.tc", &report))
        << (report.errors.empty() ? "" : report.errors[0]);
    ResourceCache& cache = ResourceCache::instance();
    cache.add_search_dir(o.out_dir.c_str());
    ASSERT_TRUE(cache.load_package("QW-Base"));
    EXPECT_GT(rhi::update_shader_binaries("QW-Base"), 0u);
    viz3::Material::load_from_package("QW-Base");
    const qwpack::RecipeKind* kind = qwpack::find_recipe_kind("StaticMesh3");
    ASSERT_NE(kind, nullptr);
    for (const char* name : {"sky-dome", "flow-fx"}) {
      qwpack::RecipeInput in;
      in.class_name = "StaticMesh3";
      in.name = name;
      in.source_name = std::string("packages/QW-Common/") + name + ".shape";
      in.source_path = std::string(TARNIS_CONTENT_DIR) + "/" + in.source_name;
      in.source = support::content_file(in.source_name);
      qwpack::RecipeOutput out;
      ASSERT_TRUE(kind->build(in, &out)) << out.error;
      _meshes.add("StaticMesh3", name, out.payload, out.version);
    }
    ASSERT_TRUE(_meshes.load());
  }
  support::TestPackage _meshes{"unit-sky-flow"};
};

uint32_t shape_red(uint32_t c) { return (c >> 16) & 255u; }
uint32_t shape_green(uint32_t c) { return (c >> 8) & 255u; }
uint32_t shape_blue(uint32_t c) { return c & 255u; }

TEST_F(SkyAndFlow, TheSkyDomeTurnsItsMaskIntoTheSkysColours)
{
  support::CaptureLog log(5);
  ASSERT_NO_FATAL_FAILURE(load_game_packages());
  // The presets the mission puts on its two meshes.
  EXPECT_NE(viz3::Material::find_preset(FixedName("Sky"), FixedName("SkyDefault")), nullptr);
  EXPECT_NE(viz3::Material::find_preset(FixedName("Sky"), FixedName("sky")), nullptr);
  EXPECT_NE(viz3::Material::find_preset(FixedName("flow"), FixedName("flow-fx")), nullptr);

  viz3::Scene* scene = VisualWorld3D::instance()->create_scene("sky");
  viz3::StaticMesh dome;
  ASSERT_TRUE(dome.set_mesh("sky-dome"));
  dome.set_xform(Matrix4::scale_matrix(Vector3{50, 50, 50}));
  scene->add(&dome);
  cam::Camera camera;
  camera.set_clip_planes(0.5f, 100.0f);
  camera.set_fov(60.0f);
  support::WorldFrame frame(64);
  frame.clear[0] = frame.clear[1] = 0;
  frame.clear[2] = 1; // blue: any pixel the dome leaves uncovered shows
  // Its own preset: dark base black, lite base white, no objects. The horizon is the dark base, the
  // zenith the lite one; grey throughout (the mask's green and blue add nothing here).
  camera.set_position(Vector3{0, 0, 0});
  camera.look_at(Vector3{0, 1, 0}, Vector3{0, 0, 1});
  gpu::test::Image img = frame.draw(camera);
  const uint32_t horizon = img.at(32, 32);
  EXPECT_LE(shape_red(horizon), 40u) << std::hex << horizon;
  EXPECT_EQ(shape_red(horizon), shape_blue(horizon)) << std::hex << horizon;
  camera.look_at(Vector3{0, 0, 1}, Vector3{0, 1, 0});
  img = frame.draw(camera);
  for (uint32_t x : {4u, 32u, 60u}) {
    const uint32_t zenith = img.at(x, 32);
    EXPECT_GE(shape_red(zenith), 200u) << std::hex << zenith;
    EXPECT_EQ(shape_green(zenith), shape_blue(zenith)) << std::hex << zenith;
  }
  // From outside, the dome shows nothing: only its inside faces are drawn.
  camera.set_position(Vector3{0, 0, -80});
  camera.look_at(Vector3{0, 1, 0}, Vector3{0, 0, 0});
  img = frame.draw(camera);
  EXPECT_EQ(img.at(32, 32) & 0xFFFFFFu, 0x0000FFu) << std::hex << img.at(32, 32);
  EXPECT_EQ(qwpack_material_test::complaints(log), "");
  scene->clear();
  VisualWorld3D::instance()->destroy_scene(scene);
  dome.release();
}

TEST_F(SkyAndFlow, TheStreaksAddAsMuchAsTheIntensityAndScrollWithTheOffset)
{
  support::CaptureLog log(5);
  ASSERT_NO_FATAL_FAILURE(load_game_packages());
  viz3::Scene* scene = VisualWorld3D::instance()->create_scene("flow");
  viz3::StaticMesh tube;
  ASSERT_TRUE(tube.set_mesh("flow-fx"));
  tube.set_xform(Matrix4::scale_matrix(Vector3{5, 5, 5}));
  scene->add(&tube);
  cam::Camera camera;
  camera.set_clip_planes(0.5f, 100.0f);
  camera.set_fov(90.0f);
  camera.set_position(Vector3{0, 0, 0});
  camera.look_at(Vector3{0, 1, 0}, Vector3{0, 0, 1});
  support::WorldFrame frame(64);
  frame.clear[0] = frame.clear[1] = frame.clear[2] = 0.25f;
  const uint32_t grey = 0x404040u;

  ASSERT_TRUE(tube.set_prop(FixedName("Intensity"), 0.0f));
  gpu::test::Image img = frame.draw(camera);
  for (uint32_t y = 0; y < 64; y += 3)
    for (uint32_t x = 0; x < 64; x += 3) ASSERT_EQ(img.at(x, y) & 0xFFFFFFu, grey) << x << "," << y << " at intensity 0";

  ASSERT_TRUE(tube.set_prop(FixedName("Intensity"), 1.0f));
  img = frame.draw(camera);
  uint32_t brighter = 0, darker = 0;
  std::vector<uint32_t> first;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t c = img.at(x, y) & 0xFFFFFFu;
      first.push_back(c);
      brighter += shape_red(c) > 0x44;
      darker += shape_red(c) < 0x40;
    }
  EXPECT_GT(brighter, 64u) << "the streaks light the walls round the view";
  EXPECT_EQ(darker, 0u) << "added, never taken away";
  EXPECT_EQ(img.at(32, 32) & 0xFFFFFFu, grey) << "the far opening stays clear";

  ASSERT_TRUE(tube.set_prop(FixedName("TexcoordOffset"), 0.5f));
  img = frame.draw(camera);
  uint32_t moved = 0;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) moved += (img.at(x, y) & 0xFFFFFFu) != first[size_t(y) * 64 + x];
  EXPECT_GT(moved, 32u) << "the offset scrolls the image along the tube";
  EXPECT_EQ(qwpack_material_test::complaints(log), "");
  scene->clear();
  VisualWorld3D::instance()->destroy_scene(scene);
  tube.release();
}

// The walls' shading block: the index the "shading" indirection gave the preset from its own parameters,
// a block of the table that holds them, kept when a segment recolours the walls.
float tower_shading_block(const viz3::MaterialPreset& p)
{
  for (uint32_t i = 0; i < p.pass_count(); ++i)
    for (const viz3::MaterialPreset::Property& prop : p.pass(i)->properties)
      if (prop.uid.hash() == FixedName("ShadingParamIndex").hash()) {
        EXPECT_STREQ(prop.indirection.c_str(), "shading");
        return prop.value[0];
      }
  ADD_FAILURE() << "no ShadingParamIndex";
  return -1.0f;
}

TEST_F(SkyAndFlow, TheZoneTowerWallsTakeTheColoursOfTheSegmentFlown)
{
  support::CaptureLog log(5);
  // The game's record of the indirection's parameters, registered before the presets load, as at start.
  ASSERT_TRUE(qw::register_shading_indirection(TARNIS_CONTENT_DIR "/data/config/v3indirect--shading-param.tc"));
  ASSERT_NO_FATAL_FAILURE(load_game_packages());
  viz3::MaterialPreset* base = viz3::Material::find_preset(FixedName("tower"), FixedName("greeble.base"));
  ASSERT_NE(base, nullptr);
  const float block = tower_shading_block(*base);
  ASSERT_GE(block, 0.0f);
  ASSERT_LT(uint32_t(block), qw::ShadingParams::instance().count()) << "a block the table holds";
  const qw::ShadingParamBlock own = qw::ShadingParams::instance().block(uint32_t(block));
  EXPECT_EQ(own.bytes[0] | own.bytes[1] | own.bytes[2], 0x59 | 0x73 | 0x99) << "the default cool colour";
  // The zone's straight tile as the content build makes it: its walls derive their preset from it.
  pack::CourseTileDesc desc;
  std::string what;
  ASSERT_TRUE(pack::parse_CourseTileDescription(support::content_file("packages/QW-Zone/straight.tile"), &desc, &what)) << what;
  const pack::CourseTileRecords r = pack::generate_course_tile("zone-straight", desc);
  support::TestPackage tile("unit-zone-tile");
  tile.add("StaticMesh3", "zone-straight.wall_left", pack::write_StaticMesh3(r.wall_left), pack::StaticMesh3Version);
  tile.add("StaticMesh3", "zone-straight.wall_right", pack::write_StaticMesh3(r.wall_right), pack::StaticMesh3Version);
  ASSERT_TRUE(tile.load());
  // The pipeline publishes its shadow map to the G-buffer pass; any image stands in for it here.
  const uint32_t shadow_id = rhi::find_texture("fx-2");
  const auto* shadow = shadow_id ? static_cast<const rhi::Texture*>(HandleTable::global().get(shadow_id)) : nullptr;
  ASSERT_NE(shadow, nullptr);
  viz3::Material::set_global_texture(FixedName("Shadow"), shadow->get_handle());
  viz3::Scene* scene = VisualWorld3D::instance()->create_scene("towers");
  viz3::StaticMesh walls[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(walls[i].set_mesh(i ? "zone-straight.wall_right" : "zone-straight.wall_left"));
    walls[i].set_xform(Matrix4());
    scene->add(&walls[i]);
  }
  // The world's ambient light alone reaches the wall (its light shines along the canyon).
  cam::Camera camera;
  camera.set_clip_planes(0.5f, 200.0f);
  camera.set_fov(60.0f);
  camera.set_position(Vector3{0, 12, 50});
  camera.look_at(Vector3{0, 1, 0}, Vector3{34, 12, 50});
  support::WorldFrame frame(64);
  frame.clear[0] = frame.clear[1] = frame.clear[2] = 0;
  auto mean = [](const gpu::test::Image& img, uint32_t shift) {
    uint32_t sum = 0;
    for (uint32_t y = 16; y < 48; ++y)
      for (uint32_t x = 16; x < 48; ++x) sum += (img.at(x, y) >> shift) & 255u;
    return sum / (32u * 32u);
  };
  // The first segment's purple until a segment is flown: red and blue over green.
  gpu::test::Image img = frame.draw(camera);
  EXPECT_GT(mean(img, 16), 2 * mean(img, 8)) << std::hex << img.at(32, 32);
  EXPECT_GT(mean(img, 0), 2 * mean(img, 8)) << std::hex << img.at(32, 32);
  // A green segment: the mission writes its colours into the base preset and the walls follow.
  qw::App_Mission::dress_towers(qw::App_Mission::zone_colors(0xFF30C040u));
  EXPECT_EQ(tower_shading_block(*base), block) << "the walls keep their own block";
  img = frame.draw(camera);
  EXPECT_GT(mean(img, 8), 2 * mean(img, 16)) << std::hex << img.at(32, 32);
  EXPECT_GT(mean(img, 8), 2 * mean(img, 0)) << std::hex << img.at(32, 32);
  // The panels differ in shade: the wall is not one flat colour.
  uint32_t lo = 255, hi = 0;
  for (uint32_t y = 8; y < 56; y += 2)
    for (uint32_t x = 8; x < 56; x += 2) {
      const uint32_t g = (img.at(x, y) >> 8) & 255u;
      lo = g < lo ? g : lo;
      hi = g > hi ? g : hi;
    }
  EXPECT_GT(hi, lo + 10);
  viz3::Material::set_global_texture(FixedName("Shadow"), rhi::InvalidHandle);
  EXPECT_EQ(qwpack_material_test::complaints(log), "");
  scene->clear();
  VisualWorld3D::instance()->destroy_scene(scene);
  for (viz3::StaticMesh& w : walls) w.release();
  tile.unload();
}

} // namespace
