/*
 * Formats a message into a stack buffer and passes it to the installed hook, or to standard error
 * when there is none.
 */
#include "Platform/os/os_Report.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace os {

namespace {
std::atomic<ReportHook> g_report_hook{nullptr};
} // namespace

void set_report_hook(ReportHook hook) { g_report_hook.store(hook, std::memory_order_release); }

void report(ReportLevel level, const char* channel, const char* format, ...)
{
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (ReportHook hook = g_report_hook.load(std::memory_order_acquire)) {
    // The text dies with this call, so a hook must copy what it keeps. Messages beyond 4095
    // characters arrive cut, without their final newline.
    hook(level, channel, text);
    return;
  }
  std::fprintf(stderr, "%s: %s%s", channel, level == ReportLevel::Error ? "error: " : "warning: ", text);
}

} // namespace os
