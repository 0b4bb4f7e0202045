// N small static boxes (1 000 and 10 000, one "StaticMesh3" resource on the "mesh" material) drawn a
// frame at a time through the visual world (every node moved, setup_view, render of "default", the
// packets submitted, end_frame), against two peers in the same run: the same draws issued straight
// through Platform/gpu on the immediate context (the same shader blobs, input layout, buffers and
// constant buffers the engine made, each box's "World" uploaded every frame, then the present), and
// plain OpenGL 4.5 in a context of its own on the same window, written as a GL programmer would: one
// uniform-buffer ring of every box's matrix written once a frame, glBindBufferRange per draw, into a
// framebuffer of the same size blitted to the window. The world runs once more after the peers and
// after 1 000 frames more, to show that nothing accumulates and the order does not matter. The ratio
// of the frame times is the engine's overhead. Run headless with SDL_VIDEODRIVER=offscreen.
// Every side starts its timed frames warm and with the driver idle. The machine's load moves within a
// run, so compare the sides with repetitions shuffled among each other, e.g.
//   --benchmark_filter='/1000$' --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and take the medians: each side then sees the same spread of conditions, in every order.
#include <SDL2/SDL_video.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Platform/gpu/gpu_Context.h"
#include "Platform/gpu/gpu_Device.h"
#include "Platform/gpu/gpu_GL.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_Mesh.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace {

struct StaticMeshBench {
  cam::Camera camera;
  viz3::Scene* scene = nullptr;
  std::vector<std::unique_ptr<viz3::StaticMesh>> nodes;
  std::vector<Matrix4> places;
  Array<rhi::RenderPacket> opaque, transparent;
  gpu::Ref<gpu::DepthStencilState> depth;
  gpu::Ref<gpu::RasterizerState> raster;
};

pack::MeshGeometry bench_box() { return pack::generate_box(0.05f, 0.05f, 0.05f); }

void bench_static_meshes_setup_content()
{
  rhi_Config config;
  // Every box owns its "World" buffer.
  config.pool.max_const_buffer_count = 16384;
  if (!rhi::create_device(config)) {
    std::fprintf(stderr, "no render device\n");
    std::exit(1);
  }
  char dir[] = "/tmp/bench-static-meshes-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("shaders", 0700) != 0) std::abort();
  for (const char* f : {"vp-mesh.sl", "fp-mesh.sl", "fp-mesh_shadow.sl"})
    std::filesystem::copy_file(std::filesystem::path(TARNIS_CONTENT_DIR) / "shaders" / f, std::filesystem::path("shaders") / f);
  ResourceCache::instance().initialize();
  viz3::StaticMeshResource::register_class();
  pack::MaterialRecord m;
  m.uid = "mesh";
  m.passes.push_back({"default", "shaders/vp-mesh.sl", "shaders/fp-mesh.sl", 0});
  m.pins.push_back({"LIGHTING", "NONE", {{"NONE", "unlit"}, {"PERVERTEX", "per vertex"}}});
  m.pins.push_back({"BLEND", "BLEND_NONE", {{"BLEND_NONE", "opaque"}, {"BLEND_ALPHA", "alpha blended"}}});
  const std::string mat = pack::write_Material(m);
  if (!viz3::Material::register_block(mat.data(), uint32_t(mat.size()))) std::abort();
  pack::MaterialPresetRecord p;
  p.uid = "box";
  p.material_uid = "mesh";
  p.signature = {"NONE", "BLEND_NONE"};
  p.pin_uids = {"LIGHTING", "BLEND"};
  p.properties.push_back({"DiffuseColor", "", false, {1, 0.5f, 0, 1}});
  pack::PackageWriter w;
  w.add("StaticMesh3", "bench.box", pack::write_StaticMesh3(pack::static_mesh_of(bench_box(), p)),
        pack::StaticMesh3Version);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  if (!ResourceCache::instance().load_package_stream(s, "bench-static-meshes")) std::abort();
  // The variant's programs are built; the folder also held the shader cache's files.
  if (chdir("/") != 0) std::abort();
  std::filesystem::remove_all(dir);
}

