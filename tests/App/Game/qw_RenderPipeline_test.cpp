// The render pipeline on the render interface's device: its targets per quality level, the scenes it
// queues, the values it publishes, and a small scene of our own drawn through every pass at 320 x 180,
// read back through the screenshot path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "App/Data/qw_ParamDB.h"
#include "App/Game/qw_App_Mission_Render.h"
#include "App/Game/qw_EntityPart_Decal.h"
#include "App/Game/qw_EntityPart_OmniLight.h"
#include "tests/App/Game/qw_PipelineReference.h"
#include "App/Game/qw_RenderPipeline.h"
#include "App/Game/qw_ShadingParams.h"
#include "Core/core_AppServices.h"
#include "Core/core_Application.h"
#include "Core/core_Core.h"
#include "Core/core_ProfilerEx.h"
#include "Core/core_StatCounters.h"
#include "Core/dbg_MessageLog.h"
#include "Core/core_HandleTable.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "Engine/Render2D/dbg_Dashboard.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "Platform/gpu/gpu_PassTimer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "tests/support/support_AllocCount.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_GameParts.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_BoxRig.h"
#include "tools/pack/pack_CourseTile.h"
#include "tools/pack/pack_Mesh.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_Rock.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "tools/pack/pack_PipelineTextures.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "tools/pack/pack_Texture3.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "visual3d/v3_SkeletalMesh3.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_VisualWorld3D.h"


namespace {

constexpr uint32_t FrameW = 320, FrameH = 180;

// The world material of the scene: the content's G-buffer, shadow and forward programs.
constexpr const char* PipelineWorldMaterial = R"(
material {
  uid = "x"
  pass { uid = "default" vprog_src = "shaders/vp-mesh.sl" fprog_src = "shaders/fp-mesh.sl" }
  pass { uid = "shadow" vprog_src = "shaders/vp-mesh_shadowmap.sl" fprog_src = "shaders/fp-mesh_moments.sl" }
  pass { uid = "gbuffer" vprog_src = "shaders/vp-mesh_gbuffer.sl" fprog_src = "shaders/fp-mesh_gbuffer.sl" }
  pass { uid = "silhouette" vprog_src = "shaders/vp-mesh.sl" fprog_src = "shaders/fp-mesh_silhouette.sl" }
  pin { uid = "LIGHTING" def_value = "NONE" value { define = "NONE" display_name = "unlit" } }
  pin { uid = "BLEND" def_value = "BLEND_NONE" value { define = "BLEND_NONE" display_name = "opaque" } }
}
)";

// What the decal and omni-light parts draw here: one quad placed in clip space by Rect (x, y, sx, sy)
// with Color, opaque or added.
constexpr const char* PipelinePartVp = R"(
vertex_in { float3 position : POSITION; float2 uv : TEXCOORD0; };
vertex_out { float4 position : POSITION; float2 uv : TEXCOORD0; };
[unique, Object] property float4 Rect = float4(0, 0, 1, 1);
vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = float4(i.position.xy * Rect.zw + Rect.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}
)";
constexpr const char* PipelinePartFp = R"(
fragment_in { float4 position : POSITION; float2 uv : TEXCOORD0; };
fragment_out { float4 color : COLOR0; };
#if BLEND == BLEND_ADD
blending_preset = additive;
#endif
[unique, Object] property float4 Color = float4(1, 1, 1, 1);
fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = Color;
    return o;
}
)";
constexpr const char* PipelinePartMaterial = R"(
material {
  uid = "x"
  pass { uid = "default" vprog_src = "shaders/test-part.vs.sl" fprog_src = "shaders/test-part.fs.sl" }
  pin {
    uid = "BLEND"
    def_value = "BLEND_OPAQUE"
    value { define = "BLEND_OPAQUE" display_name = "opaque" }
    value { define = "BLEND_ADD" display_name = "added" }
  }
}
)";

// The render window the pipeline asks the core for: the swap chain's size.
class PipelineTestWindow : public CoreWindow {
public:
  int width = 0, height = 0; // 0: the swap chain's
  bool client_size(int* w, int* h) const override
  {
    *w = width ? width : int(rhi::current_width());
    *h = height ? height : int(rhi::current_height());
    return true;
  }
  void set_title(const char*) override {}
};

struct SceneRecord {
  std::string label;
  rhi::Handle target0;
  uint32_t clear0;
  float clear_color0[4];
  uint32_t lists;
};

// The scenes queued for the coming frame end, in order, with their first target and clear.
std::vector<SceneRecord> queued_scenes()
{
  rhi::Handle scenes[32];
  const uint32_t n = rhi::open_batch_scenes(scenes, 32);
  std::vector<SceneRecord> out;
  for (uint32_t i = 0; i < n; ++i) {
    const rhi::RenderScene* s = rhi::find_render_scene(scenes[i]);
    if (!s || !s->command_lists.count()) continue;
    const rhi::CommandList* cl = rhi::find_command_list(s->command_lists[0]);
    SceneRecord r{s->label ? s->label : "", cl->desc.targets[0].texture, cl->desc.targets[0].clear, {}, s->command_lists.count()};
    for (int k = 0; k < 4; ++k) r.clear_color0[k] = cl->desc.targets[0].clear_color[k];
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> labels(const std::vector<SceneRecord>& scenes)
{
  std::vector<std::string> out;
  for (const SceneRecord& s : scenes) out.push_back(s.label);
  return out;
}

// 0xAARRGGBB channel c (0 blue, 1 green, 2 red).
int channel(uint32_t argb, int c) { return int((argb >> (8 * c)) & 0xFFu); }
int luminance(uint32_t argb) { return channel(argb, 0) + channel(argb, 1) + channel(argb, 2); }

uint32_t tonemapped(float r, float g, float b)
{
  const auto& t = ParamDB.visual.lighting[0].param.tonemap;
  auto c = [&](float x) { return std::min(1.0f, std::max(0.0f, lighting::tonemap(t, x))); };
  return gpu::test::argb(c(r), c(g), c(b));
}

class PipelineClient : public qw::RenderPipeline::Client {
public:
  uint32_t overlay_lists = 0, shading_lists = 0;
  uint32_t shading_calls = 0, overlay_calls = 0, gbuffer_calls = 0, prepares = 0;
  rhi::Handle rect = rhi::InvalidHandle, rect_tint = rhi::InvalidHandle;

  // Post-effect values set every frame, as the mission does.
  qw::RenderPipeline* pipeline = nullptr;
  float grain_strength = 0.0f, grain_offset = 0.0f, blur_strength = 0.0f;
  float blur_mask_centre[2] = {0.0f, 0.0f};
  float chroma_offset[4] = {0.0f, 0.0f, 0.0f, 0.0f};

  void prepare() override
  {
    ++prepares;
    if (!pipeline) return;
    pipeline->set_post_effect_value("GrainStrength", grain_strength);
    pipeline->set_post_effect_value("GrainOffset", grain_offset);
    pipeline->set_post_effect_value("BlurStrength", blur_strength);
    pipeline->set_post_effect_prop("BlurmaskCenter", blur_mask_centre);
    pipeline->set_post_effect_prop("ChromaOffset", chroma_offset);
  }
  uint32_t shading_list_count() override { return shading_lists; }
  uint32_t overlay_list_count() override { return overlay_lists; }
  void record_shading(const rhi::Handle* lists, uint32_t n) override
  {
    ++shading_calls;
    for (uint32_t i = 0; i < n; ++i) {
      rhi::PacketList::begin(lists[i], 0, 0, 0, 0);
      rhi::destroy_packet_list(lists[i]);
    }
  }
  void record_overlay(const rhi::Handle* lists, uint32_t n) override
  {
    ++overlay_calls;
    for (uint32_t i = 0; i < n; ++i) {
      rhi::PacketList::begin(lists[i], 0, 0, 0, 0);
      if (i == 0 && rect != rhi::InvalidHandle)
        rhi::submit_packet(lists[i], support::scene_packet(support::scene_programs().color, rect, 2, rect_tint));
      rhi::destroy_packet_list(lists[i]);
    }
  }
  void record_gbuffer(rhi::Handle, uint32_t pass_hash) override
  {
    ++gbuffer_calls;
    EXPECT_EQ(pass_hash, calc_hash("gbuffer"));
  }
};

// The stand-ins of the decal and omni-light parts: real packets into the pipeline's lists.
struct PipelineParts {
  qw::Renderable decal, omni;
  bool omni_on = false;
};
PipelineParts* g_parts = nullptr;

void test_decal_draw_all(rhi::Handle list, uint32_t, uint32_t, uint32_t, uint32_t, cam::Camera*)
{
  if (g_parts && g_parts->decal.is_assigned()) rhi::submit_packet(list, g_parts->decal.get_packet());
}
void test_omni_draw_all(rhi::Handle list, uint32_t, uint32_t, uint32_t, uint32_t, cam::Camera*)
{
  if (g_parts && g_parts->omni_on && g_parts->omni.is_assigned()) rhi::submit_packet(list, g_parts->omni.get_packet());
}
rhi::Handle g_decal_gbuffer = rhi::InvalidHandle, g_particle_depth = rhi::InvalidHandle;

class RenderPipelineTest : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    support::TextureCaseTest::SetUp();
    _old_w = rhi::current_width();
    _old_h = rhi::current_height();
    rhi::request_resize(FrameW, FrameH, false);
    support::end_frame_with_screenshot();
    Core::instance().set_window(&_window, 1);
    viz3::StaticMeshResource::register_class();
    support::install_content_shaders({"vp-mesh.sl", "fp-mesh.sl", "gbuffer.slh", "vp-mesh_gbuffer.sl", "fp-mesh_gbuffer.sl",
                                      "vp-mesh_shadowmap.sl", "fp-mesh_moments.sl", "rp-quad.vs.sl", "rp-quad-depth.vs.sl", "rp-shading.fs.sl",
                                      "rp-ssao.fs.sl", "rp-blur.fs.sl", "rp-fill.fs.sl", "rp-post-effect.fs.sl", "fp-mesh_silhouette.sl"});
    std::filesystem::create_directories("shaders");
    std::ofstream("shaders/test-part.vs.sl") << PipelinePartVp;
    std::ofstream("shaders/test-part.fs.sl") << PipelinePartFp;
    register_indirection_once();
    static bool materials = [] {
      for (const char* m : {"rp.shading", "rp.ssao", "rp.blur", "rp.fill", "rp.post-effect"})
        EXPECT_NE(support::register_material_text(support::content_file(std::string("materials/") + m + ".tc"), m), nullptr) << m;
      EXPECT_NE(support::register_material_text(PipelineWorldMaterial, "qw.world"), nullptr);
      EXPECT_NE(support::register_material_text(PipelinePartMaterial, "test.part"), nullptr);
      return true;
    }();
    (void)materials;
    set_lighting_preset();
    load_textures();
  }

  void TearDown() override
  {
    for (auto& n : _nodes) n->release();
    _nodes.clear();
    if (_scene) VisualWorld3D::instance()->destroy_scene(_scene);
    _scene = nullptr;
    _package.unload();
    _textures.unload();
    viz3::StaticMeshResource::unregister_class();
    Core::instance().set_window(nullptr, 1);
    rhi::request_resize(_old_w, _old_h, false);
    support::end_frame_with_screenshot();
    support::TextureCaseTest::TearDown();
  }

  static void register_indirection_once()
  {
    static bool done = [] {
      DataTree tree;
      DataParser parser;
      const std::string text = support::content_file("data/config/v3indirect--shading-param.tc");
      EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "shading"));
      static v3_MaterialPropertyIndirection record;
      viz3::PropIndirection::set_defaults(record);
      v3_MaterialPropertyIndirection::da_desc().load(tree.root_node()->find_child("v3_MaterialPropertyIndirection"), &record);
      return viz3::PropIndirection::add(record, &qw::ShadingParams::instance());
    }();
    EXPECT_TRUE(done);
  }

  static void set_lighting_preset()
  {
    ParamDB.visual.lighting.resize(1);
    qw_Lighting& l = ParamDB.visual.lighting[0].param;
    l = qw_Lighting();
    l.fog.near_plane.distance = 30.0f;
    l.fog.far_plane.distance = 60.0f;
    l.fog.near_plane.color = 0xFFA08060u; // (0.376, 0.502, 0.627), red lowest
    l.fog.far_plane.color = 0xFFA08060u;
    l.fog.x_near = 30.0f;
    l.fog.x_far = 60.0f;
    l.ambient.intensity = 0.3f;
    l.primary_light.intensity = 0.8f;
    l.primary_light.direction = {0.7071f, -0.7071f, 0.0f};
    l.secondary_light.intensity = 0.0f;
    l.shading.cool_level = 0.0f;
    l.shading.warm_level = 0.0f;
    l.shadow.caster_direction = {0.7071f, -0.7071f, 0.0f};
    l.shadow.caster_offset = {0.0f, 0.0f, 0.0f};
    l.ssao.radius_near = 0.6f;
    l.ssao.depth_diff_min = 0.01f;
    l.ssao.depth_diff_max = 3.0f;
  }

  void load_textures()
  {
    const uint32_t white[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    _textures.add("Texture3", "null", pack::write_Texture3(pack::null_texture()), pack::Texture3Version);
    _textures.add("Texture3", "noise", pack::write_Texture3(pack::noise_texture()), pack::Texture3Version);
    _textures.add("Texture3", "grain", pack::write_Texture3(pack::grain_texture()), pack::Texture3Version);
    _textures.add("Texture3", "lut32-neutral", pack::write_Texture3(pack::neutral_lut32()), pack::Texture3Version);
    _textures.add("Texture3", "sky-01--irradiance", pack::write_Texture3(pack::irradiance_cube(white)), pack::Texture3Version);
    ASSERT_TRUE(_textures.load());
  }

  // Ground, two boxes side by side, a box beyond the fog, all grey.
  virtual void build_scene()
  {
    support::MeshLook grey;
    grey.color[0] = grey.color[1] = grey.color[2] = 0.5f;
    pack::MaterialPresetRecord preset = support::mesh_preset("grey", "qw.world", grey);
    _package.add("StaticMesh3", "pl.ground", pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_tile(20, 20), preset)),
                 pack::StaticMesh3Version);
    _package.add("StaticMesh3", "pl.box", pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(1, 1, 1), preset)),
                 pack::StaticMesh3Version);
    _package.add("StaticMesh3", "pl.far", pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(4, 4, 4), preset)),
                 pack::StaticMesh3Version);
    ASSERT_TRUE(_package.load());
    _scene = VisualWorld3D::instance()->create_scene("pipeline");
    place("pl.ground", {0, 0, 10});
    place("pl.box", {0, 1, 8});
    place("pl.far", {-12, 4, 80});
  }

  // The scene is built before the pipeline publishes its targets: the slots its packets sample the
  // pipeline's targets through wait empty (the presets log them) until the pipeline fills them.
  void build_scene_before_the_pipeline() { build_scene(); }

  void place(const char* mesh, const Vector3& at)
  {
    _nodes.push_back(std::make_unique<viz3::StaticMesh>());
    ASSERT_TRUE(_nodes.back()->set_mesh(mesh));
    _nodes.back()->set_xform(Matrix4::translation_matrix(at));
    _scene->add(_nodes.back().get());
  }

  void aim(cam::Camera& camera)
  {
    camera.set_fov(60.0f);
    camera.set_horz_fov(60.0f * float(FrameW) / float(FrameH));
    camera.set_clip_planes(0.5f, 200.0f);
    camera.set_position(Vector3{0, 3, 0});
    camera.look_at(Vector3{0, 0.5f, 12});
  }

  // The frame's picture; scenes are read before the frame end when asked.
  gpu::test::Image frame(qw::RenderPipeline& p, cam::Camera& camera, PipelineClient* client = nullptr,
                         std::vector<SceneRecord>* scenes = nullptr)
  {
    p.render(&camera, qw::Viewport{0, 0, FrameW, FrameH}, client);
    if (scenes) *scenes = queued_scenes();
    return support::end_frame_with_screenshot();
  }

  Vector2 at(cam::Camera& camera, const Vector3& p)
  {
    Vector2 out;
    camera.project(p, int32_t(FrameW), int32_t(FrameH), &out);
    return out;
  }

  uint32_t pixel(const gpu::test::Image& img, const Vector2& p) { return img.at(uint32_t(p.x), uint32_t(p.y)); }

  PipelineTestWindow _window;
  support::ReversedDepth _reversed;
  support::TestPackage _textures{"pipeline-textures"};
  support::TestPackage _package{"pipeline-scene"};
  viz3::Scene* _scene = nullptr;
  std::vector<std::unique_ptr<viz3::StaticMesh>> _nodes;
  uint32_t _old_w = 0, _old_h = 0;
};

