/*
 * Tests pipeline states with the const buffers and input layouts that depend on them, from shader
 * source down to pixels. The fixture builds two small programs into a shader cache in a temporary
 * folder; make_state makes a state from them by name, cb makes const buffers sized by that state,
 * and draw binds it all and reads the target back. A state must therefore exist before its const
 * buffers. Binding with layout id 0 uses the state's own input layout; another id gets one
 * combined from the program's inputs and the buffer's layout, kept in a cache of 32 slots.
 */
#include "render-dx11/rhi_PipelineState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/core_StatCounters.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_ShaderCompiler.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"

namespace rhi_PipelineState_test_local {

using gpu::test::argb;

// Four registers in the vertex stage's buffer 0 (an offset and three more terms), one in the pixel
// stage's (the tint); the pixel stage has no buffer 1.
const char* const vs_source = R"(#line 1 "tint.vs"
cbuffer Move : register(b0) { float4 offset; float4 k1; float4 k2; float4 k3; };
struct vertex_in { float3 position : POSITION; float4 color : COLOR0; };
struct vertex_out { float4 color : COLOR0; float4 position : SV_Position; };
vertex_out main(vertex_in i)
{
  vertex_out o;
  o.position = float4(i.position.xy + offset.xy + k1.xy + k2.xy + k3.xy, i.position.z, 1.0);
  o.color = i.color;
  return o;
}
)";

// Multiplies the vertex colour by the tint, so a test that wants plain vertex colours sets all
// four tint components to 1. The #line directive names the source in the compiler's messages.
const char* const ps_source = R"(#line 1 "tint.ps"
cbuffer Tint : register(b0) { float4 tint; };
struct fragment_in { float4 position : SV_POSITION; float4 color : COLOR0; };
float4 main(fragment_in i) : SV_Target0 { return i.color * tint; }
)";

// Must match padded_layout byte for byte: 12 for the position, 4 of padding and 4 for the colour,
// 20 in all.
struct ColorVertex {
  float x, y, z;
  uint8_t pad[4];
  uint8_t rgba[4];
};

// position x3, four pad bytes, colour as four normalised bytes.
rhi::VertexLayout padded_layout()
{
  rhi::VertexLayout l;
  l.clear();
  l.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  l.add_elem(rhi::vsPad, 0, rhi::vfUInt8, 4);
  l.add_elem(rhi::vsColor, 0, rhi::vfUInt8N, 4);
  return l;
}

rhi::VertexLayout program_layout()
{
  rhi::VertexLayout l;
  l.clear();
  l.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  l.add_elem(rhi::vsColor, 0, rhi::vfUInt8N, 4);
  return l;
}