// n boxes on a grid facing the camera, all inside the view.
StaticMeshBench& bench(uint32_t n)
{
  static bool content = (bench_static_meshes_setup_content(), true);
  (void)content;
  static StaticMeshBench* current = nullptr;
  static uint32_t current_n = 0;
  if (current && current_n == n) return *current;
  if (current) {
    for (auto& node : current->nodes) node->release();
    VisualWorld3D::instance()->destroy_scene(current->scene);
    delete current;
  }
  current = new StaticMeshBench;
  current_n = n;
  StaticMeshBench& b = *current;
  b.scene = VisualWorld3D::instance()->create_scene("bench");
  const uint32_t side = uint32_t(std::ceil(std::sqrt(double(n))));
  for (uint32_t i = 0; i < n; ++i) {
    auto node = std::make_unique<viz3::StaticMesh>();
    if (!node->set_mesh("bench.box")) std::abort();
    const float x = -10.0f + 20.0f * float(i % side) / float(side), y = -10.0f + 20.0f * float(i / side) / float(side);
    b.places.push_back(Matrix4::translation_matrix(Vector3{x, y, 20.0f}));
    node->set_xform(b.places.back());
    b.scene->add(node.get());
    b.nodes.push_back(std::move(node));
  }
  gpu::DepthStencilDesc dd;
  dd.depth_func = gpu::Comparison::LessEqual;
  gpu::DepthStencilState* ds = nullptr;
  gpu::RasterizerState* rs = nullptr;
  rhi::device()->create_depth_stencil_state(dd, &ds);
  rhi::device()->create_rasterizer_state(gpu::RasterizerDesc{}, &rs);
  b.depth = gpu::Ref<gpu::DepthStencilState>::adopt(ds);
  b.raster = gpu::Ref<gpu::RasterizerState>::adopt(rs);
  return b;
}

// The frame's move of box i: the same for both paths.
Matrix4 bench_place(const StaticMeshBench& b, uint32_t i, uint32_t frame)
{
  Matrix4 m = b.places[i];
  m(0, 3) += 0.001f * float(frame % 100);
  return m;
}

void world_frame(StaticMeshBench& b, uint32_t frame)
{
  VisualWorld3D* world = VisualWorld3D::instance();
  static const FixedName pass("default");
  {
    for (uint32_t i = 0; i < b.nodes.size(); ++i) b.nodes[i]->set_xform(bench_place(b, i, frame));
    world->setup_view(&b.camera, false);
    world->render(pass, &b.camera, &b.opaque, &b.transparent);
    rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
    rhi::RenderSceneDesc d;
    rhi::create_packet_lists(&scene, d, 1, &list);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(list, 0, 0, 0, 0);
    rhi::submit_packets(list, b.opaque.begin(), b.opaque.count());
    rhi::submit_packets(list, b.transparent.begin(), b.transparent.count());
    rhi::destroy_packet_list(list);
    rhi::close_scene(scene);
    rhi::end_frame();
  }
}

// Pixels of the last screenshot that are not the clear colour, to hold the plain peer's against.
uint32_t g_world_covered = 0;

void count_world_covered(uint32_t width, uint32_t height, const void* pixels)
{
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  g_world_covered = 0;
  for (size_t i = 0; i < size_t(width) * height * 4; i += 4) g_world_covered += p[i + 2] > 16; // red of B8G8R8A8
}

// Waits for the frames already sent to the driver: the timed loop starts with llvmpipe's threads
// idle, so no side pays for the rasterization another benchmark (or its own warm-up) left queued.
void settle_device() { gpu::gl::glFinish(); }

// Untimed frames on every side before its timed ones: the first draws of a program make llvmpipe
// compile its shaders, which would otherwise land on whichever benchmark happens to run first.
constexpr uint32_t warm_up_frames = 30;

void BM_StaticMeshesThroughTheWorld(benchmark::State& state)
{
  StaticMeshBench& b = bench(uint32_t(state.range(0)));
  uint32_t frame = 0;
  for (; frame < warm_up_frames; ++frame) world_frame(b, frame);
  settle_device();
  for (auto _ : state) world_frame(b, frame++);
  if (b.opaque.count() != b.nodes.size()) state.SkipWithError("not every box was drawn");
  rhi::request_screenshot(count_world_covered);
  world_frame(b, frame);
  state.counters["draws"] = double(b.opaque.count());
  state.counters["covered"] = double(g_world_covered);
}

// The same, after 1 000 more frames and after both peers ran.
void BM_StaticMeshesThroughTheWorldAfter1000Frames(benchmark::State& state)
{
  StaticMeshBench& b = bench(uint32_t(state.range(0)));
  uint32_t frame = 0;
  for (; frame < 1000; ++frame) world_frame(b, frame);
  settle_device();
  for (auto _ : state) world_frame(b, frame++);
  if (b.opaque.count() != b.nodes.size()) state.SkipWithError("not every box was drawn");
  state.counters["draws"] = double(b.opaque.count());
}

