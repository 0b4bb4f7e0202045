#pragma once
// Identity of the calling thread and the small scheduling calls the locks need.
#include <cstdint>

namespace os {

// The kernel's id of the calling thread (never 0).
uint32_t current_thread_id();
// The process id.
uint32_t current_process_id();

// Gives up the processor to another ready thread.
void yield_thread();
// Number of processors the process may run on (at least 1).
uint32_t processor_count();

// The processor's spin-wait hint.
inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

} // namespace os
