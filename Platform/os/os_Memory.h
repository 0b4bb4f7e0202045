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

namespace os {

// The C run-time heap, for the few blocks that must stay outside the engine's allocators.
void* crt_alloc(size_t bytes);
void* crt_realloc(void* block, size_t bytes);
void crt_free(void* block);
// The run-time's usable size of a block (0 for null).
size_t crt_block_size(const void* block);

} // namespace os
