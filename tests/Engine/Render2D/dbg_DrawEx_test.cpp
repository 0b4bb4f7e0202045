// The debug drawing layer on the real device: what it writes into its categories, the packets its frame
// render submits, its growth, and the pixels its pipelines draw.
#include <cmath>
#include <string>

#include "Core/core_Hash.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/Engine/Render2D/dbg_DrawFixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using dbg_test::PCVertex;
using dbg_test::PTCVertex;
using dbg_test::rgba;
using gpu::test::argb;
using rhi::DbgDraw;

// Puts a reset of the drawing layer on top of the frame fixture. Tests that count up to an
// overflow call restart() first, because an earlier growth would change the number of primitives
// that fit.
class DbgDrawTest : public dbg_test::DrawFrames {
protected:
  // A fresh layer: every category at its first capacity, nothing pending.
  void restart()
  {
    // Flushes what is still pending while the layer is up, so that nothing is carried across the
    // shutdown.
    frame();
    DbgDraw::shutdown();
    DbgDraw::init();
  }
};

TEST_F(DbgDrawTest, AFrameWithoutPrimitivesSubmitsNoPackets)
{
  EXPECT_EQ(frame(), 0u);
  DbgDraw::rect(0, 0, 10, 10, rgba(255, 0, 0));
  DbgDraw::text(0, 20, rgba(255, 255, 255), "x");
  // The rectangle lands in the triangle category and the text in the normal font's, so two
  // categories have something to submit.
  EXPECT_EQ(frame(), 2u);
  // Flushed categories start empty: the next frame is empty again.
  EXPECT_EQ(frame(), 0u);
  // One packet per category, however many primitives: 3-D lines, triangles, 2-D lines, both fonts.
  Matrix4 at;
  DbgDraw::sphere(at, 1.0f, rgba(0, 255, 0));
  for (int i = 0; i < 3; ++i) DbgDraw::rect(i, i, i + 5, i + 5, rgba(1, 2, 3));
  DbgDraw::line_2d(0, 0, 5, 5, rgba(1, 2, 3));
  DbgDraw::text(0, 0, rgba(1, 2, 3), "ab");
  DbgDraw::use_small_font();
  DbgDraw::text(0, 0, rgba(1, 2, 3), "cd");
  EXPECT_EQ(frame(), 5u);
}

