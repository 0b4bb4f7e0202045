// What the 2-D layer puts on the screen, read back through the screenshot path: layer order, the three
// blends, the scissor, and baked glyphs where their metrics and pairs put them.
#include <gtest/gtest.h>

#include <algorithm>

#include "Core/io_MemStream.h"
#include "Engine/Render2D/rhi_Font2.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "tests/Engine/Render2D/r2d_Fixture.h"
#include "tools/fontbake/fontbake_Baker.h"
#include "tools/pack/pack_PackageWriter.h"

using gpu::test::argb;
using r2d_test::module;

namespace rhi_Render2DPixels_test_local {

// All four edges are inclusive pixel positions. The start values are reversed, so the first pixel
// found sets every edge through min and max, and a right edge still at -1 means that nothing was
// found.
struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool any() const { return right >= 0; }
};

// Pixels of the region that are not the background (any channel off by more than 24).
InkBox ink(const gpu::test::Image& img, int x0, int y0, int x1, int y1, uint32_t background)
{
  InkBox b;
  // The region is clamped to the picture, so callers may pass one that reaches past it. x1 and y1
  // are exclusive, unlike the edges of the box returned.
  for (int y = std::max(0, y0); y < std::min<int>(int(img.height), y1); ++y)
    for (int x = std::max(0, x0); x < std::min<int>(int(img.width), x1); ++x) {
      const uint32_t p = img.at(uint32_t(x), uint32_t(y));
      bool differs = false;
      // Shifts of 0, 8 and 16 visit the three colour channels; alpha is left out, since blending
      // changes it as well.
      for (int c = 0; c < 24; c += 8) differs |= std::abs(int((p >> c) & 0xFF) - int((background >> c) & 0xFF)) > 24;
      if (!differs) continue;
      b.left = std::min(b.left, x), b.right = std::max(b.right, x);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    }
  return b;
}

constexpr const char* pixels_face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class Pixels : public r2d_test::Render2DTest {
protected:
  static void SetUpTestSuite()
  {
    module();
    // A lambda, so that a failed bake can return early with false. SetUp then asserts _baked in
    // each test.
    _baked = [] {
      fontbake::BakeOptions o;
      o.list = "px";
      // The same face at the same size twice, so the fonts differ only in the pairs removed below.
      o.fonts = {{"normal", pixels_face, 32}, {"nokern", pixels_face, 32}};
      fontbake::BakeResult r;
      std::string error;
      if (!fontbake::bake(o, &r, &error)) return false;
      // Index 1 is "nokern", the second font asked for. The pairs have to go before the list is
      // written into the package.
      r.list.fonts[1].kerning.clear();
      pack::PackageWriter w;
      for (const fontbake::BakedRecord& p : fontbake::page_records(r)) w.add(p.class_name, p.name, p.payload, p.version, 4);
      w.add("Font2", "px", pack::write_Font2(r.list), pack::Font2Version);
      std::vector<uint8_t> b = w.bytes();
      InMemStream s(b.data(), uint32_t(b.size()));
      return ResourceCache::instance().load_package_once(s, "PixelFonts");
    }();
  }
  static void TearDownTestSuite() { ResourceCache::instance().unload_package("PixelFonts"); }
  void SetUp() override
  {
    r2d_test::Render2DTest::SetUp();
    ASSERT_TRUE(_baked);
    Render2D::find_font(&_font, "px");
    Render2D::find_font(&_nokern, "px.nokern");
    ASSERT_NE(_font, 0u);
    ASSERT_NE(_nokern, 0u);
  }
  // Saved beside the log when a check on it failed.
  void keep_on_failure(const gpu::test::Image& img, const char* name)
  {
    // HasFailure covers the whole test so far, so this is called last, after the checks on the
    // picture.
    if (::testing::Test::HasFailure()) gpu::test::save_png(img, name);
  }
  static inline bool _baked = false;
  uint32_t _font = 0, _nokern = 0;
};

} // namespace rhi_Render2DPixels_test_local
using namespace rhi_Render2DPixels_test_local;

TEST_F(Pixels, LayerThreeIsOverLayerSevenWhateverTheCallOrder)
{
  Render2D& r = module();
  // Both call orders must give the same picture. The squares overlap from 150 to 200, so (175,
  // 175) tells which one is on top, while (120, 120) and (230, 230) show that both were drawn.
  for (bool three_first : {true, false}) {
    begin_frame(gpu::test::black);
    // Draw colours hold red in the lowest byte, while pixels read back hold blue there: 0xFF0000FF
    // is red here but blue when passed to ink().
    auto three = [&] { r.draw_rect(100, 100, 200, 200, 3, 0xFF0000FFu, true, Opaque); };
    auto seven = [&] { r.draw_rect(150, 150, 250, 250, 7, 0xFF00FF00u, true, Opaque); };
    if (three_first) three(), seven();
    else seven(), three();
    const gpu::test::Image img = end_frame();
    EXPECT_TRUE(pixels(img, {{175, 175, argb(1, 0, 0)}, {120, 120, argb(1, 0, 0)}, {230, 230, argb(0, 1, 0)},
                             {50, 50, argb(0, 0, 0)}}))
        << three_first;
  }
}

