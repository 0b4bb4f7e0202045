#pragma once
// Fixed-size UTF-16 text stored inline: u16 length in characters, u16 size in bytes with the
// terminator, then the text. Longer texts are cut silently.
#include <cstdint>

#include "Core/core_Utf.h"

template <uint32_t Size>
class FixedWString {
  static_assert(Size >= 16 && Size % 4 == 0, "whole size in bytes");

public:
  // At most 124, 1020 or 2044 characters for the 256, 2048 and 4096-byte kinds.
  static constexpr uint32_t Capacity = (Size - 4) / 2 - 2;

  FixedWString() { _text[0] = 0; }

  void assign(const char16_t* text)
  {
    uint32_t bytes = 0;
    _length = uint16_t(utf16_copy(text, Capacity, _text, &bytes));
    _size = uint16_t(bytes);
  }

  void assign_utf8(const char* text)
  {
    uint32_t bytes = 0;
    _length = uint16_t(utf8_to_utf16(text, Capacity + 1, _text, &bytes));
    _size = uint16_t(bytes);
  }

  void clear()
  {
    _length = 0;
    _size = 2;
    _text[0] = 0;
  }

  uint32_t length() const { return _length; }
  uint32_t byte_size() const { return _size; }
  const char16_t* c_str() const { return _text; }
  char16_t* data() { return _text; }

private:
  uint16_t _length = 0;
  uint16_t _size = 2;
  char16_t _text[(Size - 4) / 2];
};

static_assert(sizeof(FixedWString<256>) == 256);
static_assert(sizeof(FixedWString<2048>) == 2048);
static_assert(sizeof(FixedWString<4096>) == 4096);
