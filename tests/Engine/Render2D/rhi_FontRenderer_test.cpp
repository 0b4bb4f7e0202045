// Glyph layout: widths and heights, both layouts' pen positions, kerning, alignment, cutting at the
// box, scale and run colours, read from the glyph quads the layouts write.
#include "Engine/Render2D/rhi_FontRenderer.h"

#include <gtest/gtest.h>

#include "tests/Engine/Render2D/r2d_Fixture.h"

using r2d_test::module;

namespace rhi_FontRenderer_test_local {

// Edges in screen pixels with y growing downwards, as the draw calls take them.
struct GlyphQuad {
  float left, top, right, bottom;
  uint32_t color;
};

// Each glyph is six vertices, two triangles, of which the first is the top left corner and the
// third the bottom right. Vertex y grows upwards, hence the minus signs. Writing the bound as i +
// 5 < size keeps an empty list from wrapping around and ignores an incomplete last group.
std::vector<GlyphQuad> glyph_quads(const Render2D& r)
{
  std::vector<GlyphQuad> out;
  const std::vector<Vertex2DPTC> v = r2d_test::all_image_vertices(r);
  for (size_t i = 0; i + 5 < v.size(); i += 6) out.push_back({v[i].x, -v[i].y, v[i + 2].x, -v[i + 2].y, v[i].color});
  return out;
}

class Layout : public r2d_test::Render2DTest {
protected:
  // The package is loaded once for the whole suite. The result is kept in _loaded and asserted in
  // SetUp, so a failed load shows up as a failure of each test.
  static void SetUpTestSuite()
  {
    module();
    pack::Font2Desc d;
    d.fonts = {r2d_test::sample_font("lay.normal")};
    pack::Font2Font wide = r2d_test::sample_font("lay.wide");
    // An advance of 100 on a picture only 8 pixels wide makes a short text very wide, so the
    // boxed-text test gets round scale factors: "MMM" measures 300.
    wide.glyphs.push_back(r2d_test::glyph('M', 0, -10, 100));
    d.fonts.push_back(wide);
    _loaded = r2d_test::load_font_package("LayoutFonts", "lay", d);
  }
  static void TearDownTestSuite() { r2d_test::unload_font_package("LayoutFonts"); }
  void SetUp() override
  {
    r2d_test::Render2DTest::SetUp();
    ASSERT_TRUE(_loaded);
    Render2D::find_font(&_font, "lay");
    Render2D::find_font(&_wide, "lay.wide");
    ASSERT_NE(_font, 0u);
    _fr.set_font(_font);
    // Comes after the base class's set-up and the font look-ups, so each test body starts with a
    // begun layer and _fr ready to draw.
    module().begin();
  }
  static inline bool _loaded = false;
  FontRenderer _fr;
  uint32_t _font = 0, _wide = 0;
};

} // namespace rhi_FontRenderer_test_local
using namespace rhi_FontRenderer_test_local;

TEST_F(Layout, WidthsAndHeightsCountSpacesKerningAndLines)
{
  struct Case {
    const char16_t* text;
    int32_t width, height;
  };
  // The sample font advances 9 for A and V, 8 for B and 4 for a space, and a line is 14 high. So
  // "AB" is 9 + 8 = 17, two trailing spaces make it 25, and two line feeds make three lines, 3 *
  // 14 = 42. An empty text still has the height of one line.
  const Case cases[] = {
      {u"AB", 17, 14},
      {u"AV", 16, 14},        // 9 + (-2 + 9)
      {u"AB  ", 25, 14},      // trailing spaces count
      {u"\n\n", 0, 42},       // only line feeds
      {u"A\nV", 9, 28},       // the pair across the line feed still applies: 7 on the second line
      {u"AB\nABAB", 34, 28},  // the widest line
      {u"A?B", 17, 14},       // a character without a glyph adds nothing
      {u"", 0, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_fr.text_width(c.text), c.width) << testing::PrintToString(std::u16string(c.text));
    EXPECT_EQ(_fr.text_height(c.text), c.height) << testing::PrintToString(std::u16string(c.text));
  }
  // With no font set even the height is 0, unlike an empty text in a font, which is 14 high.
  FontRenderer none;
  EXPECT_EQ(none.text_width(u"AB"), 0);
  EXPECT_EQ(none.text_height(u"AB"), 0);
}

