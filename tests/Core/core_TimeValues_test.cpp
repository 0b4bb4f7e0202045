/*
 * Checks Timespan and DateTime, both counts of microseconds, through formatting, parsing, field
 * access and conversion. The two text_of overloads and date() keep the cases short, and the parse
 * tables start from a nonzero value so that a parse which stores nothing fails. Parsing is
 * lenient: fields out of range are clamped, missing ones take their lowest value, and the call
 * still returns true. Only the last test needs a clock, which it replaces with a fake one.
 */
#include "Core/core_DateTime.h"
#include "Core/core_Timespan.h"
#include "tests/support/support_FakeClock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t Ms = 1000;
constexpr int64_t S = Timespan::OneSecond;
constexpr int64_t Min = Timespan::OneMinute;
constexpr int64_t kHour = Timespan::OneHour;
constexpr int64_t D = Timespan::OneDay;

std::string text_of(Timespan t)
{
  char buf[64];
  t.format(sizeof buf, buf);
  return buf;
}

std::string text_of(DateTime t)
{
  char buf[64];
  t.format(sizeof buf, buf);
  return buf;
}

DateTime date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
  return DateTime::from_fields(int16_t(y), int16_t(mo), int16_t(d), int16_t(h), int16_t(mi), int16_t(s), int16_t(ms));
}

} // namespace