TEST_F(RenderPipelineTest, InitBuildsTargetsOfTheWindowAndHandsThemOn)
{
  qw::PipelineParts parts;
  parts.decal_set_gbuffer = [](rhi::Handle t) { g_decal_gbuffer = t; };
  parts.particles_set_global_texture = [](uint32_t hash, rhi::Handle t) {
    if (hash == calc_hash("Depth")) g_particle_depth = t;
  };
  qw::RenderPipeline p;
  p.set_parts(parts);
  viz3::Material::set_global_texture(FixedName("Shadow"), rhi::InvalidHandle);
  support::CaptureLog log;
  MessageLog messages;
  viz3::Material::set_message_log(&messages);
  p.init();
  messages.flush("test");
  viz3::Material::set_message_log(nullptr);
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
  EXPECT_EQ(p.gbuf_width(), FrameW);
  EXPECT_EQ(p.gbuf_height(), FrameH);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(rhi::texture_alive(p.gbuf(i)));
  EXPECT_TRUE(rhi::texture_alive(p.depth_buffer()));
  EXPECT_EQ(g_decal_gbuffer, p.gbuf(2));
  EXPECT_EQ(g_particle_depth, p.gbuf(2));
  EXPECT_EQ(viz3::Material::global_texture(calc_hash("Depth")), p.gbuf(2));
  // Until the first frame makes the shadow map, materials filled meanwhile sample "null".
  const rhi::Handle null_tex = static_cast<rhi::Texture*>(HandleTable::global().get(rhi::find_texture("null")))->get_handle();
  EXPECT_NE(null_tex, rhi::InvalidHandle);
  EXPECT_EQ(viz3::Material::global_texture(calc_hash("Shadow")), null_tex);
  EXPECT_EQ(p.lighting_index(), 0u);
  EXPECT_EQ(p.light_scale(), 1.0f);
  EXPECT_EQ(p.shading().pass_count(), 1u);
  EXPECT_TRUE(rhi::texture_alive(p.shading_param_texture()));

  // A failed first target falls back to the larger next power of two, square.
  struct Case {
    uint32_t w, h, size;
  } cases[] = {{1000, 700, 1024}, {1280, 720, 2048}, {640, 480, 1024}, {512, 512, 512}};
  for (const Case& c : cases) EXPECT_EQ(qw::RenderPipeline::fallback_gbuffer_size(c.w, c.h), c.size) << c.w << "x" << c.h;
}

TEST_F(RenderPipelineTest, QualityChangesRebuildTargetsOnceAtTheNextFrame)
{
  qw::RenderPipeline p;
  p.init();
  // A set made before the first frame (a node spawned right after init) samples the map after it.
  rhi::TextureSetDesc early;
  early.count = 1;
  early.sampler_name[0] = FixedName("Shadow");
  early.texture[0] = viz3::Material::global_texture(calc_hash("Shadow"));
  const rhi::Handle early_set = rhi::create_texture_set(early);
  ASSERT_NE(early_set, rhi::InvalidHandle);
  cam::Camera camera;
  aim(camera);
  frame(p, camera);
  EXPECT_EQ(p.shadows_applied(), 3u);
  EXPECT_EQ(rhi::get_texture_set(early_set)->texture[0], p.shadow_buffer(0));
  rhi::release_texture_set(early_set);
  EXPECT_EQ(p.ssao_applied(), 2u);
  EXPECT_EQ(p.sblur_applied(), 2u);
  uint32_t w = 0, h = 0;
  rhi::get_texture_size(p.shadow_buffer(0), &w, &h);
  EXPECT_EQ(w, 2048u);
  rhi::get_texture_size(p.ao_buffer(0), &w, &h);
  EXPECT_EQ(w, FrameW / 2);
  EXPECT_EQ(h, FrameH / 2);
  EXPECT_TRUE(rhi::texture_alive(p.ao_buffer(1)));

  // A second frame keeps every target.
  const rhi::Handle shadow = p.shadow_buffer(0), ao = p.ao_buffer(0), shaded = p.shaded_buffer();
  frame(p, camera);
  EXPECT_EQ(p.shadow_buffer(0), shadow);
  EXPECT_EQ(p.ao_buffer(0), ao);

  struct Case {
    uint32_t shadows, ssao;
    uint32_t shadow_size;       // 0: no map
    uint32_t ao_w, ao_h;        // 0: no AO buffer
    bool ao_blur;
  } cases[] = {{1, 1, 512, FrameW / 2, FrameH / 2, false}, {2, 2, 1024, FrameW / 2, FrameH / 2, true},
               {4, 3, 2048, FrameW, FrameH, true},         {0, 0, 0, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("shadows " + std::to_string(c.shadows) + ", ssao " + std::to_string(c.ssao));
    const rhi::Handle old_shadow = p.shadow_buffer(0), old_ao = p.ao_buffer(0);
    p.set_shadows_quality(c.shadows);
    p.set_ssao_quality(c.ssao);
    EXPECT_EQ(p.shadow_buffer(0), old_shadow) << "applied at the next frame";
    frame(p, camera);
    if (old_shadow != rhi::InvalidHandle) { EXPECT_FALSE(rhi::texture_alive(old_shadow) && old_shadow == p.shadow_buffer(0)); }
    if (old_ao != rhi::InvalidHandle) { EXPECT_FALSE(rhi::texture_alive(old_ao) && old_ao == p.ao_buffer(0)); }
    if (c.shadow_size) {
      rhi::get_texture_size(p.shadow_buffer(0), &w, &h);
      EXPECT_EQ(w, c.shadow_size);
      EXPECT_TRUE(rhi::texture_alive(p.shadow_buffer(1)));
      EXPECT_TRUE(rhi::texture_alive(p.shadow_depth()));
    } else {
      EXPECT_EQ(p.shadow_buffer(0), rhi::InvalidHandle);
      EXPECT_EQ(p.shadow_depth(), rhi::InvalidHandle);
    }
    if (c.ao_w) {
      rhi::get_texture_size(p.ao_buffer(0), &w, &h);
      EXPECT_EQ(w, c.ao_w);
      EXPECT_EQ(h, c.ao_h);
      EXPECT_EQ(p.ao_buffer(1) != rhi::InvalidHandle, c.ao_blur);
    } else {
      EXPECT_EQ(p.ao_buffer(0), rhi::InvalidHandle);
    }
  }
  // Screen blur 0 keeps the "shaded" target and the post-effect, without a signature.
  p.set_sblur_quality(0);
  frame(p, camera);
  EXPECT_EQ(p.shaded_buffer(), shaded);
  EXPECT_TRUE(p.post_effect().is_assigned());
}

TEST_F(RenderPipelineTest, TheScenesOfAFramePerQuality)
{
  qw::RenderPipeline p;
  p.init();
  cam::Camera camera;
  aim(camera);
  PipelineClient client;
  const std::vector<std::string> all = {"shadow-map", "shadow-blur-horz", "shadow-blur-vert", "G-buffers", "decals",
                                        "lighting", "AO-map", "AO-blur-horz", "AO-blur-vert", "shading", "2D / UI"};
  std::vector<SceneRecord> scenes;
  frame(p, camera, &client, &scenes);
  EXPECT_EQ(labels(scenes), all);
  EXPECT_EQ(client.prepares, 1u);
  EXPECT_EQ(client.gbuffer_calls, 1u);
  EXPECT_EQ(client.shading_calls, 0u) << "a client with no lists is not asked to record";
  EXPECT_EQ(client.overlay_calls, 0u);
  // The G-buffer's first target is cleared to the far fog colour, the AO map to white.
  ASSERT_EQ(scenes.size(), all.size());
  EXPECT_NEAR(scenes[3].clear_color0[0], 0x60 / 255.0f, 1e-6f);
  EXPECT_NEAR(scenes[3].clear_color0[2], 0xA0 / 255.0f, 1e-6f);
  EXPECT_EQ(scenes[3].target0, p.gbuf(0));
  EXPECT_EQ(scenes[6].target0, p.ao_buffer(0));
  EXPECT_EQ(scenes[6].clear_color0[0], 1.0f);
  EXPECT_EQ(scenes[9].target0, p.shaded_buffer());
  EXPECT_EQ(scenes[9].clear0, 0u);
  EXPECT_EQ(scenes[10].target0, rhi::InvalidHandle);

  // Shadows off: no shadow scene; the map is gone and the materials read "null" in its place.
  p.set_shadows_quality(0);
  p.set_ssao_quality(1);
  p.set_dynamic_lighting(false);
  client.shading_lists = 2;
  client.overlay_lists = 3;
  frame(p, camera, &client, &scenes);
  EXPECT_EQ(labels(scenes), (std::vector<std::string>{"G-buffers", "decals", "AO-map", "shading", "2D / UI"}));
  const rhi::Handle null_tex = static_cast<rhi::Texture*>(HandleTable::global().get(rhi::find_texture("null")))->get_handle();
  EXPECT_EQ(p.shadow_buffer(0), rhi::InvalidHandle);
  EXPECT_EQ(viz3::Material::global_texture(calc_hash("Shadow")), null_tex);
  EXPECT_EQ(scenes[3].lists, 3u);
  EXPECT_EQ(scenes[4].lists, 4u);
  EXPECT_EQ(client.shading_calls, 1u);
  EXPECT_EQ(client.overlay_calls, 1u);

  // SSAO off: no AO scene, and the shading pass samples "null" for its AO.
  p.set_ssao_quality(0);
  frame(p, camera, &client, &scenes);
  EXPECT_EQ(labels(scenes), (std::vector<std::string>{"G-buffers", "decals", "shading", "2D / UI"}));
  const rhi::TextureSet* set = rhi::get_texture_set(p.shading().get_packet().texture_set);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->count, 7u);
  EXPECT_EQ(set->texture[5], null_tex);

  // More than fourteen lists are reported and cut to fourteen.
  client.overlay_lists = 20;
  support::CaptureLog log;
  frame(p, camera, &client, &scenes);
  EXPECT_EQ(scenes.back().lists, 15u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw.RenderPipeline", "20 extra packet lists asked for, 14 given\n")) << log.text();
}

TEST_F(RenderPipelineTest, AViewportOfAWindowInLargerGBuffers)
{
  // 1280 x 720 in 2048-square G-buffers, as a window whose own size did not fit gets them.
  _window.width = _window.height = 2048;
  qw::RenderPipeline p;
  p.init();
  p.set_shadows_quality(0);
  p.set_ssao_quality(1);
  cam::Camera camera;
  aim(camera);
  p.render(&camera, qw::Viewport{0, 0, 1280, 720}, nullptr);
  support::end_frame_with_screenshot();
  EXPECT_EQ(p.gbuf_width(), 2048u);
  EXPECT_EQ(support::renderable_prop(p.shading(), "TexCoordK", 2), (std::vector<float>{0.625f, 0.3515625f}));
  EXPECT_EQ(support::renderable_prop(p.shading(), "GbufSize", 2), (std::vector<float>{2048.0f, 2048.0f}));
  EXPECT_EQ(support::renderable_prop(p.shading(), "TexcoordScale", 2), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(p.ao_viewport().width, 640u);
  EXPECT_EQ(p.ao_viewport().height, 360u);
  EXPECT_EQ(support::renderable_prop(p.ssao(), "AO_Size", 2), (std::vector<float>{640.0f, 360.0f}));
}

TEST_F(RenderPipelineTest, AWindowThatChangedSizeGetsGBuffersOfItsNewSizeAtTheNextFrame)
{
  qw::PipelineParts parts;
  parts.decal_set_gbuffer = [](rhi::Handle t) { g_decal_gbuffer = t; };
  qw::RenderPipeline p;
  p.set_parts(parts);
  p.init();
  p.set_shadows_quality(0);
  p.set_ssao_quality(1);
  ASSERT_EQ(p.gbuf_width(), FrameW);
  // The display settings made the window smaller after the pipeline was set up: a viewport of the
  // window's size must not outgrow the targets the decals and the light passes read.
  _window.width = int(FrameW) - 64, _window.height = int(FrameH) - 36;
  cam::Camera camera;
  aim(camera);
  support::CaptureLog log;
  p.render(&camera, qw::Viewport{0, 0, FrameW - 64, FrameH - 36}, nullptr);
  support::end_frame_with_screenshot();
  EXPECT_EQ(p.gbuf_width(), FrameW - 64);
  EXPECT_EQ(p.gbuf_height(), FrameH - 36);
  EXPECT_EQ(g_decal_gbuffer, p.gbuf(2));
  EXPECT_EQ(viz3::Material::global_texture(calc_hash("Depth")), p.gbuf(2));
  EXPECT_EQ(p.ao_viewport().width, (FrameW - 64) / 2);
  EXPECT_TRUE(log.contains("the G-buffers follow"));
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
  // The same size again keeps them.
  const rhi::Handle depth = p.gbuf(2);
  p.render(&camera, qw::Viewport{0, 0, FrameW - 64, FrameH - 36}, nullptr);
  support::end_frame_with_screenshot();
  EXPECT_EQ(p.gbuf(2), depth);
}

// The scene's pixels: ground in and out of the box's shadow, the box's crease, the far box, the sky.
class PipelinePixels : public RenderPipelineTest {
protected:
  void SetUp() override
  {
    RenderPipelineTest::SetUp();
    build_scene_before_the_pipeline();
    aim(_camera);
    _pipeline.init();
    _client.pipeline = &_pipeline;
    _pipeline.render(&_camera, qw::Viewport{0, 0, FrameW, FrameH}, &_client);
    support::end_frame_with_screenshot();
  }

  gpu::test::Image draw() { return frame(_pipeline, _camera, &_client); }
  void check_plain_forms();

  cam::Camera _camera;
  qw::RenderPipeline _pipeline;
  PipelineClient _client;
};

TEST_F(PipelinePixels, TheBoxShadowsTheGroundAtEveryShadowQuality)
{
  // The light comes from the left, so the shadow lies right of the box; left is the same ground, lit.
  const Vector2 shadowed = at(_camera, {2.0f, 0.0f, 8.0f}), lit = at(_camera, {-2.0f, 0.0f, 8.0f});
  for (uint32_t q = 0; q <= 4; ++q) {
    SCOPED_TRACE("shadow quality " + std::to_string(q));
    _pipeline.set_shadows_quality(q);
    const gpu::test::Image img = draw();
    const int dark = luminance(pixel(img, shadowed)), bright = luminance(pixel(img, lit));
    if (q == 0) EXPECT_NEAR(dark, bright, 6) << gpu::test::save_png(img, "pipeline-shadow-off");
    else EXPECT_GT(bright - dark, 3 * 30) << gpu::test::save_png(img, "pipeline-shadow-" + std::to_string(q));
  }
}

// A world's package loaded while the shadow map lives (through a portal), its course shown and let go (the
// run ends), the shadows changed or switched off, then the same world flown again: the new packets must
// sample today's "Shadow", not the map the quality change released.
TEST_F(PipelinePixels, AWorldLoadedUnderAReleasedShadowMapDrawsWithTodaysShadowTexture)
{
  struct Change {
    uint32_t from, to;
  };
  for (const Change c : {Change{3, 0}, Change{2, 1}}) {
    SCOPED_TRACE("shadows " + std::to_string(c.from) + " -> " + std::to_string(c.to));
    _pipeline.set_shadows_quality(c.from);
    draw();
    const rhi::Handle map = _pipeline.shadow_buffer(0);
    ASSERT_TRUE(rhi::texture_alive(map));

    support::TestPackage world{"pipeline-next-world"};
    support::MeshLook red;
    red.color[0] = 0.9f;
    red.color[1] = red.color[2] = 0.1f;
    world.add("StaticMesh3", "nw.block",
              pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(1, 1, 1), support::mesh_preset("red", "qw.world", red))),
              pack::StaticMesh3Version);
    ASSERT_TRUE(world.load());
    auto show = [&] {
      auto node = std::make_unique<viz3::StaticMesh>();
      EXPECT_TRUE(node->set_mesh("nw.block"));
      node->set_xform(Matrix4::translation_matrix(Vector3{-2.5f, 1.0f, 8.0f}));
      _scene->add(node.get());
      return node;
    };
    auto course = show();
    draw();
    course->release();
    course.reset();

    _pipeline.set_shadows_quality(c.to);
    const Vector2 spot = at(_camera, {-2.5f, 1.0f, 7.4f});
    const uint32_t bare = pixel(draw(), spot);
    EXPECT_FALSE(rhi::texture_alive(map) && map == _pipeline.shadow_buffer(0)) << "the map was remade or dropped";

    support::AssertProbe asserts;
    course = show();
    const gpu::test::Image img = draw();
    EXPECT_FALSE(asserts.reported("rhi_ResourcePool")) << "a released texture was bound: " << asserts.first();
    EXPECT_GT(std::abs(luminance(pixel(img, spot)) - luminance(bare)), 30) << gpu::test::save_png(img, "pipeline-next-world");
    course->release();
    course.reset();
    world.unload();
  }
}