TEST_F(DbgDrawTest, TextCutsAt255AndCountsCharacters)
{
  struct Case {
    std::string text;
    uint32_t drawn;
  };
  // 255 is the longest text drawn whole; 300 characters come back as 255, so the return value
  // counts what was drawn, not what was passed.
  const Case cases[] = {{"", 0}, {"abc", 3}, {std::string(255, 'x'), 255}, {std::string(300, 'y'), 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    // Empties the category left by the previous case; otherwise the vertex count below would add
    // up over the cases.
    frame();
    EXPECT_EQ(DbgDraw::text(5, 6, rgba(9, 9, 9), "%s", c.text.c_str()), c.drawn);
    // Each character is a quad of two triangles, six vertices: 255 characters give 1530.
    EXPECT_EQ(DbgDraw::category(DbgDraw::TextNormal).vertex_count, c.drawn * 6);
  }
}

TEST_F(DbgDrawTest, GlyphQuadsTakeTheirCellOrTheBlankOneAndAdvanceOneCell)
{
  // '!' is cell 0, 'A' (32) is row 2 column 8, '~' (93) row 7 column 9; the rest take the blank cell.
  struct Case {
    char ch;
    int cx, cy;
  };
  // The cell number is the character code minus 33, with 12 cells to a row: 'A' is 65 - 33 = 32 =
  // 2 * 12 + 8. The blank cell sits in the last corner of the 128 x 128 texture, as 121 + 7 and
  // 115 + 13 are both 128. Where char is signed, char(200) is negative and must still end up
  // there.
  const Case cases[] = {{'!', 0, 0},     {'A', 8 * 7, 2 * 13}, {'~', 9 * 7, 7 * 13}, {' ', 121, 115},
                        {'\t', 121, 115}, {'\n', 121, 115},     {char(127), 121, 115}, {char(200), 121, 115}};
  std::string s;
  for (const Case& c : cases) s += c.ch;
  // Tab and newline count as characters too: this call does not break lines, so the eight
  // characters give eight quads in one row.
  ASSERT_EQ(DbgDraw::text(100, 50, rgba(1, 2, 3, 4), "%s", s.c_str()), s.size());
  const std::vector<PTCVertex> v = written<PTCVertex>(DbgDraw::TextNormal);
  ASSERT_EQ(v.size(), s.size() * 6);
  for (size_t i = 0; i < s.size(); ++i) {
    SCOPED_TRACE(int(uint8_t(s[i])));
    const PTCVertex* q = &v[i * 6];
    // Blank characters advance the pen like visible ones: the space at index 4 starts at 100 + 28
    // = 128.
    const float pen = 100.0f + 7.0f * float(i);
    // (pen, bottom, uL, vB), (pen, top, uL, vT), (xR, bottom, uR, vB), (pen, top), (xR, top), (xR, bottom)
    EXPECT_EQ(q[0].x, pen);
    // Y is stored negated, so the bottom edge is -(50 + 13) and the top edge -50.
    EXPECT_EQ(q[0].y, -63.0f);
    EXPECT_EQ(q[1].y, -50.0f);
    EXPECT_EQ(q[4].x, pen + 7.0f);
    EXPECT_FLOAT_EQ(q[1].u, float(cases[i].cx) / 128.0f);
    EXPECT_FLOAT_EQ(q[1].v, float(cases[i].cy) / 128.0f);
    EXPECT_FLOAT_EQ(q[5].u, float(cases[i].cx + 7) / 128.0f);
    EXPECT_FLOAT_EQ(q[5].v, float(cases[i].cy + 13) / 128.0f);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(q[k].color, rgba(1, 2, 3, 4));
  }
}

TEST_F(DbgDrawTest, TextLinesStepByTheFontAndKeepPercentSigns)
{
  struct Case {
    bool small;
    int step, w;
    uint32_t category;
  };
  // The line step is the cell height of each font, 13 or 11, and w is the cell width used for the
  // texture coordinate.
  for (const Case c : {Case{false, 13, 7, DbgDraw::TextNormal}, Case{true, 11, 5, DbgDraw::TextSmall}}) {
    SCOPED_TRACE(c.step);
    frame();
    if (c.small) DbgDraw::use_small_font();
    // The text goes in as an argument, so its "%d" must survive: formatting runs once, and the
    // result is split at the newline without being formatted again.
    EXPECT_EQ(DbgDraw::text_lines(10, 20, rgba(1, 1, 1), "%s", "a%d\nbc"), 2u);
    const std::vector<PTCVertex> v = written<PTCVertex>(c.category);
    // Three glyphs and two; the newline only separates the lines and draws nothing.
    ASSERT_EQ(v.size(), 5u * 6);
    EXPECT_EQ(v[1].y, -20.0f);                    // "a%d" on the first line
    // Vertex 3 * 6 + 1 is the top left corner of the fourth quad, the 'b'. Its x must be back at
    // the start of the line.
    EXPECT_EQ(v[3 * 6 + 1].y, -20.0f - c.step);   // "bc" one step below
    EXPECT_EQ(v[3 * 6 + 1].x, 10.0f);
    // The '%' (glyph 4) is drawn as itself.
    EXPECT_FLOAT_EQ(v[6 + 1].u, float(4 * c.w) / 128.0f);
    // The checks after the loop count vertices in the normal font's category, so the small font
    // must not stay selected.
    DbgDraw::use_normal_font();
  }
  // An empty text has no lines, while a text without a newline is one line.
  EXPECT_EQ(DbgDraw::text_lines(0, 0, rgba(1, 1, 1), "%s", ""), 0u);
  EXPECT_EQ(DbgDraw::text_lines(0, 0, rgba(1, 1, 1), "one"), 1u);
  // A line longer than 255 characters is cut there.
  frame();
  const std::string longer(300, 'z');
  EXPECT_EQ(DbgDraw::text_lines(0, 0, rgba(1, 1, 1), "%s\nq", longer.c_str()), 2u);
  // The cut applies to each line by itself: the long line gives 255 quads and the "q" after it is
  // still drawn.
  EXPECT_EQ(DbgDraw::category(DbgDraw::TextNormal).vertex_count, (255u + 1u) * 6);
}

TEST_F(DbgDrawTest, TheSmallFontOnlyBetweenTheSwitches)
{
  DbgDraw::text(0, 0, rgba(1, 1, 1), "a");
  DbgDraw::use_small_font();
  DbgDraw::text(0, 0, rgba(1, 1, 1), "bc");
  DbgDraw::use_normal_font();
  DbgDraw::text(0, 0, rgba(1, 1, 1), "def");
  // The "a" from before the switch and the "def" from after it share this category: 1 + 3 glyphs.
  EXPECT_EQ(DbgDraw::category(DbgDraw::TextNormal).vertex_count, 4u * 6);
  EXPECT_EQ(DbgDraw::category(DbgDraw::TextSmall).vertex_count, 2u * 6);
  // Small cells are 5 x 11 and their blank cell starts at (123, 117).
  const std::vector<PTCVertex> v = written<PTCVertex>(DbgDraw::TextSmall);
  EXPECT_EQ(v[6 + 1].x, 5.0f);
  EXPECT_EQ(v[0].y, -11.0f);
  DbgDraw::use_small_font();
  DbgDraw::text(0, 0, rgba(1, 1, 1), " ");
  // The category has not been flushed, so "bc" still takes the first 12 vertices and the blank
  // quad starts at index 12.
  const std::vector<PTCVertex> blank = written<PTCVertex>(DbgDraw::TextSmall);
  EXPECT_FLOAT_EQ(blank.back().u, 128.0f / 128.0f);
  EXPECT_FLOAT_EQ(blank[12 + 1].u, 123.0f / 128.0f);
  EXPECT_FLOAT_EQ(blank[12 + 1].v, 117.0f / 128.0f);
}

TEST_F(DbgDrawTest, ShapesStoreNegatedYAndFloatLinesTruncate)
{
  DbgDraw::rect(1, 2, 3, 4, rgba(5, 6, 7));
  const std::vector<PCVertex> tri = written<PCVertex>(DbgDraw::Tri2D);
  ASSERT_EQ(tri.size(), 6u);
  // Two triangles, bottom left, top left, bottom right and then top left, top right, bottom right,
  // with y negated: the corners (1, 2) and (3, 4) span -2 to -4.
  const float expect[6][2] = {{1, -4}, {1, -2}, {3, -4}, {1, -2}, {3, -2}, {3, -4}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(tri[i].x, expect[i][0]);
    EXPECT_EQ(tri[i].y, expect[i][1]);
    EXPECT_EQ(tri[i].z, 0.5f);
  }
  DbgDraw::rect_outline(1, 2, 3, 4, rgba(5, 6, 7));
  // Coordinates are cut towards zero: -3.7 becomes -3 and is stored as 3, and -0.5 becomes 0.
  // Rounding down would give 4 and -1 instead.
  DbgDraw::line_2d(10.9f, -3.7f, -0.5f, 2.99f, rgba(5, 6, 7));
  const std::vector<PCVertex> lines = written<PCVertex>(DbgDraw::Line2D);
  // The outline's four edges take the first eight vertices and the line the last two.
  ASSERT_EQ(lines.size(), 10u);
  const float outline[8][2] = {{1, -2}, {3, -2}, {3, -2}, {3, -4}, {3, -4}, {1, -4}, {1, -4}, {1, -2}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(lines[i].x, outline[i][0]);
    EXPECT_EQ(lines[i].y, outline[i][1]);
  }
  EXPECT_EQ(lines[8].x, 10.0f);
  EXPECT_EQ(lines[8].y, 3.0f);
  EXPECT_EQ(lines[9].x, 0.0f);
  EXPECT_EQ(lines[9].y, -2.0f);
}

TEST_F(DbgDrawTest, TheUnitSphereTableAndItsTransform)
{
  const float* t = DbgDraw::unit_sphere();
  // Every point on the unit sphere; cell (0, 0) starts at S(0, pi/8) = (0, 1, 0).
  for (uint32_t i = 0; i < DbgDraw::SphereVertices; ++i)
    ASSERT_NEAR(t[3 * i] * t[3 * i] + t[3 * i + 1] * t[3 * i + 1] + t[3 * i + 2] * t[3 * i + 2], 1.0f, 1e-5f) << i;
  EXPECT_NEAR(t[1], 1.0f, 1e-6f);
  // Segments A-B, B-C, C-D, D-A: each cell's segments join up.
  for (uint32_t cell = 0; cell < 225; ++cell) {
    // A cell is four segments of two vertices with three floats each, 24 floats; 225 cells make
    // the 1800 vertices of a sphere.
    const float* c = t + cell * 24;
    // The end of each segment must equal the start of the next. The remainder closes the loop: for
    // s = 3 the end, vertex 7, is compared with vertex 0.
    for (int s = 0; s < 4; ++s)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(c[(2 * s + 1) * 3 + k], c[((2 * s + 2) % 8) * 3 + k]) << cell;
  }
  Matrix4 at = Matrix4::translation_matrix(Vector3{10, 20, 30});
  DbgDraw::sphere(at, 2.0f, rgba(1, 2, 3));
  const std::vector<PCVertex> v = written<PCVertex>(DbgDraw::Line3D);
  ASSERT_EQ(v.size(), 1800u);
  // 97 is one more than a multiple of 8, so successive samples move through all eight vertex
  // positions of a cell instead of testing the same one.
  for (uint32_t i = 0; i < 1800; i += 97) {
    EXPECT_NEAR(v[i].x, 10 + 2 * t[3 * i], 1e-4f);
    // Unlike the 2-D shapes, 3-D points keep the sign of their y; the radius is applied before the
    // translation.
    EXPECT_NEAR(v[i].y, 20 + 2 * t[3 * i + 1], 1e-4f);
    EXPECT_NEAR(v[i].z, 30 + 2 * t[3 * i + 2], 1e-4f);
  }
}

TEST_F(DbgDrawTest, TheStrictReservationTakesOneSegmentLessThanTheBufferHolds)
{
  restart();
  for (int i = 0; i < 600; ++i) DbgDraw::line_2d(0, i, 10, i, rgba(1, 1, 1));
  EXPECT_EQ(DbgDraw::category(DbgDraw::Line2D).vertex_count, 511u * 2);
  EXPECT_EQ(DbgDraw::category(DbgDraw::Line2D).growth & DbgDraw::growthPending, DbgDraw::growthPending);
}

TEST_F(DbgDrawTest, TenSpheresDrawNineThenTheCategoryGrowsAtTheThirdFlush)
{
  restart();
  support::CaptureLog log;
  Matrix4 at;
  // A sphere takes 1800 vertices of 16 bytes, 28,800 bytes. Nine need 259,200 and fit in the first
  // 262,144; the tenth would need 288,000.
  for (int i = 0; i < 10; ++i) DbgDraw::sphere(at, 1.0f, rgba(1, 1, 1));
  EXPECT_EQ(DbgDraw::category(DbgDraw::Line3D).vertex_count, 9u * 1800);
  // The nine spheres that fitted are still drawn in the frame of the overflow, which is the first
  // of the three flushes.
  EXPECT_EQ(frame(), 1u);
  // Two frames dropped whole.
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    DbgDraw::sphere(at, 1.0f, rgba(1, 1, 1));
    EXPECT_EQ(DbgDraw::category(DbgDraw::Line3D).vertex_count, 0u);
    // Checked before the frame call, so on the second pass it shows that two flushes were not yet
    // enough.
    EXPECT_FALSE(log.contains("VB grown"));
    EXPECT_EQ(frame(), 0u);
  }
  EXPECT_TRUE(log.contains(LogLevel::Note, "DbgDraw", "\"line1.3D\" VB grown to 524'288\n")) << log.text();
  EXPECT_EQ(DbgDraw::category(DbgDraw::Line3D).capacity, 524288u);
  for (int i = 0; i < 20; ++i) DbgDraw::sphere(at, 1.0f, rgba(1, 1, 1));
  // The capacity is in bytes: 524,288 holds 18 spheres (518,400 bytes) but not a nineteenth.
  EXPECT_EQ(DbgDraw::category(DbgDraw::Line3D).vertex_count, 18u * 1800);
  EXPECT_EQ(frame(), 1u);
}

