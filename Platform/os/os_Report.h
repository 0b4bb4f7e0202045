#pragma once
// Where the operating-system layer's warnings and errors go. The layer stands under the engine's log, so
// the log installs a hook when it comes up; until then, and in a program without it, they go to standard
// error.
namespace os {

enum class ReportLevel { Warning, Error };

// Text is one finished message (a line ending in '\n'); channel names the layer ("gpu").
using ReportHook = void (*)(ReportLevel level, const char* channel, const char* text);

// Null restores standard error.
void set_report_hook(ReportHook hook);
void report(ReportLevel level, const char* channel, const char* format, ...) __attribute__((format(printf, 3, 4)));

} // namespace os
