#pragma once
// Fixed-capacity text stored inline: a plain value, copied bitwise, never allocated. Longer texts are
// cut silently to the capacity.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "Core/core_Format.h"

template <uint32_t C>
class FixedString {
public:
  static constexpr uint32_t Capacity = C;

  FixedString() { _text[0] = 0; }
  FixedString(const char* text)
  {
    _text[0] = 0;
    if (text && *text) assign(text);
  }

  // Copies the text from `start` on, at most C characters; a null text changes nothing.
  void assign(const char* text, uint32_t start = 0)
  {
    if (!text) return;
    const char* from = text;
    for (uint32_t i = 0; i < start && *from; ++i) ++from;
    uint32_t n = 0;
    while (n < C && from[n]) {
      _text[n] = from[n];
      ++n;
    }
    _text[n] = 0;
    _length = n;
  }

  FixedString& set(const char* text)
  {
    assign(text);
    return *this;
  }

  // Formats into 256 bytes first, then assigns (cut to the capacity).
  FixedString& set_256(const char* format, ...) TARNIS_PRINTF(2, 3)
  {
    char buf[256];
    buf[0] = 0;
    va_list ap;
    va_start(ap, format);
    format_string_v(buf, sizeof(buf), format, ap);
    va_end(ap);
    assign(buf);
    return *this;
  }

  // Formats with a bound of C bytes (at most C - 1 characters): the length is what was written, so a
  // cut result or a null format never leaves a length past the characters.
  const char* format(const char* format, ...) TARNIS_PRINTF(2, 3)
  {
    _text[0] = 0;
    if (format) {
      va_list ap;
      va_start(ap, format);
      format_string_v(_text, C, format, ap);
      va_end(ap);
      _text[C - 1] = 0;
    }
    _length = uint32_t(std::strlen(_text));
    return _text;
  }

  void clear()
  {
    _length = 0;
    _text[0] = 0;
  }

  uint32_t length() const { return _length; }
  bool empty() const { return _length == 0; }
  const char* c_str() const { return _text; }
  char* data() { return _text; }
  static constexpr uint32_t capacity() { return C; }

  // For code that wrote into data() directly.
  void set_length(uint32_t n)
  {
    _length = n <= C ? n : C;
    _text[_length] = 0;
  }

  bool operator==(const char* text) const { return text && std::strcmp(_text, text) == 0; }

private:
  uint32_t _length = 0;
  char _text[(C + 1 + 3) & ~3u];
};

static_assert(sizeof(FixedString<27>) == 32);
static_assert(sizeof(FixedString<59>) == 64);
static_assert(sizeof(FixedString<123>) == 128);
static_assert(sizeof(FixedString<251>) == 256);
static_assert(sizeof(FixedString<295>) == 300);
