// Interim assertion report; the crash handler installs the real callback.
#include "Core/dbg_Assert.h"

#include <cstdio>

bool assert_failed(const char* expression, const char* message, const char* file, int line, bool silent)
{
  std::fprintf(stderr, "%s\n%s(%d) : %s  \"%s\"\n", silent ? "*** Silent Assert ***" : "*** Assert failure ***",
               file, line, expression, message ? message : "");
  return false;
}