class PipelineStates : public support::InTempDirTest {
protected:
  // The temporary folder has to be there before the builds, since they leave their binaries in it
  // for the states to load.
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    rhi::ShaderCache::build(rhi::programVertex, "test_tint.vs", vs_source);
    rhi::ShaderCache::build(rhi::programFragment, "test_tint.ps", ps_source);
  }
  // Frees the buffers that the helpers recorded. Pipeline states are not recorded and stay in
  // their pool, so tests compare the pool's use with a value read earlier and not with a fixed
  // number.
  void TearDown() override
  {
    for (rhi::Handle h : _cbs) rhi::destroy_const_buffer(h);
    for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
    support::InTempDirTest::TearDown();
  }
  rhi::Handle make_state(const rhi::VertexLayout& layout, const char* vs = "test_tint.vs", const char* ps = "test_tint.ps")
  {
    rhi::PipelineStateDesc d;
    d.vprog_layout.assign(layout);
    d.set_programs(vs, ps);
    // Starts from a value that is not InvalidHandle, so a refused build passes only if
    // create_pipeline_state itself writes InvalidHandle. A handle left untouched would come back
    // as 123.
    rhi::Handle h = 123;
    rhi::create_pipeline_state(&h, d);
    return h;
  }
  // The state supplies the register count for the index, so the buffer is as large as the shader
  // declared it. When the state has no such buffer the result is InvalidHandle, which is not
  // recorded and so does not reach TearDown.
  rhi::Handle cb(bool vertex, rhi::Handle state, uint32_t index)
  {
    rhi::Handle h = rhi::InvalidHandle;
    if (vertex)
      rhi::create_vertex_const_buffer(&h, state, index);
    else
      rhi::create_fragment_const_buffer(&h, state, index);
    if (h != rhi::InvalidHandle) _cbs.push_back(h);
    return h;
  }
  rhi::Handle vb(const void* data, uint32_t size)
  {
    rhi::Handle h = rhi::InvalidHandle;
    rhi::create_vertex_buffer(&h, size, data, rhi::usageStatic);
    _vbs.push_back(h);
    return h;
  }

  // Draws the buffer's three vertices into a fresh 32 x 32 target with the state's const buffers applied.
  gpu::test::Image draw(rhi::Handle state, uint32_t layout_id, rhi::Handle buffer, uint32_t stride, rhi::Handle vcb,
                        rhi::Handle fcb, uint32_t instances = 0)
  {
    gpu::test::Env& e = support::render_env();
    gpu::Ref<gpu::Texture2D> target = gpu::test::make_target(32, 32);
    gpu::Ref<gpu::RenderTargetView> rtv = gpu::test::make_rtv(target.get());
    gpu::DeviceContext& c = *e.context;
    gpu::test::bind_target(c, rtv.get(), nullptr, 32, 32);
    const float black[4] = {0, 0, 0, 1};
    c.clear_render_target_view(rtv.get(), black);
    rhi::bind_pipeline_state(state, layout_id, &c);
    rhi::bind_vertex_buffer(buffer, 0, 0, stride, &c);
    // apply_const_buffer uploads what changed and puts the buffer at its own index in the array.
    // Slots that no buffer claims stay null, so setting all eight also unbinds what an earlier
    // draw left there.
    gpu::Buffer* vslots[8] = {};
    gpu::Buffer* pslots[8] = {};
    rhi::apply_const_buffer(vcb, &c, vslots);
    rhi::apply_const_buffer(fcb, &c, pslots);
    c.vs_set_constant_buffers(0, 8, vslots);
    c.ps_set_constant_buffers(0, 8, pslots);
    if (instances)
      c.draw_instanced(3, instances, 0, 0);
    else
      c.draw(3, 0);
    gpu::test::Image img = gpu::test::read_back(target.get());
    // Done after the read, so the shared context keeps no binding to this target once the function
    // lets go of it.
    c.clear_state();
    return img;
  }

  std::vector<rhi::Handle> _cbs, _vbs;
};

// The top-left half of the target's top-left quarter.
const float tri_xy[3][2] = {{-1, 1}, {0, 1}, {-1, 0}};

} // namespace rhi_PipelineState_test_local
using namespace rhi_PipelineState_test_local;