TEST_F(DbgDrawTest, AFullVertexBufferPoolFailsTheGrowthAndTheNextOverflowTriesAgain)
{
  restart();
  support::CaptureLog log;
  std::vector<rhi::Handle> hold;
  // The bound only keeps the loop finite; it normally ends at the first handle that comes back
  // invalid, when the pool has no room for the larger buffers.
  for (int i = 0; i < 100000; ++i) {
    rhi::Handle h = rhi::InvalidHandle;
    rhi::create_vertex_buffer(&h, 16, nullptr, rhi::usageDynamic);
    if (h == rhi::InvalidHandle) break;
    hold.push_back(h);
  }
  // 200 rectangles are 1200 vertices or 19,200 bytes, more than the 16,384 of the first capacity,
  // so growth is requested.
  for (int i = 0; i < 200; ++i) DbgDraw::rect(0, 0, 1, 1, rgba(1, 1, 1));
  // Growth is attempted at the third flush after the overflow, hence three frames.
  for (int f = 0; f < 3; ++f) frame();
  EXPECT_TRUE(log.contains(LogLevel::Note, "DbgDraw", "FAILED to grow \"tri.2D\" VB to 32'768\n")) << log.text();
  EXPECT_EQ(DbgDraw::category(DbgDraw::Tri2D).capacity, 16384u);
  // The old buffers still draw.
  DbgDraw::rect(0, 0, 1, 1, rgba(1, 1, 1));
  // A packet here shows that a failed growth also ends the dropping of primitives, and that the
  // category goes on at its old size.
  EXPECT_EQ(frame(), 1u);
  // Gives the pool its room back, so that the same overflow can now succeed.
  for (rhi::Handle h : hold) rhi::destroy_vertex_buffer(h);
  log.clear();
  for (int i = 0; i < 200; ++i) DbgDraw::rect(0, 0, 1, 1, rgba(1, 1, 1));
  for (int f = 0; f < 3; ++f) frame();
  EXPECT_TRUE(log.contains("\"tri.2D\" VB grown to 32'768")) << log.text();
}