TEST_F(PipelinePixels, FarGeometryAndEmptySkyTakeTheToneMappedFogColour)
{
  const gpu::test::Image img = draw();
  const uint32_t fog = tonemapped(0x60 / 255.0f, 0x80 / 255.0f, 0xA0 / 255.0f);
  const Vector2 far_box = at(_camera, {-12.0f, 4.0f, 76.0f});
  EXPECT_TRUE(gpu::test::pixels_match(img, {{uint32_t(far_box.x), uint32_t(far_box.y), fog}}, 3))
      << gpu::test::save_png(img, "pipeline-fog");
  EXPECT_TRUE(gpu::test::pixels_match(img, {{FrameW / 2, 2, fog}, {FrameW - 3, 3, fog}}, 2));
  // The far box stands in front of the sky at the same colour; the near ground does not.
  EXPECT_GT(std::abs(luminance(pixel(img, at(_camera, {-2.0f, 0.0f, 8.0f}))) - luminance(fog)), 15);
}

TEST_F(PipelinePixels, AmbientOcclusionDarkensTheCreaseAtEveryQuality)
{
  // Shadows off, so only the occlusion differs; the crease is the ground just before the box.
  _pipeline.set_shadows_quality(0);
  const Vector2 crease = at(_camera, {0.0f, 0.0f, 6.85f});
  _pipeline.set_ssao_quality(0);
  const gpu::test::Image open = draw();
  const int base = luminance(pixel(open, crease));
  for (uint32_t q = 1; q <= 3; ++q) {
    SCOPED_TRACE("ssao quality " + std::to_string(q));
    _pipeline.set_ssao_quality(q);
    const gpu::test::Image img = draw();
    EXPECT_LT(luminance(pixel(img, crease)), base - 6) << gpu::test::save_png(img, "pipeline-ssao-" + std::to_string(q));
    // Open ground far from any wall keeps its light.
    const Vector2 open_ground = at(_camera, {-6.0f, 0.0f, 4.0f});
    EXPECT_NEAR(luminance(pixel(img, open_ground)), luminance(pixel(open, open_ground)), 6);
  }
}

TEST_F(PipelinePixels, DecalsColourTheSurfaceAndOmniLightsBrightenItWhileDynamicLightingIsOn)
{
  PipelineParts parts;
  g_parts = &parts;
  qw::PipelineParts hooks;
  hooks.decal_draw_all = &test_decal_draw_all;
  hooks.omni_draw_all = &test_omni_draw_all;
  _pipeline.set_parts(hooks);
  _pipeline.set_shadows_quality(0);
  _pipeline.set_ssao_quality(0);
  ASSERT_TRUE(parts.decal.assign_material(calc_hash("test.part")));
  parts.decal.set_unit_quad_geometry();
  parts.decal.reset_props();
  // A red square on the ground left of the box: clip x -0.6..-0.4, y -0.5..-0.3.
  const float rect[4] = {-0.5f, -0.4f, 0.1f, 0.1f}, red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  parts.decal.set_prop("Rect", rect);
  parts.decal.set_prop("Color", red);
  parts.decal.set_depth_stencil_state(rhi::DepthStencilDesc::make(false, false, 3));
  ASSERT_TRUE(parts.omni.assign_material(calc_hash("test.part"), "BLEND=BLEND_ADD"));
  parts.omni.set_unit_quad_geometry();
  parts.omni.reset_props();
  const float everywhere[4] = {0.0f, 0.0f, 1.0f, 1.0f}, warm[4] = {0.6f, 0.4f, 0.2f, 0.0f};
  parts.omni.set_prop("Rect", everywhere);
  parts.omni.set_prop("Color", warm);
  parts.omni.set_depth_stencil_state(rhi::DepthStencilDesc::make(false, false, 3));

  const gpu::test::Image plain = draw();
  const uint32_t decal = plain.at(support::clip_px(-0.5f), support::clip_py(-0.4f));
  const uint32_t beside = plain.at(support::clip_px(-0.5f), support::clip_py(-0.6f));
  EXPECT_GT(channel(decal, 2), channel(decal, 1) + 40) << gpu::test::save_png(plain, "pipeline-decal");
  EXPECT_NEAR(channel(decal, 1), 0, 3);
  EXPECT_NEAR(channel(beside, 2), channel(beside, 1), 3) << "grey ground beside it";

  parts.omni_on = true;
  const gpu::test::Image lit = draw();
  const uint32_t ground = lit.at(support::clip_px(-0.5f), support::clip_py(-0.6f));
  EXPECT_GT(channel(ground, 2), channel(beside, 2) + 20) << gpu::test::save_png(lit, "pipeline-omni");
  _pipeline.set_dynamic_lighting(false);
  const gpu::test::Image off = draw();
  EXPECT_NEAR(channel(off.at(support::clip_px(-0.5f), support::clip_py(-0.6f)), 2), channel(beside, 2), 2);
  g_parts = nullptr;
}

TEST_F(PipelinePixels, TheOverlayKeepsItsExactColourWhileGrainMovesTheScene)
{
  const uint8_t ink[4] = {200, 40, 120, 255};
  _client.rect = support::rect_buffer(-0.2f, 0.9f, 0.2f, 0.7f, ink);
  const float white[4] = {1, 1, 1, 1};
  _client.rect_tint = support::make_tint_buffer(support::scene_programs().color, white);
  _client.overlay_lists = 1;
  _client.grain_strength = 0.06f;
  _client.grain_offset = 0.0f;
  const gpu::test::Image a = draw();
  _client.grain_offset = 0.37f;
  const gpu::test::Image b = draw();
  const uint32_t rect = gpu::test::argb(200 / 255.0f, 40 / 255.0f, 120 / 255.0f);
  EXPECT_TRUE(gpu::test::pixels_match(a, {{FrameW / 2, support::clip_py(0.8f), rect}}, 0));
  EXPECT_TRUE(gpu::test::pixels_match(b, {{FrameW / 2, support::clip_py(0.8f), rect}}, 0));
  uint32_t changed = 0;
  for (uint32_t y = FrameH / 2; y < FrameH; y += 7)
    for (uint32_t x = 0; x < FrameW; x += 7) changed += a.at(x, y) != b.at(x, y);
  EXPECT_GT(changed, 50u) << "grain moves with its offset";
  rhi::destroy_vertex_buffer(_client.rect);
  rhi::destroy_const_buffer(_client.rect_tint);
}

TEST_F(PipelinePixels, TheScreenBlurWidensWithItsQuality)
{
  _pipeline.set_shadows_quality(0);
  _pipeline.set_ssao_quality(0);
  _client.blur_strength = 1.0f;
  // The row through the box's middle: the steepest step across its left edge flattens as more taps
  // spread it.
  const Vector2 edge = at(_camera, {-1.0f, 1.0f, 7.0f});
  const uint32_t y = uint32_t(edge.y), x0 = uint32_t(edge.x) - 20, x1 = uint32_t(edge.x) + 20;
  auto transition = [&](const gpu::test::Image& img) {
    int steepest = 0;
    for (uint32_t x = x0; x < x1; ++x) steepest = std::max(steepest, std::abs(luminance(img.at(x + 1, y)) - luminance(img.at(x, y))));
    return uint32_t(1000 / std::max(steepest, 1));
  };
  std::vector<uint32_t> widths;
  for (uint32_t q = 0; q <= 3; ++q) {
    _pipeline.set_sblur_quality(q);
    const gpu::test::Image img = draw();
    widths.push_back(transition(img));
    if (q == 3) gpu::test::save_png(img, "pipeline-blur-3");
  }
  for (uint32_t q = 1; q <= 3; ++q) EXPECT_GT(widths[q], widths[q - 1]) << "quality " << q;
}

int largest_difference(const gpu::test::Image& a, const gpu::test::Image& b)
{
  if (a.width != b.width || a.height != b.height) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.bgra.size(); ++i) worst = std::max(worst, std::abs(int(a.bgra[i]) - int(b.bgra[i])));
  return worst;
}

// Registers `r`'s material with its plain program in place of the content's and gives back the
// material's own text, to register again after (empty, and a failure, where the swap cannot be made).
std::string register_plain_form(const qw_test::ReferenceProgram& r)
{
  const std::string plain = std::string("shaders/plain-") + r.file;
  std::ofstream(plain) << r.text;
  const std::string material = support::content_file(std::string("materials/") + r.material + ".tc");
  std::string swapped = material;
  const std::string from = std::string("shaders/") + r.file;
  const size_t at = swapped.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << r.material << " does not name " << from;
    return {};
  }
  swapped.replace(at, from.size(), plain);
  if (!support::register_material_text(swapped, r.material)) {
    ADD_FAILURE() << r.material << " with its plain program did not register";
    return {};
  }
  return material;
}

