#include "Core/core_Timespan.h"

#include "Core/core_DigitScanner.h"
#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"

int Timespan::format(size_t max_len, char* str) const
{
  TASSERT(str);
  TASSERT(max_len > 0);
  if (!str || max_len == 0) return -1;
  // Negative spans print their magnitude behind a minus sign; the unsigned magnitude also covers INT64_MIN.
  uint64_t v = _value < 0 ? 0 - uint64_t(_value) : uint64_t(_value);
  return format_string(str, max_len, "%s%llu days %02u:%02u:%02u.%04u\n", _value < 0 ? "-" : "",
                       (unsigned long long)(v / OneDay), unsigned(v / OneHour % 24),
                       unsigned(v / OneMinute % 60), unsigned(v / OneSecond % 60), unsigned(v / 1000 % 1000));
}

bool Timespan::parse(const char* text)
{
  DigitScanner s(text);
  bool negative = s.skip_to_digit();
  // Days beyond what 64-bit microseconds can hold saturate instead of wrapping.
  constexpr uint64_t MaxDays = uint64_t(INT64_MAX / OneDay) - 1;
  uint64_t days = s.read(0, MaxDays);
  uint64_t hours = s.next(2, 23);
  uint64_t minutes = s.next(2, 59);
  uint64_t seconds = s.next(2, 59);
  uint64_t ms = s.next(4, 999);
  int64_t v = int64_t(days) * OneDay + int64_t(hours) * OneHour + int64_t(minutes) * OneMinute +
              int64_t(seconds) * OneSecond + int64_t(ms) * 1000;
  _value = negative ? -v : v;
  return true;
}
