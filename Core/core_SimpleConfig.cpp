/*
 * Reads a configuration text in one pass with a character-driven state machine and answers lookups
 * on the result. parse gathers a name and a value in bounded buffers; store joins the name to the
 * current section's prefix, then overwrites the entry with that key or appends a new one. The
 * getters go through find, a linear search that ignores case. Parsing a non-null text first
 * empties the entries and sections of the previous one.
 */
#include "Core/core_SimpleConfig.h"

#include "Core/core_Format.h"
#include "Core/core_StringUtil.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

enum class State { Between, Name, AfterName, AfterEquals, Value, AfterValue };

// Bounded text being gathered by the reader.
struct Piece {
  char text[252];
  uint32_t n = 0;
  Piece() { text[0] = 0; }
  void put(char c)
  {
    if (n < sizeof(text) - 1) {
      text[n++] = c;
      text[n] = 0;
    }
  }
  void clear()
  {
    n = 0;
    text[0] = 0;
  }
};

} // namespace

SimpleConfig::SimpleConfig() = default;

SimpleConfig::~SimpleConfig() = default;

const SimpleConfig::Entry* SimpleConfig::find(const char* name) const
{
  if (!name) return nullptr;
  for (const Entry& e : _entries)
    if (StringUtil::equal_nocase(e.key.c_str(), name)) return &e;
  return nullptr;
}

void SimpleConfig::store(const char* prefix, const char* name, const char* value)
{
  char full[128];
  if (prefix[0]) format_string(full, sizeof full, "%s%s%s", prefix, ".", name);
  else format_string(full, sizeof full, "%s", name);
  // The search uses the built Key, so a name is compared in the same form in which it was stored.
  // A repeated key keeps its place and takes the newer value.
  Key key(full);
  for (Entry& e : _entries)
    if (StringUtil::equal_nocase(e.key.c_str(), key.c_str())) {
      e.value.set(value);
      return;
    }
  Entry e;
  e.key = key;
  e.value.set(value);
  _entries.add(1, &e, 8);
}

bool SimpleConfig::parse(const char* text)
{
  // Returns before the clear, so a null text leaves the earlier contents in place.
  if (!text) return false;
  // Read in place, whatever its length: no work copy that a long scratch pad could overrun. Escapes are
  // resolved inside quoted values, where an escaped quote must not end the value.
  const char* buf = text;

  _entries.clear();
  _sections.clear();

  State state = State::Between;
  bool quoted = false;
  bool in_comment = false;
  Piece name, value;
  Key prefix;

  auto open_section = [&] {
    // The prefix is replaced, not extended: in "a { b { c=1 } }" the entry is keyed "b.c".
    prefix.set(name.text);
    _sections.add(1, &prefix, 8);
    name.clear();
    state = State::Between;
  };
  // Leaves the next state to the caller, since what ended the value decides how reading goes on.
  auto finish = [&] {
    store(prefix.c_str(), name.text, value.text);
    name.clear();
    value.clear();
  };

  for (const char* p = buf; *p; ++p) {
    char c = *p;
    if (in_comment) {
      // The line break after a comment still separates entries.
      if (c != '\n') continue;
      in_comment = false;
    }
    if (c == '/' && p[1] == '/') {
      // A comment ends an unquoted value, so that the next line does not continue it.
      if (state == State::Value && !quoted) {
        finish();
        state = State::Between;
      }
      in_comment = true;
      ++p;
      continue;
    }
    // For "video { width=800 }" the brace makes "video" the prefix, the blank after 800 stores
    // "video.width" as "800", and the closing brace clears the prefix.
    switch (state) {
    case State::Between:
      if (is_blank(c) || c == ',' || c == ';' || c == '{') break;
      if (c == '}') {
        prefix.clear();
        break;
      }
      name.put(c);
      state = State::Name;
      break;

    case State::Name:
      if (is_blank(c)) state = State::AfterName;
      else if (c == '=') state = State::AfterEquals;
      else if (c == '{') open_section();
      else name.put(c);
      break;

    case State::AfterName:
      if (c == '=') state = State::AfterEquals;
      else if (c == '{') open_section();
      break;

    case State::AfterEquals:
      // Line breaks count as blanks here, so a value may begin on a later line than its '='.
      if (is_blank(c) || c == '{') break;
      if (c == ';') {
        finish();
        state = State::Between;
      } else if (c == '}') {
        finish();
        prefix.clear();
        state = State::Between;
      } else if (c == '"') {
        quoted = true;
        state = State::Value;
      } else {
        quoted = false;
        value.put(c);
        state = State::Value;
      }
      break;

    case State::Value:
      if (quoted) {
        // Only these two escapes are resolved; a backslash before another character is kept as it
        // is. Stepping over the second character keeps an escaped quote from ending the value.
        if (c == '\\' && (p[1] == '"' || p[1] == 'n')) {
          value.put(p[1] == 'n' ? '\n' : '"');
          ++p;
        } else if (c == '"') {
          finish();
          state = State::AfterValue;
        } else {
          value.put(c);
        }
      } else if (is_line_break(c) || c == ',' || c == ';') {
        finish();
        state = State::Between;
      } else if (is_blank(c)) {
        finish();
        state = State::AfterValue;
      } else if (c == '}') {
        finish();
        prefix.clear();
        state = State::Between;
      } else if (c != '{') {
        value.put(c);
      }
      break;

    case State::AfterValue:
      // The next word after a finished value starts the next entry, so "a=1 b=2" (the start-up
      // values on the command line) and one entry a line both read every entry.
      if (is_blank(c) || c == ';' || c == ',' || c == '{') break;
      if (c == '}') {
        prefix.clear();
        state = State::Between;
        break;
      }
      name.put(c);
      state = State::Name;
      break;
    }
  }
  // The text may end without a separator: "a=1" and "a=" are both stored, the second with an empty
  // value, whereas a name with no '=' is dropped.
  if (state == State::Value || state == State::AfterEquals) finish();

  return true;
}

bool SimpleConfig::has(const char* name) const { return find(name) != nullptr; }

const char* SimpleConfig::get_string(const char* name) const
{
  const Entry* e = find(name);
  return e ? e->value.c_str() : "";
}

float SimpleConfig::get_float(const char* name) const
{
  const Entry* e = find(name);
  return e ? float(StringUtil::parse_float(e->value.c_str())) : 0.0f;
}

bool SimpleConfig::get_bool(const char* name) const
{
  const Entry* e = find(name);
  // Other spellings such as "1" or "on" read as false.
  return e && (StringUtil::equal_nocase(e->value.c_str(), "true") || StringUtil::equal_nocase(e->value.c_str(), "yes"));
}
