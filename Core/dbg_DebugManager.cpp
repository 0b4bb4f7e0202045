/*
 * Turns crash signals, pure calls, aborts and failed assertions into reports. initialize() hooks
 * the handlers in and uninitialize() takes them out, with the callbacks and the saved assert hook
 * kept in g. The crash paths fill an ExceptionRecord and pass it to report_crash(), which words a
 * description and calls the crash callback; the default one writes to the log. Stack listings
 * start from capture_call_stack(), and each function on the way there adds one to the skip count
 * for its own frame.
 */
#include "Core/dbg_DebugManager.h"

#include "Core/core_Format.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Platform/debug/debug_StackWalk.h"
#include "Platform/debug/debug_Version.h"
#include "Platform/os/os_Debug.h"
#include "Platform/os/os_MessageBox.h"
#include "Platform/os/os_SystemInfo.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
struct State {
  bool initialized = false;
  dbg::CrashCallback crash_callback = nullptr;
  // The assert callback installed before ours, put back when the manager goes.
  dbg::AssertHook previous_assert;
  void* crash_user = nullptr;
  // Read only in on_crash_signal(); pure calls and aborts end the process whatever it says.
  bool terminate_on_exception = false;
};
State g;

const char* const Hyphens70 = "----------------------------------------------------------------------\n";
const char* const Hyphens130 =
    "--------------------------------------------------------------------------------------------------------------"
    "--------------------\n";

struct Named {
  uint32_t code;
  const char* name;
};
// The codes follow the Windows exception numbering. report_crash() tests for the access violation
// code and end_as_breakpoint() sets the breakpoint one as literals, so keep those in step with
// this table.
constexpr Named ExceptionNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// The results end in a space because report_crash() puts "address" straight after them, as in
// "reading from address 0x...". Other values give an empty string, and the sentence still reads.
const char* access_kind(int access)
{
  switch (access > 9 ? 9 : access) {
  case 0: return "reading from ";
  case 1: return "writing to ";
  case 8: return "executing protected ";
  default: return "";
  }
}

// Appends to a bounded buffer, never past its end.
struct Text {
  char* buf;
  size_t size;
  // Stays at or below size - 1, leaving room for the terminator.
  size_t len = 0;
  void add(const char* fmt, ...) TARNIS_PRINTF(2, 3)
  {
    // Also keeps size - len from wrapping round when size is 0.
    if (len + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    int n = format_string_v(buf + len, size - len, fmt, ap);
    va_end(ap);
    // A count larger than the room left is clamped: with size 10, len 6 and n 8 the sum 14 becomes
    // 9, and later calls add nothing. A negative count leaves len alone.
    len = n < 0 ? len : (len + size_t(n) >= size ? size - 1 : len + size_t(n));
  }
};

// The frame line the log and the text renderer share: name and displacement, or the raw address.
template <class Emit>
void frame_line(uintptr_t address, bool is_return, Emit&& emit, const char* hyphens)
{
  // A return address points just past its call, which may already belong to the next line or
  // function, so is_return tells resolve() which kind it gets.
  osdbg::Symbol s;
  if (osdbg::resolve(address, s, is_return)) {
    emit("%s", hyphens);
    emit("%s() +%llX  at", s.function, static_cast<unsigned long long>(s.displacement));
  } else {
    emit("%016llX", static_cast<unsigned long long>(address));
  }
  if (s.file[0] && s.line) emit("  %s:%u", s.file, s.line);
  emit("%s", "\n");
}

void on_crash_signal(const osdbg::CrashInfo& info);

// Pure calls and aborts report themselves, then end as the breakpoint they would have raised.
[[noreturn]] void end_as_breakpoint(uint32_t skip)
{
  // With a debugger attached the stop comes first; the report is made if execution is resumed.
  if (os::debugger_attached()) os::breakpoint();
  dbg::ExceptionRecord r;
  r.signal = SIGTRAP;
  r.exception_code = 0x80000003;
  uintptr_t frames[64];
  uint32_t n = DebugManager::capture_call_stack(frames, 64, skip);
  for (uint32_t i = 0; i < n; ++i) r.frames[i] = frames[i];
  r.frame_count = int(n);
  // The first captured frame stands in for the crash address; if nothing was captured it is 0 and
  // report_crash() has no function to name.
  r.code_address = n ? frames[0] : 0;
  std::snprintf(r.thread_name, sizeof r.thread_name, "%s", "main");
  DebugManager::report_crash(r);
  osdbg::exit_now(13);
}

void on_pure_call()
{
  Log::error("app", "pure-function call\n");
  // Both counts leave out this handler: 1 here, and 2 below because end_as_breakpoint() adds a
  // frame of its own.
  DebugManager::log_call_stack(64, 1);
  end_as_breakpoint(2);
}

void on_abort(int sig)
{
  Log::error("app", "abort( %i ) called\n", sig);
  DebugManager::log_call_stack(64, 1);
  end_as_breakpoint(2);
}

void on_crash_signal(const osdbg::CrashInfo& info)
{
  // on_abort() does not return, so an abort is not reported a second time below.
  if (info.signal == SIGABRT) on_abort(info.signal);
  dbg::ExceptionRecord r;
  // ExceptionRecord derives from CrashInfo; this fills the base part from the handler's data.
  static_cast<osdbg::CrashInfo&>(r) = info;
  DebugManager::report_crash(r);
  // Without the flag, control goes back to the crash handler that called this function.
  if (g.terminate_on_exception) osdbg::exit_now(13);
}

// Frame counts rely on every walking function keeping its own frame: no inlining, no tail calls.
#define KEEP_FRAME() asm volatile("" ::: "memory")

// Each layer adds one frame. assert_failed() asks for 1, and osdbg::capture() receives 5: for
// capture_call_stack, log_call_stack, print_stack, dbg::print_call_stack and assert_failed. The
// listing thus starts at the function whose check failed.
__attribute__((noinline)) void print_stack(uint32_t max, uint32_t skip, bool)
{
  DebugManager::log_call_stack(max, skip + 1);
  KEEP_FRAME();
}

__attribute__((noinline)) size_t format_stack(char* buf, size_t size, uint32_t skip)
{
  size_t n = DebugManager::call_stack_text(buf, size, skip + 1);
  KEEP_FRAME();
  return n;
}
} // namespace