TEST_F(PipelineStates, ATintedTriangleFromTheCacheFolder)
{
  const uint32_t made = StatCounters::count(rhi::stat.pipeline_state);
  // The binaries come from the folder: the table has none, and no compiler is asked.
  rhi::ShaderCache::set_compiler(nullptr);
  const rhi::Handle ps = make_state(padded_layout());
  // Put back before the first ASSERT, because a failing ASSERT returns at once and would leave
  // later tests without a compiler.
  rhi::ShaderCache::set_compiler(&rhi::compile_program);
  ASSERT_NE(ps, rhi::InvalidHandle);
  EXPECT_EQ(rhi::handle_type(ps), uint32_t(rhi::rtPipelineState));
  EXPECT_EQ(StatCounters::count(rhi::stat.pipeline_state), made + 1);
  const rhi::PipelineState* s = rhi::find_pipeline_state(ps);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->vp.count, 8u);
  EXPECT_EQ(s->vp.reg_count[0], 4u);
  EXPECT_EQ(s->fp.reg_count[0], 1u);
  EXPECT_EQ(s->fp.reg_count[1], 0u);
  EXPECT_EQ(rhi::pipeline_stream_count(ps), 1u);
  EXPECT_EQ(rhi::pipeline_stream_stride(ps, 0), 20u); // the pad bytes count

  std::vector<ColorVertex> v(3);
  for (int i = 0; i < 3; ++i) v[i] = {tri_xy[i][0], tri_xy[i][1], 0.5f, {9, 9, 9, 9}, {255, 128, 0, 255}};
  const rhi::Handle buffer = vb(v.data(), uint32_t(v.size() * sizeof(ColorVertex)));
  const rhi::Handle vcb = cb(true, ps, 0), fcb = cb(false, ps, 0);
  ASSERT_NE(vcb, rhi::InvalidHandle);
  ASSERT_NE(fcb, rhi::InvalidHandle);
  const float zero[16] = {};
  // The shader adds all four registers to the position, so they are zeroed together before the
  // move is written over the first two components.
  ASSERT_TRUE(rhi::set_const_data(vcb, 0, 4, zero));
  // Adding (1, -1) turns the corners (-1, 1), (0, 1) and (-1, 0) into (0, 0), (1, 0) and (0, -1),
  // so the triangle's corner lands at pixel 16, 16 of the 32 x 32 target.
  const float move[2] = {1.0f, -1.0f}; // to the bottom-right quarter
  ASSERT_TRUE(rhi::set_const_float2(vcb, 0, 0, move));
  const float tint[3] = {1.0f, 0.5f, 1.0f};
  ASSERT_TRUE(rhi::set_const_float3(fcb, 0, 0, tint));
  ASSERT_TRUE(rhi::set_const_float(fcb, 0, 3, 1.0f));
  // Green comes in as 128 of 255, about 0.502, and the tint halves it to about 0.251, close to the
  // 0.25 expected here. Red passes unchanged, and blue is 0 whatever the tint.
  const uint32_t orange_tinted = argb(1.0f, 0.25f, 0.0f);
  EXPECT_TRUE(gpu::test::pixels_match(draw(ps, 0, buffer, sizeof(ColorVertex), vcb, fcb),
                                      {{17, 17, orange_tinted}, {28, 17, orange_tinted}, {17, 28, orange_tinted},
                                       {30, 30, argb(0, 0, 0)}, {2, 2, argb(0, 0, 0)}},
                                      2));
}

TEST_F(PipelineStates, RefusedBuildsLeaveThePoolAsItWas)
{
  const uint32_t used = rhi::pipeline_state_pool().used();
  const rhi::Handle good = make_state(program_layout());
  ASSERT_NE(good, rhi::InvalidHandle);
  const uint32_t after_good = rhi::pipeline_state_pool().used();
  EXPECT_EQ(after_good, used + 1);

  std::string fake_fragment = "DX11";
  // The size is written low byte first: 0x40 + 0x9c * 256 = 40000. The length 4 is passed because
  // the bytes contain zeros, and a plain C string would end at the first of them.
  fake_fragment += std::string("\x40\x9c\x00\x00", 4) + std::string(40000 + 24, 'f'); // 40000 bytes of code
  rhi::ShaderCache::update(rhi::programVertex, "test_not_dx11", "DX10 and more", 13);
  rhi::ShaderCache::update(rhi::programFragment, "test_big_fragment", fake_fragment.data(), uint32_t(fake_fragment.size()));
  // The rows stop the build at different points: a signature that is wrong or absent, a code size
  // that is refused, and a pixel program that gets as far as the creation of a vertex shader.
  const struct {
    const char* what;
    const char* vs;
    const char* ps;
    const char* message;
  } cases[] = {
      {"vertex signature", "test_not_dx11", "test_tint.ps", "shader signature mismatch: DX10 instead of DX11\n"},
      // The arrays of the good build above must not stand in for a program the cache does not have.
      {"missing fragment", "test_tint.vs", "test_no_such.ps", "shader signature mismatch\n"},
      {"missing vertex", "test_no_such.vs", "test_tint.ps", "shader signature mismatch: ???? instead of DX11\n"},
      {"fragment too large", "test_tint.vs", "test_big_fragment", "code size 40000 refused"},
      {"fragment as vertex", "test_tint.ps", "test_tint.ps", "FAILED to create vertex-shader"},
  };
  for (const auto& c : cases) {
    support::CaptureLog log;
    support::AssertProbe probe;
    EXPECT_EQ(make_state(program_layout(), c.vs, c.ps), rhi::InvalidHandle) << c.what;
    EXPECT_TRUE(log.contains(c.message)) << c.what << "\n" << log.text();
    // Catches a refused build that took a place in the pool and did not give it back.
    EXPECT_EQ(rhi::pipeline_state_pool().used(), after_good) << c.what;
  }
  // A layout the vertex program cannot take: the input layout is refused with the layout's dump.
  rhi::VertexLayout wrong;
  wrong.clear();
  wrong.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  // The vertex program reads a colour and this layout has none. Two elements of three floats make
  // the stride of 24 in the dump.
  wrong.add_elem(rhi::vsNormal, 0, rhi::vfFloat, 3);
  support::CaptureLog log;
  EXPECT_EQ(make_state(wrong), rhi::InvalidHandle);
  EXPECT_TRUE(log.contains(LogLevel::Error, "DX11", "FAILED to create input-layout ("));
  EXPECT_TRUE(log.contains("vertex-layout : \n"));
  EXPECT_TRUE(log.contains("    stream[0] (vertex)  stride= 24\n"));
  EXPECT_EQ(rhi::pipeline_state_pool().used(), after_good);
}

