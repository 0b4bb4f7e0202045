#pragma once
// A point in time: microseconds since 1970-01-01 00:00:00 UTC, with its text form "DD.MM.YYYY HH:MM:SS.mmmm".
#include <cstddef>
#include <compare>
#include <cstdint>

class DateTime {
public:
  // 100 ns units between 1601-01-01 and 1970-01-01: the offset of the file-time form stored by older tools.
  static constexpr uint64_t FileTimeOffset = 116444736000000000ull;

  constexpr DateTime() = default;
  constexpr explicit DateTime(int64_t us) : _value(us) {}

  constexpr int64_t value() const { return _value; }

  static DateTime now();
  // Fields are clamped (year >= 1970, month 1-12, day 1-31, time fields to their ranges); a day past the end
  // of its month gives the month's last day.
  static DateTime from_fields(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                              int16_t second, int16_t millisecond);
  static DateTime from_file_time(uint64_t file_time);
  uint64_t to_file_time() const;

  struct Fields {
    int32_t year, month, day, hour, minute, second, millisecond;
  };
  Fields fields() const;

  int format(size_t max_len, char* str) const;
  // Reads day, month, year, hour, minute, second and milliseconds; missing fields as in from_fields; always true.
  bool parse(const char* text);

  constexpr bool operator==(const DateTime&) const = default;
  constexpr auto operator<=>(const DateTime&) const = default;

private:
  int64_t _value = 0;
};