const char* DebugManager::exception_name(uint32_t code)
{
  for (const Named& n : ExceptionNames)
    if (n.code == code) return n.name;
  return "Unknown";
}

bool DebugManager::initialize()
{
  // A second call must not install again: previous_assert would then hold assertion_dialog itself,
  // and uninitialize() would put that back instead of the earlier hook.
  if (g.initialized) return true;
  osdbg::install_crash_handler(on_crash_signal, "Crash in the exception handler. Oh crap...\n", 13);
  osdbg::set_pure_call_handler(on_pure_call);
  g.previous_assert = dbg::set_assert_callback(assertion_dialog, nullptr);
  // Replaces a crash callback set earlier, so a custom one has to be set after initialize().
  set_crash_callback(default_crash_report, nullptr);
  dbg::set_call_stack_printers(print_stack, format_stack);
  g.initialized = true;
  osdbg::LibraryVersions v = osdbg::library_versions();
  Log::note("DebugManager", "initialized, using libdw %s, libunwind %u.%u.%u\n", v.dw, v.unwind_major,
            v.unwind_minor, v.unwind_extra);
  return true;
}

void DebugManager::uninitialize()
{
  if (!g.initialized) return;
  osdbg::uninstall_crash_handler();
  osdbg::set_pure_call_handler(nullptr);
  dbg::set_call_stack_printers(nullptr, nullptr);
  // Overwrites whatever assert callback is current, so one that was chained on top of ours is
  // dropped as well.
  dbg::set_assert_callback(g.previous_assert.callback, g.previous_assert.user_data);
  g.previous_assert = dbg::AssertHook{};
  g.initialized = false;
  Log::note("DebugManager", "uninitialized\n");
}

bool DebugManager::is_initialized() { return g.initialized; }
void DebugManager::set_terminate_on_exception(bool on) { g.terminate_on_exception = on; }

void DebugManager::set_crash_callback(dbg::CrashCallback callback, void* user_data)
{
  g.crash_callback = callback;
  g.crash_user = user_data;
}

dbg::CrashCallback DebugManager::crash_callback() { return g.crash_callback; }