TEST_F(DbgDrawTest, RenderWithoutInitInitialisesAndAddingBeforeItAssertsAndDrops)
{
  frame();
  DbgDraw::shutdown();
  EXPECT_FALSE(DbgDraw::inited());
  {
    // Catches the assertion that the call below raises; its text is the condition as written in
    // the layer, so renaming that member changes this check.
    support::AssertProbe probe;
    DbgDraw::rect(0, 0, 5, 5, rgba(1, 1, 1));
    EXPECT_TRUE(probe.reported("dd->_inited"));
  }
  // This frame initialises the layer but has nothing to submit, because the rectangle added before
  // it was dropped and not kept for later.
  EXPECT_EQ(frame(), 0u);
  EXPECT_TRUE(DbgDraw::inited());
  EXPECT_NE(DbgDraw::category(DbgDraw::Line3D).vb[0], rhi::InvalidHandle);
  DbgDraw::rect(0, 0, 5, 5, rgba(1, 1, 1));
  EXPECT_EQ(frame(), 1u);
}

// Pixels. The clear colour of every frame is blue.

TEST_F(DbgDrawTest, AnOpaqueRectangleCoversExactlyItsPixels)
{
  DbgDraw::rect(10, 20, 50, 30, rgba(255, 0, 0));
  frame();
  const uint32_t red = argb(1, 0, 0), blue = argb(0, 0, 1);
  // The right and bottom edges are exclusive: x 10 to 49 and y 20 to 29 are red, while column 50
  // and row 30 stay blue.
  EXPECT_TRUE(gpu::test::pixels_match(picture(), {{10, 20, red}, {49, 29, red}, {30, 25, red}, {9, 25, blue},
                                                   {50, 25, blue}, {30, 19, blue}, {30, 30, blue}},
                                      0));
}