TEST_F(PipelineStates, DeviceFormatsOfElements)
{
  // Unknown is expected where no device format fits, as with three normalised bytes or five
  // floats. The other rows must also give a format that format_info lists with vertex components.
  const struct {
    uint32_t semantic, format, components;
    gpu::Format device;
  } cases[] = {
      {rhi::vsPosition, rhi::vfFloat, 3, gpu::Format::R32G32B32_Float},
      {rhi::vsTexcoord, rhi::vfFloat, 1, gpu::Format::R32_Float},
      {rhi::vsColor, rhi::vfUInt8N, 4, gpu::Format::R8G8B8A8_UNorm},
      {rhi::vsColor, rhi::vfFloat, 4, gpu::Format::R8G8B8A8_UNorm}, // the semantic decides
      {rhi::vsBlendIndex, rhi::vfUInt8, 4, gpu::Format::R8G8B8A8_UInt},
      {rhi::vsNormal, rhi::vfHalf, 4, gpu::Format::R16G16B16A16_Float},
      {rhi::vsTangent, rhi::vfInt16N, 4, gpu::Format::R16G16B16A16_SNorm},
      {rhi::vsBinormal, rhi::vfInt8N, 4, gpu::Format::R8G8B8A8_SNorm},
      {rhi::vsBlendWeight, rhi::vfUInt8N, 4, gpu::Format::R8G8B8A8_UNorm},
      {rhi::vsNormal, rhi::vfInt8N, 3, gpu::Format::Unknown},
      {rhi::vsPosition, rhi::vfFloat, 5, gpu::Format::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rhi::device_vertex_format(c.semantic, c.format, c.components), c.device)
        << c.semantic << " " << c.format << "x" << c.components;
    if (c.device != gpu::Format::Unknown) {
      EXPECT_GT(gpu::format_info(c.device)->vertex_components, 0u);
    }
  }
}

