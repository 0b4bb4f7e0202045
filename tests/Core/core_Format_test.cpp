/*
 * Checks formatting into bounded buffers, grouping of integer digits and short printing of floats.
 * The buffer functions cut what does not fit and tell the caller through the returned count.
 */
#include "Core/core_Format.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <cstdint>
#include <string>

namespace {

TEST(FormatString, CutsAndReports)
{
  // When cutting, format_string keeps size - 2 characters and format_string_v size - 1, and both
  // return size. With size 8, "0123456" is cut to "012345" and returns 8 from the first, but fits
  // the second and returns 7.
  struct Case {
    size_t size;
    const char* text;
    int want_plain, want_v;
    const char *left_plain, *left_v;
  } cases[] = {
      {8, "0123456789", 8, 8, "012345", "0123456"},
      {8, "012345", 6, 6, "012345", "012345"},
      {8, "0123456", 8, 7, "012345", "0123456"},
      {2, "ab", 2, 2, "", "a"},
      {1, "", 0, 0, "", ""},
      {1, "a", 1, 1, "", ""},
  };
  for (const Case& c : cases) {
    char a[16], b[16];
    std::memset(a, 'Z', sizeof a);
    std::memset(b, 'Z', sizeof b);
    EXPECT_EQ(format_string(a, c.size, "%s", c.text), c.want_plain) << c.size << " " << c.text;
    EXPECT_STREQ(a, c.left_plain);
    EXPECT_EQ(a[c.size], 'Z'); // nothing written past the buffer
    // Packs the arguments into the va_list that format_string_v takes; the result is held in r
    // because va_end must run before the return.
    auto v = [&](const char* fmt, ...) {
      va_list ap;
      va_start(ap, fmt);
      int r = format_string_v(b, c.size, fmt, ap);
      va_end(ap);
      return r;
    };
    EXPECT_EQ(v("%s", c.text), c.want_v) << c.size << " " << c.text;
    EXPECT_STREQ(b, c.left_v);
    EXPECT_EQ(b[c.size], 'Z');
  }
  char buf[4];
  // Unusable arguments give -1, distinct from the 0 of an empty text.
  EXPECT_EQ(format_string(nullptr, 4, "x"), -1);
  EXPECT_EQ(format_string(buf, 0, "x"), -1);
  EXPECT_EQ(format_string(buf, 4, nullptr), -1);
}

TEST(FormatNumber, GroupsOfThree)
{
  // Groups count from the right and no separator follows the sign. INT64_MIN matters because its
  // magnitude does not fit in int64_t, so simple negation would overflow.
  struct Case {
    int64_t value;
    const char* sep;
    const char* want;
  } cases[] = {
      {0, ",", "0"},
      {7, ",", "7"},
      {999, ",", "999"},
      {1000, ",", "1,000"},
      {1001, ",", "1,001"},
      {1234567, ",", "1,234,567"},
      {1000000, ",", "1,000,000"},
      {65536, "'", "65'536"},
      {-1234567, "'", "-1'234'567"},
      {-5, "'", "-5"},
      {INT64_MAX, "'", "9'223'372'036'854'775'807"},
      {INT64_MIN, "'", "-9'223'372'036'854'775'808"},
      {1234567, "", "1234567"},
  };
  for (const Case& c : cases) EXPECT_STREQ(format_number(c.value, c.sep).c_str(), c.want) << c.value;
  EXPECT_STREQ(format_number(65536), "65'536");
  // A long separator is cut at the 64-byte text.
  NumberText t = format_number(INT64_MAX, "<------------->");
  EXPECT_LT(std::strlen(t.c_str()), sizeof(t.text));
  // rfind from position 0 can match only at the start, making this a prefix test.
  EXPECT_EQ(std::string(t.c_str()).rfind("9<------------->223", 0), 0u);
}

TEST(FormatFloat, TrimsZerosAndPoint)
{
  // Only zeros after the point are trimmed, so 100 keeps its own; 1.0e-7 is too small for the
  // printed decimals and becomes "0".
  struct Case {
    float value;
    const char* want;
  } cases[] = {
      {0.0f, "0"}, {2.5f, "2.5"}, {100.0f, "100"}, {-0.125f, "-0.125"}, {1.0e-7f, "0"}, {10.0f, "10"},
      {0.1f, "0.1"},
  };
  char out[64];
  for (const Case& c : cases) EXPECT_STREQ(StringUtil::format_float(out, c.value), c.want) << c.value;
}

} // namespace
