/*
 * Draws a textured, indexed, tinted quad and compares single pixels with computed colours, once in
 * the back buffer and once in an offscreen target. TexturedScene owns the buffers, view and
 * sampler; its draw() clears, binds and issues the call, and textured_probes() derives the
 * expected pixels from the same target size. The geometry fills clip space and the constant buffer
 * shrinks it into one quarter, so vertex input, constants, texture and sampler must all work for
 * the probes to match. Each test ends with clear_state, because the context is shared.
 */
#include "tests/support/support_GpuDevice.h"

#include <cstring>

namespace gpu::test {
namespace {

const float white[4] = {1, 1, 1, 1};

// A 2x2 texture: red, green on the top row, blue, white below.
Ref<ShaderResourceView> checker()
{
  // Bytes run blue, green, red, alpha to suit the format, so 0, 0, 255, 255 is red and 255, 0, 0,
  // 255 is blue.
  const uint8_t texels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
  Texture2DDesc d;
  d.width = d.height = 2;
  d.format = Format::B8G8R8A8_UNorm;
  d.bind_flags = bind_shader_resource;
  // The row pitch is 8: two texels of 4 bytes.
  SubresourceData init{texels, 8, 0};
  Texture2D* t = nullptr;
  EXPECT_EQ(env().device->create_texture_2d(d, &init, &t), result_ok);
  // This reference ends with the function, so the returned view has to keep the texture alive.
  Ref<Texture2D> tex = Ref<Texture2D>::adopt(t);
  ShaderResourceView* v = nullptr;
  EXPECT_EQ(env().device->create_shader_resource_view(t, nullptr, &v), result_ok);
  return Ref<ShaderResourceView>::adopt(v);
}

Ref<SamplerState> point_sampler()
{
  SamplerDesc d;
  // Point filtering gives a hard edge between texels, which the probes on both sides of the quad's
  // middle depend on.
  d.filter = Filter::MinMagMipPoint;
  SamplerState* s = nullptr;
  EXPECT_EQ(env().device->create_sampler_state(d, &s), result_ok);
  return Ref<SamplerState>::adopt(s);
}

// Records or draws the checker quad scaled into the top-right quarter, tinted through the constant buffer.
struct TexturedScene {
  Ref<Buffer> vb, ib, cb;
  Ref<ShaderResourceView> srv = checker();
  Ref<SamplerState> sampler = point_sampler();

  TexturedScene()
  {
    std::vector<Vertex> v = quad(-1, 1, 1, -1, 0.5f, white);
    vb = make_buffer(bind_vertex_buffer, v.data(), uint32_t(v.size() * sizeof(Vertex)));
    ib = make_buffer(bind_index_buffer, quad_indices, sizeof(quad_indices));
    // Created without data; draw() has to fill it before the draw call reads it.
    cb = make_buffer(bind_constant_buffer, nullptr, sizeof(Constants));
  }

  void draw(DeviceContext& c, RenderTargetView* rtv, uint32_t w, uint32_t h)
  {
    const float tint[4] = {1, 0.5f, 1, 1};
    // Scale 0.5 and offset 0.5 on both axes: clip -1 maps to 0 and 1 stays 1, which is the
    // top-right quarter.
    Constants k = constants(0.5f, 0.5f, 0.5f, 0.5f, tint);
    const float clear[4] = {0.25f, 0.25f, 0.25f, 1};
    c.clear_render_target_view(rtv, clear);
    bind_target(c, rtv, nullptr, w, h);
    c.update_subresource(cb.get(), 0, nullptr, &k, 0, 0);
    Buffer* vbs[] = {vb.get()};
    const uint32_t stride = sizeof(Vertex), offset = 0;
    c.ia_set_vertex_buffers(0, 1, vbs, &stride, &offset);
    c.ia_set_index_buffer(ib.get(), Format::R16_UInt, 0);
    Buffer* cbs[] = {cb.get()};
    c.vs_set_constant_buffers(0, 1, cbs);
    // No vertex shader, input layout or topology is set in draw(), so those come from bind_target,
    // which must run first.
    c.ps_set_shader(env().shaders.ps_textured.get());
    ShaderResourceView* srvs[] = {srv.get()};
    c.ps_set_shader_resources(0, 1, srvs);
    SamplerState* samplers[] = {sampler.get()};
    c.ps_set_samplers(0, 1, samplers);
    c.draw_indexed(6, 0, 0);
  }
};

// Texel colours tinted by (1, 0.5, 1) in the top-right quarter; the clear colour elsewhere.
std::vector<Probe> textured_probes(uint32_t w, uint32_t h)
{
  const uint32_t grey = argb(0.25f, 0.25f, 0.25f);
  // The quad starts at column qx and ends above row qy. At 32x48 that is column 16 and row 24,
  // with the texel edge at column 24.
  const uint32_t qx = w / 2, qy = h / 2;
  return {
      {qx + 1, 1, 0xFFFF0000},                  // red texel, top-left of the quad
      {w - 2, 1, 0xFF008000},                   // green, halved
      {qx + 1, qy - 2, 0xFF0000FF},             // blue
      {w - 2, qy - 2, 0xFFFF80FF},              // white, tinted
      {qx - 1, 1, grey}, {qx + 1, qy + 1, grey}, {0, h - 1, grey},
      {qx + qx / 2 - 1, 1, 0xFFFF0000}, {qx + qx / 2, 1, 0xFF008000}, // texel edge at the quad's middle
  };
}

TEST(GpuDraw, TexturedIndexedQuadIntoTheBackBuffer)
{
  Env& e = env();
  TexturedScene scene;
  Texture2D* bb = nullptr;
  ASSERT_EQ(e.swap_chain->get_buffer(0, &bb), result_ok);
  Ref<Texture2D> back = Ref<Texture2D>::adopt(bb);
  Ref<RenderTargetView> rtv = make_rtv(back.get());
  scene.draw(*e.context, rtv.get(), 64, 64);
  EXPECT_TRUE(pixels_match(read_back(back.get()), textured_probes(64, 64)));
  EXPECT_EQ(e.swap_chain->present(0, 0), result_ok);
  e.context->clear_state();
}

TEST(GpuDraw, TexturedIndexedQuadIntoARenderTarget)
{
  Env& e = env();
  TexturedScene scene;
  // Unequal sides, unlike the 64x64 back buffer, expose a mix-up of width and height.
  Ref<Texture2D> target = make_target(32, 48);
  Ref<RenderTargetView> rtv = make_rtv(target.get());
  scene.draw(*e.context, rtv.get(), 32, 48);
  EXPECT_TRUE(pixels_match(read_back(target.get()), textured_probes(32, 48)));
  e.context->clear_state();
}

} // namespace
} // namespace gpu::test
