#pragma once
// The engine's logging front end: named channels, five levels, plain prints.
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define TARNIS_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define TARNIS_PRINTF(fmt_index, first_arg)
#endif

class LogOutput;

namespace Log {

void print(const char* fmt, ...) TARNIS_PRINTF(1, 2);
void printf(const char* fmt, ...) TARNIS_PRINTF(1, 2);
void trace(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
void note(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
void warning(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
void error(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
[[noreturn]] void fatal_noreturn(const char* channel, const char* text);
void fatal(const char* channel, const char* fmt, ...) TARNIS_PRINTF(2, 3);
void dump_hex(const void* data, size_t count);

void set_verbosity(uint32_t v);
uint32_t verbosity();
void set_trace_call_stack_on_error(bool on);
void set_trace_call_stack_on_warning(bool on);

bool is_open();
void open();
void close();

} // namespace Log
