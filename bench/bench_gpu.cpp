// Frames per second of a 1280 x 720 scene of 10 000 textured quads in 1 000 draws through the GPU layer,
// against the same scene drawn with plain OpenGL calls on the same context; and the compile hook's cold
// and warm time for a vertex and pixel program pair. Run headless with SDL_VIDEODRIVER=offscreen.
#include "Platform/gpu/gpu_Device.h"
#include "Platform/gpu/gpu_GL.h"
#include "Platform/gpu/gpu_ShaderCompiler.h"

#include <SDL2/SDL_video.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace gpu;
using namespace gpu::gl;

namespace {

// The two constants are filled by Scene: the first holds the offset in xy and the scale in zw, the
// second the tint. A vertex at x = 1 with scale 0.02 and offset -1 lands at -0.98. The #line
// directive makes messages count from the line after it, under the given name.
const char* const vs_source = R"(#line 1 "bench_quad.vs"
cbuffer VP_Buffer0_t : register(b0)
{
  float4 VP_Buffer0[2];
};
static float4 offset_scale = VP_Buffer0[0];
static float4 tint = VP_Buffer0[1];
struct vertex_in { float2 position : POSITION; float2 uv : TEXCOORD0; };
struct vertex_out { float4 position : SV_Position; float2 uv : TEXCOORD0; float4 color : COLOR0; };
vertex_out main(vertex_in i)
{
  vertex_out o;
  o.position = float4(i.position * offset_scale.zw + offset_scale.xy, 0.5, 1.0);
  o.uv = i.uv;
  o.color = tint;
  return o;
}
)";

// The inputs repeat the vertex program's outputs in the same order and with the same semantics,
// which is what links the two stages.
const char* const ps_source = R"(#line 1 "bench_quad.ps"
Texture2D albedo_texture : register(t0); SamplerState albedo_sampler : register(s0);
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float4 color : COLOR0) : SV_Target0
{
  return albedo_texture.Sample(albedo_sampler, uv) * color;
}
)";

constexpr uint32_t width = 1280, height = 720;
// 1000 draws of 10 quads make the 10 000 quads. The draws take the four textures in turn, so that
// neighbouring draws differ in texture as well as in constants.
constexpr uint32_t draws = 1000, quads_per_draw = 10, textures = 4;

// A compiled program starts with a 4-byte length n, followed by n bytes of device code; whatever
// comes after is cut off. With n = 300, bytes 4 to 303 are returned. The input must hold at least
// 4 + n bytes, as nothing is checked here.
std::vector<uint8_t> device_code(const std::vector<uint8_t>& program)
{
  uint32_t n = 0;
  std::memcpy(&n, program.data(), 4);
  return std::vector<uint8_t>(program.begin() + 4, program.begin() + 4 + n);
}

// Returns the program with its length prefix still on, so device_code has to strip it before the
// device gets it. Compiler messages are printed on failure alone.
std::vector<uint8_t> compile_or_die(ShaderStage stage, const char* name, const char* source)
{
  std::vector<uint8_t> out;
  std::string messages;
  if (!compile_shader(stage, name, source, out, messages)) {
    std::fprintf(stderr, "%s", messages.c_str());
    std::abort();
  }
  return out;
}

void check(Result r, const char* what)
{
  if (failed(r)) {
    std::fprintf(stderr, "%s failed: %08X\n", what, uint32_t(r));
    std::abort();
  }
}

// Both peers use the same vertex, index and constant buffers, textures, shader text and target
// texture, so the difference between their frame times comes from the calls around them. The gl_
// names are plain integers that nothing here deletes; scene() keeps the object for the life of the
// process.
struct Scene {
  Ref<Device> device;
  Ref<DeviceContext> context;
  Ref<SwapChain> swap_chain;
  Ref<Texture2D> back;
  Ref<RenderTargetView> rtv;
  Ref<VertexShader> vs;
  Ref<PixelShader> ps;
  Ref<InputLayout> layout;
  Ref<Buffer> vb, ib;
  std::vector<Ref<Buffer>> cbs;
  std::vector<Ref<Texture2D>> texture;
  std::vector<Ref<ShaderResourceView>> srv;
  Ref<SamplerState> sampler;
  // Device code without the length prefix, kept because the constructor reads the GLSL out of it
  // and BM_CreateShaderPair creates shaders from it again.
  std::vector<uint8_t> vs_code, ps_code;

