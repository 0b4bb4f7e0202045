/*
 * Parses JSON text into a tree of JsonValue and looks members up in it. parse_json runs a
 * recursive reader that moves one pointer through the text; each step returns false on the first
 * error, which unwinds the whole parse. The getters then read an object's members with a default
 * for missing ones.
 */
#include "Services/spine/spine_Json.h"

#include <cstdlib>
#include <cstring>

namespace sk2d {

namespace {

// Bounds the recursion, and so the stack used by hostile or broken text. The root is depth 0, so
// 65 nested arrays pass and a 66th fails.
constexpr int MaxDepth = 64;

struct JsonReader {
  const char* p;
  const char* end;
  const char* begin;
  std::string error;

  // Returns false so callers can write return fail(...). The first message is kept, with the
  // offset reached at that moment.
  bool fail(const char* what)
  {
    if (error.empty()) error = std::string(what) + " at offset " + std::to_string(p - begin);
    return false;
  }
  void skip_blanks()
  {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  }
  bool literal(const char* word)
  {
    const size_t n = std::strlen(word);
    if (size_t(end - p) < n || std::memcmp(p, word, n) != 0) return fail("unknown literal");
    p += n;
    return true;
  }
  // Expects p on the opening quote and leaves it just past the closing one.
  bool string(std::string* out)
  {
    ++p; // the opening quote
    out->clear();
    while (p < end && *p != '"') {
      char c = *p++;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash as the last character ends up as an unterminated string.
      if (p >= end) break;
      c = *p++;
      switch (c) {
      case 'n': out->push_back('\n'); break;
      case 't': out->push_back('\t'); break;
      case 'r': out->push_back('\r'); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'u': {
        if (end - p < 4) return fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          const char h = *p++;
          code <<= 4;
          if (h >= '0' && h <= '9') code |= unsigned(h - '0');
          else if (h >= 'a' && h <= 'f') code |= unsigned(h - 'a' + 10);
          else if (h >= 'A' && h <= 'F') code |= unsigned(h - 'A' + 10);
          else return fail("bad \\u escape");
        }
        // Names are ASCII; anything else is kept as a UTF-8 sequence of the code unit.
        if (code < 0x80) out->push_back(char(code));
        else if (code < 0x800) out->push_back(char(0xC0 | (code >> 6))), out->push_back(char(0x80 | (code & 0x3F)));
        else
          out->push_back(char(0xE0 | (code >> 12))), out->push_back(char(0x80 | ((code >> 6) & 0x3F))),
              out->push_back(char(0x80 | (code & 0x3F)));
        break;
      }
      // Covers the quote, backslash and slash; an unknown escape keeps its letter.
      default: out->push_back(c); break;
      }
    }
    if (p >= end) return fail("unterminated string");
    ++p;
    return true;
  }
  bool number(double* out)
  {
    // Copied out first: strtod would read past a number that ends the text.
    char buf[64];
    size_t n = 0;
    while (p + n < end && n < sizeof buf - 1 && p[n] && std::strchr("+-0123456789.eE", p[n])) ++n;
    // A number may have at most 62 characters; a full buffer could mean it was cut short.
    if (n == 0 || n == sizeof buf - 1) return fail("bad number");
    std::memcpy(buf, p, n);
    buf[n] = 0;
    char* stop = nullptr;
    *out = std::strtod(buf, &stop);
    // The scan takes any mix of number characters, and this rejects the bad ones: for "1-2" strtod
    // stops after the 1.
    if (stop != buf + n) return fail("bad number");
    p += n;
    return true;
  }
  // v must be newly made: null writes nothing to it, and false sets only the kind. On success p is
  // just past the value.
  bool value(JsonValue* v, int depth)
  {
    if (depth > MaxDepth) return fail("nesting too deep");
    skip_blanks();
    if (p >= end) return fail("value expected");
    switch (*p) {
    case '{': {
      v->kind = JsonValue::Object;
      ++p;
      skip_blanks();
      if (p < end && *p == '}') return ++p, true;
      for (;;) {
        skip_blanks();
        if (p >= end || *p != '"') return fail("member name expected");
        // The member is added first and filled in place, so a failed parse can leave a half-read
        // one behind. Repeated names are all kept.
        v->members.emplace_back();
        if (!string(&v->members.back().first)) return false;
        skip_blanks();
        if (p >= end || *p != ':') return fail("':' expected");
        ++p;
        if (!value(&v->members.back().second, depth + 1)) return false;
        skip_blanks();
        if (p < end && *p == ',') {
          ++p;
          // Back at the top a name is required, so a comma before the closing brace is an error.
          continue;
        }
        if (p < end && *p == '}') return ++p, true;
        return fail("',' or '}' expected");
      }
    }
    case '[': {
      v->kind = JsonValue::Array;
      ++p;
      skip_blanks();
      if (p < end && *p == ']') return ++p, true;
      for (;;) {
        v->items.emplace_back();
        if (!value(&v->items.back(), depth + 1)) return false;
        skip_blanks();
        if (p < end && *p == ',') {
          ++p;
          continue;
        }
        if (p < end && *p == ']') return ++p, true;
        return fail("',' or ']' expected");
      }
    }
    case '"': v->kind = JsonValue::String; return string(&v->text);
    case 't': v->kind = JsonValue::Bool, v->boolean = true; return literal("true");
    case 'f': v->kind = JsonValue::Bool; return literal("false");
    case 'n': return literal("null");
    default: v->kind = JsonValue::Number; return number(&v->number);
    }
  }
};

} // namespace

// Searches in text order, so the first of several equal names wins. The pointer is into this
// value's members and lasts only as long as they do.
const JsonValue* JsonValue::get(const char* key) const
{
  if (kind != Object) return nullptr;
  for (const auto& m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

// A missing member is fine and gives the default. A member of another kind returns false, with the
// default still stored.
bool JsonValue::number_or(const char* key, float def, float* out) const
{
  const JsonValue* v = get(key);
  *out = def;
  if (!v) return true;
  if (v->kind != Number) return false;
  *out = float(v->number);
  return true;
}

bool JsonValue::string_or(const char* key, const char* def, std::string* out) const
{
  const JsonValue* v = get(key);
  *out = def;
  if (!v) return true;
  if (v->kind != String) return false;
  *out = v->text;
  return true;
}

bool parse_json(const char* text, size_t length, JsonValue* out, std::string* error)
{
  *out = JsonValue{};
  JsonReader r{text, text + length, text, {}};
  // Null text stops here without a message, which is why "no text" is filled in below.
  bool ok = text && r.value(out, 0);
  if (ok) {
    r.skip_blanks();
    // Only blanks may follow the value: "1 2" fails at offset 2.
    if (r.p != r.end) ok = r.fail("text after the value");
  }
  if (!ok && error) *error = r.error.empty() ? "no text" : r.error;
  return ok;
}

} // namespace sk2d
