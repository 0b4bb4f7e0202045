/*
 * Stamps a new output with its class hash, disabled, and builds the console form of a message.
 */
#include "Core/dbg_LogOutput.h"

#include <cstdio>

#include "Core/core_Hash.h"

LogOutput::~LogOutput() {}

// Null passes through, so the result of a failed creation can be handed in unchecked.
LogOutput* log_attach_class(LogOutput* out, uint32_t class_hash)
{
  if (out) {
    out->_class_hash = class_hash;
    out->_enabled = false;
  }
  return out;
}

namespace {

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

uint32_t log_output_class_hash(const char* class_name) { return calc_hash(class_name ? class_name : ""); }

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
  // snprintf returns the uncut length: 20 characters into a buffer of 8 give 20, but 7 were
  // written.
  return size_t(n) < size ? size_t(n) : size - 1;
}
