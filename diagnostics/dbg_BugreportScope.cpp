/*
 * Routes assertions and crashes into bug reports for as long as a BugreportScope object lives. The
 * constructor prepares the debug manager and the report once per process, then installs the
 * callbacks; the destructor takes them out again. Both callbacks receive the one static hooks
 * object as user data, and through it the report calls back for the process list attachment. Only
 * one scope may exist at a time.
 */
#include "diagnostics/dbg_BugreportScope.h"

#include <cstring>

#include "Core/core_Array.h"
#include "Core/core_Core.h"
#include "Core/core_Format.h"
#include "Core/io_Stream.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_DebugManager.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Platform/debug/debug_Modules.h"
#include "Platform/os/os_MessageBox.h"
#include "Platform/os/os_Process.h"
#include "Platform/os/os_SystemInfo.h"
#include "Platform/os/os_ProcessList.h"

namespace {

bool g_scope_guard = false;
// Doesn't go past 1: later scopes skip the setup, so their server_host has no effect.
uint32_t g_scope_initializations = 0;
bool g_scope_enabled = false;
// The hook found at construction, put back by the destructor.
dbg::AssertHook g_saved_assert;

// The box text, grown as needed on StrMem.
class ScopeText {
public:
  ScopeText() : _chars(&mem::str_mem()) {}
  void add(const char* text)
  {
    if (!text) return;
    _chars.add(uint32_t(std::strlen(text)), text);
  }
  // The zero is written and then dropped from the count, so a later add continues the text in its
  // place. The pointer holds only until the next add.
  const char* c_str()
  {
    char zero = 0;
    _chars.add(1, &zero);
    _chars.resize(_chars.count() - 1);
    return _chars.begin();
  }

private:
  Array<char> _chars;
};

void scope_write_process(void* context, const char* path)
{
  AutoBugReport* r = static_cast<AutoBugReport*>(context);
  if (!path[0]) return;
  r->content2->write(path, uint32_t(std::strlen(path)));
  r->content2->write("\n", 1);
}

} // namespace

// Static, so the pointer given to the callbacks stays valid after a scope ends.
BugReportHooks& BugreportScope::hooks()
{
  static BugReportHooks h;
  return h;
}

uint32_t BugreportScope::initializations() { return g_scope_initializations; }

BugreportScope::BugreportScope(const char* server_host)
{
  TASSERT(!g_scope_guard);
  g_scope_guard = true;
  if (g_scope_initializations == 0) {
    if (!DebugManager::is_initialized()) DebugManager::initialize();
    AutoBugReport::init(server_host);
    ++g_scope_initializations;
  }
  hooks().attachments = &BugreportScope::write_process_list;
  g_scope_enabled = DebugManager::is_initialized();
  if (g_scope_enabled) {
    g_saved_assert = dbg::set_assert_callback(&BugreportScope::on_assert, &hooks());
    // With a debugger attached only the assertion callback is installed.
    if (!osdbg::debugger_attached()) DebugManager::set_crash_callback(&BugreportScope::on_exception, &hooks());
  } else {
    g_saved_assert = dbg::AssertHook{};
  }
}

BugreportScope::~BugreportScope()
{
  if (!g_scope_guard) return;
  if (g_scope_enabled) {
    dbg::set_assert_callback(g_saved_assert.callback, g_saved_assert.user_data);
    // Cleared, not restored: the constructor saves only the assertion hook.
    DebugManager::set_crash_callback(nullptr, nullptr);
  }
  g_scope_guard = false;
}

int BugreportScope::on_exception(const char* summary, const char* description, const uintptr_t* addresses,
                                 uint32_t count, const dbg::ExceptionRecord* record, void* hooks)
{
  // Logged before filing, so that the log already holds the crash when the report is written.
  Log::print("***** Exception *****\nSummary: %s\nDescription: %s\n\n", summary ? summary : "",
             description ? description : "");
  DebugManager::log_addresses(addresses, count);
  AutoBugReport::file_exception(summary, description, addresses, count, record, true,
                                static_cast<BugReportHooks*>(hooks));
  return 0;
}

// Files the report first, because OK in the box ends the process. A silent assertion stops after
// filing and shows nothing. The result is file_assert's request to stop in the debugger.
int BugreportScope::on_assert(const char* expression, const char* message, const char* file, int line, bool silent,
                              void* hooks)
{
  bool result = AutoBugReport::file_assert(expression, message, file, line, silent, static_cast<BugReportHooks*>(hooks));
  if (silent) return result;
  ScopeText t;
  char num[32];
  char program[257] = "";
  os::executable_path(program, sizeof program);
  t.add("Assertion Failed!\n");
  t.add("Program:");
  t.add(program);
  t.add("\n");
  t.add("File: ");
  t.add(file);
  t.add("\n");
  format_string(num, sizeof num, "%i", line);
  t.add("Line: ");
  t.add(num);
  t.add("\n\n");
  t.add("Expression: ");
  t.add(expression);
  t.add("\n");
  // A null or empty message drops the whole line, label included; a null file or expression keeps
  // its label with nothing after it.
  if (message && *message) {
    t.add("Message: ");
    t.add(message);
    t.add("\n");
  }
  char stack[1024];
  DebugManager::call_stack_text(stack, sizeof stack, 2);
  t.add(stack);
  t.add("\n");
  // A smoke test run never waits on a box; it just returns the result.
  if (!Core::instance().smoke_test()) {
    t.add("\n");
    t.add("(Press OK to terminate the application)");
    if (os::confirm_box("Application has stopped working", t.c_str()) == os::ConfirmChoice::Ok) os::exit_process(22);
  }
  return result;
}

// Runs as the attachments hook during filing. The heading goes through content, while the callback
// writes one path per line through content2.
void BugreportScope::write_process_list(AutoBugReport& report)
{
  report.begin_attachment("processesList.txt");
  const char* head = "List of running processes\n";
  report.content->write(head, uint32_t(std::strlen(head)));
  os::for_each_process_image(&scope_write_process, &report);
  report.end_attachment();
}
