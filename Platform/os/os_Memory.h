#pragma once
// Address space from the operating system: reserved, committed, never released.
#include <cstddef>

namespace os {

// The system page size and the granularity in which address space is reserved (both powers of two).
size_t page_size();
size_t allocation_granularity();

// Reserves address space with no access; null on failure.
void* reserve(size_t bytes);
// Makes a reserved range readable and writable; false on failure.
bool commit(void* at, size_t bytes);

} // namespace os
