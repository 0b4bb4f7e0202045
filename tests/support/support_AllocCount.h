#pragma once
// Allocations made so far: every engine allocator's own count and, in the sanitizer builds, every
// malloc of the process (so a frame that reaches the C heap past the allocators is caught too).
#include <cstdint>

namespace support {

// False when the sanitizer's malloc hook could not be installed (the count then misses the C heap).
bool count_heap_allocations();
uint64_t allocation_count();
// The engine allocators' part only: for spans that call into the OpenGL driver, whose own heap use
// the sanitizer builds' count would take in.
uint64_t engine_allocation_count();

} // namespace support