// A small patch of ground with a box on it, and a box far off the map: the shadow map's receivers
// take a small part of the map.
class PipelineShadowPart : public PipelinePixels {
protected:
  void build_scene() override { lay_grey_ground(2, {0, 0, 8}, {{-0.5f, 0.5f, 8}, {0, 0.5f, 400}}); }

  // The shadow map's side at a shadow quality of 1 to 4.
  static uint32_t map_size(uint32_t quality) { return quality == 1 ? 512 : quality == 2 ? 1024 : 2048; }

  // Moments of nought, which shadow every receiver, and the nearest depth over the whole shadow map, in
  // a scene queued before the frame's: what the frame reads of the map without filling it shows.
  void poison_shadow_map()
  {
    rhi::RenderSceneDesc d;
    d.label = "poison";
    d.targets[0].texture = _pipeline.shadow_buffer(0);
    for (float& c : d.targets[0].clear_color) c = 0.0f;
    d.depth_target = _pipeline.shadow_depth();
    d.depth_clear_value = 0.0f;
    support::queue_scene(d, [](rhi::Handle) {});
  }
  // Whether the queued frame's "shadow-map" scene clears its target (-1: no such scene).
  static int shadow_map_clear(const std::vector<SceneRecord>& scenes)
  {
    for (const SceneRecord& r : scenes)
      if (r.label == "shadow-map") return int(r.clear0);
    return -1;
  }

  // A grey ground of `tiles` x `tiles` at `ground` and grey boxes at `boxes`.
  void lay_grey_ground(uint32_t tiles, const Vector3& ground, const std::vector<Vector3>& boxes)
  {
    support::MeshLook grey;
    grey.color[0] = grey.color[1] = grey.color[2] = 0.5f;
    pack::MaterialPresetRecord preset = support::mesh_preset("grey", "qw.world", grey);
    _package.add("StaticMesh3", "pl.ground",
                 pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_tile(tiles, tiles), preset)),
                 pack::StaticMesh3Version);
    _package.add("StaticMesh3", "pl.box", pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(0.5f, 0.5f, 0.5f), preset)),
                 pack::StaticMesh3Version);
    ASSERT_TRUE(_package.load());
    _scene = VisualWorld3D::instance()->create_scene("pipeline");
    place("pl.ground", ground);
    for (const Vector3& b : boxes) place("pl.box", b);
  }
};

// Nothing in the G-buffer: the blurs keep one texel of the map.
TEST_F(PipelineShadowPart, WithoutReceiversTheShadowBlursKeepOneTexel)
{
  for (const std::unique_ptr<viz3::StaticMesh>& n : _nodes) _scene->remove(n.get());
  _pipeline.set_shadows_quality(3);
  draw();
  draw();
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(_pipeline.shadow_blur_rect(i)[2], 1u) << i;
    EXPECT_EQ(_pipeline.shadow_blur_rect(i)[3], 1u) << i;
  }
  for (const std::unique_ptr<viz3::StaticMesh>& n : _nodes) _scene->add(n.get());
}

// The shadow blurs cover the part of the map the receivers' boxes take, and the picture is that of the
// whole map blurred within 1 of 255, at every shadow quality.
TEST_F(PipelineShadowPart, TheShadowBlursCoverOnlyThePartOfTheMapTheReceiversRead)
{
  const Vector2 shadowed = at(_camera, {0.6f, 0.0f, 8.0f}), lit = at(_camera, {-1.6f, 0.0f, 8.0f});
  for (uint32_t q = 1; q <= 4; ++q) {
    SCOPED_TRACE("shadow quality " + std::to_string(q));
    _pipeline.set_shadows_quality(q);
    _pipeline.set_cheaper_forms(true);
    draw();
    const gpu::test::Image part = draw();
    const uint32_t* h = _pipeline.shadow_blur_rect(0);
    const uint32_t* v = _pipeline.shadow_blur_rect(1);
    const uint64_t size = _pipeline.shadows_applied() ? uint64_t(map_size(q)) : 0;
    EXPECT_LT(uint64_t(h[2]) * h[3] * 16, size * size) << h[2] << " x " << h[3];
    EXPECT_EQ(h[0], v[0]);
    EXPECT_EQ(h[2], v[2]);
    EXPECT_EQ(h[1] + 4, v[1]) << "four more rows each way for the vertical blur";
    EXPECT_EQ(h[3], v[3] + 8);
    EXPECT_GT(luminance(pixel(part, lit)) - luminance(pixel(part, shadowed)), 60) << gpu::test::save_png(part, "shadow-part");
    _pipeline.set_cheaper_forms(false);
    draw();
    const gpu::test::Image whole = draw();
    EXPECT_EQ(_pipeline.shadow_blur_rect(0)[2], uint32_t(size));
    EXPECT_LE(largest_difference(part, whole), 1) << gpu::test::save_png(whole, "shadow-whole");
  }
}

// Over a shadow map poisoned before the frame (moments of nought, which shadow every receiver, and the
// nearest depth) the frame draws the picture of the whole map cleared, within 1 of 255: the fill clears
// every texel the blurs read. The scene itself clears nothing while the fill runs.
TEST_F(PipelineShadowPart, TheShadowMapIsFilledWhereTheBlursReadIt)
{
  const Vector2 shadowed = at(_camera, {0.6f, 0.0f, 8.0f}), lit = at(_camera, {-1.6f, 0.0f, 8.0f});
  for (uint32_t q = 1; q <= 4; ++q) {
    SCOPED_TRACE("shadow quality " + std::to_string(q));
    _pipeline.set_shadows_quality(q);
    _pipeline.set_cheaper_forms(false);
    draw();
    std::vector<SceneRecord> scenes;
    const gpu::test::Image whole = frame(_pipeline, _camera, &_client, &scenes);
    EXPECT_EQ(shadow_map_clear(scenes), 1);
    _pipeline.set_cheaper_forms(true);
    draw();
    poison_shadow_map();
    const gpu::test::Image part = frame(_pipeline, _camera, &_client, &scenes);
    EXPECT_EQ(shadow_map_clear(scenes), 0);
    EXPECT_GT(luminance(pixel(part, lit)) - luminance(pixel(part, shadowed)), 60) << gpu::test::save_png(part, "shadow-fill");
    EXPECT_LE(largest_difference(part, whole), 1) << gpu::test::save_png(part, "shadow-fill");
  }
}

// A floor far wider than the shadow map with boxes on it, as the canyon's tiles are: the floor's box
// takes the whole map, its part in a narrow view a small one.
class PipelineShadowWideFloor : public PipelineShadowPart {
protected:
  // The second box's shadow lies near the narrow view's far left corner.
  void build_scene() override { lay_grey_ground(80, {0, 0, 8}, {{-0.5f, 0.5f, 8}, {-4.4f, 0.5f, 15}}); }
};

// Only the receivers' parts inside the camera's view bound the blurs; the picture is that of the whole
// map blurred within 1 of 255, at every shadow quality, in a narrow view and in the wide one.
TEST_F(PipelineShadowWideFloor, OnlyTheReceiversPartsInTheViewBoundTheShadowBlurs)
{
  cam::Camera narrow;
  narrow.set_fov(20.0f);
  narrow.set_horz_fov(20.0f * float(FrameW) / float(FrameH));
  narrow.set_clip_planes(0.5f, 200.0f);
  narrow.set_position(Vector3{0, 3, 0});
  narrow.look_at(Vector3{0, 0, 8});
  const Vector2 shadowed = at(narrow, {0.6f, 0.0f, 8.0f}), lit = at(narrow, {1.8f, 0.0f, 8.0f});
  for (uint32_t q = 1; q <= 4; ++q) {
    SCOPED_TRACE("shadow quality " + std::to_string(q));
    _pipeline.set_shadows_quality(q);
    const uint64_t size = map_size(q);
    for (cam::Camera* camera : {&narrow, &_camera}) {
      _pipeline.set_cheaper_forms(true);
      frame(_pipeline, *camera, &_client);
      const gpu::test::Image part = frame(_pipeline, *camera, &_client);
      const uint32_t* h = _pipeline.shadow_blur_rect(0);
      if (camera == &narrow) {
        EXPECT_LT(uint64_t(h[2]) * h[3] * 8, size * size) << h[2] << " x " << h[3];
        EXPECT_GT(luminance(pixel(part, lit)) - luminance(pixel(part, shadowed)), 60) << gpu::test::save_png(part, "shadow-narrow");
      } else {
        EXPECT_LT(uint64_t(h[2]) * h[3], size * size) << "the view's foot leaves the map's near corners";
      }
      _pipeline.set_cheaper_forms(false);
      frame(_pipeline, *camera, &_client);
      const gpu::test::Image whole = frame(_pipeline, *camera, &_client);
      EXPECT_EQ(_pipeline.shadow_blur_rect(0)[2], uint32_t(size));
      EXPECT_LE(largest_difference(part, whole), 1) << gpu::test::save_png(whole, "shadow-wide-whole");
    }
  }
}

// Rows of boxes on a floor far wider than the map, out to the fog's far depth and past it: their shadows'
// edges lie all over the view, so a blurred texel missing where the frame reads shows in the picture.
class PipelineShadowStrips : public PipelineShadowPart {
protected:
  void build_scene() override
  {
    std::vector<Vector3> boxes;
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j) boxes.push_back({-9.0f + 3.0f * float(i), 0.5f, 2.0f + 3.0f * float(j)});
    for (int j = 0; j < 7; ++j) boxes.push_back({j % 2 ? 5.0f : -5.0f, 0.5f, 26.0f + 6.0f * float(j)});
    lay_grey_ground(80, {0, 0, 8}, boxes);
  }

  // Every texel the last frame's G-buffer pass read from the map (both of each filtered pair), seen from
  // the G-buffer's own depths, lies in a strip of the vertical blur, and so do the texels four rows
  // either way in the horizontal blur's strips. Surfaces as deep as the fog's far colour read none.
  void expect_every_read_texel_in_the_strips(cam::Camera& camera, uint32_t size)
  {
    const gpu::test::Image depth = gpu::test::read_back(rhi::get_device_texture(_pipeline.gbuf(2)));
    const qw_Lighting& l = ParamDB.visual.lighting[0].param;
    const float fogged = l.fog.far_plane.distance;
    cam::Camera& shadow = _pipeline.shadow_camera();
    Matrix4 shadow_vp;
    Matrix4::mul(shadow_vp, shadow.projection(), shadow.get_view());
    const float tx = std::tan(camera.horz_fov() * 0.5f), ty = std::tan(camera.vert_fov() * 0.5f);
    auto inside = [&](uint32_t blur, int32_t x, int32_t y) {
      if (x < 0 || y < 0 || x >= int32_t(size) || y >= int32_t(size)) return true; // the sampler clamps
      for (uint32_t k = 0; k < _pipeline.shadow_blur_strip_count(blur); ++k) {
        const uint32_t* r = _pipeline.shadow_blur_strip(blur, k);
        if (uint32_t(x) >= r[0] && uint32_t(x) < r[0] + r[2] && uint32_t(y) >= r[1] && uint32_t(y) < r[1] + r[3]) return true;
      }
      return false;
    };
    uint32_t read = 0, missed[2] = {0, 0};
    for (uint32_t py = 0; py < FrameH; ++py)
      for (uint32_t px = 0; px < FrameW; ++px) {
        const uint32_t e = depth.at(px, py);
        if (channel(e, 3) == 0) continue; // no surface
        const float d = (float(channel(e, 2)) + float(channel(e, 1)) / 255.0f + float(channel(e, 0)) / 65025.0f) / 255.0f * 4096.0f;
        if (d >= fogged) continue;
        const float nx = (float(px) + 0.5f) / float(FrameW) * 2.0f - 1.0f, ny = 1.0f - (float(py) + 0.5f) / float(FrameH) * 2.0f;
        const Vector3 world = camera.position() + (camera.dir() + camera.right() * (tx * nx) + camera.up() * (ty * ny)) * d;
        const Vector3 s = shadow_vp.transform_point(world);
        const float u = s.x * 0.5f + 0.5f, v = 0.5f - s.y * 0.5f;
        if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f || s.z > 1.0f) continue;
        ++read;
        const int32_t x0 = int32_t(std::floor(u * float(size) - 0.5f)), y0 = int32_t(std::floor(v * float(size) - 0.5f));
        for (int32_t y = y0; y <= y0 + 1; ++y)
          for (int32_t x = x0; x <= x0 + 1; ++x) {
            if (!inside(1, x, y)) ++missed[1];
            for (int32_t dy = -4; dy <= 4; ++dy)
              if (!inside(0, x, y + dy)) ++missed[0];
          }
      }
    // The vertical blur reads four rows either way of each texel it writes.
    uint32_t unread_rows = 0;
    for (uint32_t k = 0; k < _pipeline.shadow_blur_strip_count(1); ++k) {
      const uint32_t* v = _pipeline.shadow_blur_strip(1, k);
      for (int32_t y = int32_t(v[1]) - 4; y < int32_t(v[1] + v[3]) + 4; ++y) {
        if (y < 0 || y >= int32_t(size)) continue;
        // The horizontal strips on this row, joined, from the vertical strip's left end.
        uint32_t x = v[0];
        for (bool grew = true; grew && x < v[0] + v[2];) {
          grew = false;
          for (uint32_t j = 0; j < _pipeline.shadow_blur_strip_count(0); ++j) {
            const uint32_t* h = _pipeline.shadow_blur_strip(0, j);
            if (uint32_t(y) >= h[1] && uint32_t(y) < h[1] + h[3] && x >= h[0] && x < h[0] + h[2]) x = h[0] + h[2], grew = true;
          }
        }
        if (x < v[0] + v[2]) ++unread_rows;
      }
    }
    EXPECT_EQ(unread_rows, 0u) << "rows of the vertical blur's reach the horizontal blur left out";
    EXPECT_GT(read, FrameW * FrameH / 4) << "the view's receivers read the map";
    EXPECT_EQ(missed[1], 0u) << "texels the G-buffer pass read outside the vertical blur's strips";
    EXPECT_EQ(missed[0], 0u) << "texels the vertical blur read outside the horizontal blur's strips";
  }
};