__attribute__((noinline)) uint32_t DebugManager::capture_call_stack(uintptr_t* out, uint32_t max, uint32_t skip)
{
  if (max == 0 || !out) return 0;
  uint32_t n = uint32_t(osdbg::capture(out, int(max), int(skip) + 1));
  KEEP_FRAME();
  return n;
}

// r.address is the input and the other fields are output. On failure r holds the address and
// defaults, with nothing left from an earlier use.
bool DebugManager::resolve_address(ResolvedAddress& r)
{
  osdbg::Symbol s;
  const uintptr_t address = r.address;
  r = ResolvedAddress{};
  r.address = address;
  if (address == 0 || !osdbg::resolve(address, s)) return false;
  // The offset does not depend on where the module was loaded: 0x401234 with a base of 0x400000
  // gives 0x1234.
  r.module_offset = address - s.module_base;
  r.displacement = s.displacement;
  // Copies the full size of the destination array, so Symbol's arrays must be at least as large as
  // those of ResolvedAddress.
  std::memcpy(r.function, s.function, sizeof r.function);
  std::memcpy(r.file, s.file, sizeof r.file);
  r.line = s.line;
  return true;
}

__attribute__((noinline)) void DebugManager::log_call_stack(uint32_t max, uint32_t skip)
{
  uintptr_t frames[128];
  // Limits max to the local array: 20 stays 20, 500 becomes 128.
  const uint32_t n = capture_call_stack(frames, max < 128 ? max : 128, skip + 1);
  // Frames carry no listing of locals here: that needs the debug information's location programs.
  for (uint32_t i = 0; i < n; ++i)
    frame_line(frames[i], true, [](const char* fmt, auto... a) { Log::print(fmt, a...); }, Hyphens70);
}

__attribute__((noinline)) size_t DebugManager::call_stack_text(char* buffer, size_t size, uint32_t skip)
{
  if (!buffer || size == 0) return 0;
  // Terminated up front, so a capture without frames gives an empty string and length 0.
  buffer[0] = 0;
  uintptr_t frames[128];
  const uint32_t n = capture_call_stack(frames, 128, skip + 1);
  Text t{buffer, size};
  for (uint32_t i = 0; i < n; ++i)
    frame_line(frames[i], true, [&t](const char* fmt, auto... a) { t.add(fmt, a...); }, Hyphens130);
  return t.len;
}

void DebugManager::write_addresses(io::OutStream* out, const uintptr_t* addresses, uint32_t count)
{
  if (!out || !addresses) return;
  for (uint32_t i = 0; i < count; ++i) {
    // Zero entries are left out here, whereas log_addresses() prints them as zeros.
    if (!addresses[i]) continue;
    ResolvedAddress r;
    r.address = addresses[i];
    char line[384];
    if (resolve_address(r) && r.function[0]) {
      if (r.displacement)
        format_string(line, sizeof line, "0x%016llX %s + 0x%08llX  %s(%u)\n", (unsigned long long)r.module_offset,
                      r.function, (unsigned long long)r.displacement, r.file, r.line);
      else
        format_string(line, sizeof line, "0x%016llX %s  %s(%u)\n", (unsigned long long)r.module_offset, r.function,
                      r.file, r.line);
    } else {
      // An address that resolved without a function name is written as its module offset; one that
      // did not resolve is written raw.
      format_string(line, sizeof line, "0x%016llX\n",
                    (unsigned long long)(r.module_offset ? r.module_offset : addresses[i]));
    }
    out->write(line, uint32_t(std::strlen(line)));
  }
}

void DebugManager::log_addresses(const uintptr_t* addresses, uint32_t count)
{
  if (!addresses) return;
  for (uint32_t i = 0; i < count; ++i) {
    ResolvedAddress r;
    r.address = addresses[i];
    // The first address is the faulting instruction itself; the rest are return addresses.
    osdbg::Symbol s;
    // The zero test comes first so that a null address goes straight to the raw form.
    bool found = addresses[i] && osdbg::resolve(addresses[i], s, i > 0);
    if (!found || !s.function[0]) {
      Log::print("0x%016llX\n", (unsigned long long)(found ? addresses[i] - s.module_base : addresses[i]));
      continue;
    }
    Log::print("%s", Hyphens130);
    if (s.displacement && s.file[0])
      Log::print("%s() + 0x%08llX  %s:%u\n", s.function, (unsigned long long)s.displacement, s.file, s.line);
    else if (s.displacement)
      Log::print("%s() + 0x%08llX\n", s.function, (unsigned long long)s.displacement);
    else
      Log::print("%s()  %s:%u\n", s.function, s.file, s.line);
  }
}

