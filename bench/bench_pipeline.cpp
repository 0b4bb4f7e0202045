// The mission's frame through the game's deferred pipeline on llvmpipe at 1280 x 720: a course of
// tiles, the ship with its silhouette, a sky, 8 decals, 4 omni lights, the forward pass and an overlay (the 2-D layer's HUD ink
// and the developer panels), with glFinish per frame, at the defaults (shadows 3, SSAO 2, blur 2) and
// each quality level; against two peers: the frame's own device calls issued straight on the device
// (the pipeline's cost beyond them is its own) and a clear-and-present frame of the same size (the
// multiple is what the fill rate of llvmpipe costs). Further measures take the CPU recording of the
// frame alone and each scene's replay time, on the clock and on the device, beside the scene's floor: a
// plain pass straight on the device over the same targets (same sizes and formats, the same clears)
// with a trivial program, one texture read a pixel where the scene reads textures and a constant
// otherwise. Run with SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=4 (the floors' table: LP_NUM_THREADS=4).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/Data/qw_ParamDB.h"
#include "App/Game/qw_App_Mission_Render.h"
#include "App/Game/qw_EntityPart_Decal.h"
#include "App/Game/qw_EntityPart_OmniLight.h"
#include "App/Game/qw_RenderPipeline.h"
#include "App/Game/qw_ShadingParams.h"
#include "Core/core_Core.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartRegistry.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "Platform/gpu/gpu_Context.h"
#include "Platform/gpu/gpu_Device.h"
#include "Platform/gpu/gpu_GL.h"
#include "Platform/gpu/gpu_Objects.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_Mesh.h"
#include "tools/pack/pack_PipelineTextures.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_MaterialVariant.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace {

constexpr uint32_t BenchW = 1280, BenchH = 720;

constexpr const char* BenchWorldMaterial = R"(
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
// The forward objects (the flow of the course): drawn in the pass "default" over the shaded picture.
constexpr const char* BenchForwardMaterial = R"(
material {
  uid = "x"
  pass { uid = "default" vprog_src = "shaders/vp-mesh.sl" fprog_src = "shaders/fp-mesh.sl" }
  pin { uid = "LIGHTING" def_value = "NONE" value { define = "NONE" display_name = "unlit" } }
  pin { uid = "BLEND" def_value = "BLEND_NONE" value { define = "BLEND_NONE" display_name = "opaque" } }
}
)";

class BenchWindow : public CoreWindow {
public:
  bool client_size(int* w, int* h) const override
  {
    *w = int(BenchW);
    *h = int(BenchH);
    return true;
  }
  void set_title(const char*) override {}
};

void hud_ink(Render2D& r)
{
  r.draw_rect(40.0f, 40.0f, 360.0f, 90.0f, 20, pack_color_2d(0.9f, 0.8f, 0.2f, 0.8f), true, Alpha);
  r.draw_rect(BenchW - 360.0f, 40.0f, BenchW - 40.0f, 90.0f, 20, pack_color_2d(0.2f, 0.8f, 0.9f, 0.8f), true, Alpha);
}

struct PipelineBench {
  BenchWindow window;
  support::ReversedDepth reversed;
  std::unique_ptr<support::TestPackage> textures, meshes;
  viz3::Scene* scene = nullptr;
  std::vector<std::unique_ptr<viz3::StaticMesh>> nodes;
  cam::Camera camera;
  std::unique_ptr<qw::RenderPipeline> pipeline;
  std::unique_ptr<qw::MissionRender> mission;
  qw::MissionView view;
  Node3D* ship[1] = {nullptr};
  std::vector<std::unique_ptr<DataTree>> prototypes;
  rhi::Handle shadow_rt = rhi::InvalidHandle, shadow_ds = rhi::InvalidHandle;

