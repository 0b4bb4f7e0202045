#pragma once
// Assertions: a failed check is reported with expression, message, file and line, then execution goes on
// (after a stop in the debugger when the installed assert callback asks for one).

// Reports a failed assertion; true asks the caller to stop in the debugger. A failure on a thread that is
// already reporting one returns false without a report.
bool assert_failed(const char* expression, const char* message, const char* file, int line, bool silent);

#if defined(__clang__)
#define TARNIS_BREAK() __builtin_debugtrap()
#elif defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARNIS_BREAK() __asm__ volatile("int3")
#else
#include "Platform/os/os_Debug.h"
#define TARNIS_BREAK() os::breakpoint()
#endif

#define TASSERT_IMPL(cond, msg, silent)                                                                     \
  do {                                                                                                      \
    if (!(cond) && assert_failed(#cond, msg, __FILE__, __LINE__, silent)) TARNIS_BREAK();                   \
  } while (0)

#define TASSERT(cond) TASSERT_IMPL(cond, "", false)
#define TASSERT_MSG(cond, msg) TASSERT_IMPL(cond, msg, false)
#define TASSERT_SILENT(cond) TASSERT_IMPL(cond, "", true)
