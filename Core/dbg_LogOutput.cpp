#include "Core/dbg_LogOutput.h"

#include <cstdio>

LogOutput::~LogOutput() {}

LogOutput* log_attach_class(LogOutput* out, uint32_t class_hash)
{
  if (out) {
    out->_class_hash = class_hash;
    out->_enabled = false;
  }
  return out;
}

namespace {

// Bob Jenkins' lookup2 with the bytes below the top one of each word taken as signed characters; the
// strings library's calc_hash replaces this copy once it exists.
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

inline uint32_t sb(const char* k, size_t i, int shift) { return uint32_t(int32_t(static_cast<signed char>(k[i]))) << shift; }
inline uint32_t top(const char* k, size_t i) { return uint32_t(static_cast<unsigned char>(k[i])) << 24; }

uint32_t hash_text(const char* k)
{
  size_t length = 0;
  while (k[length]) ++length;
  uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 0;
  size_t len = length;
  while (len >= 12) {
    a += sb(k, 0, 0) + sb(k, 1, 8) + sb(k, 2, 16) + top(k, 3);
    b += sb(k, 4, 0) + sb(k, 5, 8) + sb(k, 6, 16) + top(k, 7);
    c += sb(k, 8, 0) + sb(k, 9, 8) + sb(k, 10, 16) + top(k, 11);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }
  c += uint32_t(length);
  switch (len) {
  case 11: c += sb(k, 10, 24); [[fallthrough]];
  case 10: c += sb(k, 9, 16); [[fallthrough]];
  case 9: c += sb(k, 8, 8); [[fallthrough]];
  case 8: b += top(k, 7); [[fallthrough]];
  case 7: b += sb(k, 6, 16); [[fallthrough]];
  case 6: b += sb(k, 5, 8); [[fallthrough]];
  case 5: b += sb(k, 4, 0); [[fallthrough]];
  case 4: a += top(k, 3); [[fallthrough]];
  case 3: a += sb(k, 2, 16); [[fallthrough]];
  case 2: a += sb(k, 1, 8); [[fallthrough]];
  case 1: a += sb(k, 0, 0); break;
  default: break;
  }
  mix(a, b, c);
  return c;
}

const char* tag_of(LogLevel level)
{
  switch (level) {
  case LogLevel::Warning: return "[W]";
  case LogLevel::Error: return "[E]";
  case LogLevel::Fatal: return "[F]";
  default: return "[i]";
  }
}

} // namespace

uint32_t log_output_class_hash(const char* class_name) { return hash_text(class_name ? class_name : ""); }

size_t format_console_line(char* buf, size_t size, LogLevel level, const char* channel, const char* text)
{
  if (!buf || size == 0) return 0;
  if (!text) text = "";
  int n = level == LogLevel::Print ? std::snprintf(buf, size, "%s", text)
                                   : std::snprintf(buf, size, "%s %-16s> %s", tag_of(level), channel ? channel : "", text);
  if (n < 0) {
    buf[0] = 0;
    return 0;
  }
  return size_t(n) < size ? size_t(n) : size - 1;
}
