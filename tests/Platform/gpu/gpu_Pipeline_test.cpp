// Fixed-function state on real pixels: depth, culling, viewport and scissor, blending, instancing.
#include "tests/support/support_GpuDevice.h"

#include <cmath>
#include <cstring>

namespace gpu::test {
namespace {

const float red[4] = {1, 0, 0, 1};
const float green[4] = {0, 1, 0, 1};
const float blue[4] = {0, 0, 1, 1};
const float black[4] = {0, 0, 0, 1};
// Packed as alpha, red, green, blue from the top byte down, the layout the pixel probes use, while
// the float arrays above run red, green, blue, alpha.
const uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000;

// With write false the comparison still decides whether a pixel's colour lands, but a passing
// pixel leaves the stored depth as it was.
Ref<DepthStencilState> depth_state(Comparison func, bool write = true, bool enable = true)
{
  DepthStencilDesc d;
  d.depth_enable = enable;
  d.depth_write_mask = write ? DepthWriteMask::All : DepthWriteMask::Zero;
  d.depth_func = func;
  DepthStencilState* s = nullptr;
  EXPECT_EQ(env().device->create_depth_stencil_state(d, &s), result_ok);
  return Ref<DepthStencilState>::adopt(s);
}

// ccw picks which winding counts as the front and cull picks which side is dropped, so the same
// CullMode removes opposite quads when ccw flips. Fields not set here keep the defaults of
// RasterizerDesc.
Ref<RasterizerState> raster_state(CullMode cull, bool ccw = false, bool scissor = false)
{
  RasterizerDesc d;
  d.cull_mode = cull;
  d.front_counter_clockwise = ccw;
  d.scissor_enable = scissor;
  RasterizerState* s = nullptr;
  EXPECT_EQ(env().device->create_rasterizer_state(d, &s), result_ok);
  return Ref<RasterizerState>::adopt(s);
}

// Turns one stored depth texel back into a float between 0 and 1. Rows are taken as tightly
// packed, w texels each, and memcpy reads the value without caring about alignment. Formats
// without a case of their own are read as a 32-bit float.
float depth_value(Format f, const std::vector<uint8_t>& bytes, uint32_t w, uint32_t x, uint32_t y)
{
  const size_t i = size_t(y) * w + x;
  switch (f) {
  // A 16-bit value is a fraction of 65535: 0.6 is stored as 39321 and comes back as 0.6.
  case Format::D16_UNorm: { uint16_t v; std::memcpy(&v, &bytes[i * 2], 2); return v / 65535.0f; }
  // Depth sits in the low 24 bits; the mask drops the stencil byte above them.
  case Format::D24_UNorm_S8_UInt: { uint32_t v; std::memcpy(&v, &bytes[i * 4], 4); return (v & 0xFFFFFF) / 16777215.0f; }
  default: { float v; std::memcpy(&v, &bytes[i * 4], 4); return v; }
  }
}

// Three overlapping quads: far red over everything, near green on the left half, middle blue over everything.
struct DepthCase {
  const char* what;
  Format format;
  Comparison func;
  float clear;
  float red_z, green_z, blue_z;
  // False draws the green quad with the depth test on but depth writes off.
  bool green_writes;
  uint32_t left, right; // expected colours
  float left_depth, right_depth;
};

TEST(GpuPipeline, DepthTestFollowsTheComparisonAndTheClearValue)
{
  // In the first case red passes at 0.3 > 0 and green at 0.6 > 0.3 on the left. Blue at 0.45 then
  // fails against 0.6 on the left but beats 0.3 on the right, leaving green and blue. The
  // less-equal case mirrors this with 0.7, 0.2 and 0.45 against a clear of 1. In the last case
  // green shows no trace in depth, so blue meets 0.3 everywhere and covers both halves.
  const DepthCase cases[] = {
      {"reversed, D32", Format::D32_Float, Comparison::Greater, 0.0f, 0.3f, 0.6f, 0.45f, true, kGreen, kBlue, 0.6f, 0.45f},
      {"reversed, D24S8", Format::D24_UNorm_S8_UInt, Comparison::Greater, 0.0f, 0.3f, 0.6f, 0.45f, true, kGreen, kBlue, 0.6f, 0.45f},
      {"reversed, D16", Format::D16_UNorm, Comparison::Greater, 0.0f, 0.3f, 0.6f, 0.45f, true, kGreen, kBlue, 0.6f, 0.45f},
      {"less-equal, clear 1", Format::D32_Float, Comparison::LessEqual, 1.0f, 0.7f, 0.2f, 0.45f, true, kGreen, kBlue, 0.2f, 0.45f},
      {"reversed, near quad leaves depth alone", Format::D32_Float, Comparison::Greater, 0.0f, 0.3f, 0.6f, 0.45f, false, kBlue,
       kBlue, 0.45f, 0.45f},
  };
  Env& e = env();
  DeviceContext& c = *e.context;
  const uint32_t w = 32, h = 16;
  for (const DepthCase& k : cases) {
    SCOPED_TRACE(k.what);
    Ref<Texture2D> color = make_target(w, h);
    Ref<Texture2D> depth = make_target(w, h, k.format);
    Ref<RenderTargetView> rtv = make_rtv(color.get());
    Ref<DepthStencilView> dsv = make_dsv(depth.get());
    c.clear_render_target_view(rtv.get(), black);
    // The clear value has to suit the comparison: 0 lets the first quad pass under Greater,
    // whereas a clear to 1 would reject all three.
    c.clear_depth_stencil_view(dsv.get(), clear_depth, k.clear, 0);
    bind_target(c, rtv.get(), dsv.get(), w, h);
    Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
    Ref<DepthStencilState> test = depth_state(k.func);
    Ref<DepthStencilState> test_no_write = depth_state(k.func, false);
    c.om_set_depth_stencil_state(test.get(), 0);
    draw_triangles(c, triangles(quad(-1, 1, 1, -1, k.red_z, red)), cb.get());
    c.om_set_depth_stencil_state(k.green_writes ? test.get() : test_no_write.get(), 0);
    draw_triangles(c, triangles(quad(-1, 1, 0, -1, k.green_z, green)), cb.get());
    // Writes go back on for blue; in the last case its 0.45 has to reach the depth buffer on both
    // halves.
    c.om_set_depth_stencil_state(test.get(), 0);
    draw_triangles(c, triangles(quad(-1, 1, 1, -1, k.blue_z, blue)), cb.get());
    c.clear_state();
    // Columns 15 and 16 are the last of the left half and the first of the right, so an edge that
    // is off by one pixel fails.
    EXPECT_TRUE(pixels_match(read_back(color.get()), {{2, 2, k.left}, {w / 2 - 1, h - 1, k.left}, {w / 2, 0, k.right}, {w - 1, h - 1, k.right}}));
    std::vector<uint8_t> d = read_subresource(depth.get(), 0);
    // 16 bits step by about 1.5e-5: 0.45 is stored as 29491 / 65535, some 4e-6 too high, which the
    // tighter limit would reject.
    const float tolerance = k.format == Format::D16_UNorm ? 1e-4f : 1e-6f;
    EXPECT_NEAR(depth_value(k.format, d, w, 3, 5), k.left_depth, tolerance);
    EXPECT_NEAR(depth_value(k.format, d, w, w - 3, 5), k.right_depth, tolerance);
  }
}

TEST(GpuPipeline, ViewportDepthRangeMapsZeroToOne)
{
  DeviceContext& c = *env().context;
  Ref<Texture2D> color = make_target(8, 8);
  Ref<Texture2D> depth = make_target(8, 8, Format::D32_Float);
  Ref<RenderTargetView> rtv = make_rtv(color.get());
  Ref<DepthStencilView> dsv = make_dsv(depth.get());
  // The test sets no depth state of its own, so the state in force has to let 0.25 and 0.5 pass
  // against 1 and write them. The colour target is not cleared because just the depth is read.
  c.clear_depth_stencil_view(dsv.get(), clear_depth, 1.0f, 0);
  bind_target(c, rtv.get(), dsv.get(), 8, 8);
  // Depth becomes 0.25 + z * (0.75 - 0.25), so z = 0 is stored as 0.25 and z = 0.5 as 0.5.
  Viewport vp{0, 0, 8, 8, 0.25f, 0.75f};
  // Has to follow bind_target, which sets up the full-target viewport that the other draws use.
  c.rs_set_viewports(1, &vp);
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  draw_triangles(c, triangles(quad(-1, 1, 0, -1, 0.0f, red)), cb.get());
  draw_triangles(c, triangles(quad(0, 1, 1, -1, 0.5f, red)), cb.get());
  c.clear_state();
  std::vector<uint8_t> d = read_subresource(depth.get(), 0);
  EXPECT_NEAR(depth_value(Format::D32_Float, d, 8, 1, 1), 0.25f, 1e-6f);
  EXPECT_NEAR(depth_value(Format::D32_Float, d, 8, 6, 6), 0.5f, 1e-6f);
}

// A clockwise quad on the left, a counter-clockwise one on the right.
struct CullCase {
  const char* what;
  CullMode cull;
  bool front_ccw;
  uint32_t left, right;
};

TEST(GpuPipeline, CullModeAndFrontFaceRule)
{
  // Red on the left is wound clockwise, green on the right counter-clockwise. With clockwise
  // fronts, culling back faces removes green; declaring counter-clockwise the front makes red the
  // back face, so the same cull mode removes red instead.
  const CullCase cases[] = {
      {"no culling", CullMode::None, false, kRed, kGreen},
      {"back faces culled, clockwise front", CullMode::Back, false, kRed, kBlack},
      {"front faces culled, clockwise front", CullMode::Front, false, kBlack, kGreen},
      {"back faces culled, counter-clockwise front", CullMode::Back, true, kBlack, kGreen},
  };
  DeviceContext& c = *env().context;
  for (const CullCase& k : cases) {
    SCOPED_TRACE(k.what);
    Ref<Texture2D> color = make_target(16, 8);
    Ref<RenderTargetView> rtv = make_rtv(color.get());
    c.clear_render_target_view(rtv.get(), black);
    bind_target(c, rtv.get(), nullptr, 16, 8);
    Ref<RasterizerState> rs = raster_state(k.cull, k.front_ccw);
    c.rs_set_state(rs.get());
    Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
    // The flag asks for clockwise order. Both quads go into one vertex list and one draw call, so
    // the same rasterizer state judges both windings.
    std::vector<Vertex> v = triangles(quad(-1, 1, 0, -1, 0.5f, red), true);
    std::vector<Vertex> right = triangles(quad(0, 1, 1, -1, 0.5f, green), false);
    v.insert(v.end(), right.begin(), right.end());
    draw_triangles(c, v, cb.get());
    c.clear_state();
    EXPECT_TRUE(pixels_match(read_back(color.get()), {{1, 1, k.left}, {6, 6, k.left}, {9, 1, k.right}, {15, 7, k.right}}));
  }
  // Without a rasterizer state the default culls back faces with clockwise fronts.
  Ref<Texture2D> color = make_target(16, 8);
  Ref<RenderTargetView> rtv = make_rtv(color.get());
  c.clear_render_target_view(rtv.get(), black);
  bind_target(c, rtv.get(), nullptr, 16, 8);
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  // Red covers the whole target but is wound counter-clockwise, so it must vanish. The black probe
  // at (12, 4) proves it did, since blue fills just the left half.
  draw_triangles(c, triangles(quad(-1, 1, 1, -1, 0.5f, red), false), cb.get());
  draw_triangles(c, triangles(quad(-1, 1, 0, -1, 0.5f, blue), true), cb.get());
  c.clear_state();
  EXPECT_TRUE(pixels_match(read_back(color.get()), {{1, 1, kBlue}, {12, 4, kBlack}}));
}

TEST(GpuPipeline, ViewportAndScissorUseTheTopLeftOrigin)
{
  DeviceContext& c = *env().context;
  const uint32_t w = 64, h = 32;
  Ref<Texture2D> color = make_target(w, h);
  Ref<RenderTargetView> rtv = make_rtv(color.get());
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  std::vector<Vertex> full = triangles(quad(-1, 1, 1, -1, 0.5f, red));

  // A viewport in the top-left region: clip-space top lands on row 4.
  c.clear_render_target_view(rtv.get(), black);
  bind_target(c, rtv.get(), nullptr, w, h);
  // Covers columns 8 to 23 and rows 4 to 11. The quad takes the left and upper half of that,
  // columns 8 to 15 and rows 4 to 7.
  Viewport vp{8, 4, 16, 8, 0, 1};
  c.rs_set_viewports(1, &vp);
  draw_triangles(c, triangles(quad(-1, 1, 0, 0, 0.5f, green)), cb.get()); // top-left quarter of the viewport
  c.clear_state();
  // The probes sit on both sides of each edge. Row h - 5 = 27 is row 4 counted from the bottom, so
  // it would turn green if the origin were flipped.
  EXPECT_TRUE(pixels_match(read_back(color.get()), {{8, 4, kGreen}, {15, 7, kGreen}, {16, 4, kBlack}, {8, 8, kBlack},
                                                     {7, 4, kBlack}, {8, 3, kBlack}, {8, h - 5, kBlack}}));

  // The scissor rectangle cuts only when the rasterizer state enables it, and clears ignore it.
  struct Case {
    bool enabled;
    uint32_t inside, outside;
  } cases[] = {{true, kRed, kBlue}, {false, kRed, kRed}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.enabled ? "scissor on" : "scissor off");
    // Needed on each pass, since clear_state at the end of the previous step dropped the target
    // and viewport.
    bind_target(c, rtv.get(), nullptr, w, h);
    Ref<RasterizerState> rs = raster_state(CullMode::Back, false, true);
    Ref<RasterizerState> plain = raster_state(CullMode::Back, false, false);
    c.rs_set_state(k.enabled ? rs.get() : plain.get());
    // Left, top, right, bottom, with right and bottom exclusive: columns 40 to 59 and rows 2 to 9
    // are inside.
    Rect r{40, 2, 60, 10};
    c.rs_set_scissor_rects(1, &r);
    // Cleared after the scissor is set on purpose: blue outside the rectangle shows that the clear
    // was not cut. Moving this line above the scissor calls would lose that check.
    c.clear_render_target_view(rtv.get(), blue);
    draw_triangles(c, full, cb.get());
    c.clear_state();
    EXPECT_TRUE(pixels_match(read_back(color.get()), {{40, 2, k.inside}, {59, 9, k.inside}, {39, 2, k.outside},
                                                       {40, 1, k.outside}, {60, 9, k.outside}, {59, 10, k.outside},
                                                       {40, h - 3, k.outside}}));
  }
}

// Clamps, then rounds to the nearest step: 0.85 gives 216.75 and so 217, while 1.3 gives 255 and
// -0.3 gives 0.
uint8_t unorm(float v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

// Colour factors are refused for alpha, so the alpha part takes the matching alpha factor.
Blend alpha_factor(Blend b)
{
  // The multiply case, for example, uses DestColor for colour and gets DestAlpha for alpha.
  // Factors that are not colour factors, such as One or SrcAlpha, pass through unchanged.
  switch (b) {
  case Blend::SrcColor: return Blend::SrcAlpha;
  case Blend::InvSrcColor: return Blend::InvSrcAlpha;
  case Blend::DestColor: return Blend::DestAlpha;
  case Blend::InvDestColor: return Blend::InvDestAlpha;
  default: return b;
  }
}

struct BlendCase {
  const char* what;
  bool enable;
  Blend src, dest;
  BlendOp op;
  // Channels left out of the mask keep the destination value, even with blending off.
  uint8_t mask;
  float expect[4]; // from destination (0.5, 0.25, 1, 1) and source (0.8, 0.6, 0.2, 0.5)
};

TEST(GpuPipeline, BlendModes)
{
  const float dst[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  const float src[4] = {0.8f, 0.6f, 0.2f, 0.5f};
  // Source-over with alpha 0.5: red is 0.8 * 0.5 + 0.5 * 0.5 = 0.65.
  auto mixa = [&](int i) { return src[i] * src[3] + dst[i] * (1 - src[3]); };
  // Reverse subtract is destination minus source, so red 0.5 - 0.8 clamps to 0 and blue is 1 - 0.2
  // = 0.8. Source colour squares the source before adding: green is 0.6 * 0.6 + 0.25 = 0.61 and
  // red, at 1.14, clamps to 1.
  const BlendCase cases[] = {
      {"off", false, Blend::One, Blend::Zero, BlendOp::Add, color_write_all, {0.8f, 0.6f, 0.2f, 0.5f}},
      {"alpha", true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, color_write_all,
       {mixa(0), mixa(1), mixa(2), 0.5f * 0.5f + 0.5f}},
      {"additive", true, Blend::One, Blend::One, BlendOp::Add, color_write_all, {1.0f, 0.85f, 1.0f, 1.0f}},
      {"reverse subtract", true, Blend::One, Blend::One, BlendOp::RevSubtract, color_write_all, {0.0f, 0.0f, 0.8f, 0.5f}},
      {"multiply", true, Blend::DestColor, Blend::Zero, BlendOp::Add, color_write_all, {0.4f, 0.15f, 0.2f, 0.5f}},
      {"source colour", true, Blend::SrcColor, Blend::One, BlendOp::Add, color_write_all, {1.0f, 0.61f, 1.0f, 1.0f}},
      {"red and alpha only", false, Blend::One, Blend::Zero, BlendOp::Add, color_write_red | color_write_alpha,
       {0.8f, 0.25f, 1.0f, 0.5f}},
  };
  DeviceContext& c = *env().context;
  Ref<Texture2D> color = make_target(8, 8);
  Ref<RenderTargetView> rtv = make_rtv(color.get());
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  for (const BlendCase& k : cases) {
    SCOPED_TRACE(k.what);
    BlendDesc d;
    // Colour factors and operation come first, then the same three for alpha, then the write mask.
    d.target[0] = {k.enable, k.src, k.dest, k.op, alpha_factor(k.src), alpha_factor(k.dest), k.op, k.mask};
    BlendState* bs = nullptr;
    ASSERT_EQ(env().device->create_blend_state(d, &bs), result_ok);
    Ref<BlendState> blend = Ref<BlendState>::adopt(bs);
    // All cases share one target, so without a fresh clear each would blend over the previous
    // result.
    c.clear_render_target_view(rtv.get(), dst);
    bind_target(c, rtv.get(), nullptr, 8, 8);
    c.om_set_blend_state(blend.get(), nullptr, 0xFFFFFFFFu);
    draw_triangles(c, triangles(quad(-1, 1, 0, -1, 0.5f, src)), cb.get()); // the left half only
    c.clear_state();
    const uint32_t want = uint32_t(unorm(k.expect[3])) << 24 | uint32_t(unorm(k.expect[0])) << 16 |
                          uint32_t(unorm(k.expect[1])) << 8 | unorm(k.expect[2]);
    // Columns 0 to 3 are blended; (6, 3) lies outside the quad and must still hold the clear
    // colour. The destination is rounded to 8 bits before blending, 0.5 becoming 128 / 255, so
    // results can stray slightly from the float arithmetic.
    EXPECT_TRUE(pixels_match(read_back(color.get()), {{1, 1, want}, {3, 7, want}, {6, 3, argb(dst[0], dst[1], dst[2], dst[3])}}, 2));
  }
  BlendDesc colour_for_alpha;
  colour_for_alpha.target[0].blend_enable = true;
  // The very substitution alpha_factor() makes is left out here, and creation has to fail.
  colour_for_alpha.target[0].src_blend_alpha = Blend::DestColor;
  BlendState* refused = nullptr;
  EXPECT_EQ(env().device->create_blend_state(colour_for_alpha, &refused), result_invalid_arg);
  BlendDesc independent;
  independent.independent_blend_enable = true;
  BlendState* bs = nullptr;
  // A separate code from the one above: blending per target is a valid request that is not
  // supported.
  EXPECT_EQ(env().device->create_blend_state(independent, &bs), result_not_impl);
}

TEST(GpuPipeline, InstancedAndBaseVertexDraws)
{
  Env& e = env();
  DeviceContext& c = *e.context;
  const uint32_t w = 32, h = 8;
  Ref<Texture2D> color = make_target(w, h);
  Ref<RenderTargetView> rtv = make_rtv(color.get());
  c.clear_render_target_view(rtv.get(), black);
  bind_target(c, rtv.get(), nullptr, w, h);

  // One small quad at the left edge; instances move it right by a quarter of the target each.
  struct Position { float x, y, z; } corner[4] = {{-1, 1, 0.5f}, {-0.5f, 1, 0.5f}, {-1, -1, 0.5f}, {-0.5f, -1, 0.5f}};
  // The offset is in clip space, where 0.5 is 8 of the 32 pixels, so instance n starts at column
  // 8n. Colour bytes run red, green, blue, alpha.
  struct Instance { float dx, dy; uint8_t rgba[4]; } inst[4] = {
      {0.0f, 0, {255, 0, 0, 255}}, {0.5f, 0, {0, 255, 0, 255}}, {1.0f, 0, {0, 0, 255, 255}}, {1.5f, 0, {255, 255, 255, 255}}};
  Ref<Buffer> vb = make_buffer(bind_vertex_buffer, corner, sizeof(corner));
  Ref<Buffer> ib_buffer = make_buffer(bind_index_buffer, quad_indices, sizeof(quad_indices));
  Ref<Buffer> ivb = make_buffer(bind_vertex_buffer, inst, sizeof(inst));
  Buffer* vbs[] = {vb.get(), ivb.get()};
  const uint32_t strides[] = {sizeof(Position), sizeof(Instance)}, offsets[] = {0, 0};
  // Slot 0 advances per vertex and slot 1 per instance, each with its own stride.
  c.ia_set_vertex_buffers(0, 2, vbs, strides, offsets);
  // Layout and vertex shader replace the ones from bind_target, so both lines have to come after
  // it.
  c.ia_set_input_layout(e.shaders.layout_instanced.get());
  c.vs_set_shader(e.shaders.vs_instanced.get());
  // Instances 0 and 1 unindexed, then 2 and 3 indexed from start instance 2.
  c.draw_instanced(3, 2, 0, 0); // the first triangle only
  c.ia_set_index_buffer(ib_buffer.get(), Format::R16_UInt, 0);
  // Start instance 2 shifts the per-instance data: the two instances drawn read elements 2 and 3.
  // If it were ignored, they would redraw columns 0 to 15 and leave the right half black.
  c.draw_indexed_instanced(6, 2, 0, 0, 2);
  c.clear_state();
  const Image img = read_back(color.get());
  // Instances 0 and 1 show their upper-left triangle only; 2 and 3 the whole quad.
  EXPECT_TRUE(pixels_match(img, {{0, 0, kRed}, {7, 7, kBlack}, {8, 0, kGreen}, {15, 7, kBlack}, {16, 0, kBlue}, {23, 7, kBlue},
                                 {24, 0, 0xFFFFFFFF}, {31, 7, 0xFFFFFFFF}}));

  // Base vertex and start index pick the second quad of a buffer holding two.
  c.clear_render_target_view(rtv.get(), black);
  // Brings back the ordinary vertex shader and layout that the instanced draw had replaced.
  bind_target(c, rtv.get(), nullptr, w, h);
  std::vector<Vertex> two = quad(-1, 1, 0, -1, 0.5f, red);
  std::vector<Vertex> second = quad(0, 1, 1, -1, 0.5f, green);
  two.insert(two.end(), second.begin(), second.end());
  // The three leading 7s are filler that a correct draw skips; the six after them form one quad.
  const uint16_t indices[9] = {7, 7, 7, 0, 1, 2, 2, 1, 3};
  Ref<Buffer> vb2 = make_buffer(bind_vertex_buffer, two.data(), uint32_t(two.size() * sizeof(Vertex)));
  Ref<Buffer> ib2 = make_buffer(bind_index_buffer, indices, sizeof(indices));
  Ref<Buffer> cb = make_constants(constants(1, 1, 0, 0));
  Buffer* one[] = {vb2.get()};
  const uint32_t stride = sizeof(Vertex), zero = 0;
  c.ia_set_vertex_buffers(0, 1, one, &stride, &zero);
  // The index buffer is bound at an offset of one index, so start index 2 reads from the fourth.
  c.ia_set_index_buffer(ib2.get(), Format::R16_UInt, 2);
  Buffer* cbs[] = {cb.get()};
  c.vs_set_constant_buffers(0, 1, cbs);
  // Reading starts at element 1 + 2 = 3 and yields 0, 1, 2, 2, 1, 3. Base vertex 4 turns these
  // into 4, 5, 6, 6, 5, 7, the green quad. Without the base vertex the red one would appear, which
  // the black probe at (1, 1) rules out.
  c.draw_indexed(6, 2, 4);
  c.clear_state();
  EXPECT_TRUE(pixels_match(read_back(color.get()), {{1, 1, kBlack}, {w / 2 + 1, 1, kGreen}, {w - 1, h - 1, kGreen}}));
}

} // namespace
} // namespace gpu::test
