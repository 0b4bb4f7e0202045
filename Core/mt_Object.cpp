/*
 * Formats printf-style messages into a stack buffer and passes them to the error dispatcher. The
 * members also pass the address of their valid flag, the free functions null.
 */
#include "Core/mt_Object.h"

#include <cstdarg>
#include <cstdio>

namespace mt {

namespace {
constexpr size_t ErrorTextSize = 2048;
}

Object::~Object() {}

void Object::raise_error(uint32_t kind, const char* fmt, ...)
{
  char text[ErrorTextSize];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // Cleared before the dispatch, because a handler that declares the error handled gets the flag
  // restored through this pointer.
  _valid = false;
  dispatch_error(kind, text, &_valid);
}

void Object::raise_fatal(uint32_t kind, const char* fmt, ...)
{
  char text[ErrorTextSize];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  _valid = false;
  dispatch_fatal(kind, text, &_valid);
}

void raise_error(uint32_t kind, const char* fmt, ...)
{
  char text[ErrorTextSize];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  dispatch_error(kind, text, nullptr);
}

void raise_fatal(uint32_t kind, const char* fmt, ...)
{
  char text[ErrorTextSize];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  dispatch_fatal(kind, text, nullptr);
}

} // namespace mt