TEST_F(Layout, BothLayoutsPlaceGlyphsAtPenPlusOffsetOnTheBaselineWithKerning)
{
  Render2D& r = module();
  for (bool integer : {false, true}) {
    // Drops the quads of the round before; otherwise the second layout's count would include the
    // first's.
    r.clear_batches();
    if (integer) _fr.draw_text_int(100, 50, 5, 1, 1, 0, 200, 100, u"AT o\nVA", 0xFFFFFFFFu, nullptr, 0, HAlignLeft, VAlignTop);
    else _fr.draw_text(100, 50, 5, 1, 1, 0, 200, 100, u"AT o\nVA", 0xFFFFFFFFu, nullptr, 0, HAlignLeft, VAlignTop);
    const std::vector<GlyphQuad> q = glyph_quads(r);
    // The space and the line feed move the pen but write no quad, so seven characters leave five.
    ASSERT_EQ(q.size(), 5u) << integer;
    // Quads come in batch order, all on one page: A, T, o, V, A in text order.
    const float want[5][2] = {{100, 50}, {109, 50}, {117 + 4, 53}, {100, 64}, {109 + 0, 64}};
    for (int i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(q[i].left, want[i][0]) << integer << " glyph " << i;
      EXPECT_FLOAT_EQ(q[i].top, want[i][1]) << integer << " glyph " << i;
    }
    EXPECT_FLOAT_EQ(q[0].right - q[0].left, 8) << integer;
    EXPECT_FLOAT_EQ(q[0].bottom - q[0].top, 10) << integer;
  }
  // Without the space, T and o make a pair.
  r.clear_batches();
  // T advances 8 and the pair takes 3 off, so o starts at 105. In the text above, the space
  // between T and o kept this pair from applying.
  _fr.draw_text(100, 50, 5, 1, 1, 0, 200, 100, u"To", 0xFFFFFFFFu, nullptr, 0, HAlignLeft, VAlignTop);
  const std::vector<GlyphQuad> q = glyph_quads(r);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_FLOAT_EQ(q[1].left, 108 - 3);
}

TEST_F(Layout, AlignmentAndCuttingAtANarrowBox)
{
  Render2D& r = module();
  struct Case {
    bool integer;
    uint32_t halign, valign;
    float box_w, box_h;
    const char16_t* text;
    size_t glyphs;
    float first_left, first_top;
  };
  // "AB" is 17 by 14, so a 100 by 50 box leaves 83 across and 36 down: all of it goes in front for
  // right and bottom, half for centre and middle. Half of 83 is 41.5, which the integer layout
  // cuts to 41. In "ABB" the pens are at 0, 9 and 17. With a box of 10 the float layout drops only
  // the pen at 17, while the integer layout also drops the first B, since 9 + 8 = 17 is past 10.
  const Case cases[] = {
      {false, HAlignRight, VAlignTop, 100, 50, u"AB", 2, 100 + 83, 50},
      {false, HAlignCentre, VAlignMiddle, 100, 50, u"AB", 2, 100 + 41.5f, 50 + 18},
      {false, HAlignLeft, VAlignBottom, 100, 50, u"AB", 2, 100, 50 + 36},
      {true, HAlignCentre, VAlignMiddle, 100, 50, u"AB", 2, 100 + 41, 50 + 18},
      {true, HAlignRight, VAlignBottom, 100, 50, u"AB", 2, 100 + 83, 50 + 36},
      // Narrower than the line: it starts at the box's left edge; the float layout drops glyphs whose
      // kerned pen lies beyond the edge, the integer layout those whose advance ends beyond it.
      {false, HAlignRight, VAlignTop, 10, 50, u"ABB", 2, 100, 50},
      {true, HAlignRight, VAlignTop, 10, 50, u"ABB", 1, 100, 50},
  };
  for (const Case& c : cases) {
    r.clear_batches();
    if (c.integer)
      _fr.draw_text_int(100, 50, 5, 1, 1, 0, c.box_w, c.box_h, c.text, 0xFFFFFFFFu, nullptr, 0, c.halign, c.valign);
    else _fr.draw_text(100, 50, 5, 1, 1, 0, c.box_w, c.box_h, c.text, 0xFFFFFFFFu, nullptr, 0, c.halign, c.valign);
    const std::vector<GlyphQuad> q = glyph_quads(r);
    const std::string what = std::to_string(c.integer) + " " + std::to_string(c.halign) + std::to_string(c.valign);
    ASSERT_EQ(q.size(), c.glyphs) << what;
    EXPECT_FLOAT_EQ(q[0].left, c.first_left) << what;
    EXPECT_FLOAT_EQ(q[0].top, c.first_top) << what;
    // The bound is met exactly in the narrow float case: B's pen is at 109 and its x offset is 1,
    // so its left edge is 110, the box's edge.
    for (const GlyphQuad& g : q) EXPECT_LE(g.left, 100 + c.box_w) << what;
  }
}

TEST_F(Layout, HalfScaleHalvesSizesAndAdvancesOnWholePixels)
{
  Render2D& r = module();
  // A's advance becomes 4.5 and the pen is cut to a whole pixel after each glyph. Without the cut
  // the last A would land on 108.5 instead of 108.
  _fr.draw_text(100, 50, 5, 0.5f, 0.5f, 0, 200, 100, u"ABA", 0xFFFFFFFFu, nullptr, 0, HAlignLeft, VAlignTop);
  const std::vector<GlyphQuad> q = glyph_quads(r);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_FLOAT_EQ(q[0].left, 100);
  EXPECT_FLOAT_EQ(q[0].top, 50);
  EXPECT_FLOAT_EQ(q[0].right - q[0].left, 4);
  EXPECT_FLOAT_EQ(q[0].bottom - q[0].top, 5);
  EXPECT_FLOAT_EQ(q[1].left, 104 + 0.5f); // pen trunc(104.5), plus half of B's x offset 1
  EXPECT_FLOAT_EQ(q[2].left, 108);        // trunc(104 + 4)
}

