/*
 * Creates depth, sampler and rasterizer states and checks them in two ways: by reading back the
 * descriptions they were translated into, and by drawing quads and comparing pixels. Depth states
 * can be shared by reference count, with one record per distinct byte pattern; sampler sets are
 * created and destroyed by their user; rasterizer states are looked up by a key and stay with the
 * cache. The tests share one device, so each puts back or releases what it changes.
 */
#include "render-dx11/rhi_RenderStates.h"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/support/support_RenderDevice.h"

namespace render_states_test {

using namespace gpu;
using namespace gpu::test;

class RenderStates : public ::testing::Test {
protected:
  void SetUp() override { support::render_env(); }
};

TEST_F(RenderStates, SharedDepthStatesAreCountedByTheirBytes)
{
  // Other users of the device may already hold shared states, so the checks count from this value.
  const uint32_t before = rhi::shared_depth_stencil_count();
  const rhi::DepthStencilDesc d = rhi::DepthStencilDesc::make(true, true, 4);
  const rhi::Handle a = rhi::acquire_depth_stencil_state(d);
  ASSERT_NE(a, rhi::InvalidHandle);
  // The second acquire returns the same handle and adds a reference, which is why two releases of
  // it are needed further down.
  EXPECT_EQ(rhi::acquire_depth_stencil_state(d), a);
  // Equal device states, but the unread bytes differ: two shared records.
  rhi::DepthStencilDesc other = d;
  other.bytes[0] = 0;
  const rhi::Handle b = rhi::acquire_depth_stencil_state(other);
  ASSERT_NE(b, rhi::InvalidHandle);
  EXPECT_NE(b, a);
  EXPECT_EQ(rhi::shared_depth_stencil_count(), before + 2);
  rhi::release_depth_stencil_state(a);
  // The first release only drops one of the two references, so both records remain. The second one
  // removes the record and the count falls by one.
  EXPECT_EQ(rhi::shared_depth_stencil_count(), before + 2);
  rhi::release_depth_stencil_state(a);
  EXPECT_EQ(rhi::shared_depth_stencil_count(), before + 1);
  rhi::release_depth_stencil_state(a); // no longer held: ignored
  rhi::release_depth_stencil_state(b);
  EXPECT_EQ(rhi::shared_depth_stencil_count(), before);
  // The next acquire of the same bytes makes a new state.
  const rhi::Handle c = rhi::acquire_depth_stencil_state(d);
  EXPECT_NE(c, rhi::InvalidHandle);
  rhi::release_depth_stencil_state(c);
}

TEST_F(RenderStates, DefaultDescriptionFollowsTheDepthConvention)
{
  // The default function is a global read by make_default. It is restored right after that call,
  // before the checks, so that other tests see the old value.
  const uint32_t saved = rhi::default_depth_func;
  rhi::default_depth_func = 4;
  const rhi::DepthStencilDesc d = rhi::DepthStencilDesc::make_default();
  rhi::default_depth_func = saved;
  EXPECT_EQ(d.bytes[0], 0xFF);
  EXPECT_EQ(d.bytes[1], 0xFF);
  // The function sits in bits 2 to 4, between the two low bits and the three high bits, which are
  // all set: 0xE0 | 0x10 | 0x03 = 0xF3.
  EXPECT_EQ(d.bytes[4], 0xE0 | 4 << 2 | 3);
  EXPECT_EQ(rhi::default_depth_clear, 1.0f);
}

// Two overlapping quads at depths 0.3 (red) and 0.6 (green), in both drawing orders: the depth function and
// clear value decide which one shows, whatever the order.
TEST_F(RenderStates, DepthConventionChoosesTheVisibleQuad)
{
  // Function 4 keeps the larger depth and needs a clear to 0: red at 0.3 passes, then green at 0.6
  // passes over it, while in the other order red fails against 0.6. Function 3 keeps the smaller
  // depth and needs a clear to 1. An expected colour of 0 marks the case where the drawing order
  // decides.
  struct Case {
    uint32_t func;
    float clear;
    uint32_t expected;
  } cases[] = {{4, 0.0f, kGreen}, {3, 1.0f, kRed}, {7, 1.0f, 0}};
  Env& e = env();
  DeviceContext& c = *e.context;
  Ref<Texture2D> target = make_target(8, 8);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  rhi::TextureDesc dd;
  dd.format = 82;
  dd.width = dd.height = 8;
  const rhi::Handle depth = rhi::create_texture(dd);
  ASSERT_NE(depth, rhi::InvalidHandle);
  Ref<Buffer> k = make_constants(constants(1, 1, 0, 0));
  for (const Case& cs : cases)
    for (bool red_first : {true, false}) {
      bind_target(c, rtv.get(), rhi::get_depth_stencil_view(depth), 8, 8);
      // Colour and depth are cleared in every round; otherwise the depth left by the round before
      // would decide which quad passes.
      c.clear_render_target_view(rtv.get(), black);
      c.clear_depth_stencil_view(rhi::get_depth_stencil_view(depth), gpu::clear_depth, cs.clear, 0);
      const rhi::Handle ds = rhi::create_depth_stencil_state(rhi::DepthStencilDesc::make(true, true, cs.func));
      ASSERT_NE(ds, rhi::InvalidHandle);
      rhi::bind_depth_stencil_state(ds, &c);
      const auto red_quad = triangles(quad(-1, 1, 1, -1, 0.3f, gpu::test::red));
      const auto green_quad = triangles(quad(-1, 1, 1, -1, 0.6f, gpu::test::green));
      draw_triangles(c, red_first ? red_quad : green_quad, k.get());
      draw_triangles(c, red_first ? green_quad : red_quad, k.get());
      // "always" lets the later quad win.
      const uint32_t want = cs.expected ? cs.expected : (red_first ? kGreen : kRed);
      EXPECT_TRUE(pixels_match(read_back(target.get()), {{4, 4, want}})) << cs.func << " " << red_first;
      rhi::destroy_depth_stencil_state(ds);
    }
  rhi::destroy_texture(depth);
}

TEST_F(RenderStates, SamplerFilterTable)
{
  // For min and mag, 0 is point and 1 is linear; for mip, 0 and 1 are both point and 2 is linear.
  // One value outside these ranges turns the whole filter to point, so 1, 1, 3 loses its linear
  // min and mag as well.
  struct Case {
    uint32_t min, mag, mip;
    gpu::Filter filter;
  } cases[] = {
      {0, 0, 0, gpu::Filter::MinMagMipPoint},         {0, 0, 1, gpu::Filter::MinMagMipPoint},
      {0, 0, 2, gpu::Filter::MinMagPointMipLinear},   {0, 1, 0, gpu::Filter::MinPointMagLinearMipPoint},
      {0, 1, 2, gpu::Filter::MinPointMagMipLinear},   {1, 0, 1, gpu::Filter::MinLinearMagMipPoint},
      {1, 0, 2, gpu::Filter::MinLinearMagPointMipLinear}, {1, 1, 0, gpu::Filter::MinMagLinearMipPoint},
      {1, 1, 2, gpu::Filter::MinMagMipLinear},        {1, 1, 3, gpu::Filter::MinMagMipPoint},
      {2, 1, 2, gpu::Filter::MinMagMipPoint},         {1, 3, 0, gpu::Filter::MinMagMipPoint},
  };
  for (const Case& cs : cases) {
    rhi::SamplerStateDesc d;
    // Three different address modes, so that a mix-up of the u, v and w axes shows: 0 is wrap, 1
    // clamp and 2 mirror.
    d.samplers[0] = rhi::SamplerDesc::make(0, 1, 2, cs.min, cs.mag, cs.mip, 0.5f);
    // Address mode 3 is outside the known ones and must fall back to wrap, checked on the u axis.
    d.samplers[1] = rhi::SamplerDesc::make(3, 3, 3, 0, 0, 0);
    d.count = 2;
    const rhi::Handle h = rhi::create_sampler_state(d);
    ASSERT_NE(h, rhi::InvalidHandle);
    const gpu::SamplerDesc& s = rhi::get_sampler(h, 0)->desc();
    EXPECT_EQ(s.filter, cs.filter) << cs.min << cs.mag << cs.mip;
    EXPECT_EQ(s.address_u, gpu::AddressMode::Wrap);
    EXPECT_EQ(s.address_v, gpu::AddressMode::Clamp);
    EXPECT_EQ(s.address_w, gpu::AddressMode::Mirror);
    EXPECT_EQ(s.mip_lod_bias, 0.5f);
    EXPECT_EQ(rhi::get_sampler(h, 1)->desc().address_u, gpu::AddressMode::Wrap);
    // Only indices below the count have a sampler; index 2 of a set of two gives null.
    EXPECT_EQ(rhi::get_sampler(h, 2), nullptr);
    rhi::destroy_sampler_state(h);
  }
  // No samplers, or more than there are slots: no set.
  for (uint32_t count : {0u, 17u, 1000u}) {
    rhi::SamplerStateDesc d;
    d.count = count;
    EXPECT_EQ(rhi::create_sampler_state(d), rhi::InvalidHandle) << count;
  }
  rhi::destroy_sampler_state(rhi::InvalidHandle);
}

// A 2 x 2 texture (red, green / blue, white) magnified onto 8 x 8 pixels.
TEST_F(RenderStates, SamplersDecideTheMagnifiedPixels)
{
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 2;
  td.data[0] = texels;
  const rhi::Handle tex = rhi::create_texture(td);
  ASSERT_NE(tex, rhi::InvalidHandle);
  Env& e = env();
  DeviceContext& c = *e.context;
  Ref<Texture2D> target = make_target(8, 8);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  Ref<Buffer> k = make_constants(constants(1, 1, 0, 0));

  const auto draw = [&](const rhi::SamplerDesc& s, float uv_scale) {
    rhi::SamplerStateDesc d;
    // The count keeps its default. Since a set of 0 samplers is refused, the valid handle expected
    // below also shows that the default covers this one sampler.
    d.samplers[0] = s;
    const rhi::Handle h = rhi::create_sampler_state(d);
    EXPECT_NE(h, rhi::InvalidHandle);
    bind_target(c, rtv.get(), nullptr, 8, 8);
    c.ps_set_shader(e.shaders.ps_textured.get());
    rhi::bind_texture(tex, 0, &c);
    rhi::bind_sampler_state(h, &c);
    c.clear_render_target_view(rtv.get(), black);
    std::vector<Vertex> q = quad(-1, 1, 1, -1, 0.5f, white);
    // Scaling the coordinates beyond 1 is what brings the address mode into play.
    for (Vertex& v : q) {
      v.u *= uv_scale;
      v.v *= uv_scale;
    }
    draw_triangles(c, triangles(q), k.get());
    rhi::destroy_sampler_state(h);
    return read_back(target.get());
  };

  // All bytes zero: point filtering and wrap, so u 0..2 repeats the two columns.
  const Image point = draw(rhi::SamplerDesc{}, 2.0f);
  // Pixel centres are sampled: x 1 gives u = 1.5 / 8 * 2 = 0.375, the red column, and x 2 gives
  // 0.625, the green one. X 5 gives 1.375, which wraps to 0.375 and is red again.
  EXPECT_TRUE(pixels_match(point, {{1, 0, kRed}, {2, 0, kGreen}, {5, 0, kRed}, {6, 1, kGreen}, {1, 2, kBlue},
                                   {3, 3, 0xFFFFFFFF}, {5, 5, kRed}}));
  // Linear with clamp: the texels blend between their centres and hold beyond them.
  const Image linear = draw(rhi::SamplerDesc::make(1, 1, 1, 1, 1, 2), 1.0f);
  // Pixel 3 has its centre at 3.5 / 8 * 2 = 0.875 texels, which is 0.375 of the way from the red
  // centre at 0.5 to the green one at 1.5. That gives 0.625 red and 0.375 green; the 3 allows for
  // rounding.
  EXPECT_TRUE(pixels_match(linear, {{0, 0, kRed}, {3, 0, argb(0.625f, 0.375f, 0)}, {7, 0, kGreen}}, 3));
  rhi::destroy_texture(tex);
}

TEST_F(RenderStates, RasterizerStatesFromTheirKeys)
{
  gpu::RasterizerState* s = rhi::get_rasterizer_state(rhi::rkCullBack | rhi::rkScissor);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->desc().fill_mode, gpu::FillMode::Solid);
  EXPECT_EQ(s->desc().cull_mode, gpu::CullMode::Back);
  EXPECT_TRUE(s->desc().scissor_enable);
  EXPECT_FALSE(s->desc().front_counter_clockwise);
  EXPECT_TRUE(s->desc().depth_clip_enable);
  // The same key must return the same object, so states can be compared by pointer. The test
  // releases none of them.
  EXPECT_EQ(rhi::get_rasterizer_state(rhi::rkCullBack | rhi::rkScissor), s);
  // Bits above the five of the key take no part.
  EXPECT_EQ(rhi::get_rasterizer_state(rhi::rkCullBack | rhi::rkScissor | 0x100u), s);
  gpu::RasterizerState* w = rhi::get_rasterizer_state(rhi::rkCullFront | rhi::rkWireframe);
  ASSERT_NE(w, nullptr);
  // Both differ in cull and fill mode, so they must not share a cache entry.
  EXPECT_NE(w, s);
  EXPECT_EQ(w->desc().fill_mode, gpu::FillMode::Wireframe);
  EXPECT_EQ(w->desc().cull_mode, gpu::CullMode::Front);
  EXPECT_EQ(rhi::get_rasterizer_state(rhi::rkCullNone)->desc().cull_mode, gpu::CullMode::None);
}

} // namespace render_states_test
