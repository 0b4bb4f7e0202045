// Font-list records: what loads, what is refused, glyph and kerning look-ups, fonts found by name.
#include "Engine/Render2D/rhi_Font2.h"

#include <gtest/gtest.h>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "resources/rc_Resource.h"
#include "resources/rc_ResourceCache.h"
#include "tests/Engine/Render2D/r2d_Fixture.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_PackageWriter.h"

using r2d_test::glyph;
using r2d_test::module;
using r2d_test::sample_font;

namespace rhi_Font2_test_local {

class Fonts : public r2d_test::Render2DTest {
protected:
  void TearDown() override
  {
    for (const std::string& p : _packages) r2d_test::unload_font_package(p);
    r2d_test::Render2DTest::TearDown();
  }
  bool load(const std::string& package, const std::string& list, const pack::Font2Desc& d)
  {
    _packages.push_back(package);
    return r2d_test::load_font_package(package, list, d);
  }
  static uint32_t font(const char* name)
  {
    uint32_t h = 0;
    Render2D::find_font(&h, name);
    return h;
  }
  std::vector<std::string> _packages;
};

// A record read straight from bytes: header, then the payload as given.
bool read_list(FontList& list, const std::string& payload, uint8_t version = pack::Font2Version)
{
  const std::string rec = support::record_bytes("Font2", version, payload);
  InMemStream s(rec.data(), uint32_t(rec.size()));
  return list.load(s);
}

pack::Font2Desc two_fonts()
{
  pack::Font2Desc d;
  d.pages = {"p"};
  d.fonts = {sample_font("t.normal"), sample_font("t.big")};
  return d;
}

} // namespace rhi_Font2_test_local
using namespace rhi_Font2_test_local;

TEST_F(Fonts, AListLoadsItsFontsSortedWithTheirMetricsAndPairs)
{
  module();
  pack::Font2Desc d;
  d.fonts = {sample_font("ui.normal"), sample_font("ui.hud")};
  // Stored out of code order, one code twice: the later entry is the one kept.
  d.fonts[1].glyphs = {glyph('Z', 0, 0, 5), glyph('C', 0, 0, 3), glyph('M', 0, 0, 7), glyph('C', 0, 0, 4)};
  d.fonts[1].kerning = {{'A', 'V', -2}, {'V', 'A', -1}, {'A', 'V', -9}};
  ASSERT_TRUE(load("FontsA", "ui", d));
  const Font2* normal = Font2::from_handle(font("ui"));
  const Font2* hud = Font2::from_handle(font("ui.hud"));
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(hud, nullptr);
  EXPECT_STREQ(normal->name().c_str(), "ui.normal");
  EXPECT_EQ(normal->metric4(), 10);
  EXPECT_EQ(normal->metric5() + normal->metric6(), 4);
  EXPECT_EQ(normal->metric1(), 10);
  EXPECT_EQ(normal->metric2(), 9);
  ASSERT_EQ(hud->glyph_count(), 3u);
  EXPECT_EQ(hud->glyph_at(0)->code(), 'C');
  EXPECT_EQ(hud->glyph_at(0)->advance(), 4u);
  EXPECT_EQ(hud->glyph_at(1)->code(), 'M');
  EXPECT_EQ(hud->glyph_at(2)->code(), 'Z');
  EXPECT_EQ(hud->find_glyph('D'), nullptr);
  EXPECT_EQ(hud->find_glyph('M'), hud->glyph_at(1));
  // Pairs are one-way, the first listed wins, and an unlisted pair is 0.
  EXPECT_EQ(hud->kerning('A', 'V'), -2);
  EXPECT_EQ(hud->kerning('V', 'A'), -1);
  EXPECT_EQ(hud->kerning('A', 'A'), 0);
  EXPECT_EQ(hud->kerning(0x10000 + 'A', 'V'), -2); // codes compare as 16 bits
  // The page texture came from the same package.
  EXPECT_NE(normal->find_glyph('A')->page_texture(), 0u);
  EXPECT_EQ(normal->find_glyph('A')->image().frame_count(), 1u);

  // Unloading the package lets the handles go stale.
  const uint32_t h = normal->handle();
  r2d_test::unload_font_package("FontsA");
  _packages.clear();
  EXPECT_EQ(Font2::from_handle(h), nullptr);
}

TEST_F(Fonts, EmptyFontsLoadAndTheNameTableIsPadded)
{
  module();
  pack::Font2Desc d;
  d.pages = {};
  pack::Font2Font f;
  f.name = "abc";
  d.fonts = {f};
  FontList list("e");
  ASSERT_TRUE(read_list(list, pack::write_Font2(d)));
  EXPECT_EQ(list.font_count(), 1u);
  EXPECT_EQ(list.find(calc_hash("abc"))->glyph_count(), 0u);
  NameTable names;
  names.add("abc");
  names.add("abcd");
  names.add("abcde");
  Array<uint8_t> bytes;
  names.write(bytes);
  // u32 block size, u32 count, then the strings on four-byte steps: offsets 0, 4 and 12.
  ASSERT_EQ(bytes.count(), 8u + 20u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.begin()) + 8 + 4), "abcd");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.begin()) + 8 + 12), "abcde");
}

