#pragma once
// The crash handler: turns crash signals into reports for a callback, walks and prints call stacks,
// resolves code addresses, and shows the dialog behind failed assertions.
#include "Core/dbg_CrashHooks.h"
#include "Platform/debug/debug_Crash.h"

#include <cstddef>
#include <cstdint>

namespace io {
class OutStream;
}

namespace dbg {
// The crash handler's record of a crash: the signal, what it maps to, and the raw frames.
struct ExceptionRecord : osdbg::CrashInfo {};
} // namespace dbg

struct ResolvedAddress {
  uintptr_t address = 0;       // given by the caller
  uintptr_t module_offset = 0; // address minus the base of the module holding it
  uintptr_t displacement = 0;  // from the start of the function
  char function[128] = {};
  char file[128] = {};
  uint32_t line = 0;
};

class DebugManager {
public:
  static bool initialize();
  static void uninitialize();
  static bool is_initialized();
  static void set_terminate_on_exception(bool on);

  // Return addresses of the calling thread, after its own frame and `skip` more; 0 when max is 0.
  static uint32_t capture_call_stack(uintptr_t* out, uint32_t max, uint32_t skip);
  static bool resolve_address(ResolvedAddress& r);
  static void log_call_stack(uint32_t max, uint32_t skip);
  static size_t call_stack_text(char* buffer, size_t size, uint32_t skip);
  static void write_addresses(io::OutStream* out, const uintptr_t* addresses, uint32_t count);
  static void log_addresses(const uintptr_t* addresses, uint32_t count);

  static void set_crash_callback(dbg::CrashCallback callback, void* user_data);
  static dbg::CrashCallback crash_callback();

  // The defaults installed by initialize().
  static int assertion_dialog(const char* expression, const char* message, const char* file, int line, bool silent,
                              void* user_data);
  static int default_crash_report(const char* summary, const char* description, const uintptr_t* addresses,
                                  uint32_t count, const dbg::ExceptionRecord* record, void* user_data);

  // The name a crash report gives an exception code ("ACCESS_VIOLATION", ..., "Unknown").
  static const char* exception_name(uint32_t code);
  // Builds the summary and description of a crash and calls the crash callback, as the signal
  // handler does; the address list starts with the faulting instruction.
  static void report_crash(const dbg::ExceptionRecord& record);
};
