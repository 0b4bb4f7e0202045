/*
 * Formats each message on the stack, keeps its text in the inherited string pool with an entry
 * pointing to it, and replays the entries on flush.
 */
#include "Core/dbg_MessageLog.h"

#include <cstdarg>
#include <new>

#include "Core/core_Format.h"

void MessageLog::add_v(Kind kind, const char* fmt, va_list args)
{
  char text[MaxText + 1];
  // A failed format is kept as an empty message, so an error still sets the flag.
  if (format_string_v(text, sizeof text, fmt ? fmt : "", args) < 0) text[0] = 0;
  Entry e;
  e.kind = kind;
  e.text = StringPool::add(text);
  _entries.add(1, &e);
  if (kind == Error) _has_errors = true;
}

void MessageLog::add(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  add_v(Plain, fmt, ap);
  va_end(ap);
}

void MessageLog::add_error(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  add_v(Error, fmt, ap);
  va_end(ap);
}

void MessageLog::add_kind(Kind kind, const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  add_v(kind, fmt, ap);
  va_end(ap);
}

void MessageLog::flush(const char* channel)
{
  for (const Entry& e : _entries) {
    if (!e.text) continue;
    switch (e.kind) {
    case Warning: Log::warning(channel, "%s", e.text); break;
    case Error: Log::error(channel, "%s", e.text); break;
    default: Log::print("%s", e.text); break;
    }
  }
  // The array's storage goes back too: a log may collect a large batch once and then stay small.
  mem::Allocator* alloc = _entries.allocator();
  // Destroying and rebuilding in place gives the storage back, so the allocator is read first. The
  // entries go before the pool that holds their texts.
  _entries.~Array<Entry>();
  new (&_entries) Array<Entry>(alloc);
  release();
  _has_errors = false;
}