// Each blur drawn as strips of the map gives the picture of the whole map blurred within 1 of 255, at
// every shadow quality, seen ahead along the floor, turned aside and from high above; the strips take
// less of the map than the one rectangle around them where the view's foot narrows towards the eye.
TEST_F(PipelineShadowStrips, TheBlursStripsHoldEveryTexelTheFrameReadsAndDrawItsPicture)
{
  cam::Camera aside, above;
  for (cam::Camera* c : {&aside, &above}) {
    c->set_fov(60.0f);
    c->set_horz_fov(60.0f * float(FrameW) / float(FrameH));
    c->set_clip_planes(0.5f, 200.0f);
  }
  aside.set_position(Vector3{-6, 2, -3});
  aside.look_at(Vector3{8, 0, 16});
  above.set_position(Vector3{2, 14, -2});
  above.look_at(Vector3{0, 0, 12});
  for (uint32_t q = 1; q <= 4; ++q) {
    SCOPED_TRACE("shadow quality " + std::to_string(q));
    _pipeline.set_shadows_quality(q);
    const uint32_t size = map_size(q);
    for (cam::Camera* camera : {&_camera, &aside, &above}) {
      SCOPED_TRACE(camera == &_camera ? "ahead" : camera == &aside ? "aside" : "above");
      _pipeline.set_cheaper_forms(true);
      frame(_pipeline, *camera, &_client);
      const gpu::test::Image part = frame(_pipeline, *camera, &_client);
      expect_every_read_texel_in_the_strips(*camera, size);
      uint64_t strips = 0;
      for (uint32_t k = 0; k < _pipeline.shadow_blur_strip_count(1); ++k)
        strips += uint64_t(_pipeline.shadow_blur_strip(1, k)[2]) * _pipeline.shadow_blur_strip(1, k)[3];
      const uint32_t* box = _pipeline.shadow_blur_rect(1);
      if (camera == &_camera) {
        EXPECT_GT(_pipeline.shadow_blur_strip_count(1), 1u);
        EXPECT_LT(strips * 10, uint64_t(box[2]) * box[3] * 9) << "the strips against the rectangle around them";
      }
      _pipeline.set_cheaper_forms(false);
      frame(_pipeline, *camera, &_client);
      const gpu::test::Image whole = frame(_pipeline, *camera, &_client);
      EXPECT_EQ(_pipeline.shadow_blur_strip_count(1), 1u);
      EXPECT_LE(largest_difference(part, whole), 1) << gpu::test::save_png(part, "shadow-strips") << " "
                                                     << gpu::test::save_png(whole, "shadow-strips-whole");
    }
  }
}

// Over a poisoned map the fill of each horizontal strip gives the picture of the whole map cleared, in
// narrow views of the strips' test, at the smallest map and the largest; the view ahead takes more than
// two fifths of the map, where the whole map's clear is the cheaper, and clears it.
TEST_F(PipelineShadowStrips, TheShadowMapIsFilledWhereEachStripOfTheBlursReadsIt)
{
  cam::Camera narrow, aside;
  for (cam::Camera* c : {&narrow, &aside}) {
    c->set_fov(20.0f);
    c->set_horz_fov(20.0f * float(FrameW) / float(FrameH));
    c->set_clip_planes(0.5f, 200.0f);
  }
  narrow.set_position(Vector3{0, 3, 0});
  narrow.look_at(Vector3{0, 0, 8});
  aside.set_position(Vector3{-6, 2, -3});
  aside.look_at(Vector3{8, 0, 16});
  for (uint32_t q : {1u, 3u}) {
    SCOPED_TRACE("shadow quality " + std::to_string(q));
    _pipeline.set_shadows_quality(q);
    for (cam::Camera* camera : {&narrow, &aside, &_camera}) {
      SCOPED_TRACE(camera == &narrow ? "narrow" : camera == &aside ? "aside" : "ahead");
      _pipeline.set_cheaper_forms(false);
      frame(_pipeline, *camera, &_client);
      const gpu::test::Image whole = frame(_pipeline, *camera, &_client);
      _pipeline.set_cheaper_forms(true);
      frame(_pipeline, *camera, &_client);
      poison_shadow_map();
      std::vector<SceneRecord> scenes;
      const gpu::test::Image part = frame(_pipeline, *camera, &_client, &scenes);
      EXPECT_EQ(shadow_map_clear(scenes), camera == &_camera ? 1 : 0);
      EXPECT_GT(_pipeline.shadow_blur_strip_count(0), 1u);
      EXPECT_LE(largest_difference(part, whole), 1) << gpu::test::save_png(part, "shadow-fill-strips");
    }
  }
}

// The pipeline's programs against their plain forms: the frame with a program's plain form, every other
// program as it stands, gives the same shaded picture and the same window within 1 of 255, at the
// defaults and at every quality level, with the screen blur moving and still, and chromatic offsets
// apart, equal and nought (the post-effect's cheaper forms are picked by them).
void PipelinePixels::check_plain_forms()
{
  // The blocks' cool and warm colours count.
  ParamDB.visual.lighting[0].param.shading.cool_level = 0.3f;
  ParamDB.visual.lighting[0].param.shading.warm_level = 0.7f;
  struct Quality {
    uint32_t shadows, ssao, sblur;
    float blur;
    float chroma[3];
  };
  const Quality qualities[] = {{3, 2, 2, 0.7f, {0.0f, 0.0f, 0.0f}},       {3, 2, 2, 0.7f, {0.01f, 0.0f, -0.01f}},
                               {3, 2, 2, 0.0f, {0.01f, 0.0f, -0.01f}},    {0, 0, 0, 0.7f, {0.01f, 0.0f, -0.01f}},
                               {1, 1, 1, 0.7f, {0.004f, 0.004f, 0.004f}}, {2, 2, 2, 0.0f, {0.0f, 0.0f, 0.0f}},
                               {4, 3, 3, 0.7f, {0.01f, 0.0f, -0.01f}}};
  _client.blur_mask_centre[0] = 0.3f, _client.blur_mask_centre[1] = 0.6f;
  auto frames = [&](qw::RenderPipeline& p, PipelineClient& client, std::vector<gpu::test::Image>& shaded,
                    std::vector<gpu::test::Image>& window) {
    for (const Quality& q : qualities) {
      p.set_shadows_quality(q.shadows);
      p.set_ssao_quality(q.ssao);
      p.set_sblur_quality(q.sblur);
      client.blur_strength = q.blur;
      std::copy(q.chroma, q.chroma + 3, client.chroma_offset);
      // Wide streaks: the test scene's edges lie near the blur's centre, where a step is short.
      p.set_post_effect_value("BlurWidth", 30.0f);
      frame(p, _camera, &client); // the new level's targets
      window.push_back(frame(p, _camera, &client));
      shaded.push_back(gpu::test::read_back(rhi::get_device_texture(p.shaded_buffer())));
    }
  };
  std::vector<gpu::test::Image> shaded, window;
  frames(_pipeline, _client, shaded, window);
  for (const qw_test::ReferenceProgram& r : qw_test::ReferencePrograms) {
    SCOPED_TRACE(r.material);
    const std::string material = register_plain_form(r);
    ASSERT_FALSE(material.empty());
    std::vector<gpu::test::Image> plain_shaded, plain_window;
    {
      qw::RenderPipeline p;
      p.init();
      if (r.filtered_blurs) {
        rhi::SamplerStateDesc linear;
        linear.count = 1;
        linear.samplers[0] =
            rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfLinear, rhi::sfLinear, rhi::smNearest);
        for (uint32_t i = 0; i < 2; ++i) {
          const_cast<qw::Renderable&>(p.shadow_blur(i)).set_sampler_state(linear);
          const_cast<qw::Renderable&>(p.ao_blur(i)).set_sampler_state(linear);
        }
      }
      if (r.whole_shading) {
        // The plain program draws every pixel; the form for the pixels without a surface none.
        const_cast<qw::Renderable&>(p.shading()).set_depth_stencil_state(rhi::DepthStencilDesc::make(false, false, 3));
        const_cast<qw::Renderable&>(p.shading_empty()).set_depth_stencil_state(rhi::DepthStencilDesc::make(true, false, 0));
      }
      p.set_cheaper_forms(false);
      PipelineClient client = _client;
      client.pipeline = &p;
      frames(p, client, plain_shaded, plain_window);
    }
    ASSERT_NE(support::register_material_text(material, r.material), nullptr);
    for (size_t i = 0; i < std::size(qualities); ++i) {
      SCOPED_TRACE("quality set " + std::to_string(i));
      EXPECT_LE(largest_difference(shaded[i], plain_shaded[i]), 1) << gpu::test::save_png(plain_shaded[i], "plain-shaded");
      EXPECT_LE(largest_difference(window[i], plain_window[i]), 1) << gpu::test::save_png(plain_window[i], "plain-window");
    }
  }
}

TEST_F(PipelinePixels, EachProgramDrawsThePixelsOfItsPlainForm) { check_plain_forms(); }

// The same with a box whose shading block has edges (the shading pass's form with them).
TEST_F(PipelinePixels, EachProgramDrawsThePixelsOfItsPlainFormWithAnOutlinedBox)
{
  support::MeshLook look;
  look.color[0] = 0.9f, look.color[1] = 0.3f, look.color[2] = 0.2f;
  pack::MaterialPresetRecord edged = support::mesh_preset("edged", "qw.world", look);
  edged.params.push_back({"edge_opacity", "Shade", {1.0f, 0.0f, 0.0f, 0.0f}});
  edged.params.push_back({"edge_color", "Shade", {0.1f, 0.9f, 0.2f, 1.0f}});
  support::TestPackage extra{"pipeline-outlined"};
  extra.add("StaticMesh3", "pl.outlined",
            pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(0.8f, 1.5f, 0.8f), edged)), pack::StaticMesh3Version);
  ASSERT_TRUE(extra.load());
  {
    // The box placed after the pipeline's start takes the new targets when a quality change makes them
    // (no stale handle is bound: the assertion handler would fail the case).
    place("pl.outlined", {-2.5f, 1.5f, 9.0f});
    check_plain_forms();
  }
  _nodes.back()->release();
  _nodes.pop_back();
}

// The ambient occlusion map itself against its plain program's (the window sees it only through the
// ambient term, where a fault shrinks to a level or two): within 1 of 255 at every AO quality.
TEST_F(PipelinePixels, TheAmbientOcclusionMapIsThatOfItsPlainForm)
{
  const uint32_t qualities[] = {1, 2, 3};
  auto maps = [&](qw::RenderPipeline& p, PipelineClient& client) {
    std::vector<gpu::test::Image> out;
    for (uint32_t q : qualities) {
      p.set_ssao_quality(q);
      frame(p, _camera, &client); // the new level's targets
      frame(p, _camera, &client);
      out.push_back(gpu::test::read_back(rhi::get_device_texture(p.ao_buffer(0))));
    }
    return out;
  };
  const std::vector<gpu::test::Image> cheaper = maps(_pipeline, _client);
  const qw_test::ReferenceProgram& r = qw_test::ReferencePrograms[0];
  ASSERT_STREQ(r.material, "rp.ssao");
  const std::string material = register_plain_form(r);
  ASSERT_FALSE(material.empty());
  std::vector<gpu::test::Image> full;
  {
    qw::RenderPipeline p;
    p.init();
    p.set_cheaper_forms(false);
    PipelineClient client = _client;
    client.pipeline = &p;
    full = maps(p, client);
  }
  ASSERT_NE(support::register_material_text(material, r.material), nullptr);
  for (size_t i = 0; i < std::size(qualities); ++i) {
    SCOPED_TRACE("AO quality " + std::to_string(qualities[i]));
    EXPECT_LE(largest_difference(cheaper[i], full[i]), 1) << gpu::test::save_png(full[i], "plain-ao");
  }
}

