#pragma once
// A signed duration in microseconds, with its text form "D days HH:MM:SS.mmmm".
#include <cstddef>
#include <compare>
#include <cstdint>

class Timespan {
public:
  static constexpr int64_t OneSecond = 1000000;
  static constexpr int64_t OneMinute = 60 * OneSecond;
  static constexpr int64_t OneHour = 60 * OneMinute;
  static constexpr int64_t OneDay = 24 * OneHour;

  constexpr Timespan() = default;
  constexpr explicit Timespan(int64_t us) : _value(us) {}

  constexpr int64_t value() const { return _value; }
  constexpr void set(int64_t us) { _value = us; }

  // The two-word form the described-data code handles 64-bit time members in.
  constexpr Timespan(uint32_t low, uint32_t high) : _value(int64_t(uint64_t(high) << 32 | low)) {}
  constexpr uint32_t low() const { return uint32_t(uint64_t(_value)); }
  constexpr uint32_t high() const { return uint32_t(uint64_t(_value) >> 32); }
  constexpr void clear() { _value = 0; }
  constexpr void copy(const Timespan& other) { _value = other._value; }
  // Wraps like the two-word subtraction with borrow it stands for.
  constexpr void sub(const Timespan& other) { _value = int64_t(uint64_t(_value) - uint64_t(other._value)); }

  // Writes the text form ending in a line feed; returns what format_string returns.
  int format(size_t max_len, char* str) const;
  // Reads the text form leniently (missing fields are 0, out-of-range fields are clamped); always true.
  bool parse(const char* text);

  constexpr bool operator==(const Timespan&) const = default;
  constexpr auto operator<=>(const Timespan&) const = default;

private:
  int64_t _value = 0;
};
