// Resource slots and constant buffers per stage, and null views, on real pixels.
#include "tests/support/support_GpuDevice.h"

namespace gpu::test {
namespace {

const char* const ps_slots_source = R"(#line 1 "test_slots.ps"
Texture2D stripes_texture : register(t0); SamplerState wrap_sampler : register(s0);
Texture2D grey_texture : register(t5); SamplerState clamp_sampler : register(s3);
cbuffer Scale : register(b0) { float4 scale; };
cbuffer Tint : register(b7) { float4 tint; };
struct fragment_in { float4 position : SV_Position; float4 color : COLOR0; float2 uv : TEXCOORD0; };
float4 main(fragment_in i) : SV_Target0
{
  float wrapped = stripes_texture.Sample(wrap_sampler, i.uv * 2).r;
  float clamped = stripes_texture.Sample(clamp_sampler, i.uv * 2).r;
  float grey = grey_texture.Sample(wrap_sampler, i.uv).r;
  return float4(wrapped, clamped, grey, 1) * scale * tint;
}
)";

// Each texture-sampler pair on its unit, constant buffers per stage: the vertex stage's b0 holds the
// transform while the pixel stage's b0 and b7 hold other buffers.
TEST(GpuSlots, TexturePairsAndConstantBuffersPerStage)
{
  Env& e = env();
  std::vector<uint8_t> code = compile(ShaderStage::Pixel, "test_slots.ps", ps_slots_source);
  PixelShader* raw = nullptr;
  ASSERT_EQ(e.device->create_pixel_shader(code.data(), code.size(), &raw), result_ok);
  Ref<PixelShader> ps = Ref<PixelShader>::adopt(raw);
  const uint8_t stripes[8] = {0, 0, 0, 255, 255, 255, 255, 255}; // black, white
  const uint8_t grey[4] = {128, 128, 128, 255};
  Texture2DDesc d;
  d.width = 2;
  d.height = 1;
  d.format = Format::B8G8R8A8_UNorm;
  d.bind_flags = bind_shader_resource;
  SubresourceData init{stripes, 8, 0};
  Texture2D* t = nullptr;
  ASSERT_EQ(e.device->create_texture_2d(d, &init, &t), result_ok);
  Ref<Texture2D> stripes_tex = Ref<Texture2D>::adopt(t);
  d.width = 1;
  init = {grey, 4, 0};
  ASSERT_EQ(e.device->create_texture_2d(d, &init, &t), result_ok);
  Ref<Texture2D> grey_tex = Ref<Texture2D>::adopt(t);
  ShaderResourceView* v = nullptr;
  ASSERT_EQ(e.device->create_shader_resource_view(stripes_tex.get(), nullptr, &v), result_ok);
  Ref<ShaderResourceView> stripes_srv = Ref<ShaderResourceView>::adopt(v);
  ASSERT_EQ(e.device->create_shader_resource_view(grey_tex.get(), nullptr, &v), result_ok);
  Ref<ShaderResourceView> grey_srv = Ref<ShaderResourceView>::adopt(v);
  SamplerDesc sd;
  sd.filter = Filter::MinMagMipPoint;
  sd.address_u = sd.address_v = AddressMode::Wrap;
  SamplerState* s = nullptr;
  ASSERT_EQ(e.device->create_sampler_state(sd, &s), result_ok);
  Ref<SamplerState> wrap = Ref<SamplerState>::adopt(s);
  sd.address_u = sd.address_v = AddressMode::Clamp;
  ASSERT_EQ(e.device->create_sampler_state(sd, &s), result_ok);
  Ref<SamplerState> clamp = Ref<SamplerState>::adopt(s);
  const float one[4] = {1, 1, 1, 1}, tint[4] = {1, 1, 2, 1};
  Ref<Buffer> scale_cb = make_buffer(bind_constant_buffer, one, 16);
  Ref<Buffer> tint_cb = make_buffer(bind_constant_buffer, tint, 16);

  const uint32_t w = 16, h = 4;
  Ref<Texture2D> target = make_target(w, h);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  DeviceContext& c = *e.context;
  const float black[4] = {0, 0, 0, 1};
  c.clear_render_target_view(rtv.get(), black);
  bind_target(c, rtv.get(), nullptr, w, h);
  c.ps_set_shader(ps.get());
  ShaderResourceView* srvs[6] = {stripes_srv.get(), nullptr, nullptr, nullptr, nullptr, grey_srv.get()};
  c.ps_set_shader_resources(0, 6, srvs);
  SamplerState* samplers[4] = {wrap.get(), nullptr, nullptr, clamp.get()};
  c.ps_set_samplers(0, 4, samplers);
  Buffer* ps_cbs[8] = {scale_cb.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, tint_cb.get()};
  c.ps_set_constant_buffers(0, 8, ps_cbs);
  // A vertex transform that squeezes nothing: if the pixel stage's b0 read this buffer, green and blue would vanish.
  Ref<Buffer> xform = make_constants(constants(1, 1, 0, 0));
  draw_triangles(c, triangles(quad(-1, 1, 1, -1, 0.5f, one)), xform.get());
  c.clear_state();
  // x = 1: both lookups in the black texel; x = 6: both in the white one; x = 10: wrapped back to black,
  // clamped to white. Blue: the grey texel doubled by the pixel stage's b7.
  EXPECT_TRUE(pixels_match(read_back(target.get()), {{1, 1, 0xFF0000FF}, {6, 1, 0xFFFFFFFF}, {10, 1, 0xFF00FFFF}}));

  // A null view samples as zero in every channel, alpha too.
  c.clear_render_target_view(rtv.get(), black);
  bind_target(c, rtv.get(), nullptr, w, h);
  c.ps_set_shader(e.shaders.ps_textured.get());
  ShaderResourceView* none[1] = {nullptr};
  c.ps_set_shader_resources(0, 1, none);
  draw_triangles(c, triangles(quad(-1, 1, 1, -1, 0.5f, one)), xform.get());
  c.clear_state();
  EXPECT_TRUE(pixels_match(read_back(target.get()), {{3, 1, 0x00000000}}));
}

} // namespace
} // namespace gpu::test
