/*
 * Supplies tests with small shader programs, rectangles and packets to draw through the render
 * interface, and reads the finished frame back as an image. The programs are built on first use,
 * which also brings up the device. A test combines a pipeline state, a vertex buffer and a tint
 * buffer into a packet, queues it in a scene, and ends the frame through the screenshot request.
 * The callback leaves the picture in file-level state, where the next screenshot overwrites it.
 */
#include "tests/support/support_RenderScene.h"

#include <cstring>

#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "render-dx11/rhi_VertexLayout.h"
#include "tests/support/support_RenderDevice.h"

namespace support {

namespace {

// Positions are already in clip space and w is 1, so z reaches the depth test unchanged. The #line
// directive makes compiler messages carry the program's own name.
const char* const scene_vs_source = R"(#line 1 "scene_test.vs"
cbuffer Move : register(b0) { float4 offset; float4 tint; };
struct vertex_in { float3 position : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
struct vertex_out { float4 color : COLOR0; float2 uv : TEXCOORD0; float4 position : SV_Position; };
vertex_out main(vertex_in i)
{
  vertex_out o;
  o.position = float4(i.position.xy + offset.xy, i.position.z, 1.0);
  o.color = i.color * tint;
  o.uv = i.uv;
  return o;
}
)";

const char* const scene_instanced_vs_source = R"(#line 1 "scene_test_instanced.vs"
cbuffer Move : register(b0) { float4 offset; float4 tint; };
struct vertex_in { float3 position : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; float2 shift : TEXCOORD1; };
struct vertex_out { float4 color : COLOR0; float2 uv : TEXCOORD0; float4 position : SV_Position; };
vertex_out main(vertex_in i)
{
  vertex_out o;
  o.position = float4(i.position.xy + offset.xy + i.shift, i.position.z, 1.0);
  o.color = i.color * tint;
  o.uv = i.uv;
  return o;
}
)";

const char* const scene_color_ps_source = R"(#line 1 "scene_test_color.ps"
struct fragment_in { float4 position : SV_POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
float4 main(fragment_in i) : SV_Target0 { return i.color; }
)";

const char* const scene_textured_ps_source = R"(#line 1 "scene_test_textured.ps"
Texture2D albedo : register(t0);
SamplerState albedo_sampler : register(s0);
struct fragment_in { float4 position : SV_POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
float4 main(fragment_in i) : SV_Target0 { return albedo.Sample(albedo_sampler, i.uv) * i.color; }
)";

// The per-vertex elements must match SceneVertex in order and size: 12 bytes of position, 4 of
// colour and 8 of texture coordinate make 24. The instanced form takes TEXCOORD1 from a second
// stream, which feeds the shader's shift.
rhi::VertexLayout scene_vertex_layout(bool instanced)
{
  rhi::VertexLayout l;
  l.clear();
  l.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  l.add_elem(rhi::vsColor, 0, rhi::vfUInt8N, 4);
  l.add_elem(rhi::vsTexcoord, 0, rhi::vfFloat, 2);
  if (instanced) {
    l.add_stream(rhi::streamInstance);
    l.add_elem(rhi::vsTexcoord, 1, rhi::vfFloat, 2);
  }
  return l;
}

rhi::Handle scene_state(const char* vs, const char* ps, bool instanced)
{
  rhi::PipelineStateDesc d;
  d.vprog_layout.assign(scene_vertex_layout(instanced));
  d.set_programs(vs, ps);
  rhi::Handle h = rhi::InvalidHandle;
  rhi::create_pipeline_state(&h, d);
  return h;
}

ScenePrograms make_scene_programs()
{
  // The device has to exist before any shader or pipeline state is built on it.
  render_env();
  // The names passed here are the ones scene_state uses below, so both places must change
  // together.
  rhi::ShaderCache::build(rhi::programVertex, "scene_test.vs", scene_vs_source);
  rhi::ShaderCache::build(rhi::programVertex, "scene_test_instanced.vs", scene_instanced_vs_source);
  rhi::ShaderCache::build(rhi::programFragment, "scene_test_color.ps", scene_color_ps_source);
  rhi::ShaderCache::build(rhi::programFragment, "scene_test_textured.ps", scene_textured_ps_source);
  ScenePrograms p;
  p.color = scene_state("scene_test.vs", "scene_test_color.ps", false);
  p.textured = scene_state("scene_test.vs", "scene_test_textured.ps", false);
  p.instanced = scene_state("scene_test_instanced.vs", "scene_test_color.ps", true);
  return p;
}

gpu::test::Image g_scene_screenshot;
uint32_t g_scene_screenshot_calls = 0;

} // namespace