  PipelineBench()
  {
    support::enter_play_folder("bench-pipeline");
    rhi::request_resize(BenchW, BenchH, false);
    rhi::end_frame();
    Core::instance().set_window(&window, 1);
    viz3::StaticMeshResource::register_class();
    support::install_content_shaders({"vp-mesh.sl", "fp-mesh.sl", "gbuffer.slh", "vp-mesh_gbuffer.sl", "fp-mesh_gbuffer.sl",
                                      "vp-mesh_shadowmap.sl", "fp-mesh_moments.sl", "fp-mesh_silhouette.sl", "rp-quad.vs.sl", "rp-quad-depth.vs.sl",
                                      "rp-shading.fs.sl", "rp-ssao.fs.sl", "rp-blur.fs.sl", "rp-fill.fs.sl", "rp-post-effect.fs.sl",
                                      "rp-decal.vs.sl", "rp-decal.fs.sl", "rp-omni-light.vs.sl", "rp-omni-light.fs.sl"});
    indirection();
    for (const char* m : {"rp.shading", "rp.ssao", "rp.blur", "rp.fill", "rp.post-effect", "rp.decal", "rp.omni-light"})
      if (!support::register_material_text(support::content_file(std::string("materials/") + m + ".tc"), m))
        throw std::runtime_error(m);
    if (!support::register_material_text(BenchWorldMaterial, "bench.world") ||
        !support::register_material_text(BenchForwardMaterial, "bench.forward"))
      throw std::runtime_error("world materials");
    lighting();
    const uint32_t white[6] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    textures = std::make_unique<support::TestPackage>("bench-pipeline-textures");
    textures->add("Texture3", "null", pack::write_Texture3(pack::null_texture()), pack::Texture3Version);
    textures->add("Texture3", "noise", pack::write_Texture3(pack::noise_texture()), pack::Texture3Version);
    textures->add("Texture3", "grain", pack::write_Texture3(pack::grain_texture()), pack::Texture3Version);
    textures->add("Texture3", "lut32-neutral", pack::write_Texture3(pack::neutral_lut32()), pack::Texture3Version);
    textures->add("Texture3", "sky-01--irradiance", pack::write_Texture3(pack::irradiance_cube(white)), pack::Texture3Version);
    textures->add("Texture3", "stone_white", pack::write_Texture3(pack::texture_from_argb(1, 1, {0xFFFFFFFFu})),
                  pack::Texture3Version);
    if (!textures->load()) throw std::runtime_error("textures");
    build_course();
    camera.set_fov(60.0f);
    camera.set_horz_fov(60.0f * float(BenchW) / float(BenchH));
    camera.set_clip_planes(0.5f, 400.0f);
    camera.set_position(Vector3{0, 3, -4});
    camera.look_at(Vector3{0, 1, 20});
    pipeline = std::make_unique<qw::RenderPipeline>();
    start_parts();
    pipeline->init();
    spawn_parts();
    if (!Render2D::instance().initialize(nullptr)) throw std::runtime_error("2-D layer");
    rhi::DbgDraw::init();
    mission = std::make_unique<qw::MissionRender>(*pipeline);
    make_view();
    mission->init();
    for (int i = 0; i < 6; ++i) frame(); // the skipped frames and the shaders' first use
  }

  // The game's decal and omni-light parts on the entity system, handed to the pipeline as at start-up.
  void start_parts()
  {
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
    game::Entity::register_part_class(qw::EntityPart::Decal::get_part_class());
    game::Entity::register_part_class(qw::EntityPart::OmniLight::get_part_class());
    game::Entity::initialize(nullptr);
    qw::PipelineParts parts;
    parts.decal_set_gbuffer = &qw::EntityPart::Decal::set_gbuffer;
    parts.decal_draw_all = &qw::EntityPart::Decal::draw_all;
    parts.omni_set_depth = &qw::EntityPart::OmniLight::set_depth;
    parts.omni_set_normal = &qw::EntityPart::OmniLight::set_normal;
    parts.omni_draw_all = &qw::EntityPart::OmniLight::draw_all;
    pipeline->set_parts(parts);
  }

  game::Handle spawn_part(const char* type, const char* part_type, const char* members, const Vector3& at)
  {
    const std::string text = std::string("entity { type = \"") + type + "\" part { type = \"" + part_type +
                             "\" ; id = \"it\" " + members + " } }";
    prototypes.push_back(std::make_unique<DataTree>());
    DataParser parser;
    if (!parser.parse_memory(text.data(), uint32_t(text.size()), *prototypes.back(), DataParser::FormatText, "parts") ||
        !game::Entity::add_prototype(prototypes.back()->root_node()->child(0)))
      throw std::runtime_error(std::string("prototype ") + type);
    game::Handle e = game::InvalidHandle, part = game::InvalidHandle;
    game::Entity::spawn(&e, FixedName(type), Matrix4::translation_matrix(at));
    game::Entity::find_part(&part, e, FixedName("it"));
    if (part == game::InvalidHandle) throw std::runtime_error(std::string("no part in ") + type);
    return part;
  }

