/*
 * Collects generated program text in a growing zero-terminated buffer and keeps a line counter
 * beside it. The formatting calls build each piece in a local buffer and pass it through
 * CodeWriter's append to Text::append, which grows the storage. end_line and the write_line calls
 * advance the counter, and begin_line compares it with the wanted source line, so a "#line"
 * directive appears just where the two disagree. A newline inside text given to write is not
 * counted.
 */
#include "shader-language/sl_CodeWriter.h"

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sl {

Text::Text() : _allocator(&mem::str_mem()) {}
Text::Text(mem::Allocator& allocator) : _allocator(&allocator) {}
Text::~Text() { release(); }

void Text::release()
{
  if (_data) _allocator->free(_data);
  _data = nullptr;
  _used = _total = 0;
}

CodeWriter::CodeWriter(Text* target) : _target(target ? target : &_own) {}

void CodeWriter::reset(Text* target)
{
  _target = target ? target : &_own;
  Text& t = *_target;
  if (t._data) {
    // Storage is kept for the next program; a used size of 1 is the terminator alone, so length()
    // is 0.
    t._used = 1;
  } else {
    size_t got = 0;
    t._data = static_cast<char*>(t._allocator->alloc(1, &got));
    if (!t._data) return;
    t._total = got ? got : 1;
    t._used = 1;
  }
  t._data[0] = 0;
}

bool Text::append(const char* bytes, size_t n)
{
  size_t used = _data ? _used : 0;
  // The terminator is counted once: with "ab" stored, used is 3, and 3 more bytes need 6, which
  // rounds up to 8.
  size_t need = (used ? used : 1) + n;
  if (need > _total) {
    size_t rounded = (need + 7) & ~size_t(7);
    // Grow geometrically: generated programs are appended piece by piece.
    if (rounded < _total * 2) rounded = _total * 2;
    size_t got = 0;
    void* p = _allocator->realloc(_data, rounded, &got);
    if (!p) return false;
    _data = static_cast<char*>(p);
    _total = got >= rounded ? got : rounded;
  }
  _used = need;
  TASSERT(_total >= _used);
  // New bytes start on the old terminator, here offset used - 1, and a fresh one follows them.
  char* at = _data + (used ? used - 1 : 0);
  memcpy(at, bytes, n);
  at[n] = 0;
  return true;
}

void CodeWriter::append(const char* text, size_t n) { _target->append(text, n); }

void CodeWriter::indent(int levels)
{
  for (int i = 0; i < levels * _indent_spaces; ++i) append(" ", 1);
}

void CodeWriter::write(const char* format, ...)
{
  char buffer[2048];
  va_list args;
  va_start(args, format);
  int n = format ? vsnprintf(buffer, sizeof(buffer), format, args) : -1;
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the full length wanted, so a longer result is cut to the 2047 characters the
  // buffer holds.
  append(buffer, size_t(n) < sizeof(buffer) ? size_t(n) : sizeof(buffer) - 1);
}

void CodeWriter::end_line(const char* text)
{
  if (text) append(text, strlen(text));
  append("\n", 1);
  ++_current_line;
}

void CodeWriter::write_line(int indent_levels, const char* format, ...)
{
  char buffer[2048];
  va_list args;
  va_start(args, format);
  int result = format ? vsnprintf(buffer, sizeof(buffer), format, args) : -1;
  va_end(args);
  TASSERT(result != -1);
  indent(indent_levels);
  if (result > 0) append(buffer, size_t(result) < sizeof(buffer) ? size_t(result) : sizeof(buffer) - 1);
  append("\n", 1);
  ++_current_line;
}

void CodeWriter::begin_line(int indent_levels, const char* file, int line)
{
  if (_write_lines) {
    // Pointers are compared, not text, so equal names at different addresses count as a change.
    bool file_changed = file && file != _last_file;
    if (file_changed) _last_file = file;
    bool line_changed = line != -1 && line != _current_line;
    if (line_changed) _current_line = line;
    if (file_changed || line_changed) {
      char buffer[256];
      // A file change without a line keeps the counter: the directive then names the line being written.
      int shown = line != -1 ? line : _current_line;
      int n = snprintf(buffer, sizeof(buffer), "#line %d", shown);
      append(buffer, size_t(n));
      if (file_changed && _write_file_names) {
        append(" \"", 2);
        append(file, strlen(file));
        append("\"\n", 2);
      } else {
        append("\n", 1);
      }
      if (line == -1) _current_line = shown;
    }
  }
  indent(indent_levels);
}

void CodeWriter::write_line_at(int indent_levels, const char* file, int line, const char* format, ...)
{
  begin_line(indent_levels, file, line);
  char buffer[2048];
  va_list args;
  va_start(args, format);
  int result = format ? vsnprintf(buffer, sizeof(buffer), format, args) : -1;
  va_end(args);
  TASSERT(result != -1);
  if (result > 0) append(buffer, size_t(result) < sizeof(buffer) ? size_t(result) : sizeof(buffer) - 1);
  append("\n", 1);
  ++_current_line;
}

} // namespace sl
