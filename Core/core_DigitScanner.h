#pragma once
// Lenient reading of numbers separated by anything that is not a digit, as in the text forms of time values.
#include <cstdint>

class DigitScanner {
public:
  explicit DigitScanner(const char* text) : _at(text ? text : "") {}

  // Skips to the first digit; true when a minus sign stands right before it.
  bool skip_to_digit()
  {
    bool minus = false;
    while (*_at && !is_digit(*_at)) minus = *_at++ == '-';
    return minus;
  }

  // Reads up to max_digits digits (0: all of them); the value saturates at limit.
  uint64_t read(int max_digits, uint64_t limit)
  {
    uint64_t v = 0;
    for (int n = 0; is_digit(*_at) && (max_digits == 0 || n < max_digits); ++n, ++_at) {
      unsigned d = unsigned(*_at - '0');
      v = (d > limit || v > (limit - d) / 10) ? limit : v * 10 + d;
    }
    return v;
  }

  // Skips non-digits, then reads up to max_digits digits clamped to limit; 0 when the text has ended.
  uint64_t next(int max_digits, uint64_t limit)
  {
    skip_to_digit();
    return read(max_digits, limit);
  }

private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  const char* _at;
};
