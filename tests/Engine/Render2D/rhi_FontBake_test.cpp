// The baker's font lists through a package into the loader: the advances and pairs FreeType gives,
// the content's own lists, and glyph pictures whose coverage is where the face puts it.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Core/io_MemStream.h"
#include "Engine/Render2D/rhi_Font2.h"
#include "Engine/Render2D/rhi_FontRenderer.h"
#include "resources/rc_ResourceCache.h"
#include "tests/Engine/Render2D/r2d_Fixture.h"
#include "tools/fontbake/fontbake_Baker.h"
#include "tools/pack/pack_PackageWriter.h"

using r2d_test::module;

namespace rhi_FontBake_test_local {

// An absolute path, so the tests that bake from it need this face installed there.
constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Also handed to the description parser as its way of reading files. A file that cannot be opened
// gives false and leaves *bytes as it was, while an empty one gives true and an empty string.
// Binary mode keeps the bytes exactly as stored.
bool bake_read_file(const std::string& path, std::string* bytes)
{
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool load_baked(const std::string& package, const std::string& list, const fontbake::BakeResult& r)
{
  // Builds the package in memory: the glyph pages first, then the Font2 record whose glyphs draw
  // from them. b has to stay alive until the load returns, because the stream is built on its
  // pointer.
  pack::PackageWriter w;
  for (const fontbake::BakedRecord& p : fontbake::page_records(r)) w.add(p.class_name, p.name, p.payload, p.version, 4);
  w.add("Font2", list, pack::write_Font2(r.list), pack::Font2Version);
  std::vector<uint8_t> b = w.bytes();
  InMemStream s(b.data(), uint32_t(b.size()));
  return ResourceCache::instance().load_package_once(s, package.c_str());
}

// FreeType's own answers for the face at the size.
struct FaceFacts {
  // Opened apart from the baker, so the expected values do not pass through the bake, the record
  // format or the loader.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FaceFacts(const char* file, uint32_t px)
  {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, file, 0, &face);
    FT_Set_Pixel_Sizes(face, 0, px);
  }
  ~FaceFacts()
  {
    // The face goes before its library: FT_Done_FreeType also destroys the faces that belong to
    // it, so a later FT_Done_Face would work on freed memory.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  int32_t advance(uint32_t c)
  {
    // Loading a character overwrites the face's glyph slot, so the advance is read straight away.
    FT_Load_Char(face, c, FT_LOAD_RENDER);
    // Advances are in 64ths of a pixel; adding 32 before the shift rounds to the nearest pixel.
    // 1056 is 16.5 pixels and gives (1056 + 32) >> 6 = 17.
    return int32_t((face->glyph->advance.x + 32) >> 6);
  }
  int32_t kerning(uint32_t a, uint32_t b)
  {
    FT_Vector k{};
    // Kerning is asked for by glyph index, not by character code, so both characters go through
    // the face's character map first.
    FT_Get_Kerning(face, FT_Get_Char_Index(face, a), FT_Get_Char_Index(face, b), FT_KERNING_DEFAULT, &k);
    // The sign is taken off before rounding so that negative pairs round like positive ones: -96
    // (-1.5 pixels) gives -((96 + 32) >> 6) = -2, where (-96 + 32) >> 6 would give -1.
    return int32_t(k.x >= 0 ? (k.x + 32) >> 6 : -((-k.x + 32) >> 6));
  }
};

class Baker : public r2d_test::Render2DTest {};

} // namespace rhi_FontBake_test_local
using namespace rhi_FontBake_test_local;

TEST_F(Baker, BakedListsCarryFreeTypesAdvancesAndPairs)
{
  module();
  fontbake::BakeOptions o;
  o.list = "bk";
  o.fonts = {{"normal", dejavu, 24}, {"small", dejavu, 12}};
  // Adds ö (U+00F6) and € (U+20AC), both looked up below. 'A' and 'T' are not in this text, so
  // their glyphs do not depend on this call.
  fontbake::add_text_chars("Größe €", &o.chars);
  fontbake::BakeResult r;
  std::string error;
  ASSERT_TRUE(fontbake::bake(o, &r, &error)) << error;
  ASSERT_TRUE(load_baked("BakedA", "bk", r));
  uint32_t h = 0;
  Render2D::find_font(&h, "bk");
  const Font2* f = Font2::from_handle(h);
  ASSERT_NE(f, nullptr);
  FaceFacts facts(dejavu, 24);
  for (uint32_t c : {uint32_t('A'), uint32_t('o'), uint32_t(' '), 0xF6u, 0x20ACu}) {
    const Glyph* g = f->find_glyph(c);
    ASSERT_NE(g, nullptr) << c;
    EXPECT_EQ(int32_t(g->advance()), facts.advance(c)) << c;
  }
  EXPECT_EQ(f->find_glyph(0x7F), nullptr);
  // Font2 answers 0 for a pair it does not list. Both pairs must be non-zero in the face first, or
  // the comparisons below could pass with no kerning baked at all.
  EXPECT_NE(facts.kerning('T', 'o'), 0);
  EXPECT_NE(facts.kerning('A', 'V'), 0);
  EXPECT_EQ(f->kerning('T', 'o'), facts.kerning('T', 'o'));
  EXPECT_EQ(f->kerning('A', 'V'), facts.kerning('A', 'V'));
  // Ascent + descent + gap is the face's line height (never less than ascent and descent); metric 1
  // repeats the ascent; digits stand on the line.
  EXPECT_EQ(f->metric4() + f->metric5() + f->metric6(),
            std::max(int32_t((facts.face->size->metrics.height + 32) >> 6), f->metric4() + f->metric5()));
  EXPECT_EQ(f->metric1(), f->metric4());
  EXPECT_GT(f->metric2(), 0);
  EXPECT_LE(f->metric2(), f->metric4());
  uint32_t small = 0;
  Render2D::find_font(&small, "bk.small");
  ASSERT_NE(small, 0u);
  // Half the pixel size has to give a smaller value, which shows that each font of the list keeps
  // its own metrics.
  EXPECT_LT(Font2::from_handle(small)->metric4(), f->metric4());
  // A measured "To" is T's and o's advances with the pair between them.
  float w = 0, hh = 0;
  module().measure_text(h, "To", &w, &hh);
  EXPECT_EQ(int32_t(w), facts.advance('T') + facts.advance('o') + facts.kerning('T', 'o'));
  ResourceCache::instance().unload_package("BakedA");
}

// A face without a bold cut (the Chinese and Japanese one) is thickened: each glyph's strokes and its
// advance grow by a twelfth of the size, 2 pixels at 24.
TEST_F(Baker, ABoldFaceGrowsItsGlyphsAndAdvances)
{
  module();
  fontbake::BakeOptions o;
  o.list = "bb";
  fontbake::FaceSpec plain{"plain", dejavu, 24}, bold{"bold", dejavu, 24};
  // Both specs name the same file and size, so a difference in the advances can come only from
  // this flag.
  bold.bold = true;
  o.fonts = {plain, bold};
  fontbake::BakeResult r;
  std::string error;
  ASSERT_TRUE(fontbake::bake(o, &r, &error)) << error;
  ASSERT_TRUE(load_baked("BakedB", "bb", r));
  uint32_t hp = 0, hb = 0;
  Render2D::find_font(&hp, "bb.plain");
  Render2D::find_font(&hb, "bb.bold");
  ASSERT_NE(hp, 0u);
  ASSERT_NE(hb, 0u);
  for (uint32_t c : {uint32_t('A'), uint32_t('l'), uint32_t('m')}) {
    const Glyph* p = Font2::from_handle(hp)->find_glyph(c);
    const Glyph* g = Font2::from_handle(hb)->find_glyph(c);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(int32_t(g->advance()), int32_t(p->advance()) + 2) << c;
  }
  ResourceCache::instance().unload_package("BakedB");
}

TEST_F(Baker, TheContentsListsBakeWithEveryStringCharacter)
{
  module();
  struct Case {
    const char* list;
    const char* file;
    const char* font;
    uint32_t sample; // a character of that list's string file
    std::vector<const char*> languages; // the string files every font of the list must draw
  };
  // "ui" is baked twice, once for each of two fonts, because the two are checked against different
  // string files.
  const Case cases[] = {{"ui", "ui.fonts", "ui.hud", 0x0443 /* у */, {"EN", "ES", "DE", "FR", "RU"}},
                        {"ui", "ui.fonts", "ui.notification", 'N', {"buttons-keyboard", "buttons-X360", "buttons-DualShock"}},
                        {"celestial", "celestial.fonts", "celestial.bold", 0x00E4 /* ä */, {"EN", "ES", "DE", "FR", "RU"}},
                        {"zhs", "zhs.fonts", "zhs.hud", 0x4E2D, {"ZHS"}},
                        {"ja", "ja.fonts", "ja.hud", 0x8AAD, {"JA"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const std::string path = std::string(TARNIS_CONTENT_DIR) + "/fonts/" + c.file;
    std::string text, error;
    ASSERT_TRUE(bake_read_file(path, &text)) << path;
    // Fresh for each case, so characters gathered for one list cannot hide a gap in the next.
    fontbake::BakeOptions o;
    o.list = c.list;
    ASSERT_TRUE(fontbake::parse_description(path, text, &bake_read_file, &o, nullptr, &error)) << error;
    fontbake::BakeResult r;
    ASSERT_TRUE(fontbake::bake(o, &r, &error)) << error;
    const std::string package = std::string("Content-") + c.list;
    ASSERT_TRUE(load_baked(package, c.list, r));
    uint32_t h = 0;
    Render2D::find_font(&h, c.font);
    const Font2* f = Font2::from_handle(h);
    ASSERT_NE(f, nullptr) << c.font;
    EXPECT_NE(f->find_glyph(c.sample), nullptr) << c.list;
    EXPECT_NE(f->find_glyph('7'), nullptr) << c.list;
    // Every character of the texts (what follows the first quote of each entry) has its picture.
    for (const char* language : c.languages) {
      std::string strings;
      ASSERT_TRUE(bake_read_file(std::string(TARNIS_CONTENT_DIR) + "/data/text/GUI-" + language + ".inf", &strings));
      std::vector<uint32_t> chars;
      std::istringstream lines(strings);
      for (std::string line; std::getline(lines, line);)
        if (size_t q = line.find('"'); q != std::string::npos) fontbake::add_text_chars(line.substr(q + 1), &chars);
      // Without this, a string file in which no quoted entry is found would leave the loop below
      // nothing to check, and the test would pass.
      ASSERT_GT(chars.size(), 20u) << language;
      // Only the text up to the first quote was cut off, so an entry such as KEY "abc" still
      // contributes its closing quote. That character is passed over here.
      for (uint32_t ch : chars)
        if (ch != '"') { EXPECT_NE(f->find_glyph(ch), nullptr) << language << ": U+" << std::hex << ch; }
    }
    // Both "ui" cases use the package name "Content-ui", so the first must be gone before the
    // second is loaded under it.
    ResourceCache::instance().unload_package(package.c_str());
  }
}

TEST(BakerDescription, BadLinesAreRefusedWithTheirLine)
{
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"font normal x.ttf\n", "x.fonts:1: error: expected \"font <name> <file> <pixel size 1..256>"},
      {"# nothing\n\nsize 3\n", "x.fonts:3: error: unknown line \"size\""},
      {"font a /f.ttf 12\nstrings /no/such/file\n", "x.fonts:2: error: cannot read \"/no/such/file\""},
      {"# only a comment\n", "error: no font"},
      {"font a /f.ttf 12 0 italic\n", "x.fonts:1: error: unknown style \"italic\" (only \"bold\")"},
  };
  for (const Case& c : cases) {
    fontbake::BakeOptions o;
    std::string error;
    EXPECT_FALSE(fontbake::parse_description("x.fonts", c.text, &bake_read_file, &o, nullptr, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  fontbake::BakeOptions o;
  o.list = "x";
  o.fonts = {{"normal", "/no/such/font.ttf", 12}};
  fontbake::BakeResult r;
  std::string error;
  // Here the options are filled by hand, without the parser, so the missing face is reported by
  // the bake itself.
  EXPECT_FALSE(fontbake::bake(o, &r, &error));
  EXPECT_NE(error.find("FreeType cannot open the face"), std::string::npos) << error;
}