// The shading pass samples the G-buffers point by point where it could filter them: at the texel
// centres it reads, the picture is that of linear filtering within 1 of 255, at the defaults and at
// every quality level, for a box with its own shading block (outlined, its luminance held to a band).
TEST_F(PipelinePixels, TheShadingPassPointSamplesTheLinearlyFilteredPicture)
{
  struct Quality {
    uint32_t shadows, ssao, sblur;
  };
  const Quality qualities[] = {{3, 2, 2}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {4, 3, 3}};
  support::MeshLook look;
  look.color[0] = 0.9f, look.color[1] = 0.3f, look.color[2] = 0.2f;
  pack::MaterialPresetRecord edged = support::mesh_preset("edged", "qw.world", look);
  edged.params.push_back({"edge_opacity", "Shade", {1.0f, 0.0f, 0.0f, 0.0f}});
  edged.params.push_back({"edge_color", "Shade", {0.1f, 0.9f, 0.2f, 1.0f}});
  edged.params.push_back({"tex_luminance_min", "Shade", {0.45f, 0.0f, 0.0f, 0.0f}});
  edged.params.push_back({"tex_luminance_max", "Shade", {0.6f, 0.0f, 0.0f, 0.0f}});
  support::TestPackage extra{"pipeline-edged"};
  extra.add("StaticMesh3", "pl.edged", pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(0.8f, 1.5f, 0.8f), edged)),
            pack::StaticMesh3Version);
  ASSERT_TRUE(extra.load());
  place("pl.edged", {-2.5f, 1.5f, 9.0f});
  ParamDB.visual.lighting[0].param.shading.cool_level = 0.3f;
  ParamDB.visual.lighting[0].param.shading.warm_level = 0.7f;
  ParamDB.visual.lighting[0].param.secondary_light.intensity = 0.3f;
  const rhi::SamplerDesc linear =
      rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfLinear, rhi::sfLinear, rhi::smNearest);
  rhi::SamplerStateDesc filtered;
  filtered.count = 7;
  for (uint32_t i = 0; i < 4; ++i) filtered.samplers[i] = linear;
  filtered.samplers[4] = rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfNearest, rhi::sfNearest,
                                                rhi::smNearest);
  filtered.samplers[5] = linear;
  filtered.samplers[6] = rhi::SamplerDesc::make(rhi::saWrap, rhi::saWrap, rhi::saWrap, rhi::sfLinear, rhi::sfLinear,
                                                rhi::smLinear);
  // The full program, whose samplers the case swaps.
  _pipeline.set_cheaper_forms(false);
  for (const Quality& q : qualities) {
    SCOPED_TRACE("qualities " + std::to_string(q.shadows) + " " + std::to_string(q.ssao) + " " + std::to_string(q.sblur));
    // A quality change makes new targets; the box placed after the pipeline's start has them in its
    // packets' sets too (no stale handle is bound: the assertion handler would fail the case).
    _pipeline.set_shadows_quality(q.shadows);
    _pipeline.set_ssao_quality(q.ssao);
    _pipeline.set_sblur_quality(q.sblur);
    draw(); // the new level's targets and samplers
    const gpu::test::Image point = draw();
    const gpu::test::Image point_shaded = gpu::test::read_back(rhi::get_device_texture(_pipeline.shaded_buffer()));
    // Until the next rebinding of the shading textures.
    const_cast<qw::Renderable&>(_pipeline.shading()).set_sampler_state(filtered);
    const gpu::test::Image window = draw();
    const gpu::test::Image shaded = gpu::test::read_back(rhi::get_device_texture(_pipeline.shaded_buffer()));
    EXPECT_LE(largest_difference(point_shaded, shaded), 1) << gpu::test::save_png(point_shaded, "point-shaded");
    EXPECT_LE(largest_difference(point, window), 1) << gpu::test::save_png(point, "point-window");
  }
  // The box goes before its package.
  _nodes.back()->release();
  _nodes.pop_back();
}