TEST_F(PipelineStates, CombinedLayoutsPadAndKeepInstanceStreams)
{
  const rhi::Handle ps = make_state(program_layout());
  ASSERT_NE(ps, rhi::InvalidHandle);
  const rhi::Handle vcb = cb(true, ps, 0), fcb = cb(false, ps, 0);
  const float zero[16] = {}, one[4] = {1, 1, 1, 1};
  // Zero offsets and a tint of 1 leave position and colour as the buffers hold them, so a wrong
  // pixel points at the input layout.
  rhi::set_const_data(vcb, 0, 4, zero);
  rhi::set_const_data(fcb, 0, 1, one);

  // Buffers 8 bytes wider than the program reads: position, colour, then a texcoord the program ignores.
  struct Wide {
    float x, y, z;
    uint8_t rgba[4];
    float u, v;
  };
  rhi::VertexLayout wide;
  wide.clear();
  wide.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  wide.add_elem(rhi::vsColor, 0, rhi::vfUInt8N, 4);
  wide.add_elem(rhi::vsTexcoord, 0, rhi::vfFloat, 2);
  const uint32_t wide_id = rhi::register_vertex_layout(wide);
  std::vector<Wide> w(3);
  for (int i = 0; i < 3; ++i) w[i] = {tri_xy[i][0], tri_xy[i][1], 0.5f, {0, 255, 0, 255}, 0.25f, 0.75f};
  const rhi::Handle wbuf = vb(w.data(), uint32_t(w.size() * sizeof(Wide)));
  // The stride is the 24 bytes of Wide, not the 16 that the program reads. With 16 the second
  // vertex would start inside the first.
  EXPECT_TRUE(gpu::test::pixels_match(draw(ps, wide_id, wbuf, sizeof(Wide), vcb, fcb),
                                      {{2, 2, argb(0, 1, 0)}, {12, 2, argb(0, 1, 0)}, {20, 20, argb(0, 0, 0)}}));
  const rhi::PipelineState* s = rhi::find_pipeline_state(ps);
  // This is the first id bound on a new state, so its home slot, id % 32, was still free. On a
  // taken slot the entry would have moved on to the next one.
  const rhi::PipelineState::CachedLayout& slot = s->cache[wide_id % 32];
  EXPECT_TRUE(slot.used);
  EXPECT_EQ(slot.id, wide_id);
  EXPECT_NE(slot.layout, nullptr);

  // The colour fed per instance from a second stream: slot 1, one step per instance.
  rhi::VertexLayout split;
  split.clear();
  split.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  split.add_stream(rhi::streamInstance);
  split.add_elem(rhi::vsColor, 0, rhi::vfUInt8N, 4);
  const uint32_t split_id = rhi::register_vertex_layout(split);
  std::vector<float> positions;
  for (const auto& p : tri_xy) positions.insert(positions.end(), {p[0], p[1], 0.5f});
  const uint8_t instance_color[4] = {0, 0, 255, 255};
  const rhi::Handle pbuf = vb(positions.data(), uint32_t(positions.size() * sizeof(float)));
  // One colour of four bytes serves all three vertices because its stream steps per instance.
  // Stepped per vertex, the second vertex would read past the end of this buffer.
  const rhi::Handle ibuf = vb(instance_color, 4);
  // Set up by hand, since the fixture's draw binds one vertex buffer and this layout needs two.
  gpu::test::Env& e = support::render_env();
  gpu::Ref<gpu::Texture2D> target = gpu::test::make_target(32, 32);
  gpu::Ref<gpu::RenderTargetView> rtv = gpu::test::make_rtv(target.get());
  gpu::DeviceContext& c = *e.context;
  gpu::test::bind_target(c, rtv.get(), nullptr, 32, 32);
  const float black[4] = {0, 0, 0, 1};
  c.clear_render_target_view(rtv.get(), black);
  rhi::bind_pipeline_state(ps, split_id, &c);
  rhi::bind_vertex_buffer(pbuf, 0, 0, 12, &c);
  rhi::bind_vertex_buffer(ibuf, 1, 0, 4, &c);
  gpu::Buffer* vslots[8] = {};
  gpu::Buffer* pslots[8] = {};
  rhi::apply_const_buffer(vcb, &c, vslots);
  rhi::apply_const_buffer(fcb, &c, pslots);
  c.vs_set_constant_buffers(0, 8, vslots);
  c.ps_set_constant_buffers(0, 8, pslots);
  c.draw_instanced(3, 1, 0, 0);
  EXPECT_TRUE(gpu::test::pixels_match(gpu::test::read_back(target.get()), {{2, 2, argb(0, 0, 1)}, {12, 2, argb(0, 0, 1)}}));
  c.clear_state();

  // A buffer layout without an input the program reads: no input layout, reported once, cached.
  rhi::VertexLayout no_color;
  no_color.clear();
  no_color.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  no_color.add_elem(rhi::vsTexcoord, 1, rhi::vfFloat, 2);
  const uint32_t no_color_id = rhi::register_vertex_layout(no_color);
  {
    support::CaptureLog log;
    support::AssertProbe probe;
    // The first bind cannot combine the layouts, reports it and stores that outcome in the cache.
    // The second finds the entry and stays quiet, which is why the message is counted once.
    rhi::bind_pipeline_state(ps, no_color_id, &c);
    rhi::bind_pipeline_state(ps, no_color_id, &c);
    EXPECT_EQ(log.count("vertex-data has no color0\n"), 1u);
    EXPECT_TRUE(log.contains(LogLevel::Error, "dx11", "vertex-data has no color0\n"));
    EXPECT_TRUE(probe.reported("kaboom!"));
    EXPECT_EQ(c.state().input_layout.get(), nullptr);
  }
  // Id 0 is the program's own layout and leaves the cache alone.
  rhi::bind_pipeline_state(ps, 0, &c);
  EXPECT_EQ(c.state().input_layout.get(), s->input_layout);
  c.clear_state();
}

