/*
 * Formats a message on the stack and passes it to the one collector set for the process, or to the
 * log while there is none.
 */
#include "shader-language/sl_Messages.h"

#include <cstdarg>
#include <cstdio>

namespace sl {

namespace {
MessageCollector* g_target = nullptr;
}

void set_message_buffer(MessageCollector* collector) { g_target = collector; }
MessageCollector* message_buffer() { return g_target; }

void message(const char* format, ...)
{
  char buffer[4096];
  va_list args;
  va_start(args, format);
  // Text past 4095 characters is cut.
  int n = vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
  va_end(args);
  if (n < 0) buffer[0] = 0;
  if (g_target)
    g_target->add_error(buffer);
  else
    Log::printf("%s", buffer);
}

} // namespace sl
