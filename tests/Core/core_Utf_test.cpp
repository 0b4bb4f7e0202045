/*
 * Checks conversion between UTF-8 and UTF-16, plain UTF-16 copying and the capacities of
 * FixedWString. Broken input does not stop a conversion: it becomes U+FFFD and reading goes on.
 * Limits and sizes don't count alike, so take care when changing one: the two converters count the
 * terminator in the limit, utf16_copy doesn't, and the reported byte size includes it only when
 * the output is UTF-16.
 */
#include "Core/core_FixedWString.h"
#include "Core/core_Utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string to16(const char* s, uint32_t limit = 64, uint32_t* bytes = nullptr)
{
  // limit may be at most 64, and at least 1, since with 0 nothing is written and out[n] below
  // would be read unset.
  char16_t out[64];
  uint32_t n = utf8_to_utf16(s, limit, out, bytes);
  EXPECT_EQ(out[n], 0);
  return std::u16string(out, n);
}

TEST(Utf8ToUtf16, ValidAndInvalidSequences)
{
  struct Case {
    const char* what;
    // Literals such as "a\x80" "b" are split because the hex escape would take the b as another
    // digit. A complete three- or four-byte sequence with a forbidden value gives one U+FFFD,
    // while \xC0\xAF gives one for each byte.
    const char* in;
    std::u16string out;
  } cases[] = {
      {"ascii", "abc", u"abc"},
      {"two bytes", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes make a pair", "\xF0\x9F\x98\x80!", u"\U0001F600!"},
      {"stray continuation", "a\x80" "b", u"a\uFFFDb"},
      {"lead without continuation", "\xC3" "a", u"\uFFFDa"},
      {"three-byte lead cut by ascii", "\xE2\x82" "x", u"\uFFFDx"},
      {"cut by the terminator", "ok\xE2\x82", u"ok\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"invalid lead bytes", "\xF8\xFF", u"\uFFFD\uFFFD"},
      {"latin-1 text", "caf\xE9 ok", u"caf\uFFFD ok"}, // the next letters are not swallowed
  };
  for (const Case& c : cases) EXPECT_EQ(to16(c.in), c.out) << c.what;
}

TEST(Utf8ToUtf16, LimitCountsTheTerminator)
{
  struct Case {
    const char* in;
    // Counted in 16-bit units: "a" and a pair need 1 + 2 + 1 for the terminator, so 4 is enough
    // and 3 drops the whole pair.
    uint32_t limit;
    std::u16string out;
  } cases[] = {
      {"abc", 1, u""},
      {"abc", 3, u"ab"},
      {"abc", 4, u"abc"},
      {"a\xF0\x9F\x98\x80", 3, u"a"}, // a pair is never split
      {"a\xF0\x9F\x98\x80", 4, u"a\U0001F600"},
  };
  for (const Case& c : cases) {
    uint32_t bytes = 0;
    EXPECT_EQ(to16(c.in, c.limit, &bytes), c.out) << c.in << "/" << c.limit;
    EXPECT_EQ(bytes, 2 * c.out.size() + 2);
  }
  char16_t keep[2] = {u'x', u'y'};
  EXPECT_EQ(utf8_to_utf16("abc", 0, keep), 0u);
  EXPECT_EQ(keep[0], u'x'); // no room even for the terminator
}

TEST(Utf16ToUtf8, EncodingAndLimits)
{
  struct Case {
    std::u16string in;
    uint32_t limit;
    std::string out;
    // 16-bit units read, not characters: a surrogate pair counts 2. After a cut it tells where the
    // unread text begins.
    uint32_t consumed;
  } cases[] = {
      {u"abc", 16, "abc", 3},
      {u"\u00E9\u20AC", 16, "\xC3\xA9\xE2\x82\xAC", 2},
      {u"\U0001F600", 16, "\xF0\x9F\x98\x80", 2},
      {std::u16string(1, char16_t(0xD800)) + u"a", 16, "\xEF\xBF\xBD" "a", 2}, // unpaired high
      {std::u16string(1, char16_t(0xDC00)), 16, "\xEF\xBF\xBD", 1},            // unpaired low
      {u"ab\u20AC", 5, "ab", 2},   // the euro's 3 bytes and the terminator do not fit
      {u"ab\u20AC", 6, "ab\xE2\x82\xAC", 3},
      {u"abc", 1, "", 0},
  };
  for (const Case& c : cases) {
    char out[32];
    uint32_t bytes = 99;
    EXPECT_EQ(utf16_to_utf8(c.in.c_str(), c.limit, out, &bytes), c.consumed) << c.out;
    EXPECT_EQ(std::string(out), c.out);
    EXPECT_EQ(bytes, c.out.size());
  }
}

TEST(Utf, RoundTripOfEveryPlane)
{
  std::u16string all;
  // Values at the steps in encoded length, up to the last code point: 0x10FFFF becomes the pair
  // DBFF DFFF.
  for (uint32_t cp : {0x41u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
    if (cp > 0xFFFF) {
      all += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      all += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      all += char16_t(cp);
    }
  }
  char utf8[64];
  utf16_to_utf8(all.c_str(), sizeof utf8, utf8);
  EXPECT_EQ(to16(utf8), all);
}

TEST(Utf16Copy, CutsAtTheLimit)
{
  std::u16string long_text(200, u'w');
  char16_t out[256];
  uint32_t bytes = 0;
  EXPECT_EQ(utf16_copy(long_text.c_str(), 124, out, &bytes), 124u);
  // 124 units and the terminator, two bytes each.
  EXPECT_EQ(bytes, 250u);
  EXPECT_EQ(out[124], 0);
  EXPECT_EQ(utf16_length(out), 124u);
  EXPECT_EQ(utf16_copy(u"abc", 124, out, &bytes), 3u);
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(utf16_length(nullptr), 0u);
}

TEST(FixedWString, KindsCutSilently)
{
  std::u16string long_text(3000, u'q');
  FixedWString<256> small;
  small.assign(long_text.c_str());
  // The capacity in units is half the template argument less 4: 256 gives 124, 2048 gives 1020 and
  // 4096 gives 2044.
  EXPECT_EQ(small.length(), 124u);
  EXPECT_EQ(small.byte_size(), 250u);
  FixedWString<2048> mid;
  mid.assign(long_text.c_str());
  EXPECT_EQ(mid.length(), 1020u);
  FixedWString<4096> big;
  big.assign(long_text.c_str());
  EXPECT_EQ(big.length(), 2044u);
  EXPECT_EQ(utf16_length(big.c_str()), 2044u);
  small.assign_utf8("h\xC3\xA9");
  EXPECT_EQ(std::u16string(small.c_str()), u"h\u00E9");
  EXPECT_EQ(small.byte_size(), 6u);
}

} // namespace
