#pragma once
// The engine's logging front end: named channels, five levels, plain prints, up to eight outputs.
// Messages carry their own line ends; a null channel prints as the empty string.
#include <cstddef>
#include <cstdint>

#include "Core/dbg_LogOutput.h"

#ifndef TARNIS_PRINTF
#if defined(__GNUC__)
#define TARNIS_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define TARNIS_PRINTF(fmt_index, first_arg)
#endif
#endif

namespace Log {

constexpr uint32_t MaxOutputs = 8;
constexpr size_t LineBufferSize = 4096;

// Plain prints: no level, no channel, no gate, not even the session.
void print(const char* fmt, ...) TARNIS_PRINTF(1, 2);
// Like print, but formats outside the log lock first (long dumps).
void printf(const char* fmt, ...) TARNIS_PRINTF(1, 2);

// Leveled messages, produced while the session is open and the verbosity reaches the level's threshold:
// fatal 1, error 2, warning 3, note 4, trace 5. A message below the threshold formats nothing.
void trace(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
void note(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
void warning(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
void error(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
// Logs the message with the call stack, shows the "FATAL ERROR" box and ends the process with exit code
// 13. Without a session (or at verbosity 0) there is no log line, but the box and the exit still come.
[[noreturn]] void fatal(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
[[noreturn]] void fatal_noreturn(const char* channel, const char* text);

// Prints bytes as lines of eight: hex values, '|', and the printable characters.
void dump_hex(const void* data, size_t count);

// Values above 5 are stored as 5.
void set_verbosity(uint32_t v);
uint32_t verbosity();
void set_trace_call_stack_on_error(bool on);
void set_trace_call_stack_on_warning(bool on);

// Output classes and outputs (main thread). The built-in classes are StdLogOutput, FileLogOutput and
// DebugLogOutput; others register their factory by class hash (log_output_class_hash of the class name).
void register_output_class(uint32_t class_hash, LogOutputFactory factory);
// Creates and appends an output of the class (disabled). Null when the class is unknown or the factory
// fails; with eight outputs registered the new one is returned but receives nothing.
LogOutput* add_output(uint32_t class_hash);
// Opens (when turning on) and enables or disables every registered output of the class.
void enable_output(uint32_t class_hash, bool on);
void set_frame(uint32_t frame);
void notify_exit();
// Copies the registered outputs into an array of at least MaxOutputs pointers.
void get_outputs(LogOutput** outputs, uint32_t* count);

bool is_open();
// Opens every output, starts the session with its "session open" line and creates the log lock.
void open();
// Ends the session: closes and destroys every output and the lock.
void close();

} // namespace Log
