#include "Core/dbg_Assert.h"

#include "Core/dbg_CrashHooks.h"
#include "Core/dbg_Log.h"

namespace {
// Per thread: an assertion failing inside a report must not recurse, but one on another thread is
// reported in its own right.
thread_local bool t_report_in_progress = false;
constexpr uint32_t AssertStackFrames = 20;
} // namespace

bool assert_failed(const char* expression, const char* message, const char* file, int line, bool silent)
{
  if (t_report_in_progress) return false;
  t_report_in_progress = true;

  if (!expression) expression = "";
  if (!message) message = "";
  Log::print("%s(%d) : %s  \"%s%s%s\" \n", file ? file : "", line,
             silent ? "*** Silent Assert ***" : "*** Assert failure ***", expression, *message ? ", " : "", message);
  if (!silent) dbg::print_call_stack(AssertStackFrames, 1, true);

  bool stop = false;
  dbg::AssertHook hook = dbg::assert_callback();
  if (hook.callback)
    stop = hook.callback(expression, message, file, line, silent, hook.user_data) != 0;

  t_report_in_progress = false;
  return stop;
}
