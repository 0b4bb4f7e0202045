#pragma once
// Crash signals caught on an alternate stack, the C++ terminate and pure-call hooks.
#include <cstdint>

namespace osdbg {

// What a crash was, named by the exception codes the engine's reports use.
struct CrashInfo {
  int signal = 0;
  int code = 0;                // the signal's si_code
  uint32_t exception_code = 0; // 0xC0000005 access violation, 0xC0000094 integer division by zero, ...
  int access = -1;             // access violations: 0 read, 1 write, 8 execute
  uintptr_t data_address = 0;
  uintptr_t code_address = 0;
  uintptr_t frames[64] = {}; // the faulting instruction first, then its callers
  int frame_count = 0;
  char thread_name[16] = {};
};

// Runs on the crashing thread, on the alternate stack. When it returns the signal's default action
// ends the process.
using CrashHandler = void (*)(const CrashInfo& info);

// Catches segmentation faults, bus errors, floating-point and integer faults, illegal instructions,
// traps and aborts. A crash inside the handler writes `reentry_text` and exits with `reentry_exit`.
bool install_crash_handler(CrashHandler handler, const char* reentry_text, int reentry_exit);
void uninstall_crash_handler();

// The calling thread gets its own alternate signal stack (each thread needs one to report a stack
// overflow); the installing thread has one already.
void prepare_thread();

// Exit codes and raw text usable inside a signal handler.
[[noreturn]] void exit_now(int code);
void write_stderr(const char* text);

using VoidHook = void (*)();
// Replaces the C++ terminate handler; returns the previous one.
VoidHook set_terminate_handler(VoidHook hook);
// Called when a pure virtual function is called; null restores the run-time's own behaviour.
void set_pure_call_handler(VoidHook hook);

} // namespace osdbg