TEST_F(Pixels, AlphaAdditiveOpaqueAndTheScissor)
{
  Render2D& r = module();
  const Render2D::ImageFrame white = frame(texture(4, 4));
  begin_frame(gpu::test::blue);
  // Over blue, half-transparent red gives 0x7F red and leaves 0x80 blue. The additive image keeps
  // all the blue and turns magenta. The opaque one ignores its alpha of 0.2 for the colour but
  // stores it: 0.2 * 255 = 51 = 0x33.
  r.draw_image(&white, 10, 10, 100, 100, 5, 1, 0, 0, 0.5f, Alpha);
  r.draw_image(&white, 200, 10, 100, 100, 5, 1, 0, 0, 1, Additive);
  r.draw_image(&white, 400, 10, 100, 100, 5, 0, 1, 0, 0.2f, Opaque);
  // The outline of a rectangle in line batches over a filled one of its layer.
  r.draw_rect(10, 200, 110, 300, 9, 0xFF00FFFFu, true, Opaque);
  r.draw_rect(10, 200, 110, 300, 9, 0xFF000000u, false, 0);
  gpu::test::Image img = end_frame();
  // 50 % red over blue; the alpha blend leaves source alpha squared in the target, opaque its own alpha.
  EXPECT_TRUE(pixels(img, {{60, 60, 0x3F7F0080u}, {250, 60, argb(1, 0, 1)}, {450, 60, 0x3300FF00u},
                           {60, 250, argb(1, 1, 0)}, {150, 250, argb(0, 0, 1)}}));
  // The outline's top edge lies on row 199 or 200, drawn after the fill.
  const bool edge_black = (img.at(60, 199) & 0xFFFFFF) == 0 || (img.at(60, 200) & 0xFFFFFF) == 0;
  EXPECT_TRUE(edge_black) << std::hex << img.at(60, 199) << " " << img.at(60, 200);

  begin_frame(gpu::test::blue);
  r.draw_rect(0, 0, 640, 480, 5, 0xFF0000FFu, true, Opaque);
  // The scissor is x, y, width, height, so 100 to 150 stays open on both axes: (125, 125) is
  // drawn, and the points at 95 and 155 keep the background.
  img = end_frame(100, 100, 50, 50);
  EXPECT_TRUE(pixels(img, {{125, 125, argb(1, 0, 0)}, {95, 125, argb(0, 0, 1)}, {155, 125, argb(0, 0, 1)},
                           {125, 155, argb(0, 0, 1)}, {300, 300, argb(0, 0, 1)}}));
  // Width 0: no scissor.
  begin_frame(gpu::test::blue);
  r.draw_rect(0, 0, 640, 480, 5, 0xFF0000FFu, true, Opaque);
  // The height is still 50, so the width alone switches the scissor off; (300, 300) lies outside
  // the box the other values would describe.
  img = end_frame(100, 100, 0, 50);
  EXPECT_TRUE(pixels(img, {{300, 300, argb(1, 0, 0)}}));
}

TEST_F(Pixels, ABakedGlyphsInkLiesInItsBoxAndNotLeftOfThePen)
{
  Render2D& r = module();
  const Font2* f = Font2::from_handle(_font);
  const Glyph* h = f->find_glyph('H');
  ASSERT_NE(h, nullptr);
  float gw = 0, gh = 0;
  const rhi::TextureImage::Frame& gf = h->image().frame(0);
  uint32_t tw = 0, th = 0;
  rhi::get_texture_size(gf.texture, &tw, &th);
  // The glyph's size in pixels is its share of the page: on a texture 256 wide, a u span of 0.125
  // is 32 pixels.
  gw = float(tw) * (gf.u_max - gf.u_min), gh = float(th) * (gf.v_max - gf.v_min);
  begin_frame(gpu::test::blue);
  r.draw_text_at(_font, 100, 100, 5, 1, 1, 0, 300, 100, 0xFFFFFFFFu, HAlignLeft, VAlignTop, "H");
  const gpu::test::Image img = end_frame();
  // The text's y is the top of the line. The baseline lies metric4 below it, and the glyph's y
  // offset is counted from that baseline.
  const int left = 100 + h->x_offset(), top = 100 + f->metric4() + h->y_offset();
  const InkBox all = ink(img, 0, 0, 640, 480, 0xFF0000FFu);
  ASSERT_TRUE(all.any());
  // One pixel of slack for the sampling at the glyph's edge; the next check still forbids ink left
  // of the pen at 100.
  EXPECT_GE(all.left, left - 1);
  EXPECT_GE(all.left, 100);
  EXPECT_LE(all.right, left + int(gw));
  EXPECT_GE(all.top, top - 1);
  EXPECT_LE(all.bottom, top + int(gh));
  // The stems reach the box's sides.
  EXPECT_LE(all.left, left + 1);
  // The box's last column is left + gw - 1, so this too allows one pixel of slack.
  EXPECT_GE(all.right, left + int(gw) - 2);
  keep_on_failure(img, "Render2D-glyph-H");
}