  // Eight decals on the tiles ahead, four omni lights above the track.
  void spawn_parts()
  {
    for (int i = 0; i < 8; ++i) {
      const std::string type = "bench.decal" + std::to_string(i);
      const game::Handle d = spawn_part(type.c_str(), "qw.Decal",
                                        "thickness = 1 ; fill_color = #FF4020FF ; contour_color = #FFFFFFFF",
                                        {(i % 2 ? 2.5f : -2.5f), 0.5f, 8.0f + 6.0f * float(i)});
      qw::EntityPart::Decal::set_direction(d, 0.0f, -1.0f, 0.0f);
    }
    for (int i = 0; i < 4; ++i) {
      const std::string type = "bench.omni" + std::to_string(i);
      spawn_part(type.c_str(), "qw.OmniLight", "radius = 6 ; color = #806040FF", {0.0f, 1.5f, 6.0f + 12.0f * float(i)});
    }
    game::Entity::update(0.0f);
  }

  static void indirection()
  {
    DataTree tree;
    DataParser parser;
    const std::string text = support::content_file("data/config/v3indirect--shading-param.tc");
    if (!parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "shading"))
      throw std::runtime_error("indirection file");
    static v3_MaterialPropertyIndirection record;
    viz3::PropIndirection::set_defaults(record);
    v3_MaterialPropertyIndirection::da_desc().load(tree.root_node()->find_child("v3_MaterialPropertyIndirection"), &record);
    viz3::PropIndirection::add(record, &qw::ShadingParams::instance());
  }

  static void lighting()
  {
    ParamDB.visual.lighting.resize(1);
    qw_Lighting& l = ParamDB.visual.lighting[0].param;
    l = qw_Lighting();
    l.fog.near_plane.distance = 120.0f;
    l.fog.far_plane.distance = 300.0f;
    l.fog.near_plane.color = l.fog.far_plane.color = 0xFFA08060u;
    l.fog.x_near = 120.0f;
    l.fog.x_far = 300.0f;
    l.ambient.intensity = 0.3f;
    l.primary_light.intensity = 0.8f;
    l.primary_light.direction = {0.6f, -0.8f, 0.0f};
    l.shadow.caster_direction = {0.6f, -0.8f, 0.0f};
  }

  void place(const char* mesh, const Vector3& at)
  {
    nodes.push_back(std::make_unique<viz3::StaticMesh>());
    if (!nodes.back()->set_mesh(mesh)) throw std::runtime_error(std::string("no mesh ") + mesh);
    nodes.back()->set_xform(Matrix4::translation_matrix(at));
    scene->add(nodes.back().get());
  }

  // Ten rows of three ground tiles with blocks on them, the ship, a sky wall and a flow strip.
  void build_course()
  {
    support::MeshLook grey, blue;
    grey.color[0] = grey.color[1] = grey.color[2] = 0.5f;
    blue.color[2] = 0.9f;
    const pack::MaterialPresetRecord world = support::mesh_preset("grey", "bench.world", grey);
    const pack::MaterialPresetRecord forward = support::mesh_preset("flow", "bench.forward", blue);
    meshes = std::make_unique<support::TestPackage>("bench-pipeline-course");
    auto add = [&](const char* name, const pack::MeshGeometry& m, const pack::MaterialPresetRecord& p) {
      meshes->add("StaticMesh3", name, pack::write_StaticMesh3(pack::static_mesh_of(m, p)), pack::StaticMesh3Version);
    };
    add("b.tile", pack::generate_tile(6, 10), world);
    add("b.block", pack::generate_box(0.5f, 1, 0.5f), world);
    add("b.ship", pack::generate_box(0.5f, 0.2f, 1), world);
    add("b.sky", pack::generate_box(200, 60, 1), world);
    add("b.flow", pack::generate_tile(0.5f, 100), forward);
    if (!meshes->load()) throw std::runtime_error("course meshes");
    scene = VisualWorld3D::instance()->create_scene("bench-pipeline");
    for (int row = 0; row < 10; ++row)
      for (int col = -1; col <= 1; ++col) {
        place("b.tile", {col * 12.0f, 0.0f, row * 20.0f});
        place("b.block", {col * 12.0f + 3.0f, 1.0f, row * 20.0f + 5.0f});
      }
    place("b.ship", {0.0f, 1.0f, 4.0f});
    place("b.sky", {0.0f, 30.0f, 380.0f});
    place("b.flow", {0.0f, 0.02f, 100.0f});
  }

  void make_view()
  {
    rhi::TextureDesc td;
    td.format = rhi::tfA8R8G8B8;
    td.width = td.height = BenchH / 3;
    td.flags = rhi::tfRenderTarget;
    shadow_rt = rhi::create_texture(td);
    td.format = 83; // 32-bit float depth
    shadow_ds = rhi::create_texture(td);
    ship[0] = nodes[nodes.size() - 3].get();
    view.camera = &camera;
    view.has_player = true;
    view.player_position = {0.0f, 1.0f, 4.0f};
    view.speed_ratio = 0.5f;
    view.player_shadow_rt = shadow_rt;
    view.player_shadow_ds = shadow_ds;
    view.ship_nodes = ship;
    view.ship_node_count = 1;
    view.mission_running = true;
    view.draw_hud = &hud_ink;
    view.show_game_stats = true;
    view.hide_watermark = true; // no fonts here
  }

  void frame()
  {
    game::Entity::update(0.0f);
    view.render_time += 1.0f / 60.0f;
    mission->render(view);
    gpu::gl::glFinish();
  }
};