TEST_F(DbgDrawTest, HalfRedOverBlueBlendsAndTheAlphaIsSourceAlphaSquared)
{
  DbgDraw::rect(0, 0, 64, 64, rgba(255, 0, 0, 128));
  frame();
  const gpu::test::Image img = picture();
  // Packed as alpha, red, green, blue. Red is 255 * 128 / 255 = 128 and blue 255 * 127 / 255 =
  // 127, within the tolerance of 0x80; alpha is (128 / 255) squared, about 0.252 or 64, which is
  // 0x40.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{32, 32, 0x40800080u}}, 1));
}

TEST_F(DbgDrawTest, A2DLineLightsItsRowAndNothingAroundIt)
{
  DbgDraw::set_2d_depth_direct(true);
  DbgDraw::line_2d(20, 100, 120, 100, rgba(0, 255, 0));
  DbgDraw::line_2d(300, 50, 300, 150, rgba(0, 255, 0));
  frame();
  const gpu::test::Image img = picture();
  const uint32_t green = argb(0, 1, 0), blue = argb(0, 0, 1);
  int lit = 0;
  // The coordinate 100 is the border between rows 99 and 100, so the test does not fix which row
  // is lit, only that exactly one is.
  for (uint32_t y = 98; y <= 101; ++y) lit += img.at(70, y) == green;
  EXPECT_EQ(lit, 1);
  int lit_x = 0;
  for (uint32_t x = 298; x <= 301; ++x) lit_x += img.at(x, 100) == green;
  EXPECT_EQ(lit_x, 1);
  EXPECT_TRUE(gpu::test::pixels_match(img, {{70, 96, blue}, {70, 103, blue}, {125, 100, blue}, {15, 100, blue}}, 0));
}

