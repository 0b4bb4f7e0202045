#pragma once
// Stack walks of the calling thread or of a signal context, and what an address stands for.
#include <cstddef>
#include <cstdint>

namespace osdbg {

// Return addresses of the calling thread's stack: the caller's frame first, after skipping `skip`
// more frames. Safe inside a signal handler.
int capture(uintptr_t* out, int max, int skip);
// The stack of the interrupted code of a signal handler's context (ucontext_t*): the interrupted
// instruction first, then the return addresses of its callers. Safe inside a signal handler.
int capture_from_context(const void* ucontext, uintptr_t* out, int max);

struct Symbol {
  uintptr_t address = 0;
  uintptr_t module_base = 0;  // load address of the module holding it
  uintptr_t displacement = 0; // from the start of the function
  char function[128] = {};    // demangled, without its argument list
  char file[128] = {};
  uint32_t line = 0;
  char module[256] = {};
};

// Resolves an address with the debug information of its module (falling back to the dynamic symbol
// table). A return address is looked up one byte back so the call's own line is found.
// False when no symbol covers it; the module fields may still be filled.
bool resolve(uintptr_t address, Symbol& out, bool is_return_address = false);

} // namespace osdbg
