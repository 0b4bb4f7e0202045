/*
 * Gives 2-D tests a shared Render2D with a frame around each pass, and small font packages made in
 * memory. begin_frame opens a scene with one packet list, and end_frame closes the pass into that
 * list and returns the screenshot. The handles stay in _scene and _list between the two calls, so
 * they must be paired. Other helpers copy vertices out of the batches, which lets a case check
 * geometry without looking at pixels.
 */
#include "tests/Engine/Render2D/r2d_Fixture.h"

#include <cstring>

#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "tests/support/support_RenderScene.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_RenderDevice.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"

namespace r2d_test {

Render2D& module()
{
  // The static initializer runs on the first call only, and sets up the render environment before
  // the module that draws through it is initialized.
  static Render2D* r = [] {
    support::render_env();
    Render2D& m = Render2D::instance();
    m.initialize(nullptr);
    return &m;
  }();
  return *r;
}

void Render2DTest::SetUp()
{
  Render2D& r = module();
  ASSERT_TRUE(r.is_initialized());
  r.clear_batches();
}

void Render2DTest::TearDown()
{
  Render2D& r = module();
  // Batches may be cleared only between passes, so a pass the case left open is ended first. The
  // textures go last, once no batch is left that could refer to them.
  if (r.render_in_progress()) end_pass();
  r.clear_batches();
  for (rhi::Handle h : _textures) rhi::destroy_texture(h);
}

void Render2DTest::begin_frame(const float clear[4])
{
  rhi::RenderSceneDesc d;
  d.targets[0].texture = rhi::InvalidHandle;
  for (int i = 0; i < 4; ++i) d.targets[0].clear_color[i] = clear[i];
  d.depth_target = rhi::InvalidHandle;
  rhi::create_packet_lists(&_scene, d, 1, &_list);
  ASSERT_NE(_list, rhi::InvalidHandle);
  rhi::submit_scene(_scene);
  rhi::PacketList::begin(_list, 0, 0, 0, 0);
  Render2D& r = module();
  // A case may have begun the pass itself to submit drawables early. That pass is kept and only
  // gains a list to end into, which is what end_pass relies on.
  if (!r.render_in_progress()) r.begin();
}

gpu::test::Image Render2DTest::end_frame(int32_t sx, int32_t sy, int32_t sw, int32_t sh)
{
  // The pass has to be written into the list while the list and its scene are still open, and the
  // screenshot is taken only after both are closed.
  module().end(_list, sx, sy, sw, sh);
  rhi::destroy_packet_list(_list);
  rhi::close_scene(_scene);
  _list = _scene = rhi::InvalidHandle;
  return support::end_frame_with_screenshot();
}

void Render2DTest::end_pass()
{
  begin_frame();
  end_frame();
}

void Render2DTest::fresh_batches()
{
  Render2D& r = module();
  // Noted before end_pass, which closes the pass; asking afterwards would always say no and the
  // case would lose its open pass.
  const bool open = r.render_in_progress();
  if (open) end_pass();
  r.clear_batches();
  if (open) r.begin();
}

::testing::AssertionResult Render2DTest::pixels(const gpu::test::Image& img, const std::vector<gpu::test::Probe>& probes,
                                                int tolerance)
{
  if (img.width == 0) return ::testing::AssertionFailure() << "no screenshot";
  return gpu::test::pixels_match(img, probes, tolerance);
}

rhi::Handle Render2DTest::texture(uint32_t w, uint32_t h)
{
  rhi::TextureDesc d;
  d.format = rhi::tfA8R8G8B8;
  d.width = w;
  d.height = h;
  std::vector<uint32_t> px(size_t(w) * h, 0xFFFFFFFFu);
  // The description only points at px, so the vector has to live until create_texture returns.
  d.data[0] = px.data();
  const rhi::Handle t = rhi::create_texture(d);
  EXPECT_NE(t, rhi::InvalidHandle);
  _textures.push_back(t);
  return t;
}

Render2D::ImageFrame Render2DTest::frame(rhi::Handle tex, float u0, float v0, float u1, float v1, bool rotated)
{
  Render2D::ImageFrame f;
  f.texture = tex;
  f.u_min = u0, f.v_min = v0, f.u_max = u1, f.v_max = v1;
  f.flags = rotated ? 1 : 0;
  return f;
}

std::vector<Vertex2DPTC> image_vertices(const Drawable2D* d)
{
  std::vector<Vertex2DPTC> out;
  if (!d || d->type() != Drawable2D::Image) return out;
  // The type check above makes this cast valid. Each primitive is a triangle, so a batch of 2
  // primitives adds 6 vertices, and a batch without vertex data is skipped while the chain goes
  // on.
  for (auto* b = static_cast<const ImageBatch*>(d); b; b = b->continuation()) {
    const auto* v = static_cast<const Vertex2DPTC*>(b->vertex_data());
    if (v) out.insert(out.end(), v, v + b->primitive_count() * 3);
  }
  return out;
}

std::vector<Vertex2DPC> line_vertices(const Drawable2D* d)
{
  std::vector<Vertex2DPC> out;
  if (!d || d->type() != Drawable2D::Line) return out;
  const auto* v = static_cast<const Vertex2DPC*>(d->vertex_data());
  // Two vertices per line, taken from this batch alone; no continuations are followed here.
  if (v) out.assign(v, v + d->primitive_count() * 2);
  return out;
}

std::vector<Vertex2DPTC> all_image_vertices(const Render2D& r)
{
  std::vector<Vertex2DPTC> out;
  for (uint32_t i = 0; i < r.sorted_batch_count(); ++i) {
    // Batches of another type yield an empty vector, so they drop out without a check here.
    std::vector<Vertex2DPTC> v = image_vertices(r.sorted_batch(i));
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

pack::Font2Glyph glyph(uint16_t code, int32_t xo, int32_t yo, uint32_t advance, float w, float h)
{
  pack::Font2Glyph g;
  g.code = code;
  g.x_offset = xo;
  g.y_offset = yo;
  g.advance = advance;
  // Glyph boxes are laid out on a 64 x 64 page in a row per 16 codes.
  const float x = float((code % 4) * 16), y = float(((code / 4) % 4) * 16);
  // The page is a 4 x 4 grid of 16-texel cells. 'A' is 65, so x = 16 and y = 0, and an 8 x 10 box
  // gives u from 0.25 to 0.375. Codes 16 apart share a cell, so a font should not mix them, and a
  // box over 16 texels runs into its neighbour.
  g.u0 = x / 64, g.v0 = y / 64, g.u1 = (x + w) / 64, g.v1 = (y + h) / 64;
  return g;
}

bool load_font_package(const std::string& package, const std::string& list, pack::Font2Desc desc, uint32_t page_w,
                       uint32_t page_h)
{
  pack::PackageWriter w;
  // Only the number of pages passed in matters: the names are replaced below, and an empty list
  // still gets one page.
  const uint32_t pages = desc.pages.empty() ? 1u : uint32_t(desc.pages.size());
  desc.pages.clear();
  for (uint32_t p = 0; p < pages; ++p) {
    const std::string name = package + ".page" + std::to_string(p);
    desc.pages.push_back(name);
    // Texels start white with zero alpha, so painting a glyph box changes coverage only.
    std::vector<uint32_t> px(size_t(page_w) * page_h, 0x00FFFFFFu);
    for (const pack::Font2Font& f : desc.fonts)
      for (const pack::Font2Glyph& g : f.glyphs) {
        if (g.page != p) continue;
        // Turns the coordinates back into texels, with the end excluded: 'A' on a 64 x 64 page
        // fills columns 16 to 23 and rows 0 to 9.
        for (uint32_t y = uint32_t(g.v0 * page_h); y < uint32_t(g.v1 * page_h); ++y)
          for (uint32_t x = uint32_t(g.u0 * page_w); x < uint32_t(g.u1 * page_w); ++x) px[y * page_w + x] = 0xFFFFFFFFu;
      }
    w.add("Texture3", name, pack::write_Texture3(pack::texture_from_argb(uint16_t(page_w), uint16_t(page_h), px)),
          pack::Texture3Version);
  }
  w.add("Font2", list, pack::write_Font2(desc), pack::Font2Version);
  std::vector<uint8_t> b = w.bytes();
  InMemStream s(b.data(), uint32_t(b.size()));
  return ResourceCache::instance().load_package_once(s, package.c_str());
}

void unload_font_package(const std::string& package) { ResourceCache::instance().unload_package(package.c_str()); }

pack::Font2Font sample_font(const std::string& full_name)
{
  pack::Font2Font f;
  f.name = full_name;
  const int32_t m[7] = {10, 10, 9, 0, 10, 3, 1};
  std::memcpy(f.metrics, m, sizeof m);
  // Glyphs without a size take the default 8 x 10 box. These six codes land in six different
  // cells, and even the space paints one texel, at (0, 0).
  f.glyphs = {glyph('A', 0, -10, 9), glyph('B', 1, -10, 8), glyph('V', 0, -10, 9), glyph('T', 0, -10, 8),
              glyph('o', 0, -7, 7, 7, 7), glyph(' ', 0, 0, 4, 1, 1)};
  f.kerning = {{'A', 'V', -2}, {'T', 'o', -3}};
  return f;
}

} // namespace r2d_test