PipelineBench& bench()
{
  static PipelineBench* b = [] {
    support::CaptureLog log;
    try {
      return new PipelineBench;
    } catch (const std::exception& e) {
      // The set-up's log says why.
      for (const support::CapturedLine& l : log.lines()) fprintf(stderr, "%s: %s", l.channel.c_str(), l.text.c_str());
      fprintf(stderr, "%s\n", e.what());
      std::abort();
    }
  }();
  return *b;
}

// quality: -1 the defaults, else shadows, SSAO and blur all at that level (held to each one's range).
void set_quality(qw::RenderPipeline& p, int q)
{
  if (q < 0) {
    p.set_shadows_quality(3);
    p.set_ssao_quality(2);
    p.set_sblur_quality(2);
  } else {
    p.set_shadows_quality(uint32_t(q));
    p.set_ssao_quality(uint32_t(std::min(q, 3)));
    p.set_sblur_quality(uint32_t(std::min(q, 3)));
  }
}

void BM_MissionFrame(benchmark::State& state)
{
  PipelineBench& b = bench();
  set_quality(*b.pipeline, int(state.range(0)));
  b.frame(); // the targets of the new level
  for (auto _ : state) b.frame();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MissionFrame)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU side only: the frame's scenes recorded, then replayed outside the measure.
void BM_MissionRecording(benchmark::State& state)
{
  PipelineBench& b = bench();
  set_quality(*b.pipeline, -1);
  b.frame();
  b.mission->set_view(&b.view);
  for (auto _ : state) {
    b.pipeline->render(&b.camera, qw::Viewport{0, 0, BenchW, BenchH}, b.mission.get());
    state.PauseTiming();
    rhi::end_frame();
    gpu::gl::glFinish();
    state.ResumeTiming();
  }
  b.mission->set_view(nullptr);
}
// A fixed count: the paused replay (a quarter of a second) is not counted towards the run's length.
BENCHMARK(BM_MissionRecording)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's own draws with the render interface taken out: one frame of the mission is recorded and
// its finished device command lists kept; each iteration then issues exactly those calls (the same
// draws, const uploads, shaders and targets) on the device's immediate context and presents. What the
// pipeline frame costs beyond this is its own: culling, packet building, recording and the queue.
struct CapturedScene {
  const char* label = "";
  rhi::RenderSceneDesc desc;
  std::vector<gpu::CommandList*> updaters, mains;
};

struct CapturedFrame {
  std::vector<CapturedScene> scenes;