// Only the identity table, texel for texel, counts as neutral: a level off in any channel, a table with
// its channels swapped or of another size does not; alpha, which the post-effect does not read, may be
// anything.
TEST(PipelineColourTable, OnlyTheIdentityTexelForTexelIsNeutral)
{
  const std::string identity = pack::neutral_lut32().levels[0];
  auto neutral = [](std::string t, uint32_t w = 1024, uint32_t h = 32) {
    return qw::is_neutral_lut(reinterpret_cast<const uint8_t*>(t.data()), w, h);
  };
  EXPECT_TRUE(neutral(identity));
  struct Change {
    size_t texel, byte;
    int by;
    bool neutral;
  } changes[] = {{0, 0, 1, false},         {1023, 1, 1, false}, {17 * 1024 + 77, 2, -1, false},
                 {31 * 1024 + 1023, 2, -1, false}, {500, 3, -7, true}};
  for (const Change& c : changes) {
    std::string t = identity;
    t[c.texel * 4 + c.byte] = char(uint8_t(t[c.texel * 4 + c.byte]) + c.by);
    EXPECT_EQ(neutral(t), c.neutral) << "texel " << c.texel << " byte " << c.byte;
  }
  std::string swapped = identity;
  for (size_t i = 0; i + 4 <= swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
  EXPECT_FALSE(neutral(swapped));
  EXPECT_FALSE(neutral(identity, 512, 64));
}

// The post-effect leaves out the identity table's reads: its picture is that of the form reading it
// within 1 of 255 over a shaded picture of colours across the whole range (a white point of one spreads
// the tone curve over the table). Another table is read: the picture is the full program's, and not
// the identity's.
TEST_F(PipelinePixels, TheIdentityTableLeftOutGivesThePixelsOfItsReads)
{
  ParamDB.visual.lighting[0].param.tonemap.linear_white_point = 1.0f;
  const gpu::test::Image identity = draw();
  ASSERT_TRUE(_pipeline.lut_neutral());
  const qw::Renderable& left_out = _pipeline.drawn_post_effect();
  ASSERT_NE(&left_out, &_pipeline.post_effect());
  {
    auto* texels = static_cast<uint8_t*>(rhi::map_texture(_pipeline.shaded_buffer(), 0, 0));
    ASSERT_NE(texels, nullptr);
    for (uint32_t i = 0; i < FrameW * FrameH; ++i) {
      texels[4 * i + 0] = uint8_t(i * 37 / 3);
      texels[4 * i + 1] = uint8_t(i / 256 * 7);
      texels[4 * i + 2] = uint8_t(i);
      texels[4 * i + 3] = 255;
    }
    rhi::unmap_texture(_pipeline.shaded_buffer());
  }
  auto post_effect = [](const qw::Renderable& r) {
    return support::back_buffer_frame([&](rhi::Handle list) { rhi::submit_packet(list, r.get_packet()); });
  };
  const gpu::test::Image without = post_effect(left_out), with = post_effect(_pipeline.post_effect());
  EXPECT_LE(largest_difference(without, with), 1) << gpu::test::save_png(without, "lut-left-out") << " "
                                                   << gpu::test::save_png(with, "lut-read");

  support::TestPackage tables{"pipeline-tables"};
  pack::Texture3Desc swapped = pack::neutral_lut32();
  for (size_t i = 0; i + 4 <= swapped.levels[0].size(); i += 4) std::swap(swapped.levels[0][i], swapped.levels[0][i + 2]);
  tables.add("Texture3", "lut32-swapped", pack::write_Texture3(swapped), pack::Texture3Version);
  ASSERT_TRUE(tables.load());
  ParamDB.visual.lighting[0].param.color_lut = FixedName("lut32-swapped");
  const gpu::test::Image cheaper = draw();
  EXPECT_FALSE(_pipeline.lut_neutral());
  _pipeline.set_cheaper_forms(false);
  const gpu::test::Image full = draw();
  EXPECT_LE(largest_difference(cheaper, full), 1) << gpu::test::save_png(cheaper, "lut-swapped");
  EXPECT_GT(largest_difference(cheaper, identity), 40) << "the swapped table was read";
  ParamDB.visual.lighting[0].param.color_lut = FixedName("lut32-neutral");
  draw(); // lets the package's table go
}

// Every pass at its highest quality, with the client's lists, the decals and the omni lights: the
// first frame fills the lists' storage; every later one records, replays and presents from it.
TEST_F(PipelinePixels, AWarmFrameAllocatesNothing)
{
  ASSERT_TRUE(support::count_heap_allocations());
  _pipeline.set_shadows_quality(4);
  _pipeline.set_ssao_quality(3);
  _pipeline.set_sblur_quality(3);
  _client.blur_strength = 1.0f;
  // The pool hands a scene's lists other entries than the frame before, so each entry's storage
  // takes a few frames to reach the longest list it records. The replay is counted in the engine's
  // allocators only: it runs the OpenGL driver, whose heap is its own.
  uint64_t recorded[7] = {}, replayed[7] = {};
  for (int i = 0; i < 7; ++i) {
    const uint64_t before = support::allocation_count();
    _pipeline.render(&_camera, qw::Viewport{0, 0, FrameW, FrameH}, &_client);
    const uint64_t between = support::engine_allocation_count();
    recorded[i] = support::allocation_count() - before;
    rhi::end_frame();
    replayed[i] = support::engine_allocation_count() - between;
  }
  EXPECT_GT(recorded[0], 0u) << "the quality change rebuilds targets in the first frame";
  for (int i = 4; i < 7; ++i) {
    EXPECT_EQ(recorded[i], 0u) << "frame " << i;
    EXPECT_EQ(replayed[i], 0u) << "frame " << i;
  }
}

// The mission's frame: the pipeline with the mission as its client, the 2-D layer, the frame's end.
gpu::test::Image g_mission_shot;
uint32_t g_mission_shots = 0;
void mission_screenshot(uint32_t w, uint32_t h, const void* pixels)
{
  ++g_mission_shots;
  g_mission_shot.width = w;
  g_mission_shot.height = h;
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  g_mission_shot.bgra.assign(p, p + size_t(w) * h * 4);
}

// What the stage's own drawing was asked for.
struct MissionCalls {
  int labels = 0, hud = 0, tutorial = 0, menus = 0, build = 0;
  float opacity = -1.0f;
};
MissionCalls g_calls;

// The game's own decal and omni-light parts in the passes the game hands them, over the G-buffer the
// scene's ground really leaves: the parts' screen-to-surface mapping meets the G-buffer's encoding here.
class PipelineGameParts : public RenderPipelineTest {
protected:
  using Decal = qw::EntityPart::Decal;
  using OmniLight = qw::EntityPart::OmniLight;
  void SetUp() override
  {
    RenderPipelineTest::SetUp();
    support::install_content_shaders({"rp-decal.vs.sl", "rp-decal.fs.sl", "rp-omni-light.vs.sl", "rp-omni-light.fs.sl"});
    static bool materials = [] {
      for (const char* m : {"rp.decal", "rp.omni-light"})
        EXPECT_NE(support::register_material_text(support::content_file(std::string("materials/") + m + ".tc"), m), nullptr) << m;
      return true;
    }();
    (void)materials;
    _part_textures.add("Texture3", "stone_white", pack::write_Texture3(pack::texture_from_argb(1, 1, {0xFFFFFFFFu})),
                       pack::Texture3Version);
    ASSERT_TRUE(_part_textures.load());
    _world.start({Decal::get_part_class(), OmniLight::get_part_class()});
    // As the game hands them over at start-up.
    qw::PipelineParts parts;
    parts.decal_set_gbuffer = &Decal::set_gbuffer;
    parts.decal_draw_all = &Decal::draw_all;
    parts.omni_set_depth = &OmniLight::set_depth;
    parts.omni_set_normal = &OmniLight::set_normal;
    parts.omni_draw_all = &OmniLight::draw_all;
    _pipeline.set_parts(parts);
    build_scene_before_the_pipeline();
    aim(_camera);
    _pipeline.init();
    _pipeline.set_shadows_quality(0);
    _pipeline.set_ssao_quality(0);
    _client.pipeline = &_pipeline;
    draw();
  }
  void TearDown() override
  {
    _world.stop();
    Decal::set_gbuffer(rhi::InvalidHandle);
    OmniLight::set_depth(rhi::InvalidHandle);
    OmniLight::set_normal(rhi::InvalidHandle);
    _part_textures.unload();
    RenderPipelineTest::TearDown();
  }
  gpu::test::Image draw()
  {
    game::Entity::update(0.0f);
    return frame(_pipeline, _camera, &_client);
  }
  uint32_t pixel_at(const gpu::test::Image& img, const Vector3& p) { return pixel(img, at(_camera, p)); }
  static bool grey(uint32_t argb) { return std::abs(channel(argb, 2) - channel(argb, 1)) <= 3 && std::abs(channel(argb, 1) - channel(argb, 0)) <= 3; }

  cam::Camera _camera;
  qw::RenderPipeline _pipeline;
  PipelineClient _client;
  support::PartsWorld _world;
  support::TestPackage _part_textures{"pipeline-part-textures"};
};

TEST_F(PipelineGameParts, ADecalTintsTheGroundInsideItsBoxAndNothingBeyond)
{
  // A red 2 x 2 decal laid on the ground left of the box, looking down: x -4..-2, z 5..7.
  game::Handle entity = game::InvalidHandle;
  const game::Handle part = _world.spawn_part(
      "qw.Decal", "thickness = 1 ; fill_color = #FF0000FF ; contour_color = #FF0000FF",
      &entity, Matrix4::translation_matrix(Vector3{-3.0f, 0.5f, 6.0f}));
  ASSERT_NE(part, game::InvalidHandle);
  Decal::set_direction(part, 0.0f, -1.0f, 0.0f);
  gpu::test::Image img = draw();
  auto red = [](uint32_t c) { return channel(c, 2) > channel(c, 1) + 40 && channel(c, 1) <= 3; };
  struct Probe {
    Vector3 p;
    bool inside;
  };
  const Probe probes[] = {{{-3.0f, 0, 6.0f}, true},  {{-3.7f, 0, 6.0f}, true},  {{-2.3f, 0, 6.0f}, true},
                          {{-3.0f, 0, 5.3f}, true},  {{-3.0f, 0, 6.7f}, true},  {{-4.4f, 0, 6.0f}, false},
                          {{-1.6f, 0, 6.0f}, false}, {{-3.0f, 0, 4.5f}, false}, {{-3.0f, 0, 7.5f}, false}};
  for (const Probe& pr : probes) {
    const uint32_t c = pixel_at(img, pr.p);
    EXPECT_TRUE(pr.inside ? red(c) : grey(c)) << (pr.inside ? "inside " : "outside ") << pr.p.x << ", " << pr.p.z << ": "
                                              << std::hex << c << " " << gpu::test::save_png(img, "pipeline-part-decal");
  }
  // Moved with its entity, the old place is plain ground again.
  game::Entity::set_position(entity, 3.0f, 0.5f, 5.0f);
  img = draw();
  EXPECT_TRUE(grey(pixel_at(img, {-3.0f, 0, 6.0f}))) << gpu::test::save_png(img, "pipeline-part-decal-moved");
  EXPECT_TRUE(red(pixel_at(img, {3.0f, 0, 5.0f}))) << gpu::test::save_png(img, "pipeline-part-decal-moved");
}

TEST_F(PipelineGameParts, AnOmniLightBrightensTheGroundWithinItsRadiusAndMoreAtIntensityTwo)
{
  const gpu::test::Image plain = draw();
  const Vector3 centre{-3.0f, 0.0f, 6.0f};
  game::Handle entity = game::InvalidHandle;
  const game::Handle light = _world.spawn_part("qw.OmniLight", "radius = 2 ; color = #555555FF", &entity,
                                               Matrix4::translation_matrix(centre + Vector3{0, 0.5f, 0}));
  ASSERT_NE(light, game::InvalidHandle);
  const gpu::test::Image lit = draw();
  const Vector3 near_point = centre + Vector3{0.6f, 0, 0}, beyond[] = {centre + Vector3{2.5f, 0, 0}, centre + Vector3{-2.5f, 0, 0},
                                                                        centre + Vector3{0, 0, 2.5f}, centre + Vector3{0, 0, -2.5f}};
  const int gain1 = luminance(pixel_at(lit, near_point)) - luminance(pixel_at(plain, near_point));
  EXPECT_GT(luminance(pixel_at(lit, centre)), luminance(pixel_at(plain, centre)) + 30) << gpu::test::save_png(lit, "pipeline-part-omni");
  EXPECT_GT(gain1, 15) << gpu::test::save_png(lit, "pipeline-part-omni");
  for (const Vector3& b : beyond)
    EXPECT_NEAR(luminance(pixel_at(lit, b)), luminance(pixel_at(plain, b)), 3) << b.x << ", " << b.z << " " << gpu::test::save_png(lit, "pipeline-part-omni");
  // A third of white, twice: not yet clamped.
  OmniLight::set_intensity(light, 2.0f);
  const gpu::test::Image twice = draw();
  EXPECT_GT(luminance(pixel_at(twice, near_point)) - luminance(pixel_at(plain, near_point)), gain1 + 10)
      << gpu::test::save_png(twice, "pipeline-part-omni-2");
  // Dynamic lighting off: no light pass.
  _pipeline.set_dynamic_lighting(false);
  const gpu::test::Image off = draw();
  EXPECT_NEAR(luminance(pixel_at(off, centre)), luminance(pixel_at(plain, centre)), 3);
}

// Each light's depth test against the G-buffer's depth leaves out the surfaces beyond its sphere: the
// lighting buffer and the window are the ones the lights draw without the test, within 1 of 255, for a
// light on the ground, one standing before the box (the box and the far ground behind it), one the
// camera stands in (its quad fills the view) and one far down the course.
TEST_F(PipelineGameParts, OmniLightsKeptToTheSurfacesBeforeTheirSpheresLightTheSamePixels)
{
  const gpu::test::Image unlit = draw();
  struct Light {
    Vector3 at;
    const char* members;
  };
  const Light lights[] = {{{-3.0f, 0.5f, 6.0f}, "radius = 2 ; color = #555555FF"},
                          {{2.0f, 1.0f, 9.0f}, "radius = 3 ; color = #40A0E0FF"},
                          {{0.0f, 3.0f, 1.0f}, "radius = 6 ; color = #604020FF"},
                          {{1.0f, 0.5f, 30.0f}, "radius = 8 ; color = #808080FF"}};
  for (const Light& l : lights) {
    game::Handle entity = game::InvalidHandle;
    ASSERT_NE(_world.spawn_part("qw.OmniLight", l.members, &entity, Matrix4::translation_matrix(l.at)), game::InvalidHandle);
  }
  draw();
  const gpu::test::Image kept = draw();
  const gpu::test::Image kept_lighting = gpu::test::read_back(rhi::get_device_texture(_pipeline.gbuf(3)));
  _pipeline.set_cheaper_forms(false);
  draw();
  const gpu::test::Image plain = draw();
  const gpu::test::Image plain_lighting = gpu::test::read_back(rhi::get_device_texture(_pipeline.gbuf(3)));
  _pipeline.set_cheaper_forms(true);
  EXPECT_GT(largest_difference(plain, unlit), 15) << "the lights light the view " << gpu::test::save_png(plain, "omni-plain");
  EXPECT_LE(largest_difference(kept_lighting, plain_lighting), 1) << gpu::test::save_png(kept_lighting, "omni-kept-lighting");
  EXPECT_LE(largest_difference(kept, plain), 1) << gpu::test::save_png(kept, "omni-kept");
}

class MissionPixels : public PipelinePixels {
protected:
  void SetUp() override
  {
    PipelinePixels::SetUp();
    static const bool r2d = Render2D::instance().initialize(nullptr);
    ASSERT_TRUE(r2d);
    Render2D::instance().clear_batches();
    g_calls = MissionCalls();
    _view.camera = &_camera;
    _view.draw_hud_labels = [](cam::Camera*, Render2D&) { ++g_calls.labels; };
    // The HUD's ink: an opaque plum bar in the lower left.
    _view.draw_hud = [](Render2D& r) {
      ++g_calls.hud;
      r.draw_rect(8.0f, 150.0f, 40.0f, 170.0f, 10, pack_color_2d(0.8f, 0.2f, 0.4f, 1.0f), true, Alpha);
    };
    _view.draw_tutorial = [](Render2D&) { ++g_calls.tutorial; };
    _view.draw_menus = [](Render2D&, float s) { ++g_calls.menus, g_calls.opacity = s; };
    _view.draw_build_label = [](Render2D&) { ++g_calls.build; };
    _view.hide_watermark = true; // the test has no fonts
    _mission.init();
  }

  void TearDown() override
  {
    Render2D::instance().clear_batches();
    PipelinePixels::TearDown();
  }

  // Past the frames skipped after init.
  void warm()
  {
    for (int i = 0; i < 3; ++i) _mission.render(_view);
  }

  gpu::test::Image shot()
  {
    const uint32_t before = g_mission_shots;
    rhi::request_screenshot(&mission_screenshot);
    _mission.render(_view);
    return g_mission_shots != before ? g_mission_shot : gpu::test::Image{};
  }

  // The stage's player-shadow target and its depth, 48 x 48; released by release_player_shadow().
  void make_player_shadow()
  {
    rhi::TextureDesc td;
    td.format = rhi::tfA8R8G8B8;
    td.width = td.height = 48;
    td.flags = rhi::tfRenderTarget;
    _view.player_shadow_rt = rhi::create_texture(td);
    td.format = 83; // 32-bit float depth
    _view.player_shadow_ds = rhi::create_texture(td);
  }
  void release_player_shadow()
  {
    rhi::destroy_texture(_view.player_shadow_rt);
    rhi::destroy_texture(_view.player_shadow_ds);
  }

  qw::MissionRender _mission{_pipeline};
  qw::MissionView _view;
};

TEST_F(MissionPixels, TheFirstThreeFramesAfterInitQueueNothingAndPresentNothing)
{
  const uint32_t before = g_mission_shots;
  rhi::request_screenshot(&mission_screenshot);
  for (int i = 0; i < 3; ++i) {
    _mission.render(_view);
    EXPECT_TRUE(queued_scenes().empty()) << "frame " << i;
  }
  EXPECT_EQ(g_mission_shots, before) << "no frame was ended";
  EXPECT_EQ(g_calls.labels, 0);
  _mission.render(_view);
  EXPECT_EQ(g_mission_shots, before + 1);
  EXPECT_EQ(g_mission_shot.width, FrameW);
  EXPECT_EQ(g_calls.labels, 1);
}

TEST_F(MissionPixels, PauseAndFallsDimTheWholeWindowAndFadeTheMenusIn)
{
  warm();
  _view.mission_running = true;
  const gpu::test::Image plain = shot();
  ASSERT_EQ(plain.width, FrameW);
  EXPECT_EQ(g_calls.hud, 1);
  EXPECT_EQ(g_calls.menus, 1);
  EXPECT_FLOAT_EQ(g_calls.opacity, 1.0f);
  // On top of the post-effect's grain and tone curve, the HUD keeps its exact colour.
  EXPECT_TRUE(gpu::test::pixels_match(plain, {{20, 160, gpu::test::argb(0.8f, 0.2f, 0.4f)}}, 1)) << gpu::test::save_png(plain, "mission-hud");
  const uint32_t probes[3][2] = {{FrameW / 2, 3}, {FrameW / 4, FrameH * 3 / 4}, {FrameW - 20, FrameH - 10}};

  struct Case {
    const char* name;
    bool paused, hitfall, outfall, hud_visible, tutorial;
    float fall_time;
    int hud, menus, tutorials;
    float opacity, dim;
  };
  const Case cases[] = {
      {"paused", true, false, false, true, false, 0.0f, 0, 1, 0, 1.0f, 0.8f},
      {"hit-fall begins", false, true, false, true, false, 0.0f, 0, 1, 0, 0.0f, 0.0f},
      {"hit-fall half-way", false, true, false, true, false, 0.6f, 0, 1, 0, 0.5f, 0.4f},
      {"out-fall done", false, false, true, true, false, 1.2f, 0, 1, 0, 1.0f, 0.8f},
      {"paused, HUD hidden", true, false, false, false, false, 0.0f, 0, 0, 0, -1.0f, 0.0f},
      {"tutorial while paused", true, false, false, true, true, 0.0f, 0, 0, 1, -1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls = MissionCalls();
    _view.mission_paused = c.paused;
    _view.mission_hitfall = c.hitfall;
    _view.mission_outfall = c.outfall;
    _view.hud_visible = c.hud_visible;
    _view.tutorial_shown = c.tutorial;
    _view.fall_time = c.fall_time;
    const gpu::test::Image img = shot();
    ASSERT_EQ(img.width, FrameW);
    EXPECT_EQ(g_calls.hud, c.hud);
    EXPECT_EQ(g_calls.menus, c.menus);
    EXPECT_EQ(g_calls.tutorial, c.tutorials);
    EXPECT_EQ(g_calls.labels, 1) << "the HUD labels are drawn in every state";
    if (c.menus) { EXPECT_NEAR(g_calls.opacity, c.opacity, 1e-5f); }
    for (const auto& p : probes)
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(channel(img.at(p[0], p[1]), ch), channel(plain.at(p[0], p[1]), ch) * (1.0f - c.dim), 3.0f)
            << "at " << p[0] << ", " << p[1] << " channel " << ch << gpu::test::save_png(img, "mission-dim");
  }
}

TEST_F(MissionPixels, AFullSizeFrameFollowsTheWindowWithTheHudsInkOnTop)
{
  // The window at 640 x 360: the G-buffers follow it at the next frame and the 2-D layer lands last,
  // untouched by the tone curve and the grain the scene beneath it gets.
  const uint32_t W = 640, H = 360;
  rhi::request_resize(W, H, false);
  rhi::end_frame(); // nothing queued: no present, no screenshot, only the resize
  _view.draw_hud = [](Render2D& r) {
    ++g_calls.hud;
    r.draw_rect(16.0f, 300.0f, 80.0f, 340.0f, 10, pack_color_2d(0.8f, 0.2f, 0.4f, 1.0f), true, Alpha);
  };
  warm();
  _view.mission_running = true;
  const gpu::test::Image img = shot();
  ASSERT_EQ(img.width, W);
  ASSERT_EQ(img.height, H);
  EXPECT_EQ(_pipeline.gbuf_width(), W);
  EXPECT_EQ(_pipeline.gbuf_height(), H);
  EXPECT_EQ(g_calls.hud, 1);
  const uint32_t ink = gpu::test::argb(0.8f, 0.2f, 0.4f);
  EXPECT_TRUE(gpu::test::pixels_match(img, {{17, 301, ink}, {48, 320, ink}, {79, 339, ink}}, 1))
      << gpu::test::save_png(img, "mission-640-hud");
  // Around the bar, the scene: the lit ground before the camera and the far sky, not the ink.
  Vector2 ground;
  _camera.project({-2.0f, 0.0f, 8.0f}, int32_t(W), int32_t(H), &ground);
  for (const uint32_t p : {img.at(uint32_t(ground.x), uint32_t(ground.y)), img.at(90, 320), img.at(48, 290), img.at(W / 2, 3)})
    EXPECT_GT(std::abs(int(channel(p, 0)) - int(channel(ink, 0))) + std::abs(int(channel(p, 1)) - int(channel(ink, 1))) +
                  std::abs(int(channel(p, 2)) - int(channel(ink, 2))),
              24)
        << gpu::test::save_png(img, "mission-640-scene");
  // The same scene at the fixture's size, scaled up, differs from the full-size frame by little: the
  // pipeline drew the whole window, not a corner of it.
  const gpu::test::Image small = [&] {
    rhi::request_resize(FrameW, FrameH, false);
    rhi::end_frame();
    return shot();
  }();
  ASSERT_EQ(small.width, FrameW);
  EXPECT_EQ(_pipeline.gbuf_width(), FrameW);
  int far = 0;
  for (uint32_t y = 10; y < H; y += 40)
    for (uint32_t x = 100; x < W; x += 40) {
      const uint32_t a = img.at(x, y), b = small.at(x / 2, y / 2);
      int d = 0;
      for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(channel(a, ch)) - int(channel(b, ch))));
      far += d > 40;
    }
  EXPECT_LT(far, 8) << gpu::test::save_png(small, "mission-320-scene");
}

TEST_F(MissionPixels, TheFrameHandsTheSteeringTheShipAndThePresetToThePostEffectAndPlacesTheSky)
{
  ParamDB.visual.lighting[0].param.chroma_offset = {0.1f, 0.2f, 0.3f};
  _view.vert_angle_ratio = 0.5f;
  _view.speed_ratio = 0.7f;
  _view.render_time = 2.0f;
  _mission._ship_screen_pos = {80.0f, 135.0f};
  viz3::StaticMesh sky;
  _view.sky_mesh = &sky;
  _camera.set_position(Vector3{0, 3, 40});
  warm();
  EXPECT_EQ(shot().width, FrameW);
  const qw::Renderable& pe = _pipeline.post_effect();
  auto near = [](const std::vector<float>& got, const std::vector<float>& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
      if (std::abs(got[i] - want[i]) > 1e-5f) return false;
    return true;
  };
  EXPECT_TRUE(near(support::renderable_prop(pe, "BlurCenter", 2), {0.5f, 0.12f}));
  EXPECT_TRUE(near(support::renderable_prop(pe, "BlurWidth", 1), {5.5f}));
  EXPECT_TRUE(near(support::renderable_prop(pe, "BlurStrength", 1), {0.7f}));
  EXPECT_TRUE(near(support::renderable_prop(pe, "BlurmaskCenter", 2), {0.25f, 0.75f}));
  EXPECT_TRUE(near(support::renderable_prop(pe, "GrainOffset", 1), {3.6f}));
  EXPECT_TRUE(near(support::renderable_prop(pe, "ChromaOffset", 3), {0.1f, 0.2f, 0.3f}));
  const float s = 0.88f * ParamDB.base_camera.far_plane;
  EXPECT_FLOAT_EQ(sky._local_xform.m[0], s);
  EXPECT_FLOAT_EQ(sky._local_xform.m[5], s);
  EXPECT_FLOAT_EQ(sky._local_xform.m[10], s);
  const Vector3 t = sky._local_xform.translation();
  EXPECT_FLOAT_EQ(t.y, -0.25f * s);
  EXPECT_FLOAT_EQ(t.z, 40.0f);
  ParamDB.visual.lighting[0].param.chroma_offset = {};
}

