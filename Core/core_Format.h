#pragma once
// Bounded formatting into caller buffers, and number texts.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Core/dbg_Log.h"

// At most size - 2 characters and a terminator. Returns the characters written, the size when the
// text was cut, -1 for a null buffer or format or a zero size.
int format_string(char* buffer, size_t size, const char* format, ...) TARNIS_PRINTF(3, 4);
// At most size - 1 characters and a terminator; otherwise as format_string.
int format_string_v(char* buffer, size_t size, const char* format, va_list args);

// A number text returned by value.
struct NumberText {
  char text[64];
  const char* c_str() const { return text; }
  operator const char*() const { return text; }
};

// Groups of three digits with the separator between them: 1234567 with "'" gives 1'234'567.
NumberText format_number(int64_t value, const char* separator = "'");

namespace StringUtil {
// "%.6f" without trailing zeros or a trailing point, always with '.': 2.5 gives 2.5, 100 gives 100.
char* format_float(char* output, float value);
} // namespace StringUtil
