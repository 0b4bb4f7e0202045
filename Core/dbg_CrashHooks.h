#pragma once
// What the crash handler and the bug-report service plug into: the assert and crash callbacks and the
// call-stack printers. Until they are installed, asserts only log and call stacks print nothing.
#include <cstddef>
#include <cstdint>

namespace dbg {

// The platform's record of the exception or signal behind a crash; owned by the crash handler.
struct ExceptionRecord;

// Called for a failed assertion; nonzero asks the caller to stop in the debugger.
using AssertCallback = int (*)(const char* expression, const char* message, const char* file, int line, bool silent,
                               void* user_data);
// Called for a crash with its summary, description and code addresses; the result is not used.
using CrashCallback = int (*)(const char* summary, const char* description, const uintptr_t* addresses,
                              uint32_t address_count, const ExceptionRecord* record, void* user_data);

struct AssertHook {
  AssertCallback callback = nullptr;
  void* user_data = nullptr;
};

// Installs the assert callback (null removes it) and returns the previous one, so an installer can chain.
AssertHook set_assert_callback(AssertCallback callback, void* user_data);
AssertHook assert_callback();

// Prints the calling thread's call stack to the log: at most max_frames frames after skipping
// skip_frames of the caller's own, each with its locals when asked.
using PrintCallStackFn = void (*)(uint32_t max_frames, uint32_t skip_frames, bool with_locals);
// Renders the calling thread's call stack as text into buf (always terminated); returns its length.
using FormatCallStackFn = size_t (*)(char* buf, size_t size, uint32_t skip_frames);

// Installs the printers (null restores the do-nothing defaults).
void set_call_stack_printers(PrintCallStackFn print, FormatCallStackFn format);
void print_call_stack(uint32_t max_frames, uint32_t skip_frames, bool with_locals);
size_t format_call_stack(char* buf, size_t size, uint32_t skip_frames);

} // namespace dbg