TEST_F(MissionPixels, TheShipsSilhouetteFillsThePlayerShadowTargetSeenFromAbove)
{
  make_player_shadow();
  Node3D* ship[1] = {_nodes[1].get()}; // the unit box at (0, 1, 8)
  _view.ship_nodes = ship;
  _view.ship_node_count = 1;
  _view.has_player = true;
  _view.player_position = {0.0f, 1.0f, 8.0f};
  warm();
  ASSERT_EQ(shot().width, FrameW);
  const gpu::test::Image mask = gpu::test::read_back(rhi::get_device_texture(_view.player_shadow_rt));
  ASSERT_EQ(mask.width, 48u);
  EXPECT_EQ(mask.at(24, 24), 0xFFFFFFFFu) << gpu::test::save_png(mask, "mission-silhouette");
  for (const auto& corner : {std::pair{1u, 1u}, {46u, 1u}, {1u, 46u}, {46u, 46u}}) EXPECT_EQ(mask.at(corner.first, corner.second), 0u);
  // The camera follows the player with the course's +z up: 0.6 beyond the box, the mask moves down.
  _view.player_position = {0.0f, 1.0f, 8.6f};
  ASSERT_EQ(shot().width, FrameW);
  const gpu::test::Image moved = gpu::test::read_back(rhi::get_device_texture(_view.player_shadow_rt));
  EXPECT_EQ(mask.at(24, 14), 0xFFFFFFFFu);
  EXPECT_EQ(moved.at(24, 14), 0u) << gpu::test::save_png(moved, "mission-silhouette-moved");
  EXPECT_EQ(mask.at(24, 42), 0u);
  EXPECT_EQ(moved.at(24, 42), 0xFFFFFFFFu);
  // The dashboard's device times name its scene, the frame's first.
  for (int i = 0; i < 6; ++i) _mission.render(_view);
  const gpu::PassTimer& times = rhi::scene_times();
  ASSERT_GT(times.pass_count(), 0u);
  EXPECT_STREQ(times.pass(0).label, "silhouette");
  release_player_shadow();
}

TEST_F(MissionPixels, TheGameStatsPanelAndTheToneCurveShadeTheirCornersOfTheWindow)
{
  rhi::DbgDraw::init();
  warm();
  const gpu::test::Image plain = shot();
  _view.show_game_stats = true;
  _view.show_tonemap_curve = true;
  const gpu::test::Image panels = shot();
  ASSERT_EQ(panels.width, FrameW);
  // The stats panel spans x w-244..w, y b-84..b+1 with b = h - 18; the curve's box x 12..236, y h-236..h-12
  // (cut by the top of the small window).
  const uint32_t b = FrameH - 18;
  auto darker = [&](uint32_t x, uint32_t y) { return luminance(panels.at(x, y)) < luminance(plain.at(x, y)) - 6; };
  EXPECT_TRUE(darker(FrameW - 5, b - 2)) << gpu::test::save_png(panels, "mission-panels");
  EXPECT_TRUE(darker(15, FrameH - 15));
  // The curve's frame: its lower edge at y h-24 in (0.7, 0.7, 0.8).
  EXPECT_GT(luminance(panels.at(120, FrameH - 24)), luminance(plain.at(120, FrameH - 24)));
  // Outside both: untouched.
  EXPECT_EQ(panels.at(FrameW - 3, 2), plain.at(FrameW - 3, 2));
  EXPECT_EQ(panels.at(FrameW - 3, FrameH - 3), plain.at(FrameW - 3, FrameH - 3));
}

// The dashboard's "profiler-stats" and "engine-stats" switches and the render-statistics flag each
// bring up the application's own panel in the overlay: the profiler's rows from (10, 10), every counter
// from y 50 on the right, the six render counters in the top right corner; nothing while they are off.
TEST_F(MissionPixels, TheDashboardsSwitchesShowTheProfilerCounterAndRenderStatsPanels)
{
  rhi::DbgDraw::init();
  ProfilerSource* old_profiler = app_services::set_profiler(&ProfilerEx::source());
  CounterSource* old_counters = app_services::set_counters(&StatCounters::source());
  if (!ProfilerEx::is_initialized()) { ASSERT_TRUE(ProfilerEx::init(8, 4)); }
  ProfilerEx::set_name(ProfilerEx::Frame, "frame");
  ProfilerEx::set_name(ProfilerEx::AppDraw, "app.draw");
  ProfilerEx::reset();
  Application app;
  // One full ring of frames, so the profiler has a report for the application's end of frame.
  for (uint32_t i = 0; i < ProfilerEx::frame_count(); ++i) {
    ProfilerEx::begin_frame();
    ProfilerEx::begin(ProfilerEx::Frame);
    ProfilerEx::begin(ProfilerEx::AppDraw);
    ProfilerEx::end(ProfilerEx::AppDraw);
    ProfilerEx::end(ProfilerEx::Frame);
    ProfilerEx::end_frame();
  }
  app.end_of_frame();

  dbg::Dashboard dashboard;
  dashboard.add_page("debug");
  _view.dashboard = &dashboard;
  _view.app = &app;
  warm();
  const gpu::test::Image plain = shot();
  ASSERT_EQ(plain.width, FrameW);

  // The box every pixel the panel changed lies in; empty (x0 > x1) when none changed.
  struct Box {
    uint32_t x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;
  };
  auto changed = [&](const gpu::test::Image& img) {
    Box b;
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x)
        if (img.at(x, y) != plain.at(x, y))
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    return b;
  };
  struct Case {
    const char* name;
    bool profiler, engine, render;
    // Where the panel's changes begin (its top left) and the column they must not reach left of.
    uint32_t top, left;
  };
  // Render stats: the rows' backing from x w - 6 n - 62 with n = 22, the longest id ("rhi'set-pipeline-state").
  const Case cases[] = {{"profiler", true, false, false, 8, 8},
                        {"engine counters", false, true, false, 50, FrameW - 238},
                        {"render stats", false, false, true, 10, FrameW - 6 * 22 - 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dashboard.add_toggle("debug", "profiler-stats").set_on(c.profiler);
    dashboard.add_toggle("debug", "engine-stats").set_on(c.engine);
    _view.show_render_stats = c.render;
    const gpu::test::Image img = shot();
    const Box b = changed(img);
    ASSERT_LE(b.x0, b.x1) << "the panel drew nothing " << gpu::test::save_png(img, "mission-dev-panel");
    EXPECT_EQ(b.y0, c.top) << gpu::test::save_png(img, "mission-dev-panel");
    EXPECT_EQ(b.x0, c.left);
    dashboard.clear();
    dashboard.add_page("debug");
  }
  // The switches there but off, and no render stats: the frame stays as it was.
  dashboard.add_toggle("debug", "profiler-stats").set_on(false);
  dashboard.add_toggle("debug", "engine-stats").set_on(false);
  _view.show_render_stats = false;
  const Box none = changed(shot());
  EXPECT_GT(none.x0, none.x1);

  _view.dashboard = nullptr;
  _view.app = nullptr;
  app_services::set_counters(old_counters);
  app_services::set_profiler(old_profiler);
}

// The content's own meshes, drawn with the content's materials through the mission's frame: a course
// tile's floor, a rock and the first ship's skinned hull. The light comes from the left.
class ContentMeshPixels : public MissionPixels {
protected:
  void build_scene() override
  {
    support::install_content_shaders();
    static bool materials = [] {
      for (const char* m : {"mesh", "skinned"})
        EXPECT_NE(support::register_material_text(support::content_file(std::string("materials/") + m + ".tc"), m), nullptr) << m;
      return true;
    }();
    (void)materials;
    MeshSkeleton::register_resource_class();
    SkeletalMesh3::register_resource_class();

    pack::CourseTileDesc tile;
    tile.depth = 40.0f;
    tile.half_width = 10.0f;
    tile.wall_height = 4.0f;
    tile.floor_color[0] = tile.floor_color[1] = tile.floor_color[2] = 0.6f;
    const pack::CourseTileRecords t = pack::generate_course_tile("ct", tile);
    _package.add("StaticMesh3", "ct.floor", pack::write_StaticMesh3(t.floor), pack::StaticMesh3Version);
    pack::RockDesc rock;
    rock.radius = 1.0f;
    _package.add("StaticMesh3", "rk", pack::write_StaticMesh3(pack::rock_static_mesh("rk", rock)), pack::StaticMesh3Version);
    pack::BoxRigDesc rig;
    std::string what;
    ASSERT_TRUE(pack::parse_BoxRigDescription(support::content_file("packages/QW-Char01/ship01.rig"), &rig, &what)) << what;
    const pack::BoxRigRecords ship = pack::generate_box_rig("ship01", rig);
    _package.add("MeshSkeleton", ship.skeleton_name, pack::write_MeshSkeleton(ship.skeleton), pack::MeshSkeletonVersion);
    for (const auto& [name, record] : ship.meshes)
      _package.add("SkeletalMesh3", name, pack::write_SkeletalMesh3(record), pack::SkeletalMesh3Version);
    ASSERT_TRUE(_package.load());

    _scene = VisualWorld3D::instance()->create_scene("content");
    place("ct.floor", {0, 0, 0});
    place("rk", {-3, 1, 10});
    _ship = std::make_unique<viz3::SkeletalMesh>();
    ASSERT_TRUE(_ship->set_mesh("ship01"));
    // A light skin: the dark base hull changes too little between lit and unlit to measure.
    _ship->set_skin("orange");
    _ship->set_local_xform(Matrix4::translation_matrix(Vector3{3, 1, 10}));
    _scene->add(_ship.get());
  }

  void TearDown() override
  {
    if (_scene && _ship) _scene->remove(_ship.get());
    _ship.reset();
    MissionPixels::TearDown();
    SkeletalMesh3::unregister_resource_class();
    MeshSkeleton::unregister_resource_class();
  }

  std::unique_ptr<viz3::SkeletalMesh> _ship;
};

TEST_F(ContentMeshPixels, TheCourseARockAndTheShipAreShadedShadowedAndMaskedThroughThePipeline)
{
  const Vector2 floor_lit = at(_camera, {6.5f, 0.0f, 9.9f}), floor_shadowed = at(_camera, {4.0f, 0.0f, 9.9f});
  // The rock's upper left faces the light; the hull's probe is on the fuselage's back, behind the cockpit.
  const Vector2 rock = at(_camera, {-3.55f, 1.55f, 9.45f}), hull = at(_camera, {3.0f, 1.11f, 9.7f});
  const Vector2 probes[4] = {floor_lit, floor_shadowed, rock, hull};

  // The pipeline alone: every surface is in the G-buffer (not the clear colour's fog), and the ship's
  // shadow pass darkens the floor beside it.
  const gpu::test::Image alone = draw();
  const uint32_t fog = tonemapped(0x60 / 255.0f, 0x80 / 255.0f, 0xA0 / 255.0f);
  auto distance = [](uint32_t a, uint32_t b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(channel(a, c) - channel(b, c));
    return d;
  };
  for (const Vector2& p : probes)
    EXPECT_GT(distance(pixel(alone, p), fog), 30)
        << p.x << ", " << p.y << gpu::test::save_png(alone, "content-meshes");
  EXPECT_GT(luminance(pixel(alone, floor_lit)) - luminance(pixel(alone, floor_shadowed)), 60)
      << gpu::test::save_png(alone, "content-meshes-shadow");

  // The mission's frame adds its forward pass over the shaded picture: what the G-buffer holds is not
  // drawn again, so the surfaces keep the pipeline's shading.
  Node3D* ship[1] = {_ship.get()};
  make_player_shadow();
  _view.ship_nodes = ship;
  _view.ship_node_count = 1;
  _view.has_player = true;
  _view.player_position = {3.0f, 1.0f, 10.0f};
  _view.hud_visible = false;
  warm();
  const gpu::test::Image mission = shot();
  ASSERT_EQ(mission.width, FrameW);
  for (const Vector2& p : probes)
    EXPECT_TRUE(gpu::test::pixels_match(mission, {{uint32_t(p.x), uint32_t(p.y), pixel(alone, p)}}, 3))
        << p.x << ", " << p.y << gpu::test::save_png(mission, "content-meshes-mission");
  // The skinned hull's silhouette pass, seen from above the player.
  const gpu::test::Image mask = gpu::test::read_back(rhi::get_device_texture(_view.player_shadow_rt));
  EXPECT_EQ(mask.at(24, 24), 0xFFFFFFFFu) << gpu::test::save_png(mask, "content-ship-silhouette");
  EXPECT_EQ(mask.at(1, 1), 0u);

  // Without the primary light the lit floor, the rock's lit side and the hull's top darken: the
  // surfaces are lit by the shading pass.
  ParamDB.visual.lighting[0].param.primary_light.intensity = 0.0f;
  const gpu::test::Image dark = shot();
  ParamDB.visual.lighting[0].param.primary_light.intensity = 0.8f;
  for (const Vector2& p : {floor_lit, rock, hull})
    EXPECT_GT(luminance(pixel(mission, p)) - luminance(pixel(dark, p)), 30)
        << p.x << ", " << p.y << gpu::test::save_png(dark, "content-meshes-unlit");
  release_player_shadow();
}

} // namespace
