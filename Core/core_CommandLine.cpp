/*
 * Splits a command line into named options and plain arguments, each word a copy on the string
 * allocator that the object frees. The query methods here call parse() first, which does its work
 * once: it expands response files into a new text, turns blanks into spaces, then cuts that text
 * into words. Option names and values sit in two arrays where equal indexes belong together, so a
 * name whose value could not be stored is taken out again. copy() makes the other object parse
 * first and copies its words instead of parsing again.
 */
#include "Core/core_CommandLine.h"

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Platform/os/os_FileRead.h"

#include <cstring>

namespace {

const char* const CommandLineChannel = "CommandLine";

bool is_cmdline_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_name(const char* a, const char* b)
{
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // Equal only if both strings ended together, so "win" does not match "window".
  return *a == *b;
}

char* copy_text(const char* text, size_t len)
{
  char* s = static_cast<char*>(mem::str_mem().alloc(len + 1));
  if (!s) return nullptr;
  std::memcpy(s, text, len);
  s[len] = 0;
  return s;
}

// The expanded text, grown in steps of 128 bytes and never past the length limit.
struct TextBuilder {
  char* data = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  bool cut = false;

  void append(const char* s, size_t n)
  {
    // used never exceeds the limit, so the subtraction cannot wrap; the part that still fits is
    // kept.
    if (used + n > CommandLine::MaxTextLength) {
      n = CommandLine::MaxTextLength - used;
      cut = true;
    }
    if (used + n + 1 > capacity) {
      // Rounds up to whole steps with the terminator counted: 130 bytes needed gives 257 / 128 *
      // 128 = 256.
      size_t want = (used + n + 1 + 127) / 128 * 128;
      char* grown = static_cast<char*>(mem::str_mem().realloc(data, want));
      if (!grown) {
        cut = true;
        return;
      }
      data = grown;
      capacity = want;
    }
    std::memcpy(data + used, s, n);
    used += n;
    data[used] = 0;
  }
};

void append_file(TextBuilder& out, int file)
{
  char buf[4096];
  int64_t n;
  while (!out.cut && (n = os::file_read(file, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
}



bool add_word(Array<char*>& words, const char* text, size_t len)
{
  char* s = copy_text(text, len < CommandLine::MaxWordLength ? len : CommandLine::MaxWordLength);
  if (!s) return false;
  // The array holds only the pointer, so a copy it did not take has to be freed here.
  if (words.add(1, &s) == ArrayFailed) {
    mem::str_mem().free(s);
    return false;
  }
  return true;
}

void free_words(Array<char*>& words)
{
  for (char* s : words) mem::str_mem().free(s);
  words.clear();
}

} // namespace

CommandLine::CommandLine(const char* text)
{
  if (text) _text = copy_text(text, std::strlen(text));
}

CommandLine::~CommandLine()
{
  mem::str_mem().free(_text);
  free_words(_option_name);
  free_words(_option_value);
  free_words(_plain);
}

void CommandLine::copy(CommandLine& other)
{
  if (&other == this) return;
  other.parse();
  mem::str_mem().free(_text);
  _text = other._text ? copy_text(other._text, std::strlen(other._text)) : nullptr;
  free_words(_option_name);
  free_words(_option_value);
  free_words(_plain);
  for (uint32_t i = 0; i < other._option_name.count(); ++i) {
    if (!add_word(_option_name, other._option_name[i], std::strlen(other._option_name[i]))) break;
    if (!add_word(_option_value, other._option_value[i], std::strlen(other._option_value[i]))) {
      mem::str_mem().free(_option_name[_option_name.count() - 1]);
      _option_name.remove(_option_name.count() - 1);
      break;
    }
  }
  for (char* s : other._plain) add_word(_plain, s, std::strlen(s));
  _parsed = true;
}

void CommandLine::parse()
{
  if (_parsed) return;
  // Set before the work, so a parse that runs out of memory is not tried again and leaves the
  // lists short or empty.
  _parsed = true;
  if (!_text) return;

  size_t original = std::strlen(_text);
  if (original > MaxTextLength)
    Log::warning(CommandLineChannel, "command line of %zu characters cut to %zu\n", original, MaxTextLength);

  // Expand response files token by token; the file's content goes in as it is, with nothing after it.
  TextBuilder out;
  char* work = copy_text(_text, original < MaxTextLength ? original : MaxTextLength);
  if (!work) return;
  for (char* at = work; *at;) {
    while (*at && is_cmdline_blank(*at)) ++at;
    if (!*at) break;
    char* token = at;
    while (*at && !is_cmdline_blank(*at)) ++at;
    if (*at) *at++ = 0;
    // A file that cannot be opened leaves the token in the text with its @. Only tokens of the
    // original text are tested, so an @ word inside a response file is not expanded.
    int file = token[0] == '@' ? os::file_open_read(token + 1) : -1;
    if (file >= 0) {
      append_file(out, file);
      os::file_close(file);
    } else {
      out.append(token, std::strlen(token));
      out.append(" ", 1);
    }
  }
  mem::str_mem().free(work);
  if (out.cut) Log::warning(CommandLineChannel, "expanded command line cut to %zu characters\n", MaxTextLength);
  mem::str_mem().free(_text);
  // A blank line never gave the builder a buffer, so a copy of zero characters takes its place.
  _text = out.data ? out.data : copy_text("", 0);
  if (!_text) return;

  // File content may bring tabs and line ends; the split below looks for spaces only.
  size_t len = 0;
  for (char* p = _text; *p; ++p, ++len)
    if (is_cmdline_blank(*p)) *p = ' ';
  while (len > 0 && _text[len - 1] == ' ') _text[--len] = 0;

  // Values are gathered into a scratch buffer because quotes are dropped from them.
  char value[MaxWordLength + 1];
  for (const char* p = _text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // The text "-w=640 /full map" gives w with 640, full with true, and map as a plain argument.
    if (*p == '-' || *p == '/') {
      const char* name = ++p;
      while (*p && *p != ':' && *p != '=' && *p != ' ') ++p;
      size_t name_len = size_t(p - name);
      char ended = *p;
      if (*p) ++p;
      size_t value_len = 0;
      if (ended == ':' || ended == '=') {
        bool quoted = false;
        // A space ends the value only outside quotes: -title="My Game" yields My Game. Characters
        // past MaxWordLength are read but dropped, so the rest of a long value does not turn into
        // an argument.
        for (; *p && (quoted || *p != ' '); ++p) {
          if (*p == '"')
            quoted = !quoted;
          else if (value_len < MaxWordLength)
            value[value_len++] = *p;
        }
        if (*p) ++p;
      } else {
        std::memcpy(value, "true", 4);
        value_len = 4;
      }
      // Names and values stay pairs even when memory runs out halfway.
      if (name_len > 0 && add_word(_option_name, name, name_len) && !add_word(_option_value, value, value_len)) {
        mem::str_mem().free(_option_name[_option_name.count() - 1]);
        _option_name.remove(_option_name.count() - 1);
      }
      continue;
    }
    const char* word = p;
    while (*p && *p != ' ') ++p;
    add_word(_plain, word, size_t(p - word));
  }
}

int CommandLine::find(const char* name)
{
  parse();
  TASSERT(_option_name.count() == _option_value.count());
  if (!name) return -1;
  for (uint32_t i = 0; i < _option_name.count() && i < _option_value.count(); ++i)
    if (same_name(_option_name[i], name)) return int(i);
  return -1;
}

bool CommandLine::has_option(const char* name) { return find(name) >= 0; }

// The pointer belongs to this object and lasts until copy() or the destructor frees the word.
const char* CommandLine::get_option(const char* name)
{
  int i = find(name);
  return i >= 0 ? _option_value[uint32_t(i)] : nullptr;
}

int CommandLine::option_count()
{
  parse();
  return int(_option_name.count());
}

const char* CommandLine::option_name(int i)
{
  parse();
  return i >= 0 && uint32_t(i) < _option_name.count() ? _option_name[uint32_t(i)] : nullptr;
}

const char* CommandLine::option_value(int i)
{
  parse();
  return i >= 0 && uint32_t(i) < _option_value.count() ? _option_value[uint32_t(i)] : nullptr;
}

int CommandLine::argument_count()
{
  parse();
  return int(_plain.count());
}

const char* CommandLine::argument(int i)
{
  parse();
  return i >= 0 && uint32_t(i) < _plain.count() ? _plain[uint32_t(i)] : nullptr;
}
