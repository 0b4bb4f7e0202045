/*
 * Converts a microsecond count to and from calendar fields, file times and text. Calendar work
 * splits the count into whole days and the time within the day, and the two civil-date helpers
 * undo each other. Text input goes through from_fields, so missing or out-of-range numbers end up
 * as a real date instead of an error.
 */
#include "Core/core_DateTime.h"

#include "Core/core_DigitScanner.h"
#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"
#include "Platform/os/os_Time.h"

namespace {

constexpr int64_t UsPerDay = 86400000000ll;

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Needs m from 1 to 12, as it indexes the table; from_fields clamps the month before calling.
int days_in_month(int64_t y, int m)
{
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date. Counting years from March puts the leap day last,
// so each 400-year era has the same shape.
int64_t days_from_civil(int64_t y, int m, int d)
{
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Month starts counted from March follow a pattern of 153 days per 5 months: March 1 gives 0,
  // February 29 gives 337 + 28 = 365.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int& m, int& d)
{
  z += 719468;
  // Division truncates toward zero, so negatives are shifted to round down: z = -1 gives era -1
  // and doe 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Removes the leap days before dividing by 365. For the era's last day, 146096, this is 145999 /
  // 365 = 399; without the last term it would be 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

int16_t clamp16(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

DateTime DateTime::now() { return DateTime(os::clock().wall_time_us()); }

DateTime DateTime::from_fields(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                               int16_t second, int16_t millisecond)
{
  year = year < 1970 ? 1970 : year;
  month = clamp16(month, 1, 12);
  day = clamp16(day, 1, 31);
  // A day the month does not have (31 April) would be refused by a calendar check; the month's last day is
  // the nearest real date.
  if (day > days_in_month(year, month)) day = int16_t(days_in_month(year, month));
  hour = clamp16(hour, 0, 23);
  minute = clamp16(minute, 0, 59);
  second = clamp16(second, 0, 59);
  millisecond = clamp16(millisecond, 0, 999);
  int64_t days = days_from_civil(year, month, day);
  int64_t ms = ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
  return DateTime(days * UsPerDay + ms * 1000);
}

DateTime DateTime::from_file_time(uint64_t file_time)
{
  // Signed, so that a file time before 1970 gives a date before 1970 rather than one far in the future.
  return DateTime(int64_t(file_time - FileTimeOffset) / 10);
}

uint64_t DateTime::to_file_time() const { return uint64_t(_value) * 10 + FileTimeOffset; }

DateTime::Fields DateTime::fields() const
{
  int64_t days = _value / UsPerDay;
  int64_t rest = _value % UsPerDay;
  // Before 1970 the remainder is negative, so a day is borrowed: -1 becomes day -1 with
  // 86399999999 us left, which is 1969-12-31 23:59:59.999.
  if (rest < 0) {
    rest += UsPerDay;
    --days;
  }
  int64_t y;
  int m, d;
  civil_from_days(days, y, m, d);
  int64_t ms = rest / 1000;
  return Fields{int32_t(y), m, d, int32_t(ms / 3600000), int32_t(ms / 60000 % 60), int32_t(ms / 1000 % 60),
                int32_t(ms % 1000)};
}

int DateTime::format(size_t max_len, char* str) const
{
  TASSERT(str);
  TASSERT(max_len > 0);
  if (!str || max_len == 0) return -1;
  Fields f = fields();
  return format_string(str, max_len, "%02u.%02u.%4d %02u:%02u:%02u.%04u", unsigned(f.day), unsigned(f.month),
                     int(f.year), unsigned(f.hour), unsigned(f.minute), unsigned(f.second), unsigned(f.millisecond));
}

bool DateTime::parse(const char* text)
{
  DigitScanner s(text);
  int16_t day = int16_t(s.next(2, 99));
  int16_t month = int16_t(s.next(2, 99));
  int16_t year = int16_t(s.next(4, 9999));
  int16_t hour = int16_t(s.next(2, 99));
  int16_t minute = int16_t(s.next(2, 99));
  int16_t second = int16_t(s.next(2, 99));
  // Reads the four digits that format writes, so "0005" is 5 ms; from_fields clamps anything above
  // 999.
  int16_t ms = int16_t(s.next(4, 9999));
  *this = from_fields(year, month, day, hour, minute, second, ms);
  return true;
}