void BM_StaticMeshesStraightThroughTheDevice(benchmark::State& state)
{
  StaticMeshBench& b = bench(uint32_t(state.range(0)));
  // What the engine made for the boxes: one resource, so one preset, one program pair and one mesh.
  const viz3::MeshInst& inst = b.nodes[0]->instance();
  const rhi::RenderPacket& p = inst.packets()[0];
  const rhi::PipelineState* ps = rhi::find_pipeline_state(p.pipeline_state);
  const rhi::VertexBuffer* vb = rhi::find_vertex_buffer(p.vertex_buffers[0]);
  const rhi::IndexBuffer* ib = rhi::find_index_buffer(p.index_buffer);
  if (!ps || !vb || !ib || !ps->input_layout) {
    state.SkipWithError("the engine's objects are missing");
    return;
  }
  const uint32_t stride = rhi::find_vertex_layout(p.vertex_layout)->stream_stride(0);
  // Per box its own World buffer (the engine's Unique buffer of its packet); the rest is shared, so
  // the slot is the one where two boxes' packets differ.
  uint32_t world_slot = p.vertex_const_buffer_count;
  for (uint32_t i = 0; i < p.vertex_const_buffer_count; ++i)
    if (p.vertex_const_buffers[i] != b.nodes[1]->instance().packets()[0].vertex_const_buffers[i]) world_slot = i;
  if (world_slot == p.vertex_const_buffer_count) {
    state.SkipWithError("no per-box buffer");
    return;
  }
  std::vector<gpu::Buffer*> world_buffers;
  for (const auto& node : b.nodes) {
    const rhi::ConstBuffer* cb = rhi::find_const_buffer(node->instance().packets()[0].vertex_const_buffers[world_slot]);
    if (!cb) {
      state.SkipWithError("a box without its World buffer");
      return;
    }
    world_buffers.push_back(cb->buffer);
  }
  gpu::Buffer* vs_buffers[rhi::MaxPacketConstBuffers] = {};
  gpu::Buffer* ps_buffers[rhi::MaxPacketConstBuffers] = {};
  for (uint32_t i = 0; i < p.vertex_const_buffer_count; ++i)
    if (const rhi::ConstBuffer* c = rhi::find_const_buffer(p.vertex_const_buffers[i])) vs_buffers[i] = c->buffer;
  for (uint32_t i = 0; i < p.fragment_const_buffer_count; ++i)
    if (const rhi::ConstBuffer* c = rhi::find_const_buffer(p.fragment_const_buffers[i])) ps_buffers[i] = c->buffer;

  gpu::DeviceContext* c = rhi::immediate_context();
  gpu::RenderTargetView* rtv = rhi::back_buffer_view();
  const float clear[4] = {0, 0, 0, 1};
  gpu::Viewport vp;
  vp.width = float(rhi::current_width());
  vp.height = float(rhi::current_height());
  gpu::Buffer* vbuf = vb->device_buffer();
  const uint32_t voffset = vb->device_offset();
  auto device_frame = [&](uint32_t frame) {
    c->om_set_render_targets(1, &rtv, rhi::depth_view());
    c->clear_render_target_view(rtv, clear);
    c->clear_depth_stencil_view(rhi::depth_view(), gpu::clear_depth, 1.0f, 0);
    c->rs_set_viewports(1, &vp);
    c->rs_set_state(b.raster.get());
    c->om_set_depth_stencil_state(b.depth.get(), 0);
    c->om_set_blend_state(ps->blend_state, nullptr, 0xFFFFFFFFu);
    c->ia_set_primitive_topology(gpu::Topology::TriangleList);
    c->ia_set_input_layout(ps->input_layout);
    c->ia_set_vertex_buffers(0, 1, &vbuf, &stride, &voffset);
    c->ia_set_index_buffer(ib->device_buffer(), gpu::Format::R16_UInt, ib->device_offset());
    c->vs_set_shader(ps->vertex_shader);
    c->ps_set_shader(ps->pixel_shader);
    c->ps_set_constant_buffers(0, p.fragment_const_buffer_count, ps_buffers);
    for (uint32_t i = 0; i < b.nodes.size(); ++i) {
      const Matrix4 m = bench_place(b, i, frame);
      c->update_subresource(world_buffers[i], 0, nullptr, m.m, 0, 0);
      vs_buffers[world_slot] = world_buffers[i];
      c->vs_set_constant_buffers(0, p.vertex_const_buffer_count, vs_buffers);
      c->draw_indexed(p.primitive_count * 3, p.first_index, p.base_vertex);
    }
    rhi::swap_chain()->present(0, 0);
  };
  uint32_t frame = 0;
  for (; frame < warm_up_frames; ++frame) device_frame(frame);
  settle_device();
  for (auto _ : state) device_frame(frame++);
  state.counters["draws"] = double(b.nodes.size());
}


