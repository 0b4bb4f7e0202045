/*
 * Passes allocator operations on to the C run-time heap and reports the run-time's own block sizes
 * through out. Shrink, expand and resize work on the block where it is; only v_realloc may move
 * it.
 */
#include "Core/mem_DbgAlloc.h"

#include "Platform/os/os_Memory.h"

namespace mem {

size_t DbgAlloc::size_of(const void* block) const { return os::crt_block_size(block); }

void* DbgAlloc::v_alloc(size_t size, size_t* out)
{
  // A zero request becomes one byte, since a C run-time may answer a zero-byte request with null.
  void* p = os::crt_alloc(size ? size : 1);
  if (p && out) *out = os::crt_block_size(p);
  return p;
}

void* DbgAlloc::v_alloc_aligned(size_t size, size_t, size_t* out) { return v_alloc(size, out); }

// Shrink has no result, so a run-time realloc that moved the block would lose it: the block keeps its size.
void DbgAlloc::v_shrink(void* block, size_t, size_t* out)
{
  if (out) *out = os::crt_block_size(block);
}

void* DbgAlloc::v_expand(void* block, size_t size, size_t* out)
{
  size_t u = os::crt_block_size(block);
  if (out) *out = u;
  return (block && u >= size) ? block : nullptr;
}

void* DbgAlloc::v_resize(void* block, size_t size, size_t* out)
{
  size_t u = os::crt_block_size(block);
  if (!block || u == 0 || size == u) {
    if (out) *out = u;
    return block;
  }
  if (size < u) {
    // This enters the locked front a second time, which works because the memory lock is
    // re-entrant.
    shrink(block, size, out);
    return block;
  }
  return expand(block, size, out);
}

void* DbgAlloc::v_realloc(void* block, size_t size, size_t* out)
{
  if (size == 0) {
    os::crt_free(block);
    return nullptr;
  }
  void* p = os::crt_realloc(block, size);
  if (p && out) *out = os::crt_block_size(p);
  return p;
}

void DbgAlloc::v_free(void* block) { os::crt_free(block); }

} // namespace mem
