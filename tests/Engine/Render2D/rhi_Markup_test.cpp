// The style markup: tags out, runs in, everything else copied as it stands.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Render2D/rhi_Render2D.h"
#include "tests/Engine/Render2D/r2d_Fixture.h"

using r2d_test::module;

namespace {

struct MarkupCase {
  const char16_t* source;
  const char16_t* text;
  std::vector<Render2D::StyleRun> runs;
};

constexpr uint32_t markup_red = 0xFF0000FFu, markup_blue = 0x7FFF0000u;

} // namespace

TEST(Markup, TagsBecomeRunsOverTheTextThatIsLeft)
{
  Render2D& r = module();
  r.clear_text_styles();
  r.add_text_style("hi", 1, 0, 0, 1);
  r.add_text_style("lo", 0, 0, 1, 0.5f);
  ASSERT_EQ(r.text_style_count(), 2u);
  const MarkupCase cases[] = {
      {u"a<hi>bc</>d", u"abcd", {{1, 2, markup_red}}},
      {u"<hi></>", u"", {}},
      {u"<unknown>x", u"<unknown>x", {}},
      {u"1 < 2", u"1 < 2", {}},
      {u"<lo>x</> <hi>y</>", u"x y", {{0, 0, markup_blue}, {2, 2, markup_red}}},
      {u"a</>b", u"a</>b", {}},                    // a closing tag with nothing open is text
      {u"<hi>a< b</>c", u"a< b</>c", {{0, 1, markup_red}}}, // '<' and a space end the run
      {u"<hi>ab", u"ab", {{0, 2, markup_red}}},    // never closed: the run keeps growing
      {u"<HI>a", u"<HI>a", {}},                    // names compare exactly
      {u"x<hi", u"x<hi", {}},                      // no '>': text
  };
  Array<Render2D::StyleRun> runs;
  for (const MarkupCase& c : cases) {
    char16_t out[64];
    r.parse_markup(c.source, out, 64, runs);
    const std::string what = testing::PrintToString(std::u16string(c.source));
    EXPECT_EQ(std::u16string(out), std::u16string(c.text)) << what;
    ASSERT_EQ(runs.count(), c.runs.size()) << what;
    for (uint32_t i = 0; i < runs.count(); ++i) {
      EXPECT_EQ(runs[i].first, c.runs[i].first) << what;
      EXPECT_EQ(runs[i].last, c.runs[i].last) << what;
      EXPECT_EQ(runs[i].color, c.runs[i].color) << what;
    }
  }
  r.clear_text_styles();
  EXPECT_EQ(r.text_style_count(), 0u);
}

TEST(Markup, LongTextsAndNamesAreCut)
{
  Render2D& r = module();
  r.clear_text_styles();
  const std::string long_name(70, 's');
  r.add_text_style(long_name.c_str(), 1, 1, 1, 1);
  ASSERT_EQ(r.text_style(0)->length, 59u);
  Array<Render2D::StyleRun> runs;
  char16_t out[4];
  r.parse_markup(u"abcdef", out, 4, runs);
  EXPECT_EQ(std::u16string(out), u"abc");
  // A tag of 60 units or more never matches a style name of 59.
  std::u16string tag = u"<" + std::u16string(60, u's') + u">x";
  char16_t big[128];
  r.parse_markup(tag.c_str(), big, 128, runs);
  EXPECT_EQ(runs.count(), 0u);
  tag = u"<" + std::u16string(59, u's') + u">x";
  r.clear_text_styles();
  r.add_text_style(std::string(59, 's').c_str(), 1, 1, 1, 1);
  r.parse_markup(tag.c_str(), big, 128, runs);
  EXPECT_EQ(runs.count(), 1u);
  EXPECT_EQ(std::u16string(big), u"x");
  r.clear_text_styles();
}
