/*
 * Converts between UTF-8 and UTF-16 in bounded buffers, cutting only between whole characters and
 * always terminating what it writes. Malformed input becomes ReplacementChar in the two
 * converters, while utf16_copy passes lone surrogates through unchanged.
 */
#include "Core/core_Utf.h"

namespace {

inline bool is_high(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one character at s; returns the bytes it takes (at least 1 unless at the terminator).
uint32_t decode_utf8(const unsigned char* s, uint32_t* cp)
{
  unsigned char b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  uint32_t need, min, value;
  // 0xC0 and 0xC1 could only encode values below 0x80, which have a one-byte form.
  if (b < 0xC2) { // a stray continuation byte or the lead of an overlong pair
    *cp = ReplacementChar;
    return 1;
  } else if (b < 0xE0) {
    need = 1, min = 0x80, value = b & 0x1F;
  } else if (b < 0xF0) {
    need = 2, min = 0x800, value = b & 0x0F;
  } else if (b < 0xF5) {
    need = 3, min = 0x10000, value = b & 0x07;
  } else {
    *cp = ReplacementChar;
    return 1;
  }
  for (uint32_t k = 1; k <= need; ++k) {
    // For E2 82 41 the check fails at k = 2, so two bytes yield one replacement and 'A' is read
    // next. Stopping here also keeps the loop from passing the terminator.
    if ((s[k] & 0xC0) != 0x80) { // cut short (a terminator included): resume at that byte
      *cp = ReplacementChar;
      return k;
    }
    value = value << 6 | (s[k] & 0x3F);
  }
  // Well-formed bytes can still carry a forbidden value: E0 80 80 decodes to 0, below the
  // three-byte minimum of 0x800.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = ReplacementChar;
  *cp = value;
  return need + 1;
}

} // namespace

uint32_t utf8_to_utf16(const char* text, uint32_t limit, char16_t* out, uint32_t* out_bytes)
{
  uint32_t n = 0;
  if (out && limit) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s && n + 1 < limit) {
      uint32_t cp;
      uint32_t len = decode_utf8(s, &cp);
      if (cp > 0xFFFF) {
        // A pair needs two units plus the terminator; if they don't fit, neither half is written.
        if (n + 2 >= limit) break;
        // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and lower bits 0x200 give
        // 0xDE00.
        cp -= 0x10000;
        out[n++] = char16_t(0xD800 + (cp >> 10));
        out[n++] = char16_t(0xDC00 + (cp & 0x3FF));
      } else {
        out[n++] = char16_t(cp);
      }
      s += len;
    }
    out[n] = 0;
  }
  // The size in bytes includes the terminator, so it is 2 even when nothing was converted.
  if (out_bytes) *out_bytes = 2 * n + 2;
  return n;
}

uint32_t utf16_to_utf8(const char16_t* text, uint32_t limit, char* out, uint32_t* out_bytes)
{
  uint32_t used = 0, bytes = 0;
  if (out && limit) {
    const char16_t* t = text ? text : u"";
    while (t[used]) {
      uint32_t cp = t[used], units = 1;
      // Looking one unit ahead is fine because the current unit is not the terminator.
      if (is_high(cp) && is_low(t[used + 1])) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (t[used + 1] - 0xDC00);
        units = 2;
      } else if (is_high(cp) || is_low(cp)) {
        cp = ReplacementChar;
      }
      unsigned char enc[4];
      uint32_t len;
      if (cp <= 0x7F) {
        enc[0] = uint8_t(cp), len = 1;
      } else if (cp <= 0x7FF) {
        enc[0] = uint8_t(0xC0 | cp >> 6), enc[1] = uint8_t(0x80 | (cp & 0x3F)), len = 2;
      } else if (cp <= 0xFFFF) {
        enc[0] = uint8_t(0xE0 | cp >> 12), enc[1] = uint8_t(0x80 | (cp >> 6 & 0x3F));
        enc[2] = uint8_t(0x80 | (cp & 0x3F)), len = 3;
      } else {
        enc[0] = uint8_t(0xF0 | cp >> 18), enc[1] = uint8_t(0x80 | (cp >> 12 & 0x3F));
        enc[2] = uint8_t(0x80 | (cp >> 6 & 0x3F)), enc[3] = uint8_t(0x80 | (cp & 0x3F)), len = 4;
      }
      if (bytes + len + 1 > limit) break;
      for (uint32_t k = 0; k < len; ++k) out[bytes++] = char(enc[k]);
      used += units;
    }
    out[bytes] = 0;
  }
  // Unlike the UTF-16 functions, this count leaves the terminator out, and the return value counts
  // input units consumed, not output written.
  if (out_bytes) *out_bytes = bytes;
  return used;
}

uint32_t utf16_copy(const char16_t* text, uint32_t limit, char16_t* out, uint32_t* out_bytes)
{
  uint32_t n = 0;
  if (out) {
    const char16_t* t = text ? text : u"";
    while (n < limit && t[n]) {
      // Here limit excludes the terminator, so the output needs room for limit + 1 units.
      if (is_high(t[n]) && is_low(t[n + 1]) && n + 1 == limit) break; // keep the pair whole
      out[n] = t[n];
      ++n;
    }
    out[n] = 0;
  }
  if (out_bytes) *out_bytes = 2 * n + 2;
  return n;
}

// Counts units, not characters: a surrogate pair adds 2, and null gives 0.
uint32_t utf16_length(const char16_t* text)
{
  uint32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}