TEST_F(PipelineStates, LayoutIdsEqualModulo32TakeConsecutiveSlots)
{
  const rhi::Handle ps = make_state(program_layout());
  ASSERT_NE(ps, rhi::InvalidHandle);
  // Register distinct layouts (extra texcoords of rising index) until two ids fall on one slot.
  std::vector<uint32_t> ids;
  // Only an id with the first one's remainder is added, so the loop ends with two ids. Index and
  // component count keep the layouts distinct: i = 0 adds texcoord 100 with one component, i = 100
  // the same texcoord with two.
  for (uint32_t i = 0; ids.size() < 2 || (ids.back() - ids.front()) % 32 != 0; ++i) {
    rhi::VertexLayout l = program_layout();
    l.add_elem(rhi::vsTexcoord, 100 + (i % 100), rhi::vfFloat, 1 + i / 100);
    const uint32_t id = rhi::register_vertex_layout(l);
    if (ids.empty() || id % 32 == ids.front() % 32) ids.push_back(id);
  }
  gpu::DeviceContext& c = *support::render_env().context;
  // The order matters: the first id takes the home slot, and the second finds it held by another
  // id and goes one further, from slot 31 round to slot 0.
  for (uint32_t id : ids) rhi::bind_pipeline_state(ps, id, &c);
  const rhi::PipelineState* s = rhi::find_pipeline_state(ps);
  const uint32_t home = ids[0] % 32;
  EXPECT_EQ(s->cache[home].id, ids[0]);
  EXPECT_EQ(s->cache[(home + 1) % 32].id, ids[1]);
  gpu::InputLayout* second = s->cache[(home + 1) % 32].layout;
  ASSERT_NE(second, nullptr);
  // The lookup has to go past the occupied home slot and find the layout already made, not build
  // another.
  rhi::bind_pipeline_state(ps, ids[1], &c);
  EXPECT_EQ(c.state().input_layout.get(), second);
  c.clear_state();
}