TEST_F(Pixels, ThePairMovesTheOsInkLeftByItsAmount)
{
  Render2D& r = module();
  const int32_t pair = Font2::from_handle(_font)->kerning('T', 'o');
  // Needed first: with a pair of 0 the two texts would be alike and the comparison below would
  // prove nothing.
  ASSERT_LT(pair, 0);
  EXPECT_EQ(Font2::from_handle(_nokern)->kerning('T', 'o'), 0);
  begin_frame(gpu::test::blue);
  r.draw_text_at(_font, 100, 100, 5, 1, 1, 0, 300, 60, 0xFFFFFFFFu, HAlignLeft, VAlignTop, "To");
  r.draw_text_at(_nokern, 100, 200, 5, 1, 1, 0, 300, 60, 0xFFFFFFFFu, HAlignLeft, VAlignTop, "To");
  const gpu::test::Image img = end_frame();
  // The two texts are 100 rows apart and the regions do not overlap, so each box holds the ink of
  // one text.
  const InkBox kerned = ink(img, 0, 90, 640, 170, 0xFF0000FFu), plain = ink(img, 0, 190, 640, 270, 0xFF0000FFu);
  ASSERT_TRUE(kerned.any());
  ASSERT_TRUE(plain.any());
  EXPECT_EQ(kerned.left, plain.left); // T where the pen starts
  // T and o are the same pictures in both fonts, so the right edge, which belongs to the o, moves
  // by exactly the pair: with -3 it ends three pixels earlier.
  EXPECT_EQ(kerned.right - plain.right, pair);
  keep_on_failure(img, "Render2D-kerning-To");
}

TEST_F(Pixels, NoInkPastANarrowBoxAndARunColoursOnlyItsGlyphs)
{
  Render2D& r = module();
  r.clear_text_styles();
  r.add_text_style("red", 1, 0, 0, 1);
  begin_frame(gpu::test::blue);
  // The box runs from 100 to 170, too narrow for eight H's, so some glyphs must be left out.
  r.draw_text_at(_font, 100, 50, 5, 1, 1, 0, 70, 60, 0xFFFFFFFFu, HAlignLeft, VAlignTop, "HHHHHHHH");
  r.draw_markup_text(_font, 100, 200, 5, 1, 1, 0, 400, 60, 0xFFFFFFFFu, HAlignLeft, VAlignTop, u"H<red>HH</>H");
  const gpu::test::Image img = end_frame();
  // The styles live in the shared module, not in this test, so they are taken out again once the
  // frame is drawn.
  r.clear_text_styles();
  const InkBox narrow = ink(img, 0, 40, 640, 120, 0xFF0000FFu);
  ASSERT_TRUE(narrow.any());
  EXPECT_LE(narrow.right, 170);
  EXPECT_GT(narrow.right, 130); // the glyphs that fit are drawn

  const Font2* f = Font2::from_handle(_font);
  const int adv = int(f->find_glyph('H')->advance());
  // The baseline is at 200 + metric4; eight rows above it a line crosses the stems of each H.
  const int row = 200 + f->metric4() - 8; // inside the H's
  // Colour at the middle of each H's left stem.
  auto stem = [&](int i) {
    // Searches a slice one advance wide and one row high, which holds just the i-th H. The
    // leftmost ink may be a blended edge pixel, so the colour is taken one pixel further in. A
    // slice without ink gives 0, which the loop below refuses.
    const InkBox b = ink(img, 100 + i * adv, row, 100 + (i + 1) * adv, row + 1, 0xFF0000FFu);
    return b.any() ? img.at(uint32_t(b.left + 1), uint32_t(row)) : 0u;
  };
  for (int i = 0; i < 4; ++i) {
    const uint32_t p = stem(i);
    // With the tags removed the text is "HHHH", and the run covers the second and third.
    const bool styled = i == 1 || i == 2;
    ASSERT_NE(p, 0u) << i;
    EXPECT_GT(int((p >> 16) & 0xFF), 200) << i;                      // red in every H
    EXPECT_EQ(int((p >> 8) & 0xFF) > 128, !styled) << std::hex << p; // green only in the plain ones
  }
  keep_on_failure(img, "Render2D-narrow-and-runs");
}
