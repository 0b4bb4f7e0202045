#include "tests/support/support_AllocCount.h"

#include "Core/mem_Allocator.h"

#if defined(TARNIS_SANITIZE)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// g++ ships no header for the hooks its sanitizer runtimes still provide.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif
#endif

namespace support {

namespace {

uint64_t heap_allocs = 0;

#if defined(TARNIS_SANITIZE)
void count_malloc(const volatile void*, size_t) { ++heap_allocs; }
void ignore_free(const volatile void*) {}
#endif

} // namespace

bool count_heap_allocations()
{
#if defined(TARNIS_SANITIZE)
  // The hooks can be installed only a few times per process: once is enough for every test.
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(&count_malloc, &ignore_free) != 0;
  return hooked;
#else
  return true;
#endif
}

uint64_t engine_allocation_count()
{
  uint64_t n = 0;
  for (int i = 0; i < mem::allocator_count(); ++i) {
    const mem::AllocStats& s = mem::allocator_at(i)->stats();
    n += uint64_t(s.alloc_count) + s.realloc_count + s.resize_count + s.expand_count;
  }
  return n;
}

uint64_t allocation_count() { return heap_allocs + engine_allocation_count(); }

} // namespace support
