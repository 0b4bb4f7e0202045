// The compile hook over HLSL written the way the shader translator writes it, files in corpus/.
#include "Platform/gpu/gpu_ShaderCompiler.h"
#include "tests/support/support_GpuDevice.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace gpu::test {
namespace {

std::string corpus(const char* name)
{
  std::ifstream in(std::string(TARNIS_GPU_CORPUS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Program {
  ShaderCode code;
  std::vector<uint8_t> device_code;
  uint8_t registers[program_register_counts] = {};
};

// Compiles and splits the binary as a pipeline state reads it.
::testing::AssertionResult build(ShaderStage stage, const char* name, Program& p)
{
  std::vector<uint8_t> out;
  std::string messages;
  if (!compile_shader(stage, name, corpus(name).c_str(), out, messages))
    return ::testing::AssertionFailure() << name << ":\n" << messages;
  uint32_t n = 0;
  if (out.size() < 4) return ::testing::AssertionFailure() << "no size";
  std::memcpy(&n, out.data(), 4);
  if (out.size() != 4 + size_t(n) + program_table_size + program_register_counts)
    return ::testing::AssertionFailure() << "binary of " << out.size() << " bytes for code of " << n;
  p.device_code.assign(out.begin() + 4, out.begin() + 4 + n);
  std::memcpy(p.registers, out.data() + 4 + n + program_table_size, program_register_counts);
  if (!read_shader_code(p.device_code.data(), p.device_code.size(), p.code)) return ::testing::AssertionFailure() << "unreadable code";
  if (p.code.stage != stage) return ::testing::AssertionFailure() << "wrong stage";
  return ::testing::AssertionSuccess();
}

struct Pair {
  uint8_t texture, sampler, cube;
};

struct CorpusCase {
  const char* file;
  ShaderStage stage;
  uint8_t registers[8];
  std::vector<Pair> pairs; // in unit order
  std::vector<std::pair<const char*, uint32_t>> inputs;
};

TEST(GpuCompile, CorpusCompilesWithItsTablesAndRuns)
{
  const CorpusCase cases[] = {
      {"skinned.vs.hlsl", ShaderStage::Vertex, {5, 0, 16, 0, 0, 0, 0, 0}, {},
       {{"POSITION", 0}, {"NORMAL", 0}, {"TEXCOORD", 0}, {"BLENDWEIGHT", 0}, {"BLENDINDICES", 0}, {"COLOR", 0}}},
      // One texture under two samplers takes two units; the cube is marked.
      {"material.ps.hlsl", ShaderStage::Pixel, {0, 2, 0, 0, 0, 0, 0, 0}, {{0, 0, 0}, {0, 1, 0}, {3, 1, 0}, {1, 2, 1}}, {}},
      {"targets.ps.hlsl", ShaderStage::Pixel, {0, 0, 0, 0, 0, 0, 0, 0}, {}, {}},
      // Buffers and textures the program never reads count nothing; the read texture gets the first free register.
      {"unused.ps.hlsl", ShaderStage::Pixel, {0, 0, 3, 0, 0, 0, 0, 0}, {{0, 0, 0}}, {}},
      // Without registers: the loose uniform's buffer takes b0, the pairs t0/s0 and t1/s1 in order.
      {"auto.ps.hlsl", ShaderStage::Pixel, {1, 0, 0, 0, 0, 0, 0, 0}, {{0, 0, 0}, {1, 1, 0}}, {}},
      // A texture only fetched gets a unit of its own with a stand-in sampler (s0: a fetch reads no state).
      {"fetch.ps.hlsl", ShaderStage::Pixel, {0, 0, 0, 0, 0, 0, 0, 0}, {{2, 0, 0}, {0, 1, 0}}, {}},
  };
  Device& d = *env().device;
  for (const CorpusCase& k : cases) {
    SCOPED_TRACE(k.file);
    Program p;
    ASSERT_TRUE(build(k.stage, k.file, p));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.registers[i], k.registers[i]) << "b" << i;
    ASSERT_EQ(p.code.samplers.size(), k.pairs.size());
    for (size_t i = 0; i < k.pairs.size(); ++i) {
      EXPECT_EQ(p.code.samplers[i].unit, i);
      EXPECT_EQ(p.code.samplers[i].texture, k.pairs[i].texture) << "pair " << i;
      EXPECT_EQ(p.code.samplers[i].sampler, k.pairs[i].sampler) << "pair " << i;
      EXPECT_EQ(p.code.samplers[i].cube, k.pairs[i].cube) << "pair " << i;
    }
    ASSERT_EQ(p.code.inputs.size(), k.inputs.size());
    for (size_t i = 0; i < k.inputs.size(); ++i) {
      EXPECT_STREQ(p.code.inputs[i].semantic, k.inputs[i].first);
      EXPECT_EQ(p.code.inputs[i].index, k.inputs[i].second);
    }
    // OpenGL takes the program, so the binary is usable as it stands.
    if (k.stage == ShaderStage::Vertex) {
      VertexShader* vs = nullptr;
      EXPECT_EQ(d.create_vertex_shader(p.device_code.data(), p.device_code.size(), &vs), result_ok);
      if (vs) vs->release();
      PixelShader* wrong = nullptr;
      EXPECT_EQ(d.create_pixel_shader(p.device_code.data(), p.device_code.size(), &wrong), result_invalid_arg);
    } else {
      PixelShader* ps = nullptr;
      EXPECT_EQ(d.create_pixel_shader(p.device_code.data(), p.device_code.size(), &ps), result_ok);
      if (ps) ps->release();
    }
  }
}

TEST(GpuCompile, InputLayoutsMatchBySemanticNameAndIndex)
{
  Program p;
  ASSERT_TRUE(build(ShaderStage::Vertex, "skinned.vs.hlsl", p));
  Device& d = *env().device;
  // Element order, slots and case differ from the program's; an extra element is allowed; padding too.
  InputElementDesc elements[] = {
      {"color", 0, Format::R8G8B8A8_UNorm, 1, 0, InputClass::PerVertex, 0},
      {"POSITION", 0, Format::R32G32B32_Float, 0, 0, InputClass::PerVertex, 0},
      {"NORMAL", 0, Format::R32G32B32_Float, 0, append_aligned_element, InputClass::PerVertex, 0},
      {"TEXCOORD", 0, Format::R32G32_Float, 0, append_aligned_element, InputClass::PerVertex, 0},
      {"PAD", 0, Format::R8G8B8A8_UNorm, 0, append_aligned_element, InputClass::PerVertex, 0},
      {"BLENDWEIGHT", 0, Format::R32G32B32A32_Float, 0, append_aligned_element, InputClass::PerVertex, 0},
      {"BLENDINDICES", 0, Format::R8G8B8A8_UInt, 0, append_aligned_element, InputClass::PerVertex, 0},
      {"TEXCOORD", 1, Format::R32G32_Float, 0, append_aligned_element, InputClass::PerVertex, 0},
  };
  InputLayout* il = nullptr;
  EXPECT_EQ(d.create_input_layout(elements, 8, p.device_code.data(), p.device_code.size(), &il), result_ok);
  if (il) il->release();
  // Without the normal, or with the texture coordinate of another index, the program has no input for it.
  InputElementDesc no_normal[8];
  std::copy(std::begin(elements), std::end(elements), no_normal);
  no_normal[2].semantic_index = 1;
  EXPECT_EQ(d.create_input_layout(no_normal, 8, p.device_code.data(), p.device_code.size(), &il), result_invalid_arg);
  EXPECT_EQ(il, nullptr);
  InputElementDesc no_uv[7];
  std::copy(std::begin(elements), std::begin(elements) + 3, no_uv);
  std::copy(std::begin(elements) + 4, std::end(elements), no_uv + 3);
  EXPECT_EQ(d.create_input_layout(no_uv, 7, p.device_code.data(), p.device_code.size(), &il), result_invalid_arg);
  // Code that is not a vertex program is refused.
  Program ps;
  ASSERT_TRUE(build(ShaderStage::Pixel, "targets.ps.hlsl", ps));
  EXPECT_EQ(d.create_input_layout(elements, 8, ps.device_code.data(), ps.device_code.size(), &il), result_invalid_arg);
}

TEST(GpuCompile, ErrorsComeBackWithFileAndLine)
{
  std::vector<uint8_t> out = {1, 2, 3};
  std::string messages;
  EXPECT_FALSE(compile_shader(ShaderStage::Pixel, "broken.ps.hlsl", corpus("broken.ps.hlsl").c_str(), out, messages));
  EXPECT_TRUE(out.empty());
  EXPECT_NE(messages.find("broken.sl(21) : error: "), std::string::npos) << messages;
  EXPECT_NE(messages.find("undeclared_thing"), std::string::npos) << messages;

  // Without a #line the name given is the file; a missing entry point is an error too.
  messages.clear();
  EXPECT_FALSE(compile_shader(ShaderStage::Vertex, "no_main.vs", "float4 other() : SV_Position { return 0; }\n", out, messages));
  EXPECT_FALSE(messages.empty());
  messages.clear();
  EXPECT_FALSE(compile_shader(ShaderStage::Pixel, "syntax.ps", "float4 main() : SV_Target {\n  return float4(1, 1, 1, 1)\n}\n", out,
                              messages));
  EXPECT_NE(messages.find("syntax.ps("), std::string::npos) << messages;

  // Device code that is not ours is refused by the device.
  const char text[] = "DX11 source text";
  VertexShader* vs = nullptr;
  EXPECT_EQ(env().device->create_vertex_shader(text, sizeof(text), &vs), result_invalid_arg);
  EXPECT_EQ(vs, nullptr);
}

// The pixel program of several targets on real pixels: each target gets its output, and the screen
// position and facing read as the device defines them.
TEST(GpuCompile, MultipleTargetsScreenPositionAndFacing)
{
  Program p;
  ASSERT_TRUE(build(ShaderStage::Pixel, "targets.ps.hlsl", p));
  Env& e = env();
  PixelShader* raw = nullptr;
  ASSERT_EQ(e.device->create_pixel_shader(p.device_code.data(), p.device_code.size(), &raw), result_ok);
  Ref<PixelShader> ps = Ref<PixelShader>::adopt(raw);
  const uint32_t w = 64, h = 32;
  Ref<Texture2D> t0 = make_target(w, h), t1 = make_target(w, h), t3 = make_target(w, h);
  Ref<Texture2D> depth = make_target(w, h, Format::D32_Float);
  Ref<RenderTargetView> r0 = make_rtv(t0.get()), r1 = make_rtv(t1.get()), r3 = make_rtv(t3.get());
  Ref<DepthStencilView> dsv = make_dsv(depth.get());
  DeviceContext& c = *e.context;
  const float black[4] = {0, 0, 0, 1};
  for (RenderTargetView* v : {r0.get(), r1.get(), r3.get()}) c.clear_render_target_view(v, black);
  c.clear_depth_stencil_view(dsv.get(), clear_depth, 1.0f, 0);
  bind_target(c, nullptr, nullptr, w, h);
  RenderTargetView* views[4] = {r0.get(), r1.get(), nullptr, r3.get()};
  c.om_set_render_targets(4, views, dsv.get());
  c.ps_set_shader(ps.get());
  RasterizerDesc rd;
  rd.cull_mode = CullMode::None;
  RasterizerState* rs = nullptr;
  ASSERT_EQ(e.device->create_rasterizer_state(rd, &rs), result_ok);
  Ref<RasterizerState> no_cull = Ref<RasterizerState>::adopt(rs);
  c.rs_set_state(no_cull.get());
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  const float white[4] = {1, 1, 1, 1};
  // The left half faces the viewer, the right half away.
  std::vector<Vertex> v = triangles(quad(-1, 1, 0, -1, 0.25f, white), true);
  std::vector<Vertex> back = triangles(quad(0, 1, 1, -1, 0.25f, white), false);
  v.insert(v.end(), back.begin(), back.end());
  draw_triangles(c, v, cb.get());
  c.clear_state();
  const Image i0 = read_back(t0.get()), i1 = read_back(t1.get()), i3 = read_back(t3.get());
  EXPECT_TRUE(pixels_match(i0, {{2, 2, 0xFF00FF00}, {w - 2, 2, 0xFFFF0000}}));
  // Screen position: pixel centres, y counted from the top.
  EXPECT_TRUE(pixels_match(i1, {{10, 3, argb(0.105f, 0.035f, 0)}, {50, 30, argb(0.505f, 0.305f, 0)}}, 2));
  EXPECT_TRUE(pixels_match(i3, {{5, 5, argb(5.5f / 32, 5.5f / 32, 1)}}, 2));
  const std::vector<uint8_t> d = read_subresource(depth.get(), 0);
  float z = 0;
  std::memcpy(&z, &d[(5 * w + 5) * 4], 4);
  EXPECT_NEAR(z, 0.25f, 1e-6f);
}

} // namespace
} // namespace gpu::test