TEST_F(Layout, RunColoursTakeTheirAlphaInTheFloatLayoutOnly)
{
  Render2D& r = module();
  struct Case {
    uint32_t run_alpha, base_alpha, float_alpha, int_alpha;
  };
  // The float layout lets both alphas count: 0x80 in either the run or the base gives 0x80. The
  // integer layout takes the run's colour but the base's alpha, so a run of 0x80 over a base of
  // 0xFF stays 0xFF.
  for (const Case& c : {Case{0x80, 0xFF, 0x80, 0xFF}, Case{0xFF, 0x80, 0x80, 0x80}}) {
    // First and last are both included, so {1, 1} colours just the middle glyph. Alpha is the top
    // byte and red the lowest, which makes this run red over a green base.
    const Render2D::StyleRun run{1, 1, c.run_alpha << 24 | 0x0000FFu};
    const uint32_t base = c.base_alpha << 24 | 0x00FF00u;
    for (bool integer : {false, true}) {
      r.clear_batches();
      if (integer) _fr.draw_text_int(0, 0, 5, 1, 1, 0, 200, 50, u"ABA", base, &run, 1, HAlignLeft, VAlignTop);
      else _fr.draw_text(0, 0, 5, 1, 1, 0, 200, 50, u"ABA", base, &run, 1, HAlignLeft, VAlignTop);
      const std::vector<GlyphQuad> q = glyph_quads(r);
      ASSERT_EQ(q.size(), 3u);
      EXPECT_EQ(q[0].color, base);
      EXPECT_EQ(q[2].color, base);
      EXPECT_EQ(q[1].color, (integer ? c.int_alpha : c.float_alpha) << 24 | 0x0000FFu) << integer << c.run_alpha;
    }
  }
}

TEST_F(Layout, NothingWithoutAFontOrForOnlyLineFeeds)
{
  Render2D& r = module();
  _fr.draw_text(0, 0, 5, 1, 1, 0, 200, 50, u"\n\n", 0xFFFFFFFFu, nullptr, 0, HAlignLeft, VAlignTop);
  FontRenderer none;
  none.draw_text(0, 0, 5, 1, 1, 0, 200, 50, u"AB", 0xFFFFFFFFu, nullptr, 0, HAlignLeft, VAlignTop);
  none.draw_text_int(0, 0, 5, 1, 1, 0, 200, 50, u"AB", 0xFFFFFFFFu, nullptr, 0, HAlignLeft, VAlignTop);
  r.draw_text_at(0, 0, 0, 5, 1, 1, 0, 100, 100, 0xFFFFFFFFu, HAlignLeft, VAlignTop, "AB");
  // One check covers all the draws above, because the batches are not cleared between them.
  EXPECT_EQ(r.sorted_batch_count(), 0u);
  // Start at 1 so that the zeros below must have been written by the call.
  float w = 1, h = 1;
  r.measure_text(0, "AB", &w, &h);
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(h, 0.0f);
}

TEST_F(Layout, BoxedTextShrinksToFitButNeverGrows)
{
  Render2D& r = module();
  struct Case {
    uint8_t flags;
    float box_w, box_h;
    float glyph_width; // 'M' is 8 pixels wide at scale 1
  };
  // "MMM" measures 300 by 14. A box 150 wide gives a scale of 0.5 and an M 4 pixels wide; flag 1
  // turns the shrinking off. The 1000 by 100 box has room to spare, yet the scale stays 1. A
  // height of 7 against 14 halves the width as well, so one factor serves both axes.
  for (const Case& c : {Case{0, 150, 40, 4}, Case{1, 150, 40, 8}, Case{0, 1000, 100, 8}, Case{0, 1000, 7, 4}}) {
    r.clear_batches();
    Render2D::TextOptions o;
    o.font = _wide;
    o.x = 10, o.y = 20, o.box_width = c.box_w, o.box_height = c.box_h;
    o.halign = HAlignRight;
    o.flags = c.flags;
    r.draw_text(o, u"MMM");
    const std::vector<GlyphQuad> q = glyph_quads(r);
    ASSERT_EQ(q.size(), 3u) << int(c.flags) << " " << c.box_w;
    EXPECT_FLOAT_EQ(q[0].right - q[0].left, c.glyph_width) << int(c.flags) << " " << c.box_w << "x" << c.box_h;
  }
  // Right-aligned and halved, the block ends at the box's right edge: the last M's pen is 150 - 50.
  r.clear_batches();
  Render2D::TextOptions o;
  o.font = _wide;
  o.box_width = 150, o.box_height = 40, o.halign = HAlignRight;
  r.draw_text(o, u"MMM");
  const std::vector<GlyphQuad> q = glyph_quads(r);
  ASSERT_EQ(q.size(), 3u);
  // M has no x offset, so its left edge is the pen, and 50 is its halved advance: 100 + 50 = 150.
  EXPECT_FLOAT_EQ(q[2].left + 50, 150);
}
