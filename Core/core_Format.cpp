/*
 * Formats text into caller buffers through std::vsnprintf and reduces its result to three cases:
 * the length written, the full size for a cut text, or -1. format_number and format_float build on
 * format_string, and format_number uses the returned length to place the next group.
 */
#include "Core/core_Format.h"

#include <cstdio>
#include <cstring>

int format_string_v(char* buffer, size_t size, const char* format, va_list args)
{
  if (!buffer || size == 0 || !format) return -1;
  int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) {
    buffer[0] = 0;
    return -1;
  }
  // vsnprintf returns the length the whole text needed, so 300 characters into 256 bytes return
  // 256, with 255 of them kept.
  return size_t(n) < size ? n : int(size);
}

int format_string(char* buffer, size_t size, const char* format, ...)
{
  if (!buffer || size == 0 || !format) return -1;
  va_list ap;
  va_start(ap, format);
  int n;
  if (size == 1) {
    // No room for a character: only the empty text fits.
    char probe[1];
    n = std::vsnprintf(probe, 0, format, ap);
    buffer[0] = 0;
  } else {
    n = std::vsnprintf(buffer, size - 1, format, ap);
  }
  va_end(ap);
  if (n < 0) {
    buffer[0] = 0;
    return -1;
  }
  // The call above offered one byte less, so with size 8 six characters return 6, while seven are
  // cut and return 8.
  if (size_t(n) + 2 <= size || n == 0) return n;
  buffer[size - 1] = 0;
  return int(size);
}

NumberText format_number(int64_t value, const char* separator)
{
  NumberText out;
  out.text[0] = 0;
  if (!separator) separator = "";
  if (value == 0) {
    out.text[0] = '0';
    out.text[1] = 0;
    return out;
  }
  // One sign in front of the grouped magnitude (not a sign on every group).
  uint64_t mag = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  // Lowest group first: -1005 gives 5 and 1, printed in reverse as -1'005. A 64-bit magnitude
  // needs at most seven groups.
  int groups[8];
  int count = 0;
  while (mag) {
    groups[count++] = int(mag % 1000);
    mag /= 1000;
  }
  size_t used = 0;
  if (value < 0) {
    out.text[0] = '-';
    out.text[1] = 0;
    used = 1;
  }
  for (int i = count - 1; i >= 0; --i) {
    const char* sep = i ? separator : "";
    int n = format_string(out.text + used, sizeof(out.text) - used, i == count - 1 ? "%i%s" : "%03i%s",
                          groups[i], sep);
    if (n < 0) break;
    used += size_t(n);
    // A cut piece returns all the remaining size, which ends the loop here.
    if (used >= sizeof(out.text) - 1) {
      out.text[sizeof(out.text) - 1] = 0;
      break;
    }
  }
  return out;
}

namespace StringUtil {

char* format_float(char* output, float value)
{
  if (!output) return output;
  // The caller's buffer must hold at least 63 bytes, whatever the value.
  format_string(output, 63, "%.6f", double(value));
  for (char* p = output; *p; ++p)
    if (*p == ',') *p = '.';
  if (std::strchr(output, '.')) {
    size_t len = std::strlen(output);
    while (len && output[len - 1] == '0') output[--len] = 0;
    if (len && output[len - 1] == '.') output[--len] = 0;
  }
  return output;
}

} // namespace StringUtil