const ScenePrograms& scene_programs()
{
  static const ScenePrograms p = make_scene_programs();
  return p;
}

void set_tint(rhi::Handle buffer, const float tint[4], float dx, float dy)
{
  // Two registers of four floats, laid out like the shaders' Move block: the offset, then the
  // tint. Clip space is 2 wide, so a dx of 0.5 moves the shape by a quarter of the target's width.
  const float regs[8] = {dx, dy, 0, 0, tint[0], tint[1], tint[2], tint[3]};
  rhi::set_const_data(buffer, 0, 2, regs);
}

rhi::Handle make_tint_buffer(rhi::Handle pipeline_state, const float tint[4], float dx, float dy)
{
  rhi::Handle h = rhi::InvalidHandle;
  rhi::create_vertex_const_buffer(&h, pipeline_state, 0);
  if (h != rhi::InvalidHandle) set_tint(h, tint, dx, dy);
  return h;
}

std::vector<SceneVertex> rect(float x0, float y0, float x1, float y1, const uint8_t rgba[4], float z)
{
  auto v = [&](float x, float y, float u, float t) {
    SceneVertex s{x, y, z, {rgba[0], rgba[1], rgba[2], rgba[3]}, u, t};
    return s;
  };
  // Clip-space y points up, so the top edge y0 is the larger value: rect(-1, 1, 1, -1, ...) covers
  // the whole target. Swapping y0 and y1 would turn both triangles counter-clockwise.
  const SceneVertex tl = v(x0, y0, 0, 0), tr = v(x1, y0, 1, 0), bl = v(x0, y1, 0, 1), br = v(x1, y1, 1, 1);
  return {tl, tr, bl, bl, tr, br};
}

rhi::Handle rect_buffer(float x0, float y0, float x1, float y1, const uint8_t rgba[4], float z)
{
  const std::vector<SceneVertex> v = rect(x0, y0, x1, y1, rgba, z);
  rhi::Handle h = rhi::InvalidHandle;
  // Six vertices of 24 bytes, 144 in all.
  rhi::create_vertex_buffer(&h, uint32_t(v.size() * sizeof(SceneVertex)), v.data(), rhi::usageStatic);
  return h;
}

rhi::RenderPacket scene_packet(rhi::Handle pipeline_state, rhi::Handle vertices, uint32_t triangles,
                               rhi::Handle tint_buffer)
{
  rhi::RenderPacket p;
  p.pipeline_state = pipeline_state;
  // Only the per-vertex stream is set. A packet for the instanced program needs its instance
  // stream added by the caller.
  p.vertex_stream_count = 1;
  p.vertex_buffers[0] = vertices;
  p.primitive_count = triangles;
  // With InvalidHandle, for example from a failed make_tint_buffer, the packet is given no const
  // buffer.
  if (tint_buffer != rhi::InvalidHandle) {
    p.vertex_const_buffer_count = 1;
    p.vertex_const_buffers[0] = tint_buffer;
  }
  return p;
}

void test_screenshot_callback(uint32_t width, uint32_t height, const void* pixels)
{
  ++g_scene_screenshot_calls;
  g_scene_screenshot.width = width;
  g_scene_screenshot.height = height;
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  // The pixels are copied as tightly packed rows of four bytes each, so a 2 x 2 picture takes 16
  // bytes. Widening to size_t first keeps the product from overflowing 32 bits.
  g_scene_screenshot.bgra.assign(p, p + size_t(width) * height * 4);
}

uint32_t screenshot_calls() { return g_scene_screenshot_calls; }
const gpu::test::Image& last_screenshot() { return g_scene_screenshot; }

gpu::test::Image end_frame_with_screenshot()
{
  // The counter tells a new picture from one left by an earlier frame: if end_frame did not run
  // the callback, the count is unchanged and an empty image is returned.
  const uint32_t before = g_scene_screenshot_calls;
  // A frame end without a scene presents nothing, so a request would stay pending for a later frame's.
  if (rhi::queued_batch_count() == 0) {
    rhi::end_frame();
    return gpu::test::Image{};
  }
  rhi::request_screenshot(&test_screenshot_callback);
  rhi::end_frame();
  return g_scene_screenshot_calls != before ? g_scene_screenshot : gpu::test::Image{};
}

} // namespace support
