// Interim log: stderr only, gated by verbosity. Outputs, the shared buffer and the session come with the full log.
#include "Core/dbg_Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Log {
namespace {
uint32_t g_verbosity = 4;
bool g_open = false;
std::mutex g_mutex;

void emit(const char* tag, const char* channel, const char* fmt, va_list ap)
{
  char buf[4096];
  vsnprintf(buf, sizeof buf, fmt, ap);
  std::lock_guard<std::mutex> l(g_mutex);
  if (tag)
    std::fprintf(stderr, "[%s] %-16s> %s", tag, channel ? channel : "", buf);
  else
    std::fputs(buf, stderr);
}
} // namespace

#define LOG_LEVEL(fn, tag, threshold)                                                                        \
  void fn(const char* channel, const char* fmt, ...)                                                         \
  {                                                                                                          \
    if (!g_open || g_verbosity < threshold) return;                                                          \
    va_list ap;                                                                                              \
    va_start(ap, fmt);                                                                                       \
    emit(tag, channel, fmt, ap);                                                                             \
    va_end(ap);                                                                                              \
  }
LOG_LEVEL(trace, "i", 5)
LOG_LEVEL(note, "i", 4)
LOG_LEVEL(warning, "W", 3)
LOG_LEVEL(error, "E", 2)
#undef LOG_LEVEL

void print(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  emit(nullptr, nullptr, fmt, ap);
  va_end(ap);
}

void printf(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  emit(nullptr, nullptr, fmt, ap);
  va_end(ap);
}

void fatal_noreturn(const char* channel, const char* text)
{
  std::fprintf(stderr, "[F] %-16s> %s", channel ? channel : "", text);
  std::_Exit(13);
}

void fatal(const char* channel, const char* fmt, ...)
{
  if (!g_open || g_verbosity < 1) return;
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  fatal_noreturn(channel, buf);
}

void dump_hex(const void*, size_t) {}

void set_verbosity(uint32_t v) { g_verbosity = v > 5 ? 5 : v; }
uint32_t verbosity() { return g_verbosity; }
void set_trace_call_stack_on_error(bool) {}
void set_trace_call_stack_on_warning(bool) {}
bool is_open() { return g_open; }
void open() { g_open = true; }
void close() { g_open = false; }

} // namespace Log