  // The plain OpenGL peer's objects, over the same buffers, textures and programs.
  GLuint gl_program_vs = 0, gl_program_ps = 0, gl_pipeline = 0, gl_vao = 0, gl_fbo = 0, gl_sampler = 0;

  // The order matters: the device comes first because it creates the other objects, the plain
  // OpenGL objects come after the layer's because they borrow their names, and the warm-up frames
  // come last because they use both sets.
  Scene()
  {
    SwapChainDesc sc;
    sc.width = width;
    sc.height = height;
    SwapChain* chain = nullptr;
    Device* d = nullptr;
    DeviceContext* c = nullptr;
    check(create_device_and_swap_chain(nullptr, 0, 0, sc, &chain, &d, nullptr, &c), "device");
    // A create call hands back a raw pointer whose reference the caller must give up, as
    // BM_CreateShaderPair does by hand. Adopting it leaves that to the Ref.
    device = Ref<Device>::adopt(d);
    context = Ref<DeviceContext>::adopt(c);
    swap_chain = Ref<SwapChain>::adopt(chain);
    Texture2D* bb = nullptr;
    check(swap_chain->get_buffer(0, &bb), "back buffer");
    back = Ref<Texture2D>::adopt(bb);
    RenderTargetView* v = nullptr;
    check(device->create_render_target_view(bb, nullptr, &v), "view");
    rtv = Ref<RenderTargetView>::adopt(v);

    vs_code = device_code(compile_or_die(ShaderStage::Vertex, "bench_quad.vs", vs_source));
    ps_code = device_code(compile_or_die(ShaderStage::Pixel, "bench_quad.ps", ps_source));
    VertexShader* vsp = nullptr;
    PixelShader* psp = nullptr;
    check(device->create_vertex_shader(vs_code.data(), vs_code.size(), &vsp), "vs");
    check(device->create_pixel_shader(ps_code.data(), ps_code.size(), &psp), "ps");
    vs = Ref<VertexShader>::adopt(vsp);
    ps = Ref<PixelShader>::adopt(psp);
    // A vertex is four floats, 16 bytes: position at offset 0 and texture coordinates at offset 8.
    // The stride in layer_frame and the attribute offsets of the plain peer must follow any change
    // here.
    const InputElementDesc elements[] = {
        {"POSITION", 0, Format::R32G32_Float, 0, 0, InputClass::PerVertex, 0},
        {"TEXCOORD", 0, Format::R32G32_Float, 0, 8, InputClass::PerVertex, 0},
    };
    InputLayout* il = nullptr;
    check(device->create_input_layout(elements, 2, vs_code.data(), vs_code.size(), &il), "layout");
    layout = Ref<InputLayout>::adopt(il);

    // Ten quads a draw, side by side; each draw's constants place its row of ten on a 100 x 100 grid.
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    for (uint32_t q = 0; q < quads_per_draw; ++q) {
      // Quads are laid out in cell units: quad q spans q to q + 0.9 in x and 0 to -0.9 in y,
      // leaving a tenth of a cell as a gap. Each vertex is written as x, y, u, v.
      const float x0 = float(q), x1 = float(q) + 0.9f;
      const float quad[16] = {x0, 0, 0, 0, x1, 0, 1, 0, x0, -0.9f, 0, 1, x1, -0.9f, 1, 1};
      vertices.insert(vertices.end(), quad, quad + 16);
      const uint16_t base = uint16_t(q * 4);
      // Two triangles sharing the edge between corners 1 and 2, both clockwise with y up. For q =
      // 1 the indices are 4, 5, 6 and 6, 5, 7. Reversing the order would turn the quads away from
      // the viewer and have them culled.
      const uint16_t idx[6] = {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2), uint16_t(base + 1), uint16_t(base + 3)};
      indices.insert(indices.end(), idx, idx + 6);
    }
    vb = make_buffer(bind_vertex_buffer, vertices.data(), uint32_t(vertices.size() * sizeof(float)));
    ib = make_buffer(bind_index_buffer, indices.data(), uint32_t(indices.size() * sizeof(uint16_t)));
    // One constant buffer per draw, filled here, so a frame only switches bindings and uploads
    // nothing.
    for (uint32_t i = 0; i < draws; ++i) {
      const float cell_w = 2.0f / 100, cell_h = 2.0f / 100;
      // Ten draws fill a grid row and each moves on by ten cells of 0.02. Draw 123 is in column 3,
      // row 12: its offset is -1 + 0.6 = -0.4 and 1 - 0.24 = 0.76, and its tint is 0.5 red, 1
      // green and 3/7 blue.
      const float k[8] = {-1 + (i % 10) * 10 * cell_w, 1 - (i / 10) * cell_h, cell_w, cell_h,
                          0.5f + 0.5f * float(i % 3) / 2, 1, 1 - float(i % 7) / 7, 1};
      cbs.push_back(make_buffer(bind_constant_buffer, k, sizeof(k)));
    }
    for (uint32_t t = 0; t < textures; ++t) {
      std::vector<uint8_t> texels(64 * 64 * 4);
      // A computed pattern that depends on t, so the four textures differ and come out the same in
      // every run.
      for (size_t p = 0; p < texels.size(); ++p) texels[p] = uint8_t((p * (t + 3)) ^ (p >> 7));
      Texture2DDesc td;
      td.width = td.height = 64;
      td.format = Format::B8G8R8A8_UNorm;
      td.bind_flags = bind_shader_resource;
      // The row pitch is 64 texels of 4 bytes, 256.
      SubresourceData init{texels.data(), 256, 0};
      Texture2D* tex = nullptr;
      check(device->create_texture_2d(td, &init, &tex), "texture");
      texture.push_back(Ref<Texture2D>::adopt(tex));
      ShaderResourceView* s = nullptr;
      check(device->create_shader_resource_view(tex, nullptr, &s), "srv");
      srv.push_back(Ref<ShaderResourceView>::adopt(s));
    }
    SamplerDesc sd;
    sd.filter = Filter::MinMagMipLinear;
    SamplerState* smp = nullptr;
    check(device->create_sampler_state(sd, &smp), "sampler");
    sampler = Ref<SamplerState>::adopt(smp);

