/*
 * Provides helpers on plain C strings: comparing without case, splitting, reading colors and
 * numbers, escaping for quoted values and XML, and the text of the last system error. tokenize and
 * split_in_place share one scan that cuts a buffer in place, and the escaping functions share a
 * writer that stops at the first piece that does not fit. Tokens point into the buffer that was
 * cut, so they live only as long as it does.
 */
#include "Core/core_StringUtil.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "Core/dbg_Assert.h"
#include "Platform/os/os_Error.h"

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline int hex_value(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The word must be in lower case, since only p is converted. A text that ends early differs at its
// terminator, so nothing past it is read.
bool starts_nocase(const char* p, const char* word)
{
  for (; *word; ++p, ++word)
    if (lower(*p) != *word) return false;
  return true;
}

// strchr also finds the terminator, so a zero character is ruled out first.
bool is_delim(char c, const char* delimiters) { return c && delimiters && std::strchr(delimiters, c); }

// The shared scan of tokenize and split_in_place; calls add(token) and stops when it says no.
template <class Add>
void split_tokens(char* p, const char* delimiters, Add add)
{
  // Blanks are skipped only in front of a token: "a b , c" cut at "," gives "a b " and "c". Empty
  // fields vanish, so "a,,b" gives two tokens.
  while (*p) {
    if (is_blank(*p) || is_delim(*p, delimiters)) {
      *p++ = 0;
      continue;
    }
    if (!add(p)) return;
    while (*p && !is_delim(*p, delimiters)) ++p;
  }
}

// Appends a piece if it fits whole into the `room` characters left; false ends the copy.
struct Writer {
  char* out;
  size_t used, cap;
  bool put(const char* piece, size_t n)
  {
    // With size 8 the cap is 6, which holds one "&quot;" exactly; with size 7 the entity is
    // refused rather than cut in half.
    if (used + n > cap) return false;
    std::memcpy(out + used, piece, n);
    used += n;
    return true;
  }
  bool put(char c) { return put(&c, 1); }
  void finish() { out[used] = 0; }
};

// A writer for "at most size - 2 characters and a terminator"; null when nothing can be written.
bool make_writer(char* output, size_t size, Writer* w)
{
  if (!output || size == 0) return false;
  *w = Writer{output, 0, size >= 2 ? size - 2 : 0};
  return true;
}

locale_t c_locale()
{
  // Made once and kept for the process; strtod_l needs it so that '.' is the decimal point
  // whatever locale the program has set.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

} // namespace

const char* get_last_error_text()
{
  // One buffer per thread: the returned text stays until the same thread calls again.
  thread_local char text[1024];
  int code = os::last_error();
  text[0] = 0;
  if (code == 0) return text;
  os::error_text(code, text, sizeof(text));
  size_t n = std::strlen(text);
  while (n && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
  return text;
}

namespace StringUtil {

// Neither pointer may be null. The loop stops where either text ends, and the last test is true
// only if both ended there.
bool equal_nocase(const char* a, const char* b)
{
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

char* to_lower(char* output, const char* text, size_t size)
{
  if (!output || size == 0) return output;
  size_t n = 0;
  if (text)
    for (; n + 1 < size && text[n]; ++n) output[n] = lower(text[n]);
  output[n] = 0;
  // Points at the terminator, so the caller can append there or take the length by subtraction.
  return output + n;
}

void tokenize(const char* text, const char* delimiters, char* buf, size_t buf_size, uint32_t maximum,
              char** tokens, uint32_t* token_cnt)
{
  TASSERT(buf);
  TASSERT(tokens);
  TASSERT(token_cnt);
  if (!token_cnt) return;
  *token_cnt = 0;
  if (!text || !*text || !tokens || !buf || buf_size == 0) return;
  size_t n = 0;
  // Works on a copy cut to buf_size - 1 characters, so the text stays unchanged and the tokens
  // point into buf.
  for (; n + 1 < buf_size && text[n]; ++n) buf[n] = text[n];
  buf[n] = 0;
  uint32_t count = 0;
  split_tokens(buf, delimiters, [&](char* t) {
    if (count >= maximum) return false;
    tokens[count++] = t;
    return true;
  });
  *token_cnt = count;
}

uint32_t split_in_place(char* text, const char* delimiters, Array<char*>* tokens)
{
  if (!text || !delimiters || !tokens) return 0;
  tokens->clear();
  split_tokens(text, delimiters, [&](char* t) { return tokens->add(1, &t, 8) != ArrayFailed; });
  return tokens->count();
}

// Cuts the text in place. The input "a b"c d gives two arguments with keep_quotes, "a b"c and d,
// and three without: a b, then c, then d. A quote inside a word that did not start with one has no
// effect.
bool split_args(char* text, Array<char*>* args, bool keep_quotes)
{
  if (args) args->clear();
  if (!text || !*text) return true;
  if (!args) return false;
  char* p = text;
  while (*p) {
    if (is_space(*p)) {
      *p++ = 0;
      continue;
    }
    char* start = p;
    if (*p == '"') {
      // An empty pair of quotes or a missing closing quote fails the whole call, with the earlier
      // arguments left in args.
      if (p[1] == '"') return false;
      char* close = std::strchr(p + 1, '"');
      if (!close) return false;
      if (keep_quotes) {
        p = close + 1;
        while (*p && *p != ' ' && *p != '\t') ++p; // text glued to the closing quote stays with it
        if (*p) *p++ = 0;
      } else {
        *p = 0;
        start = p + 1;
        *close = 0;
        p = close + 1;
      }
    } else {
      while (*p && *p != ' ' && *p != '\t') ++p;
      if (*p) *p++ = 0;
    }
    if (args->add(1, &start, 8) == ArrayFailed) return false;
  }
  return true;
}

bool parse_color(const char* text, Color* out)
{
  if (!text || !out || text[0] != '#') return false;
  size_t len = std::strlen(text);
  if (len != 7 && len != 9) return false;
  // Alpha stays 255 for the seven-character form: "#FF8000" gives 255, 128, 0 and 255 before the
  // division.
  int v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < (len - 1) / 2; ++i) {
    int hi = hex_value(text[1 + 2 * i]), lo = hex_value(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    v[i] = hi * 16 + lo;
  }
  *out = Color(float(v[0]) / 255.0f, float(v[1]) / 255.0f, float(v[2]) / 255.0f, float(v[3]) / 255.0f);
  return true;
}

double parse_float(const char* text, const char** end)
{
  // Until a number is recognized, end stays at text, which lets a caller tell a failure from a
  // real 0.
  if (end) *end = text;
  if (!text) return 0.0;
  const char* p = text;
  while (is_space(*p)) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  double value = 0.0;
  const char* stop = nullptr;

  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    const char* q = p + 2;
    int digits = 0;
    while (hex_value(*q) >= 0) ++q, ++digits;
    if (*q == '.') {
      ++q;
      while (hex_value(*q) >= 0) ++q, ++digits;
    }
    if (!digits) {
      stop = p + 1; // just the "0"
    } else {
      if (*q == 'p' || *q == 'P') {
        const char* r = q + 1;
        if (*r == '+' || *r == '-') ++r;
        // An exponent counts only with digits after it: "0x1.8p3" is 1.5 * 8 = 12, while "0x1p"
        // stops before the p.
        if (is_digit(*r)) {
          while (is_digit(*r)) ++r;
          q = r;
        }
      }
      // The hex format of from_chars takes no "0x", hence p + 2. Out of range it leaves value
      // unmodified, so strtod_l supplies the result.
      auto res = std::from_chars(p + 2, q, value, std::chars_format::hex);
      if (res.ec == std::errc::result_out_of_range) {
        value = strtod_l(p, nullptr, c_locale());
        if (value < 0) value = -value;
      }
      stop = q;
    }
  } else if (is_digit(*p) || *p == '.') {
    // from_chars reads the strtod pattern (less sign, blanks, hex and the words); it needs an
    // end, and a bounded length search is cheaper than walking the digits first.
    size_t n = strnlen(p, 80);
    auto res = std::from_chars(p, p + n, value, std::chars_format::general);
    // The number ran up to the 80-character limit and may go on, so it is read again with the full
    // length.
    if (n == 80 && res.ptr == p + n) res = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument) return 0.0;
    if (res.ec == std::errc::result_out_of_range) value = strtod_l(p, nullptr, c_locale());
    stop = res.ptr;
  } else if (starts_nocase(p, "inf")) {
    p += 3;
    if (starts_nocase(p, "inity")) p += 5;
    value = HUGE_VAL;
    stop = p;
  } else if (starts_nocase(p, "nan")) {
    p += 3;
    if (*p == 's' || *p == 'S') ++p;
    if (*p == '(') return 0.0;
    stop = p;
  } else {
    return 0.0;
  }
  if (end) *end = stop;
  return neg ? -value : value;
}

// Turns quotes and line feeds into the escapes that SimpleConfig resolves in quoted values;
// carriage returns are dropped.
void escape_quotes(const char* text, size_t size, char* output)
{
  Writer w;
  if (!make_writer(output, size, &w)) return;
  for (const char* p = text ? text : ""; *p; ++p) {
    bool ok = true;
    if (*p == '"')
      ok = w.put("\\\"", 2);
    else if (*p == '\n')
      ok = w.put("\\n", 2);
    else if (*p != '\r')
      ok = w.put(*p);
    if (!ok) break;
  }
  w.finish();
}

void unescape_quotes(const char* text, size_t size, char* output)
{
  Writer w;
  if (!make_writer(output, size, &w)) return;
  for (const char* p = text ? text : ""; *p; ++p) {
    bool ok;
    if (p[0] == '\\' && p[1] == 'n') {
      ok = w.put('\n'); // the writer's "\n" is a line feed, so a value survives a save and a load
      ++p;
    } else if (p[0] == '\\' && p[1] == '"') {
      ok = w.put('"');
      ++p;
    } else {
      ok = w.put(*p);
    }
    if (!ok) break;
  }
  w.finish();
}

namespace {

void escape_xml_into(const char* text, size_t size, char* output, bool attribute)
{
  Writer w;
  if (!make_writer(output, size, &w)) return;
  for (const char* p = text ? text : ""; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool ok;
    switch (c) {
    case '"': ok = w.put("&quot;", 6); break;
    case '&': ok = w.put("&amp;", 5); break;
    case '\'': ok = w.put("&#39;", 5); break;
    case '<': ok = w.put("&lt;", 4); break;
    case '>': ok = w.put("&gt;", 4); break;
    // An XML reader turns these into spaces inside an attribute value; references keep them.
    case '\t': ok = attribute ? w.put("&#9;", 4) : w.put(char(c)); break;
    case '\n': ok = attribute ? w.put("&#10;", 5) : w.put(char(c)); break;
    case '\r': ok = attribute ? w.put("&#13;", 5) : w.put(char(c)); break;
    // Each byte outside ASCII becomes one '.', so a two-byte UTF-8 character turns into two.
    default: ok = w.put(c < 32 || c >= 0x80 ? '.' : char(c)); break;
    }
    if (!ok) break;
  }
  w.finish();
}

} // namespace

void escape_xml(const char* text, size_t size, char* output) { escape_xml_into(text, size, output, false); }

void escape_xml_attribute(const char* text, size_t size, char* output) { escape_xml_into(text, size, output, true); }

} // namespace StringUtil
