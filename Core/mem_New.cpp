// The global operator new and delete go through the engine heap (TmpMem). Under the sanitizers the system
// allocator stays in place so every block is checked.
#include "Core/mem_Allocator.h"

#if !defined(TARNIS_SANITIZE)

#include <new>

namespace {
// Shared by the plain throwing forms, which may not return null: a null from the heap becomes
// std::bad_alloc. No new_handler is called and nothing is retried here.
void* allocate(std::size_t n)
{
  void* p = mem::alloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

// The compiler picks the align_val_t forms for types aligned more strictly than plain new
// guarantees; the alignment is passed on in bytes.
void* allocate_aligned(std::size_t n, std::align_val_t al)
{
  void* p = mem::tmp_mem().alloc_aligned(n, std::size_t(al));
  if (!p) throw std::bad_alloc();
  return p;
}
} // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// The nothrow forms bypass the helper, so a failed request reaches the caller as null, which a new
// expression tests before running the constructor.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return mem::alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return mem::alloc(n); }
void* operator new(std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept
{
  return mem::tmp_mem().alloc_aligned(n, std::size_t(al));
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept
{
  return mem::tmp_mem().alloc_aligned(n, std::size_t(al));
}

void operator delete(void* p) noexcept { mem::free(p); }
void operator delete[](void* p) noexcept { mem::free(p); }
// The size the compiler supplies is dropped; the pointer alone goes to the heap.
void operator delete(void* p, std::size_t) noexcept { mem::free(p); }
void operator delete[](void* p, std::size_t) noexcept { mem::free(p); }
// Runs when a constructor throws inside new (std::nothrow); a delete expression does not pick this
// form.
void operator delete(void* p, const std::nothrow_t&) noexcept { mem::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mem::free(p); }
// Aligned blocks return to the same tmp_mem() that alloc_aligned took them from.
void operator delete(void* p, std::align_val_t) noexcept { mem::tmp_mem().free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mem::tmp_mem().free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mem::tmp_mem().free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mem::tmp_mem().free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mem::tmp_mem().free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mem::tmp_mem().free(p); }

#endif
