#pragma once
// The modules (program and shared libraries) loaded into the process, with their build ids.
#include <cstdint>

namespace osdbg {

struct Module {
  char name[32] = {};   // file name
  char path[256] = {};  // full path
  uint64_t base = 0;    // lowest loaded address
  uint32_t size = 0;    // span of the loaded segments
  uint8_t build_id[20] = {};
  uint32_t build_id_size = 0;
};

// Fills one entry per loaded module, the program first; returns how many were filled.
int list_modules(Module* out, int capacity);

// Whether a debugger (any tracer) is attached to the process.
bool debugger_attached();

} // namespace osdbg
