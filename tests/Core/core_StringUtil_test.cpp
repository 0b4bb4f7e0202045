/*
 * Feeds the StringUtil helpers tables of texts with the results they must give, then checks cases
 * apart from the tables, such as null text or a cut buffer. The helpers report through
 * caller-owned buffers, pointer arrays, counts and end pointers, so the checks look at these as
 * well as at return values. The tests that touch process-wide state, the C locale and the last
 * system error, set it back before they end.
 */
#include "Core/core_StringUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Platform/os/os_Error.h"

namespace {

std::vector<std::string> strings(char** p, uint32_t n) { return std::vector<std::string>(p, p + n); }
std::vector<std::string> strings(Array<char*>& a) { return std::vector<std::string>(a.begin(), a.end()); }

TEST(ToLower, AsciiOnlyAndBounded)
{
  char out[8];
  // Seven characters and the terminator fill out exactly. The two bytes above 0x7F pass through
  // unchanged.
  char* end = StringUtil::to_lower(out, "AbC-\xC3\x89Z", sizeof out);
  EXPECT_STREQ(out, "abc-\xC3\x89z");
  EXPECT_EQ(end, out + 7);
  // The limit of 4 counts the terminator, so three letters are written and end points at the
  // terminating zero.
  end = StringUtil::to_lower(out, "ABCDEFGHIJ", 4);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(*end, 0);
}

TEST(Tokenize, SplitsAtDelimitersAndBlanks)
{
  struct Case {
    const char* text;
    const char* delims;
    uint32_t maximum;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a b,c", ",", 8, {"a b", "c"}},
      {"  one , two,,three  ", ",", 8, {"one ", "two", "three  "}},
      {"x;y;z;w", ";", 2, {"x", "y"}},
      {"", ",", 8, {}},
      {" , ,", ",", 8, {}},
  };
  for (const Case& c : cases) {
    char buf[64];
    char* tokens[8];
    // A wrong start value: a call that did not store its count, even for empty text, would be
    // noticed.
    uint32_t n = 99;
    StringUtil::tokenize(c.text, c.delims, buf, sizeof buf, c.maximum, tokens, &n);
    EXPECT_EQ(strings(tokens, n), c.tokens) << c.text;

    // split_in_place takes writable text and no maximum, hence the copy and the 4 expected for
    // "x;y;z;w", where tokenize stops at two.
    std::string copy = c.text;
    Array<char*> arr;
    EXPECT_EQ(StringUtil::split_in_place(copy.data(), c.delims, &arr), c.maximum == 8 ? c.tokens.size() : 4u);
  }
  // The copy is cut to the work buffer.
  char small[6];
  char* tokens[4];
  uint32_t n = 0;
  StringUtil::tokenize("abc,defgh", ",", small, sizeof small, 4, tokens, &n);
  EXPECT_EQ(strings(tokens, n), (std::vector<std::string>{"abc", "d"}));
  // n is still 2 here, so the zero shows that null text resets the count.
  StringUtil::tokenize(nullptr, ",", small, sizeof small, 4, tokens, &n);
  EXPECT_EQ(n, 0u);
}

TEST(SplitArgs, QuotesAndErrors)
{
  struct Case {
    const char* text;
    bool keep;
    bool ok;
    std::vector<std::string> args;
  } cases[] = {
      {"run \"two words\" x", true, true, {"run", "\"two words\"", "x"}},
      {"run \"two words\" x", false, true, {"run", "two words", "x"}},
      {"  a\tb  ", false, true, {"a", "b"}},
      {"", false, true, {}},
      {"say \"unterminated", false, false, {}},
      {"empty \"\" arg", false, false, {}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    Array<char*> args;
    EXPECT_EQ(StringUtil::split_args(text.data(), &args, c.keep), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(strings(args), c.args) << c.text;
    }
  }
  Array<char*> args;
  EXPECT_TRUE(StringUtil::split_args(nullptr, &args, false));
  EXPECT_EQ(args.count(), 0u);
}

TEST(ParseColor, HexForms)
{
  struct Case {
    const char* text;
    bool ok;
    // Red is in the lowest byte and alpha in the highest: "#102030" gives 0xFF302010, with alpha
    // FF because six digits carry none.
    uint32_t packed;
  } cases[] = {
      {"#FF000080", true, 0x800000FFu},
      {"#00ff00", true, 0xFF00FF00u},
      {"#102030", true, 0xFF302010u},
      {"#FFF", false, 0},
      {"FF0000", false, 0},
      {"#FF00GG", false, 0},
      {"#FF0000801", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // 0.25 is exact in binary, so the check below can compare for equality to see that a refused
    // text wrote nothing to red.
    Color col(0.25f, 0.25f, 0.25f, 0.25f);
    EXPECT_EQ(StringUtil::parse_color(c.text, &col), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(col.packed(), c.packed) << c.text;
    } else {
      EXPECT_EQ(col.r(), 0.25f) << c.text; // left alone
    }
  }
  Color red;
  StringUtil::parse_color("#FF000080", &red);
  EXPECT_EQ(red.r(), 1.0f);
  EXPECT_EQ(red.g(), 0.0f);
  EXPECT_FLOAT_EQ(red.a(), 128.0f / 255.0f);
  EXPECT_EQ(Color(0x800000FFu).packed(), 0x800000FFu);
}

TEST(ParseFloat, ValuesAndEnds)
{
  const double inf = HUGE_VAL;
  struct Case {
    const char* text;
    // NaN texts read as 0.0 yet count as taken, while "nan(1)" takes nothing. An incomplete
    // exponent or hex prefix falls back to the number before it: "1e+" gives 1 and uses one
    // character.
    double value;
    int used; // characters taken; 0 means none
  } cases[] = {
      {"1.5e3", 1500.0, 5},
      {"  -2.25xyz", -2.25, 7},
      {"+.5", 0.5, 3},
      {"7.", 7.0, 2},
      {"1e", 1.0, 1},
      {"1e+", 1.0, 1},
      {"2E-2,", 0.02, 4},
      {"-inf", -inf, 4},
      {"Infinity!", inf, 8},
      {"nan", 0.0, 3},
      {"NaNs", 0.0, 4},
      {"nan(1)", 0.0, 0},
      {"0x1p4", 16.0, 5},
      {"0X1.8P1", 3.0, 7},
      {"-0x10", -16.0, 5},
      {"0x", 0.0, 1},
      {"0xg", 0.0, 1},
      {".", 0.0, 0},
      {"abc", 0.0, 0},
      {"", 0.0, 0},
      {"1e999", inf, 5},
      {"1e-999", 0.0, 6},
      {"9999999999999999999999999", 1e25, 25},
      {"4.9406564584124654e-324", 4.9406564584124654e-324, 23},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    double v = StringUtil::parse_float(c.text, &end);
    EXPECT_EQ(v, c.value) << c.text;
    // Leading blanks count as used: "  -2.25xyz" ends at 7. With nothing read, end must equal the
    // start of the text, not stay null.
    EXPECT_EQ(end - c.text, c.used) << c.text;
  }
  // -0.0 == 0.0 holds, so it takes signbit to show that the minus sign was kept.
  EXPECT_TRUE(std::signbit(StringUtil::parse_float("-nan")));
  EXPECT_TRUE(std::signbit(StringUtil::parse_float("-0.0")));
  EXPECT_EQ(StringUtil::parse_float(nullptr), 0.0);
}

TEST(ParseFloat, AgreesWithTheCLibraryInAnyLocale)
{
  std::mt19937_64 rng(1234);
  std::vector<std::string> texts;
  for (int i = 0; i < 4000; ++i) {
    char buf[64];
    int digits = int(rng() % 20) + 1;
    // Ranges from 0 to digits. With three digits, 0 gives a text like ".123", and 3 is not reached
    // by the loop, so there is no point at all.
    int point = int(rng() % (digits + 1));
    std::string s = rng() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) {
      if (d == point) s += '.';
      s += char('0' + rng() % 10);
    }
    if (rng() % 3 == 0) {
      std::snprintf(buf, sizeof buf, "e%d", int(rng() % 600) - 300);
      s += buf;
    }
    texts.push_back(s);
  }
  for (const std::string& s : texts) {
    const char* end = nullptr;
    char* c_end = nullptr;
    double want = std::strtod(s.c_str(), &c_end);
    double got = StringUtil::parse_float(s.c_str(), &end);
    // Value and stopping place must match exactly; no tolerance is allowed for rounding.
    ASSERT_EQ(got, want) << s;
    ASSERT_EQ(end, c_end) << s;
  }
  // A locale with a decimal comma changes strtod but not the engine's reader.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    EXPECT_EQ(StringUtil::parse_float("1.25"), 1.25);
    // The locale belongs to the whole process, so later tests would otherwise run with a decimal
    // comma.
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST(Escapes, QuotesAndLineFeeds)
{
  struct Case {
    const char* text;
    size_t size;
    const char* escaped;
  } cases[] = {
      {"say \"hi\"", 64, "say \\\"hi\\\""},
      {"a\r\nb", 64, "a\\nb"},
      {"abcdef", 5, "abc"},      // at most size - 2 characters
      {"ab\"c", 5, "ab"},        // the escape does not fit whole
      {"", 4, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    StringUtil::escape_quotes(c.text, c.size, out);
    EXPECT_STREQ(out, c.escaped) << c.text;
  }
  struct Back {
    const char* text;
    size_t size;
    const char* plain;
  } backs[] = {
      {"a\\nb", 64, "a\nb"},          // a line feed, as the writer had it
      {"say \\\"hi\\\"", 64, "say \"hi\""},
      {"c:\\dir\\x", 64, "c:\\dir\\x"}, // other backslashes stay
      {"end\\", 64, "end\\"},
      {"abcdef", 4, "ab"},
  };
  for (const Back& b : backs) {
    char out[64];
    StringUtil::unescape_quotes(b.text, b.size, out);
    EXPECT_STREQ(out, b.plain) << b.text;
  }
  // A value survives the writer and the reader unchanged.
  const char* value = "line one\nline \"two\"";
  // The value holds no carriage return; the writer drops those, so such text would not come back
  // the same.
  char esc[64], back[64];
  StringUtil::escape_quotes(value, sizeof esc, esc);
  StringUtil::unescape_quotes(esc, sizeof back, back);
  EXPECT_STREQ(back, value);
}

TEST(Escapes, Xml)
{
  struct Case {
    const char* text;
    // Each byte outside ASCII becomes one dot, so a two-byte letter gives two. An entity that does
    // not fit ends the output, even if the next plain character would fit.
    size_t size;
    const char* out;
  } cases[] = {
      {"a<b", 64, "a&lt;b"},
      {"\"&'<>", 64, "&quot;&amp;&#39;&lt;&gt;"},
      {"caf\xC3\xA9", 64, "caf.."},
      {"t\tn\nr\r\x01", 64, "t\tn\nr\r."},
      {"a&b", 5, "a"}, // "&amp;" does not fit in the 3 characters left
      {"abc", 2, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    // With no zero bytes left in the buffer, a missing terminator can't go unnoticed.
    std::memset(out, 'Z', sizeof out);
    StringUtil::escape_xml(c.text, c.size, out);
    EXPECT_STREQ(out, c.out) << c.text;
  }
}

TEST(LastErrorText, EmptyForNoneAndWithoutLineEnds)
{
  os::set_last_error(0);
  EXPECT_STREQ(get_last_error_text(), "");
  os::set_last_error(ENOENT);
  std::string text = get_last_error_text();
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  os::set_last_error(0);
}

} // namespace
