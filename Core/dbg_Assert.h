#pragma once
// Assertions: a failed check is reported with expression, message, file and line, then execution goes on.

// Reports a failed assertion; true asks the caller to stop in the debugger.
bool assert_failed(const char* expression, const char* message, const char* file, int line, bool silent);

#if defined(__GNUC__)
#define TARNIS_BREAK() __builtin_trap()
#else
#define TARNIS_BREAK() ((void)0)
#endif

#define TASSERT_IMPL(cond, msg, silent)                                                                     \
  do {                                                                                                      \
    if (!(cond) && assert_failed(#cond, msg, __FILE__, __LINE__, silent)) TARNIS_BREAK();                   \
  } while (0)

#define TASSERT(cond) TASSERT_IMPL(cond, "", false)
#define TASSERT_MSG(cond, msg) TASSERT_IMPL(cond, msg, false)
#define TASSERT_SILENT(cond) TASSERT_IMPL(cond, "", true)