// ---- plain OpenGL peer ----

using namespace gpu::gl;
using BindBufferRangeFn = void (*)(GLenum, GLuint, GLuint, GLintptr, GLsizeiptr);

const char* const plain_gl_vs = R"(#version 450
layout(location = 0) in vec3 position;
layout(std140, row_major, binding = 0) uniform View { mat4 view_projection; };
layout(std140, row_major, binding = 1) uniform Object { mat4 world; };
void main() { gl_Position = view_projection * (world * vec4(position, 1.0)); }
)";

const char* const plain_gl_fs = R"(#version 450
layout(std140, binding = 2) uniform Material { vec4 diffuse; };
layout(location = 0) out vec4 color;
void main() { color = diffuse; }
)";

struct PlainGL {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr, engine_context = nullptr;
  BindBufferRangeFn bind_buffer_range = nullptr;
  GLuint vs = 0, fs = 0, pipeline = 0, vao = 0, vbo = 0, ibo = 0, view_ubo = 0, material_ubo = 0, ring = 0;
  GLuint color = 0, depth = 0, fbo = 0;
  GLsizei index_count = 0, width = 0, height = 0;
  GLintptr stride = 0;
  uint32_t ring_boxes = 0;
  std::vector<uint8_t> staging;
  bool ok = false;

  void enter() { SDL_GL_MakeCurrent(window, context); }
  void leave() { SDL_GL_MakeCurrent(window, engine_context); }
};

bool plain_gl_program_ok(GLuint program)
{
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "plain GL program: %s\n", log);
  }
  return linked != 0;
}

