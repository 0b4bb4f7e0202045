#include "Platform/os/os_Memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace os {

size_t page_size()
{
  static const size_t s = size_t(sysconf(_SC_PAGESIZE));
  return s;
}

// Linux reserves at page granularity; the engine grows its heap in 64 KiB steps regardless.
size_t allocation_granularity() { return 65536; }

void* reserve(size_t bytes)
{
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool commit(void* at, size_t bytes)
{
  return mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0;
}

} // namespace os

#include <cstdlib>
#include <malloc.h>

namespace os {

void* crt_alloc(size_t bytes) { return std::malloc(bytes); }
void* crt_realloc(void* block, size_t bytes) { return std::realloc(block, bytes); }
void crt_free(void* block) { std::free(block); }
size_t crt_block_size(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

} // namespace os