TEST(Timespan, FormatsDaysClockAndMilliseconds)
{
  struct Case {
    // The fraction is milliseconds padded to four digits, so .0001 is 1 ms: 90061001000 us is
    // 86400 + 3600 + 60 + 1 seconds and 1 ms. INT64_MIN is a case of its own because its positive
    // counterpart does not fit in int64_t.
    int64_t us;
    const char* text;
  } cases[] = {
      {90061001000, "1 days 01:01:01.0001\n"},
      {0, "0 days 00:00:00.0000\n"},
      {999, "0 days 00:00:00.0000\n"}, // below a millisecond
      {D - 1, "0 days 23:59:59.0999\n"},
      {400 * D + 5 * kHour + 123 * Ms, "400 days 05:00:00.0123\n"},
      {-(90061001000), "-1 days 01:01:01.0001\n"},
      {-1000, "-0 days 00:00:00.0001\n"},
      {INT64_MIN, "-106751991 days 04:00:54.0775\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(Timespan(c.us)), c.text) << c.us;
}

TEST(Timespan, FormatIntoSmallBufferIsCutAndReportsTheSize)
{
  char buf[8];
  // A cut text reports the buffer size, 8, although only six characters are kept.
  EXPECT_EQ(Timespan(90061001000).format(sizeof buf, buf), 8);
  EXPECT_STREQ(buf, "1 days");
  char big[64];
  // A text that fits reports its length without the terminator: 7 for "0 days ", 8 for the clock,
  // 5 for the fraction and 1 for the line feed.
  EXPECT_EQ(Timespan(0).format(sizeof big, big), 21);
}

TEST(Timespan, ParsesLenientlyAndClamps)
{
  struct Case {
    const char* text;
    // The day count stops one short of INT64_MAX / D, which leaves room to add the clock part
    // without overflow. In "0 days 123" the digits split into 12 hours and 3 minutes.
    int64_t us;
  } cases[] = {
      {"2 days 03:04:05.0006", 2 * D + 3 * kHour + 4 * Min + 5 * S + 6 * Ms},
      {"2 days 03:04:05.0060", 2 * D + 3 * kHour + 4 * Min + 5 * S + 60 * Ms}, // the field is read as printed
      {"1 days 99:99:99.9999", D + 23 * kHour + 59 * Min + 59 * S + 999 * Ms},
      {"", 0},
      {"no digits at all", 0},
      {"3", 3 * D},
      {"0 7:8", 7 * kHour + 8 * Min},
      {"12345678901234567890 days", (INT64_MAX / D - 1) * D}, // saturates rather than wrapping
      {"0 days 123", 12 * kHour + 3 * Min},                       // two digits per clock field
      {"-1 days 01:00:00.0000", -(D + kHour)},
  };
  for (const Case& c : cases) {
    Timespan t(77);
    EXPECT_TRUE(t.parse(c.text));
    EXPECT_EQ(t.value(), c.us) << c.text;
  }
  Timespan t(5);
  EXPECT_TRUE(t.parse(nullptr));
  EXPECT_EQ(t.value(), 0);
}

TEST(Timespan, TextRoundTripKeepsWholeMilliseconds)
{
  const int64_t values[] = {0, 1, 999, 1000, 59 * S + 999 * Ms + 999, 90061001000, 7 * D + 23 * kHour + 59 * Min,
                            -(3 * D + 2 * kHour + 17 * Ms + 400), 10000 * D + 1234567};
  for (int64_t v : values) {
    Timespan back;
    back.parse(text_of(Timespan(v)).c_str());
    // Integer division truncates toward zero, which matches the text for both signs: the negative
    // span loses its 400 us and moves closer to zero.
    EXPECT_EQ(back.value(), v / 1000 * 1000) << v;
  }
}

TEST(DateTime, FromFieldsClampsEveryField)
{
  DateTime t = date(1969, 13, 0, 25, -1, 61, 1500);
  EXPECT_EQ(text_of(t), "01.12.1970 23:00:59.0999");
  DateTime::Fields f = t.fields();
  EXPECT_EQ(f.year, 1970);
  EXPECT_EQ(f.month, 12);
  EXPECT_EQ(f.day, 1);
  EXPECT_EQ(f.hour, 23);
  EXPECT_EQ(f.minute, 0);
  EXPECT_EQ(f.second, 59);
  EXPECT_EQ(f.millisecond, 999);
}

TEST(DateTime, CalendarMatchesKnownDates)
{
  struct Case {
    int y, m, d;
    // The rows sit around leap days: 29 February 1972 is 2 * 365 + 31 + 28 = 789, and 1 March is
    // 790.
    int64_t days_since_1970;
  } cases[] = {
      {1970, 1, 1, 0},        {1970, 3, 1, 59},       {1972, 2, 29, 789},    {1972, 3, 1, 790},
      {2000, 2, 29, 11016},   {2000, 3, 1, 11017},    {2019, 12, 24, 18254}, {2038, 1, 19, 24855},
      {2100, 3, 1, 47541},    {9999, 12, 31, 2932896},
  };
  for (const Case& c : cases) {
    DateTime t = date(c.y, c.m, c.d);
    EXPECT_EQ(t.value(), c.days_since_1970 * D) << c.y << "-" << c.m << "-" << c.d;
    DateTime::Fields f = t.fields();
    EXPECT_EQ(f.year, c.y);
    EXPECT_EQ(f.month, c.m);
    EXPECT_EQ(f.day, c.d);
  }
}

TEST(DateTime, DayPastTheEndOfItsMonthGivesTheLastDay)
{
  struct Case {
    int y, m, d;
    const char* text;
  } cases[] = {
      {2021, 4, 31, "30.04.2021 00:00:00.0000"},
      {2021, 2, 29, "28.02.2021 00:00:00.0000"},
      {2024, 2, 30, "29.02.2024 00:00:00.0000"}, // leap year
      {1900 + 200, 2, 29, "28.02.2100 00:00:00.0000"}, // century, not a leap year
      {2000, 2, 30, "29.02.2000 00:00:00.0000"},        // four hundred, a leap year
  };
  // The excess does not run over into the next month: 31 April is 30 April, not 1 May.
  for (const Case& c : cases) EXPECT_EQ(text_of(date(c.y, c.m, c.d)), c.text);
}

TEST(DateTime, FormatAndParse)
{
  EXPECT_EQ(text_of(DateTime(0)), "01.01.1970 00:00:00.0000");
  DateTime t(123);
  EXPECT_TRUE(t.parse("24.12.2019 18:30:00.0250"));
  EXPECT_EQ(t, date(2019, 12, 24, 18, 30, 0, 250));
  EXPECT_EQ(t.fields().millisecond, 250);

  struct Case {
    const char* text;
    // Fields are read as day, month, year, with dots, slashes or letters between them. Those left
    // out take their lowest value, so "5" is 5 January 1970.
    DateTime expected;
  } cases[] = {
      {"", DateTime(0)},
      {"5", date(1970, 1, 5)},
      {"29.2.2024", date(2024, 2, 29)},
      {"x 1/2/2003 4h 5m", date(2003, 2, 1, 4, 5)},
      {"31.12.1969 23:59:59.0999", date(1970, 12, 31, 23, 59, 59, 999)}, // before 1970 clamps the year only
      {"99.99.2020 99:99:99.9999", date(2020, 12, 31, 23, 59, 59, 999)},
  };
  for (const Case& c : cases) {
    DateTime d(77);
    EXPECT_TRUE(d.parse(c.text));
    EXPECT_EQ(d, c.expected) << c.text;
  }
}

TEST(DateTime, TextRoundTrip)
{
  const DateTime dates[] = {date(1970, 1, 1), date(2000, 2, 29, 12, 0, 0, 1), date(2019, 12, 24, 18, 30, 0, 250),
                            date(2024, 12, 31, 23, 59, 59, 999), date(9999, 1, 2, 3, 4, 5, 6)};
  for (DateTime d : dates) {
    DateTime back;
    back.parse(text_of(d).c_str());
    EXPECT_EQ(back, d) << text_of(d);
  }
}

TEST(DateTime, FileTimeConversion)
{
  EXPECT_EQ(DateTime(0).to_file_time(), DateTime::FileTimeOffset);
  DateTime d = date(2019, 12, 24, 18, 30, 0, 250);
  EXPECT_EQ(DateTime::from_file_time(d.to_file_time()), d);
  // File times count tenths of a microsecond, so 15 units past the offset make 1 us and the rest
  // is dropped.
  EXPECT_EQ(DateTime::from_file_time(DateTime::FileTimeOffset + 15).value(), 1);
  // A file time before 1970 is a date before 1970, not one far in the future.
  EXPECT_EQ(DateTime::from_file_time(DateTime::FileTimeOffset - 10 * D).value(), -D);
  EXPECT_EQ(text_of(DateTime(-D)), "31.12.1969 00:00:00.0000");
}

TEST(DateTime, NowReadsTheInjectableClock)
{
  support::FakeClock clock;
  // The ticks already on the fake clock count toward now(), so they are taken off first to make it
  // land on 07:08:09 exactly.
  clock.set_wall_time_us(date(2026, 5, 6, 7, 8, 9).value() - int64_t(clock.ticks()));
  EXPECT_EQ(DateTime::now(), date(2026, 5, 6, 7, 8, 9));
  clock.advance_ms(1500);
  EXPECT_EQ(DateTime::now(), date(2026, 5, 6, 7, 8, 10, 500));
}