TEST_F(DbgDrawTest, AnHHasInkOnlyInsideItsCell)
{
  DbgDraw::text(200, 150, rgba(255, 255, 255), "H");
  frame();
  const gpu::test::Image img = picture();
  // Colour only: the blank texels of the cell still write their alpha (zero squared).
  const uint32_t blue = argb(0, 0, 1) & 0xFFFFFF;
  auto rgb = [&](uint32_t x, uint32_t y) { return img.at(x, y) & 0xFFFFFF; };
  int inside = 0, outside = 0;
  for (uint32_t y = 140; y < 175; ++y)
    for (uint32_t x = 190; x < 220; ++x) {
      const bool ink = rgb(x, y) != blue;
      // The normal cell is 7 x 13 pixels, so from (200, 150) it covers columns 200 to 206 and rows
      // 150 to 162.
      const bool in_cell = x >= 200 && x < 207 && y >= 150 && y < 163;
      (in_cell ? inside : outside) += ink;
      if (ink) {
        // Ink must be pure white: a blended value would mean that texels and pixels do not line up
        // one to one.
        EXPECT_EQ(img.at(x, y), argb(1, 1, 1)) << x << "," << y;
      }
    }
  EXPECT_GE(inside, 15);
  EXPECT_EQ(outside, 0);
  if (outside) gpu::test::save_png(img, "dbg-H");
  // The two stems of the H, and the gap between them above the bar.
  EXPECT_NE(rgb(200, 153), blue);
  EXPECT_NE(rgb(205, 153), blue);
  EXPECT_EQ(rgb(202, 153), blue);
  EXPECT_NE(rgb(202, 156), blue);
}