  // Records one mission frame and keeps its lists: the extra reference makes the frame end release
  // them instead of handing their storage back to their contexts.
  void capture(PipelineBench& b)
  {
    release();
    b.view.render_time += 1.0f / 60.0f;
    b.mission->_ends_frame = false;
    b.mission->render(b.view);
    b.mission->_ends_frame = true;
    rhi::Handle queued[rhi::SceneBatch::MaxSize];
    const uint32_t n = rhi::open_batch_scenes(queued, rhi::SceneBatch::MaxSize);
    for (uint32_t i = 0; i < n; ++i) {
      const rhi::RenderScene* s = rhi::find_render_scene(queued[i]);
      if (!s) continue;
      CapturedScene c;
      c.label = s->label ? s->label : "";
      for (const rhi::Handle h : s->command_lists) {
        const rhi::CommandList* cl = rhi::find_command_list(h);
        if (!cl) continue;
        if (c.mains.empty() && c.updaters.empty()) c.desc = cl->desc;
        if (cl->updater_list) c.updaters.push_back(cl->updater_list), cl->updater_list->add_ref();
        if (cl->main_list) c.mains.push_back(cl->main_list), cl->main_list->add_ref();
      }
      scenes.push_back(std::move(c));
    }
    rhi::end_frame();
    gpu::gl::glFinish();
  }

  // In the frame end's order: every scene's updater lists, then every scene's main lists.
  void replay_scene(gpu::DeviceContext* c, const CapturedScene& s, bool updaters) const
  {
    for (gpu::CommandList* l : updaters ? s.updaters : s.mains) c->execute_command_list(l, false);
  }
  void replay() const
  {
    gpu::DeviceContext* c = rhi::immediate_context();
    for (const CapturedScene& s : scenes) replay_scene(c, s, true);
    for (const CapturedScene& s : scenes) replay_scene(c, s, false);
    rhi::swap_chain()->present(0, 0);
    gpu::gl::glFinish();
  }

  void release()
  {
    for (CapturedScene& s : scenes) {
      for (gpu::CommandList* l : s.updaters) l->release();
      for (gpu::CommandList* l : s.mains) l->release();
    }
    scenes.clear();
  }
  ~CapturedFrame() { release(); }
};

