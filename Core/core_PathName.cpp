/*
 * Fills the fixed buffer from text, joined parts or a format, then passes through finish(), which
 * normalises it and measures the result. Both steps belong together, since normalising can change
 * the length.
 */
#include "Core/core_PathName.h"

#include <cstdarg>
#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_Path.h"

void PathName::finish()
{
  StringUtil::normalize_path(_text, '/', sizeof(_text));
  _length = uint32_t(std::strlen(_text));
}

void PathName::set(const char* text)
{
  _text[0] = 0;
  if (text) {
    size_t n = 0;
    // Text beyond Capacity is dropped before normalising, so blanks or "./" at the front use up
    // room too.
    for (; n < Capacity && text[n]; ++n) _text[n] = text[n];
    _text[n] = 0;
  }
  finish();
}

void PathName::join(const char* dir, const char* name)
{
  if (!dir || !name) return;
  size_t n = 0;
  auto put = [&](const char* s) {
    for (; n < Capacity && *s; ++s) _text[n++] = *s;
  };
  // The parts may be this path's own text.
  char dir_copy[Capacity + 1], name_copy[Capacity + 1];
  auto copy = [](char* to, const char* from) {
    size_t k = 0;
    for (; k < Capacity && from[k]; ++k) to[k] = from[k];
    to[k] = 0;
  };
  copy(dir_copy, dir);
  copy(name_copy, name);
  if (*dir_copy) {
    put(dir_copy);
    put("/");
  }
  put(name_copy);
  _text[n] = 0;
  finish();
}

void PathName::format(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int r = format_string_v(_text, Capacity, fmt, ap);
  va_end(ap);
  // A failed format gives an empty path.
  if (r < 0) _text[0] = 0;
  finish();
}

void add_unique_path(Array<PathName>* paths, const char* text)
{
  if (!paths) return;
  PathName p;
  p.set(text);
  // Both sides are already normalised, so differently written forms of one path can match.
  for (const PathName& q : *paths)
    if (StringUtil::path_equal(q.c_str(), p.c_str())) return;
  paths->add(1, &p, 8);
}