// Made once: its own context on the engine's window, its own buffers, programs and framebuffer.
PlainGL& plain_gl()
{
  static PlainGL g;
  static bool made = false;
  if (made) return g;
  made = true;
  g.window = SDL_GL_GetCurrentWindow();
  g.engine_context = SDL_GL_GetCurrentContext();
  g.width = GLsizei(rhi::current_width());
  g.height = GLsizei(rhi::current_height());
  if (!g.window || !g.engine_context || !(g.context = SDL_GL_CreateContext(g.window))) return g;
  g.enter();
  g.bind_buffer_range = reinterpret_cast<BindBufferRangeFn>(SDL_GL_GetProcAddress("glBindBufferRange"));
  g.vs = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &plain_gl_vs);
  g.fs = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &plain_gl_fs);
  if (!g.bind_buffer_range || !plain_gl_program_ok(g.vs) || !plain_gl_program_ok(g.fs)) {
    g.leave();
    return g;
  }
  glCreateProgramPipelines(1, &g.pipeline);
  glUseProgramStages(g.pipeline, GL_VERTEX_SHADER_BIT, g.vs);
  glUseProgramStages(g.pipeline, GL_FRAGMENT_SHADER_BIT, g.fs);
  const pack::MeshGeometry box = bench_box();
  glCreateBuffers(1, &g.vbo);
  glNamedBufferStorage(g.vbo, GLsizeiptr(box.vertices.size() * sizeof(float)), box.vertices.data(), 0);
  glCreateBuffers(1, &g.ibo);
  glNamedBufferStorage(g.ibo, GLsizeiptr(box.indices.size() * sizeof(uint16_t)), box.indices.data(), 0);
  g.index_count = GLsizei(box.indices.size());
  glCreateVertexArrays(1, &g.vao);
  glEnableVertexArrayAttrib(g.vao, 0);
  glVertexArrayAttribFormat(g.vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(g.vao, 0, 0);
  glVertexArrayVertexBuffer(g.vao, 0, g.vbo, 0, 8 * sizeof(float));
  glVertexArrayElementBuffer(g.vao, g.ibo);
  const float diffuse[4] = {1, 0.5f, 0, 1};
  glCreateBuffers(1, &g.material_ubo);
  glNamedBufferStorage(g.material_ubo, sizeof diffuse, diffuse, 0);
  glCreateBuffers(1, &g.view_ubo);
  glNamedBufferStorage(g.view_ubo, 64, nullptr, GL_DYNAMIC_STORAGE_BIT);
  GLint align = 256;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
  g.stride = std::max<GLintptr>(64, (64 + align - 1) / align * align);
  glCreateTextures(GL_TEXTURE_2D, 1, &g.color);
  glTextureStorage2D(g.color, 1, GL_RGBA8, g.width, g.height);
  glCreateTextures(GL_TEXTURE_2D, 1, &g.depth);
  glTextureStorage2D(g.depth, 1, GL_DEPTH24_STENCIL8, g.width, g.height);
  glCreateFramebuffers(1, &g.fbo);
  glNamedFramebufferTexture(g.fbo, GL_COLOR_ATTACHMENT0, g.color, 0);
  glNamedFramebufferTexture(g.fbo, GL_DEPTH_STENCIL_ATTACHMENT, g.depth, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  g.leave();
  g.ok = true;
  return g;
}

void plain_gl_frame(PlainGL& g, const StaticMeshBench& b, uint32_t frame, const Matrix4& view_projection)
{
  const uint32_t n = uint32_t(b.nodes.size());
  if (g.ring_boxes < n) {
    if (g.ring) glDeleteBuffers(1, &g.ring);
    glCreateBuffers(1, &g.ring);
    glNamedBufferStorage(g.ring, GLsizeiptr(g.stride) * n, nullptr, GL_DYNAMIC_STORAGE_BIT);
    g.ring_boxes = n;
    g.staging.assign(size_t(g.stride) * n, 0);
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Matrix4 m = bench_place(b, i, frame);
    std::memcpy(g.staging.data() + size_t(g.stride) * i, m.m, 64);
  }
  glNamedBufferSubData(g.ring, 0, GLsizeiptr(g.stride) * n, g.staging.data());
  glNamedBufferSubData(g.view_ubo, 0, 64, view_projection.m);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.fbo);
  glViewport(0, 0, g.width, g.height);
  const float black[4] = {0, 0, 0, 1}, far_depth = 1.0f;
  glClearNamedFramebufferfv(g.fbo, GL_COLOR, 0, black);
  glClearNamedFramebufferfv(g.fbo, GL_DEPTH, 0, &far_depth);
  glBindProgramPipeline(g.pipeline);
  glBindVertexArray(g.vao);
  g.bind_buffer_range(GL_UNIFORM_BUFFER, 0, g.view_ubo, 0, 64);
  g.bind_buffer_range(GL_UNIFORM_BUFFER, 2, g.material_ubo, 0, 16);
  for (uint32_t i = 0; i < n; ++i) {
    g.bind_buffer_range(GL_UNIFORM_BUFFER, 1, g.ring, g.stride * GLintptr(i), 64);
    glDrawElements(GL_TRIANGLES, g.index_count, GL_UNSIGNED_SHORT, nullptr);
  }
  glBlitNamedFramebuffer(g.fbo, 0, 0, 0, g.width, g.height, 0, 0, g.width, g.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  SDL_GL_SwapWindow(g.window);
}

// Pixels of the frame that are not the clear colour: the peer must cover what the world covers.
uint32_t plain_gl_covered(PlainGL& g)
{
  std::vector<uint8_t> rgba(size_t(g.width) * size_t(g.height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.fbo);
  glReadPixels(0, 0, g.width, g.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  uint32_t covered = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) covered += rgba[i] > 16;
  return covered;
}

void BM_StaticMeshesPlainOpenGL(benchmark::State& state)
{
  StaticMeshBench& b = bench(uint32_t(state.range(0)));
  PlainGL& g = plain_gl();
  if (!g.ok) {
    state.SkipWithError("no plain OpenGL context");
    return;
  }
  Matrix4 view_projection;
  Matrix4::mul(view_projection, b.camera.projection(), b.camera.get_view());
  settle_device();
  g.enter();
  uint32_t frame = 0;
  for (; frame < warm_up_frames; ++frame) plain_gl_frame(g, b, frame, view_projection);
  settle_device();
  for (auto _ : state) plain_gl_frame(g, b, frame++, view_projection);
  const uint32_t covered = plain_gl_covered(g);
  g.leave();
  state.counters["draws"] = double(b.nodes.size());
  state.counters["covered"] = double(covered);
  if (covered == 0) state.SkipWithError("the plain peer drew nothing");
}

} // namespace

BENCHMARK(BM_StaticMeshesThroughTheWorld)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticMeshesStraightThroughTheDevice)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticMeshesPlainOpenGL)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticMeshesThroughTheWorldAfter1000Frames)->Arg(1000)->Unit(benchmark::kMillisecond);