void BM_StraightFrame(benchmark::State& state)
{
  PipelineBench& b = bench();
  set_quality(*b.pipeline, int(state.range(0)));
  b.frame();
  CapturedFrame f;
  f.capture(b);
  f.replay(); // warm
  for (auto _ : state) f.replay();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["scenes"] = double(f.scenes.size());
}
BENCHMARK(BM_StraightFrame)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of one scene, straight on the device: its targets (the same textures, so the same sizes and
// formats) with its clears, then one full-screen triangle of a trivial program writing every target:
// a constant, or one filtered read of a texture of target 0's size and format where the scene reads.
class FloorPass {
public:
  FloorPass(const rhi::RenderSceneDesc& d, bool reads)
  {
    using namespace gpu::gl;
    for (uint32_t i = 0; i < rhi::MaxSceneTargets; ++i) {
      gpu::Texture2D* t = nullptr;
      if (i == 0 && d.targets[0].texture == rhi::InvalidHandle) t = rhi::back_buffer();
      else if (d.targets[i].texture != rhi::InvalidHandle) t = rhi::get_device_texture(d.targets[i].texture);
      if (!t) continue;
      _targets[_count] = t;
      _clear[_count] = d.targets[i].clear != 0;
      std::copy(d.targets[i].clear_color, d.targets[i].clear_color + 4, _color[_count]);
      ++_count;
    }
    if (_count == 0) throw std::runtime_error("a scene without targets");
    if (d.depth_target == rhi::SwapChainDepth) _depth = rhi::depth_buffer();
    else if (d.depth_target != rhi::InvalidHandle) _depth = rhi::get_device_texture(d.depth_target);
    _clear_depth = _depth && d.clear_depth;
    _depth_value = d.depth_clear_value;
    glCreateFramebuffers(1, &_fbo);
    GLenum draw[rhi::MaxSceneTargets];
    for (uint32_t i = 0; i < _count; ++i) {
      glNamedFramebufferTexture(_fbo, GL_COLOR_ATTACHMENT0 + i, _targets[i]->gl_name(), 0);
      draw[i] = GL_COLOR_ATTACHMENT0 + i;
    }
    glNamedFramebufferDrawBuffers(_fbo, GLsizei(_count), draw);
    if (_depth) glNamedFramebufferTexture(_fbo, GL_DEPTH_ATTACHMENT, _depth->gl_name(), 0);
    if (glCheckNamedFramebufferStatus(_fbo, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      throw std::runtime_error("floor framebuffer");
    _width = _targets[0]->desc().width;
    _height = _targets[0]->desc().height;
    if (reads) {
      gpu::Texture2DDesc td = _targets[0]->desc();
      td.mip_levels = 1;
      td.bind_flags = gpu::bind_shader_resource | gpu::bind_render_target;
      gpu::Texture2D* src = nullptr;
      if (rhi::device()->create_texture_2d(td, nullptr, &src) != gpu::result_ok || !src)
        throw std::runtime_error("floor source");
      _source = src;
      glCreateSamplers(1, &_sampler);
      glSamplerParameteri(_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glSamplerParameteri(_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glSamplerParameteri(_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glSamplerParameteri(_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    _program = program(_count, reads);
    glCreateVertexArrays(1, &_vao);
    glCreateQueries(GL_TIME_ELAPSED, 1, &_query);
  }
  ~FloorPass()
  {
    using namespace gpu::gl;
    glDeleteQueries(1, &_query);
    glDeleteVertexArrays(1, &_vao);
    glDeleteProgram(_program);
    if (_sampler) glDeleteSamplers(1, &_sampler);
    if (_source) _source->release();
    glDeleteFramebuffers(1, &_fbo);
  }
  FloorPass(const FloorPass&) = delete;
  FloorPass& operator=(const FloorPass&) = delete;

  // Draws the floor inside a device-time query; returns its milliseconds once the device is done.
  double run()
  {
    using namespace gpu::gl;
    glBeginQuery(GL_TIME_ELAPSED, _query);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _fbo);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glViewport(0, 0, GLsizei(_width), GLsizei(_height));
    for (uint32_t i = 0; i < _count; ++i)
      if (_clear[i]) glClearNamedFramebufferfv(_fbo, GL_COLOR, GLint(i), _color[i]);
    if (_clear_depth) glClearNamedFramebufferfv(_fbo, GL_DEPTH, 0, &_depth_value);
    glUseProgram(_program);
    glBindVertexArray(_vao);
    if (_source) {
      glBindTextureUnit(0, _source->gl_name());
      glBindSampler(0, _sampler);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glUseProgram(0);
    glEndQuery(GL_TIME_ELAPSED);
    glFinish();
    GLuint64 ns = 0;
    glGetQueryObjectui64v(_query, GL_QUERY_RESULT, &ns);
    rhi::immediate_context()->forget_gl_state();
    return double(ns) / 1e6;
  }

private:
  static GLuint program(uint32_t outputs, bool reads)
  {
    using namespace gpu::gl;
    const char* vs = "#version 450\n"
                     "out vec2 uv;\n"
                     "void main() {\n"
                     "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
                     "  uv = p;\n"
                     "  gl_Position = vec4(p * 2.0 - 1.0, 0.5, 1.0);\n"
                     "}\n";
    std::string fs = "#version 450\nin vec2 uv;\nlayout(binding = 0) uniform sampler2D source;\n";
    for (uint32_t i = 0; i < outputs; ++i)
      fs += "layout(location = " + std::to_string(i) + ") out vec4 o" + std::to_string(i) + ";\n";
    fs += std::string("void main() {\n  vec4 c = ") + (reads ? "texture(source, uv)" : "vec4(0.25, 0.5, 0.75, 1.0)") + ";\n";
    for (uint32_t i = 0; i < outputs; ++i) fs += "  o" + std::to_string(i) + " = c;\n";
    fs += "}\n";
    GLuint p = glCreateProgram();
    for (const auto& [kind, text] : {std::pair<GLenum, std::string>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
      GLuint sh = glCreateShader(kind);
      const char* src = text.c_str();
      glShaderSource(sh, 1, &src, nullptr);
      glCompileShader(sh);
      GLint ok = 0;
      glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
      if (!ok) throw std::runtime_error("floor shader");
      glAttachShader(p, sh);
      glDeleteShader(sh);
    }
    glLinkProgram(p);
    GLint linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    if (!linked) throw std::runtime_error("floor program");
    return p;
  }

  gpu::Texture2D* _targets[rhi::MaxSceneTargets] = {};
  bool _clear[rhi::MaxSceneTargets] = {};
  float _color[rhi::MaxSceneTargets][4] = {};
  uint32_t _count = 0;
  gpu::Texture2D* _depth = nullptr;
  bool _clear_depth = false;
  float _depth_value = 1.0f;
  uint32_t _width = 0, _height = 0;
  gpu::Texture2D* _source = nullptr;
  GLuint _fbo = 0, _sampler = 0, _program = 0, _vao = 0, _query = 0;
};

// Processor time of every thread of the process (the rasteriser's included): less moved by a loaded
// machine than the clock.
double process_cpu_ms()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The scenes of the frame that read textures (the rest draw geometry or clear only).
bool scene_reads_textures(const char* label)
{
  for (const char* l : {"shadow-blur-horz", "shadow-blur-vert", "decals", "lighting", "AO-map", "AO-blur-horz",
                        "AO-blur-vert", "shading", "2D / UI"})
    if (std::strcmp(label, l) == 0) return true;
  return false;
}

// Each scene of the frame on its own, finished before the next, then its floor: per scene (in frame
// order, a number keeping scenes of the same name apart) the clock's milliseconds, the device's
// ("dev"), the floor's device milliseconds ("floor"), floor / dev ("ratio") and the processor time of all
// the process's threads while the scene ran ("cpu"); "floors" is the sum of
// the floors, the whole frame's yardstick.
void BM_SceneTimes(benchmark::State& state)
{
  PipelineBench& b = bench();
  set_quality(*b.pipeline, int(state.range(0)));
  b.frame();
  CapturedFrame f;
  f.capture(b);
  f.replay();
  gpu::DeviceContext* c = rhi::immediate_context();
  std::vector<std::unique_ptr<FloorPass>> floors;
  for (const CapturedScene& s : f.scenes) {
    floors.push_back(std::make_unique<FloorPass>(s.desc, scene_reads_textures(s.label)));
    floors.back()->run(); // the device makes its code for the program and targets
  }
  f.replay();
  GLuint query = 0;
  gpu::gl::glCreateQueries(GL_TIME_ELAPSED, 1, &query);
  const size_t n = f.scenes.size();
  std::vector<double> ms(n, 0.0), dev(n, 0.0), floor_ms(n, 0.0), cpu(n, 0.0);
  for (auto _ : state) {
    for (const CapturedScene& s : f.scenes) f.replay_scene(c, s, true);
    for (size_t i = 0; i < n; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = process_cpu_ms();
      gpu::gl::glBeginQuery(GL_TIME_ELAPSED, query);
      f.replay_scene(c, f.scenes[i], false);
      gpu::gl::glEndQuery(GL_TIME_ELAPSED);
      gpu::gl::glFinish();
      ms[i] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      cpu[i] += process_cpu_ms() - c0;
      GLuint64 ns = 0;
      gpu::gl::glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
      dev[i] += double(ns) / 1e6;
    }
    rhi::swap_chain()->present(0, 0);
    gpu::gl::glFinish();
    // After the frame: the floors overwrite its targets, which the next replay draws again.
    for (size_t i = 0; i < n; ++i) floor_ms[i] += floors[i]->run();
  }
  gpu::gl::glDeleteQueries(1, &query);
  const double it = double(state.iterations());
  double floor_sum = 0.0, dev_sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    char name[96];
    snprintf(name, sizeof name, "%02zu %s", i, f.scenes[i].label);
    state.counters[name] = ms[i] / it;
    state.counters[std::string(name) + " dev"] = dev[i] / it;
    state.counters[std::string(name) + " floor"] = floor_ms[i] / it;
    state.counters[std::string(name) + " ratio"] = dev[i] > 0.0 ? floor_ms[i] / dev[i] : 0.0;
    state.counters[std::string(name) + " cpu"] = cpu[i] / it;
    floor_sum += floor_ms[i] / it;
    dev_sum += dev[i] / it;
  }
  state.counters["floors"] = floor_sum;
  state.counters["scenes dev"] = dev_sum;
}
BENCHMARK(BM_SceneTimes)->Arg(-1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same window cleared and presented.
void BM_ClearAndPresent(benchmark::State& state)
{
  bench();
  for (auto _ : state) {
    rhi::RenderSceneDesc d;
    d.targets[0].clear_color[0] = 0.1f;
    support::queue_scene(d, [](rhi::Handle) {});
    rhi::end_frame();
    gpu::gl::glFinish();
  }
}
BENCHMARK(BM_ClearAndPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