TEST_F(DbgDrawTest, ASphereOutlineSitsAtItsProjectedRadius)
{
  // An orthographic view: x and y by 1/4 into clip space, z kept in range; the sphere's radius of 1
  // reaches 80 pixels horizontally and 60 vertically on 640 x 480.
  Matrix4 projection;
  projection(0, 0) = 0.25f;
  projection(1, 1) = 0.25f;
  // With the offset of 0.5 the sphere's z from -1 to 1 becomes a depth of 0.4 to 0.6, so neither
  // the near nor the far plane clips it.
  projection(2, 2) = 0.1f;
  projection(2, 3) = 0.5f;
  DbgDraw::sphere(Matrix4(), 1.0f, rgba(255, 255, 0));
  frame(Matrix4(), projection);
  const gpu::test::Image img = picture();
  const uint32_t blue = argb(0, 0, 1);
  int near_rim = 0, outside = 0;
  for (uint32_t y = 0; y < dbg_test::Height; y += 1)
    for (uint32_t x = 0; x < dbg_test::Width; x += 1) {
      if (img.at(x, y) == blue) continue;
      // Measures from the pixel's centre and divides by the two projected radii, which turns the
      // ellipse on screen into a circle of radius 1.
      const float dx = (float(x) + 0.5f - 320.0f) / 80.0f, dy = (float(y) + 0.5f - 240.0f) / 60.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      // The margin of 0.04 is about three pixels horizontally and two vertically, room for the
      // rasterised width of a line.
      if (r > 1.04f) ++outside;
      if (r > 0.95f) ++near_rim;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(near_rim, 100);
  // The rim at the right and left ends of the horizontal axis.
  int right = 0;
  // The centre at y = 240 lies between rows 239 and 240, so a lit pixel in either one counts.
  for (uint32_t x = 396; x <= 401; ++x) right += img.at(x, 240) != blue || img.at(x, 239) != blue;
  EXPECT_GT(right, 0);
  if (outside || !right) gpu::test::save_png(img, "dbg-sphere");
}

// Position, normal and four colour bytes, in the order the lit pipeline reads them from the vertex
// buffer; a change here must match that pipeline's layout.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  uint8_t rgba[4];
};

TEST_F(DbgDrawTest, ALitTriangleTakesColourTimesTheLightPlusAQuarter)
{
  // Normal at 60 degrees from the light: n . -L = 0.5, so 0.75 of the colour.
  const float n[3] = {0, std::sin(1.0471976f), -std::cos(1.0471976f)};
  // The corners cover the upper left half of the screen, so (100, 100) is inside the triangle and
  // (600, 400) still shows the clear colour.
  const LitVertex tri[3] = {{-1, 1, 0.5f, n[0], n[1], n[2], {200, 100, 40, 255}},
                            {1, 1, 0.5f, n[0], n[1], n[2], {200, 100, 40, 255}},
                            {-1, -1, 0.5f, n[0], n[1], n[2], {200, 100, 40, 255}}};
  rhi::Handle vb = rhi::InvalidHandle;
  rhi::create_vertex_buffer(&vb, sizeof tri, tri, rhi::usageStatic);
  ASSERT_NE(vb, rhi::InvalidHandle);
  rhi::RenderPacket p;
  p.vertex_stream_count = 1;
  p.vertex_buffers[0] = vb;
  p.primitive = rhi::pkTriangleList;
  p.primitive_count = 1;
  p.cull_mode = 0;
  const float light[3] = {0, 0, 1};
  DbgDraw::prepare_lit_packet(p, Matrix4(), Matrix4(), light);
  EXPECT_EQ(p.pipeline_state, DbgDraw::pipeline(1));
  EXPECT_EQ(p.vertex_const_buffer_count, 1u);
  // The preparation creates this buffer and leaves it in the packet; the test holds the handle to
  // compare it and to destroy it at the end.
  const rhi::Handle kept = p.vertex_const_buffers[0];
  EXPECT_NE(kept, rhi::InvalidHandle);
  // A second preparation keeps the packet's buffer.
  DbgDraw::prepare_lit_packet(p, Matrix4(), Matrix4(), light);
  EXPECT_EQ(p.vertex_const_buffers[0], kept);
  frame(Matrix4(), Matrix4(), &p);
  // Three quarters of 200, 100 and 40 are 150, 75 and 30.
  EXPECT_TRUE(gpu::test::pixels_match(picture(), {{100, 100, argb(150 / 255.0f, 75 / 255.0f, 30 / 255.0f)},
                                                   {600, 400, argb(0, 0, 1)}},
                                      2));
  rhi::destroy_const_buffer(kept);
  rhi::destroy_vertex_buffer(vb);
}