TEST_F(PipelineStates, ConstBufferBoundsAndUploads)
{
  const rhi::Handle ps = make_state(program_layout());
  ASSERT_NE(ps, rhi::InvalidHandle);
  const rhi::Handle four = cb(true, ps, 0);
  ASSERT_NE(four, rhi::InvalidHandle);
  EXPECT_EQ(rhi::find_const_buffer(four)->reg_count, 4u);
  const float data[16] = {};
  const float f3[3] = {1, 2, 3};
  // The buffer holds 4 registers of 4 floats, numbered 0 to 15. A float3 at register 3, component
  // 1 fills floats 13 to 15; at component 2 it would need 14 to 16 and is refused, while at
  // register 1 it may run on into register 2. Component 4 is refused even where the buffer goes
  // on. A count of 0xFFFFFFFF from register 2 would wrap to 1 in 32 bits and must not pass as
  // small.
  const struct {
    const char* what;
    bool result;
    // Filled by the call itself, in row order, while the table is built; the loop below only
    // compares.
    bool got;
  } cases[] = {
      {"3 registers from 2", false, rhi::set_const_data(four, 2, 3, data)},
      {"2 registers from 2", true, rhi::set_const_data(four, 2, 2, data)},
      {"wrapping count", false, rhi::set_const_data(four, 2, 0xFFFFFFFFu, data)},
      {"component 4", false, rhi::set_const_float(four, 0, 4, 1.0f)},
      {"register 4", false, rhi::set_const_float(four, 4, 0, 1.0f)},
      {"last component", true, rhi::set_const_float(four, 3, 3, 1.0f)},
      {"float3 at 1", true, rhi::set_const_float3(four, 3, 1, f3)},
      {"float3 at 2, past the last register", false, rhi::set_const_float3(four, 3, 2, f3)},
      {"float3 at 2 with room", true, rhi::set_const_float3(four, 1, 2, f3)},
      {"float2 at 3, past the end", false, rhi::set_const_float2(four, 3, 3, f3)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.result) << c.what;

  // The pixel stage's buffer 1 was never there.
  {
    support::CaptureLog log;
    support::AssertProbe probe;
    EXPECT_EQ(cb(false, ps, 1), rhi::InvalidHandle);
    EXPECT_TRUE(log.contains(LogLevel::Error, "PipelineStateDX11",
                             "fragment const-buffer#1 has zero reg.count,, probably was optimized-out due to unused "
                             "variables in shader\n"));
    EXPECT_TRUE(log.contains(LogLevel::Error, "DX11", "FAILED to create const-buffer:\n"));
    EXPECT_TRUE(probe.reported("reg_cnt"));
    // The slots are 0 to 7, so 8 is the first index past the end.
    EXPECT_EQ(cb(true, ps, 8), rhi::InvalidHandle);
  }

  // Applies record one upload per change, on the context that records the draw.
  gpu::test::Env& e = support::render_env();
  // Applies the buffer the given number of times on a new deferred context, with a write before
  // each apply if change is set, and returns how many commands the finished list holds. Nothing is
  // drawn, so the count is the number of uploads.
  auto commands = [&](int applies, bool change) {
    gpu::DeviceContext* dc = nullptr;
    e.device->create_deferred_context(0, &dc);
    gpu::Ref<gpu::DeviceContext> deferred = gpu::Ref<gpu::DeviceContext>::adopt(dc);
    gpu::Buffer* slots[8] = {};
    for (int i = 0; i < applies; ++i) {
      if (change) rhi::set_const_float(four, 0, 0, float(i));
      EXPECT_EQ(rhi::apply_const_buffer(four, deferred.get(), slots), rhi::find_const_buffer(four)->buffer);
    }
    EXPECT_EQ(slots[0], rhi::find_const_buffer(four)->buffer);
    gpu::CommandList* list = nullptr;
    deferred->finish_command_list(false, &list);
    const size_t n = list ? list->command_count() : 0;
    if (list) list->release();
    return n;
  };
  EXPECT_EQ(commands(2, false), 1u); // dirty from the writes above: one upload, then clean
  // Still clean on another context: the dirty mark belongs to the const buffer and not to the
  // context it was applied on.
  EXPECT_EQ(commands(2, false), 0u);
  EXPECT_EQ(commands(3, true), 3u);

  // Two buffers of one index for one stage: the later one takes the slot.
  const rhi::Handle other = cb(true, ps, 0);
  gpu::Buffer* slots[8] = {};
  rhi::apply_const_buffer(four, e.context.get(), slots);
  rhi::apply_const_buffer(other, e.context.get(), slots);
  EXPECT_EQ(slots[0], rhi::find_const_buffer(other)->buffer);
  const int32_t live = rhi::id_mem().stats().live;
  rhi::destroy_const_buffer(other);
  // The handle in other was the last one recorded, so this takes it off the list and TearDown does
  // not destroy it a second time.
  _cbs.pop_back();
  EXPECT_EQ(rhi::id_mem().stats().live, live - 1);
  EXPECT_EQ(rhi::find_const_buffer(other), nullptr);
}

// The ring and the pool are there once the device is set up; the test makes no const buffer before
// it looks. 0x200000 bytes are 2 MiB, and the ring must start on a 64-byte boundary.
TEST(ConstBufferRing, ReservedByTheDeviceSetUp)
{
  support::render_env();
  ASSERT_NE(rhi::const_buffer_ring(), nullptr);
  EXPECT_EQ(rhi::const_buffer_ring_size(), 0x200000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(rhi::const_buffer_ring()) % 64, 0u);
  EXPECT_EQ(rhi::const_buffer_pool().capacity(), 1024u);
}