int DebugManager::default_crash_report(const char* summary, const char* description, const uintptr_t* addresses,
                                       uint32_t count, const dbg::ExceptionRecord*, void*)
{
  Log::print("***** Unhandled exception *****\nSummary: %s\nDescription: %s\n\n", summary, description);
  log_addresses(addresses, count);
  return 0;
}

void DebugManager::report_crash(const dbg::ExceptionRecord& record)
{
  const char* name = exception_name(record.exception_code);
  const char* thread = "unknown";
  osdbg::Symbol where;
  // resolve() can succeed without a function name, so both are tested before the name is used in
  // the description.
  const bool named = osdbg::resolve(record.code_address, where) && where.function[0];
  char description[1024];
  // Access violations get their own wording because they also have a data address and an access
  // kind to show.
  if (record.exception_code == 0xC0000005) {
    if (named)
      format_string(description, sizeof description,
                    "Access violation in thread \"%s\" %saddress 0x%016llx! @summary Crash: %s %s", thread,
                    access_kind(record.access), (unsigned long long)record.data_address, name, where.function);
    else
      format_string(description, sizeof description,
                    "Access violation in thread \"%s\" %saddress 0x%016llx! @summary Crash: %s @codeAddress 0x%p",
                    thread, access_kind(record.access), (unsigned long long)record.data_address, name,
                    reinterpret_cast<void*>(record.code_address));
  } else if (named) {
    format_string(description, sizeof description,
                  "An unhandled exception of type %s occurred in thread \"%s\"! @summary %s Exception %s", name, thread,
                  name, where.function);
  } else {
    format_string(description, sizeof description,
                  "An unhandled exception of type %s occurred in thread \"%s\"! @summary %s Exception @codeAddress 0x%p",
                  name, thread, name, reinterpret_cast<void*>(record.code_address));
  }
  // A negative frame count is treated as none. The code address then serves as the only entry, so
  // the callback gets at least one address.
  uint32_t count = uint32_t(record.frame_count > 0 ? record.frame_count : 0);
  const uintptr_t fallback[1] = {record.code_address};
  const uintptr_t* addresses = count ? record.frames : fallback;
  if (!count) count = 1;
  // The report goes out even when the symbols could not be set up: raw addresses beat no report.
  if (g.crash_callback) g.crash_callback(name, description, addresses, count, &record, g.crash_user);
}

// The result goes back through assert_failed() to the assert macro: 1 stops in the debugger, 0
// lets execution go on.
int DebugManager::assertion_dialog(const char* expression, const char* message, const char* file, int line,
                                   bool silent, void*)
{
  if (silent) return 0;
  // With a debugger attached the dialog is skipped and the stop happens at the failed check.
  if (os::debugger_attached()) return 1;
  char text[4096];
  Text t{text, sizeof text};
  char program[257] = "";
  os::executable_path(program, sizeof program);
  t.add("Assertion Failed!\nProgram:%s\nFile: %s\nLine: %d\n\nExpression: %s\n", program, file ? file : "", line,
        expression ? expression : "");
  if (message && *message) t.add("Message: %s\n", message);
  char stack[1025];
  // Skips assertion_dialog and assert_failed, so the listing starts at the function with the
  // failed check. The buffer limits it to 1024 characters, and frames beyond that are cut off.
  call_stack_text(stack, sizeof stack, 2);
  t.add("%s\n", stack);
  if (os::message_boxes_suppressed()) return 0;
  t.add("\n(Press Retry to debug the application)");
  switch (os::choice_box("Assertion FAILED!", text)) {
  // No break is needed because exit_now() ends the process.
  case os::BoxChoice::Abort: osdbg::exit_now(22);
  case os::BoxChoice::Retry: return 1;
  default: return 0; // Ignore, or no one to ask
  }
}
