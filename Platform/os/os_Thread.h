#pragma once
// Identity of the calling thread.
#include <cstdint>

namespace os {

// The kernel's id of the calling thread (never 0).
uint32_t current_thread_id();
// The process id.
uint32_t current_process_id();

} // namespace os