    // The plain peer takes the GLSL stored in the device code, so both peers run the same shader
    // text.
    ShaderCode vcode, pcode;
    read_shader_code(vs_code.data(), vs_code.size(), vcode);
    read_shader_code(ps_code.data(), ps_code.size(), pcode);
    const char* vtext = vcode.glsl.c_str();
    const char* ptext = pcode.glsl.c_str();
    gl_program_vs = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &vtext);
    gl_program_ps = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &ptext);
    glCreateProgramPipelines(1, &gl_pipeline);
    glUseProgramStages(gl_pipeline, GL_VERTEX_SHADER_BIT, gl_program_vs);
    glUseProgramStages(gl_pipeline, GL_FRAGMENT_SHADER_BIT, gl_program_ps);
    glCreateVertexArrays(1, &gl_vao);
    for (const ShaderInput& in : vcode.inputs) {
      // Attribute locations come from the compiled program, while the byte offset is chosen by
      // semantic: 0 for POSITION, and 8 for the one other input, TEXCOORD.
      const GLuint offset = std::strcmp(in.semantic, "POSITION") == 0 ? 0 : 8;
      glEnableVertexArrayAttrib(gl_vao, in.location);
      glVertexArrayAttribFormat(gl_vao, in.location, 2, GL_FLOAT, GL_FALSE, offset);
      glVertexArrayAttribBinding(gl_vao, in.location, 0);
    }
    glVertexArrayVertexBuffer(gl_vao, 0, vb->gl_name(), 0, 16);
    glVertexArrayElementBuffer(gl_vao, ib->gl_name());
    glCreateFramebuffers(1, &gl_fbo);
    // Attaches the swap chain's back buffer, so the plain peer renders into the same texture as
    // the layer.
    glNamedFramebufferTexture(gl_fbo, GL_COLOR_ATTACHMENT0, back->gl_name(), 0);
    glCreateSamplers(1, &gl_sampler);
    glSamplerParameteri(gl_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(gl_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(gl_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(gl_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The first draws of a program build llvmpipe's code for it; neither peer should pay that.
    for (int i = 0; i < 3; ++i) {
      layer_frame();
      plain_frame();
    }
  }

  // Needs the device to exist already. The contents are given at creation, and both pitches are 0
  // because a buffer has no rows or slices.
  Ref<Buffer> make_buffer(uint32_t bind, const void* data, uint32_t size)
  {
    BufferDesc d;
    d.byte_width = size;
    d.bind_flags = bind;
    SubresourceData init{data, 0, 0};
    Buffer* b = nullptr;
    check(device->create_buffer(d, &init, &b), "buffer");
    return Ref<Buffer>::adopt(b);
  }

  // Sets the whole pipeline again each frame, since the state was forgotten at the start and is
  // cleared at the end. Inside the loop just the constants and the texture change.
  void layer_frame()
  {
    DeviceContext& c = *context;
    const float clear[4] = {0.1f, 0.2f, 0.3f, 1};
    c.forget_gl_state(); // the plain peer ran on the same context
    c.clear_render_target_view(rtv.get(), clear);
    RenderTargetView* views[] = {rtv.get()};
    c.om_set_render_targets(1, views, nullptr);
    Viewport vp{0, 0, float(width), float(height), 0, 1};
    c.rs_set_viewports(1, &vp);
    c.ia_set_primitive_topology(Topology::TriangleList);
    c.ia_set_input_layout(layout.get());
    Buffer* vbs[] = {vb.get()};
    const uint32_t stride = 16, offset = 0;
    c.ia_set_vertex_buffers(0, 1, vbs, &stride, &offset);
    c.ia_set_index_buffer(ib.get(), Format::R16_UInt, 0);
    c.vs_set_shader(vs.get());
    c.ps_set_shader(ps.get());
    SamplerState* samplers[] = {sampler.get()};
    c.ps_set_samplers(0, 1, samplers);
    for (uint32_t i = 0; i < draws; ++i) {
      Buffer* cb[] = {cbs[i].get()};
      c.vs_set_constant_buffers(0, 1, cb);
      ShaderResourceView* s[] = {srv[i % textures].get()};
      c.ps_set_shader_resources(0, 1, s);
      c.draw_indexed(quads_per_draw * 6, 0, 0);
    }
    c.clear_state();
    swap_chain->present(0, 0);
    // OpenGL queues its work; waiting here puts the rendering itself into the measured time and
    // keeps it from running on into the other peer's frame.
    glFinish();
  }

  void plain_frame()
  {
    const float clear[4] = {0.1f, 0.2f, 0.3f, 1};
    // The layer's frame may have left other state on the shared context. Scissor test and colour
    // mask have to be reset before the clear, because both limit it too, and the scissor would
    // also cut the blit.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearNamedFramebufferfv(gl_fbo, GL_COLOR, 0, clear);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_fbo);
    glViewport(0, 0, width, height);
    // A pipeline object takes effect only while no program is current through glUseProgram.
    glBindProgramPipeline(gl_pipeline);
    glBindVertexArray(gl_vao);
    glBindSampler(0, gl_sampler);
    for (uint32_t i = 0; i < draws; ++i) {
      // Uniform binding 0 and texture unit 0 correspond to slot 0, which layer_frame uses for its
      // constants and its texture.
      glBindBufferBase(GL_UNIFORM_BUFFER, 0, cbs[i]->gl_name());
      glBindTextureUnit(0, srv[i % textures]->texture()->gl_name());
      glDrawElements(GL_TRIANGLES, GLsizei(quads_per_draw * 6), GL_UNSIGNED_SHORT, nullptr);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The destination's y runs from height to 0, which mirrors the picture: row 0 of the texture
    // lands at the top of the window, whose own origin is at the bottom.
    glBlitNamedFramebuffer(gl_fbo, 0, 0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(device->window());
    glFinish();
  }
};

// The first caller builds the scene, before its timing loop starts. The two compile benchmarks
// don't call it and so need no device.
Scene& scene()
{
  // Kept to the end of the process, as the driver's own teardown is not what is measured.
  static Scene& s = *new Scene;
  return s;
}

void BM_CompilePairCold(benchmark::State& state)
{
  // The first compile in the process: the front end builds its tables once.
  for (auto _ : state) {
    benchmark::DoNotOptimize(compile_or_die(ShaderStage::Vertex, "bench_quad.vs", vs_source));
    benchmark::DoNotOptimize(compile_or_die(ShaderStage::Pixel, "bench_quad.ps", ps_source));
  }
}
// Must stay the first registration, with a single iteration: benchmarks run in the order they are
// registered, and both a second pass and the building of the scene would compile with the tables
// already made.
BENCHMARK(BM_CompilePairCold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CompilePairWarm(benchmark::State& state)
{
  for (auto _ : state) {
    benchmark::DoNotOptimize(compile_or_die(ShaderStage::Vertex, "bench_quad.vs", vs_source));
    benchmark::DoNotOptimize(compile_or_die(ShaderStage::Pixel, "bench_quad.ps", ps_source));
  }
}
BENCHMARK(BM_CompilePairWarm)->Unit(benchmark::kMillisecond);

// What the device adds after the hook: OpenGL compiles and links the two programs.
void BM_CreateShaderPair(benchmark::State& state)
{
  // The device code was compiled when the scene was built, so the hook's time is not counted. The
  // releases are inside the loop and are counted.
  Scene& s = scene();
  for (auto _ : state) {
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    check(s.device->create_vertex_shader(s.vs_code.data(), s.vs_code.size(), &vs), "vs");
    check(s.device->create_pixel_shader(s.ps_code.data(), s.ps_code.size(), &ps), "ps");
    vs->release();
    ps->release();
  }
}
BENCHMARK(BM_CreateShaderPair)->Unit(benchmark::kMillisecond);

void BM_FrameThroughLayer(benchmark::State& state)
{
  Scene& s = scene();
  for (auto _ : state) s.layer_frame();
  // A rate counter divides by the elapsed time: 200 frames in 2 seconds show as 100.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is used because a software driver such as llvmpipe renders on threads of its own,
// which the CPU time of the benchmark's thread would miss.
BENCHMARK(BM_FrameThroughLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FramePlainGL(benchmark::State& state)
{
  Scene& s = scene();
  for (auto _ : state) s.plain_frame();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramePlainGL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Both peers alternating frame by frame, so that drift of the machine's load hits them alike;
// the counter is the layer's frame time over the plain one's.
void BM_LayerOverPlainRatio(benchmark::State& state)
{
  Scene& s = scene();
  using clock = std::chrono::steady_clock;
  // Seconds are summed per peer and divided at the end, so long frames weigh by their length: 2.2
  // s against 2.0 s gives a ratio of 1.1. The iteration's own time covers both frames, so each fps
  // counter is worked out from its peer's sum and not as a library rate.
  double layer = 0, plain = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    s.layer_frame();
    auto t1 = clock::now();
    s.plain_frame();
    auto t2 = clock::now();
    layer += std::chrono::duration<double>(t1 - t0).count();
    plain += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = plain > 0 ? layer / plain : 0;
  state.counters["layer_fps"] = layer > 0 ? double(state.iterations()) / layer : 0;
  state.counters["plain_fps"] = plain > 0 ? double(state.iterations()) / plain : 0;
}
BENCHMARK(BM_LayerOverPlainRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

} // namespace