TEST_F(DbgDrawTest, LineAndWirePacketsDrawThroughTheirMatrixAndColour)
{
  // A line list in the position-colour layout, moved by the packet's matrix; a wire packet's constant colour.
  const PCVertex line[2] = {{-0.5f, 0, 0.5f, rgba(255, 0, 255)}, {0.5f, 0, 0.5f, rgba(255, 0, 255)}};
  rhi::Handle vb = rhi::InvalidHandle;
  rhi::create_vertex_buffer(&vb, sizeof line, line, rhi::usageStatic);
  rhi::RenderPacket p;
  p.vertex_stream_count = 1;
  p.vertex_buffers[0] = vb;
  p.primitive = rhi::pkLineList;
  p.primitive_count = 1;
  // Half a unit up in clip space is 120 of the 480 rows, which takes the line from row 240 to row
  // 120, the middle of the rows scanned below.
  Matrix4 up = Matrix4::translation_matrix(Vector3{0, 0.5f, 0});
  DbgDraw::prepare_line_packet(p, up);
  EXPECT_EQ(p.pipeline_state, DbgDraw::pipeline(2));
  EXPECT_EQ(p.texture_set, rhi::InvalidHandle);
  frame(Matrix4(), Matrix4(), &p);
  gpu::test::Image img = picture();
  int magenta = 0;
  for (uint32_t y = 117; y <= 122; ++y) magenta += img.at(320, y) == argb(1, 0, 1);
  EXPECT_EQ(magenta, 1);

  // The same vertices through the position-only pipeline, vertex layout told by the packet.
  rhi::RenderPacket w = p;
  // The copied packet still names the first packet's constant buffer. A preparation keeps a buffer
  // it finds, so without this reset both packets would share one and it would be destroyed twice
  // below.
  w.vertex_const_buffers[0] = rhi::InvalidHandle;
  w.vertex_const_buffer_count = 0;
  const rhi::ShaderProgram* pc = rhi::find_shader("vp-dbg-pc");
  ASSERT_NE(pc, nullptr);
  // The wire pipeline reads only the position, but the buffer still holds position and colour, so
  // the packet must carry the layout of the position-colour shader.
  w.vertex_layout = rhi::register_vertex_layout(pc->layout);
  DbgDraw::prepare_wire_packet(w, Matrix4(), rgba(0, 255, 255, 255));
  EXPECT_EQ(w.pipeline_state, DbgDraw::pipeline(3));
  EXPECT_EQ(w.fragment_const_buffer_count, 1u);
  EXPECT_NE(w.fragment_const_buffers[0], rhi::InvalidHandle);
  frame(Matrix4(), Matrix4(), &w);
  img = picture();
  int cyan = 0;
  // The line is back at row 240, as this matrix is the identity. Cyan instead of the vertices'
  // magenta shows that the colour comes from the fragment constants.
  for (uint32_t y = 237; y <= 242; ++y) cyan += img.at(320, y) == argb(0, 1, 1);
  EXPECT_EQ(cyan, 1);
  rhi::destroy_const_buffer(p.vertex_const_buffers[0]);
  rhi::destroy_const_buffer(w.vertex_const_buffers[0]);
  rhi::destroy_const_buffer(w.fragment_const_buffers[0]);
  // Both packets drew from this one buffer, so it is released once, after the last frame that uses
  // it.
  rhi::destroy_vertex_buffer(vb);
}

} // namespace
