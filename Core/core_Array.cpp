/*
 * Grows and shifts the raw storage behind Array, which passes its pointer and sizes in by
 * reference. Both functions update these only after any allocation they need has succeeded, so a
 * failure leaves the array as it was.
 */
#include "Core/core_Array.h"

bool array_realloc_raw(void*& ptr, uint32_t& total, mem::Allocator* alloc, uint64_t count, uint32_t elem_size)
{
  uint64_t bytes = count * elem_size;
  // Holding count to 32 bits also rules out a wrapped 64-bit product in bytes.
  if (!alloc || elem_size == 0 || count > 0xFFFFFFFFu || bytes > SIZE_MAX) return false;
  size_t real = 0;
  void* p = alloc->realloc(ptr, size_t(bytes), &real);
  if (!p) return false;
  if (real < bytes) real = size_t(bytes);
  uint64_t fit = real / elem_size;
  ptr = p;
  total = fit > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(fit);
  return true;
}

uint32_t array_insert_raw(void*& ptr, uint32_t& total, uint32_t& used, mem::Allocator* alloc, uint32_t pos,
                          uint32_t n, uint32_t elem_size, const void* src, uint32_t step)
{
  // A position past the end appends.
  if (pos > used) pos = used;
  uint64_t need = uint64_t(used) + n;
  if (need > 0xFFFFFFFFu) return ArrayFailed;
  char* base = static_cast<char*>(ptr);
  size_t es = elem_size;
  if (total < need) {
    if (!alloc) return ArrayFailed;
    if (step == 0) step = 1;
    // Rounds up to a multiple of step: a need of 9 with step 8 gives 16.
    uint64_t want = (need + step - 1) / step * step;
    uint64_t bytes = want * es;
    if (want > 0xFFFFFFFFu || bytes > SIZE_MAX) return ArrayFailed;
    size_t real = 0;
    char* fresh = static_cast<char*>(alloc->alloc(size_t(bytes), &real));
    if (!fresh) return ArrayFailed;
    if (real < bytes) real = size_t(bytes);
    // The old block is freed only after all copies, as src may point into it. A null src leaves
    // the gap unfilled.
    if (pos) std::memcpy(fresh, base, pos * es);
    if (src && n) std::memcpy(fresh + pos * es, src, n * es);
    if (used > pos) std::memcpy(fresh + (pos + size_t(n)) * es, base + pos * es, (used - pos) * es);
    if (base) alloc->free(base);
    ptr = fresh;
    uint64_t fit = real / es;
    total = fit > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(fit);
  } else {
    if (used > pos) std::memmove(base + (pos + size_t(n)) * es, base + pos * es, (used - pos) * es);
    if (src && n) std::memcpy(base + pos * es, src, n * es);
  }
  used += n;
  return pos;
}