TEST_F(Fonts, DamagedRecordsAreRefusedWithAnError)
{
  module();
  const std::string good = pack::write_Font2(two_fonts());
  {
    FontList list("good");
    ASSERT_TRUE(read_list(list, good));
    EXPECT_EQ(list.font_count(), 2u);
  }
  // Every cut of the record short of its end is refused, never read past.
  for (size_t cut = 0; cut < good.size(); cut += (cut < 64 ? 1 : 7)) {
    support::CaptureLog log;
    FontList list("cut");
    EXPECT_FALSE(read_list(list, good.substr(0, cut))) << cut;
    EXPECT_EQ(list.font_count(), 0u) << cut;
  }
  struct Case {
    const char* what;
    size_t at; // where the u32 is overwritten
    uint32_t value;
    const char* message;
  };
  // Offsets: the table of "p", "t.normal", "t.big" is 8 + 4 + 12 + 8 = 32 bytes; the font count follows.
  const Case cases[] = {
      {"font count", 32, 0x7FFFFFFF, "fonts overrun the record"},
      {"glyph count", 32 + 4 + 4 + 28, 0x10000000, "glyphs overrun the record"},
      {"font name", 36, 77, "has no name"},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    for (int i = 0; i < 4; ++i) bad[c.at + i] = char(c.value >> (8 * i));
    support::CaptureLog log;
    FontList list("bad");
    EXPECT_FALSE(read_list(list, bad)) << c.what;
    EXPECT_TRUE(log.contains(c.message)) << c.what << ": " << log.text();
  }
  {
    std::string bad = good;
    // The last font's kerning count comes right before its two pairs.
    const size_t at = good.size() - 2 * 8 - 4;
    for (int i = 0; i < 4; ++i) bad[at + i] = char(0x00100000u >> (8 * i));
    support::CaptureLog log;
    FontList list("kern");
    EXPECT_FALSE(read_list(list, bad));
    EXPECT_TRUE(log.contains("kerning pairs overrun the record")) << log.text();
  }
  {
    support::CaptureLog log;
    FontList list("old");
    EXPECT_FALSE(read_list(list, good, 6));
    EXPECT_TRUE(log.contains("version mismatch in \"old\": need 7, got 6; package must be rebuilt")) << log.text();
  }
}

TEST_F(Fonts, AGlyphWithoutItsPageKeepsItsAdvanceAndDrawsNothing)
{
  Render2D& r = module();
  pack::Font2Desc d;
  d.fonts = {sample_font("nopage.normal")};
  d.fonts[0].glyphs[0].page = 5; // 'A' names no page
  support::CaptureLog log;
  ASSERT_TRUE(load("FontsNoPage", "nopage", d));
  const uint32_t h = font("nopage");
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(log.contains("not loaded"));
  float w = 0, hh = 0;
  r.measure_text(h, "AB", &w, &hh);
  EXPECT_FLOAT_EQ(w, 17);
  r.begin();
  r.draw_text_at(h, 0, 0, 5, 1, 1, 0, 200, 50, 0xFFFFFFFFu, HAlignLeft, VAlignTop, "AB");
  const std::vector<Vertex2DPTC> v = r2d_test::all_image_vertices(r);
  ASSERT_EQ(v.size(), 6u); // only B
  EXPECT_FLOAT_EQ(v[0].x, 9 + 1);
}

TEST_F(Fonts, FindFontJoinsListAndNameAndWarnsOnce)
{
  module();
  ASSERT_TRUE(load("FontsHud", "hud", two_fonts()));
  {
    pack::Font2Desc d;
    d.fonts = {sample_font("hud2.normal"), sample_font("hud2.big")};
    ASSERT_TRUE(load("FontsHud2", "hud2", d));
  }
  // "hud" means "hud.normal" in list "hud"; that list has "t.normal" and "t.big" only.
  support::CaptureLog log;
  EXPECT_EQ(font("hud"), 0u);
  EXPECT_EQ(log.count("font-list \"hud\" has no font named \"normal\" (full-name \"hud\")"), 1u) << log.text();
  log.clear();
  EXPECT_NE(font("hud2"), 0u);
  EXPECT_NE(font("hud2.big"), 0u);
  EXPECT_NE(font("hud2.big"), font("hud2"));
  EXPECT_EQ(log.lines().size(), 0u);
  EXPECT_EQ(font("nolist.big"), 0u);
  EXPECT_EQ(log.count("font-list \"nolist.big\" not found"), 1u) << log.text();
  EXPECT_EQ(font("hud2.small"), 0u);
  EXPECT_TRUE(log.contains("font-list \"hud2\" has no font named \"small\" (full-name \"hud2.small\")"));
}
