/*
 * Serves blocks from a private heap built inside the caller's region and refuses requests that
 * would reach the capacity. Allocation and reallocation pass through fits, which relies on the
 * running total in _stats.current, so a path that changes a block must adjust that total by usable
 * bytes, plus one chunk overhead when a block appears or goes. The free space measured at
 * construction is what release_heap later compares against to find blocks still out. Without a
 * heap, allocations return null.
 */
#include "Core/mem_SpaceAlloc.h"

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Heap.h"

namespace mem {

namespace {
const char* const kChannel = "SpaceAlloc";
}

// Capacities above 32 bits are cut: 5 GiB becomes 4294967295 bytes.
SpaceAlloc::SpaceAlloc(const char* name, void* region, size_t capacity, uint32_t min_alignment)
  : _min_alignment(min_alignment), _capacity(capacity > 0xffffffffu ? 0xffffffffu : uint32_t(capacity)),
    _region(region)
{
  set_name(name);
  ensure_memory_lock();
  MemLock l;
  _heap = heap_create_in(region, _capacity);
  if (!_heap) {
    Log::error(kChannel, "region of %u bytes is too small for a heap in allocator %s\n", _capacity, _name);
    return;
  }
  _total_free_space = uint32_t(heap_info(_heap).free_bytes);
  _stats.clear();
  // The heap's own bookkeeping counts as used from the start, so current is above zero before the
  // first block whenever the heap takes space for itself.
  _stats.current = int32_t(_capacity - _total_free_space);
}

SpaceAlloc::~SpaceAlloc()
{
  MemLock l;
  release_heap();
}

void SpaceAlloc::release_heap()
{
  if (!_heap) return;
  struct {
    uint32_t fordblks;
  } info{uint32_t(heap_info(_heap).free_bytes)};
  if (info.fordblks != _total_free_space) {
    Log::error(kChannel, "attempt to reset non-empty allocator %s (%i != %u)\n", _name, int(info.fordblks),
               _total_free_space);
    assert_failed("info.fordblks == _total_free_space", "", "mem_SpaceAlloc", __LINE__, false);
  }
  // The heap goes even when the check above failed, so blocks still held by callers are invalid
  // from here on.
  heap_destroy(_heap);
  _heap = nullptr;
}

void SpaceAlloc::reset() { release_heap(); }

size_t SpaceAlloc::free_bytes() const { return _heap ? heap_info(_heap).free_bytes : 0; }

size_t SpaceAlloc::size_of(const void* block) const { return chunk::usable_size(block); }

// Every request counts one chunk's overhead against the capacity.
bool SpaceAlloc::fits(size_t size) const
{
  if (!_heap) return false;
  if (!_check_capacity) return true;
  // Summed in 64 bits so a large request cannot wrap. With a capacity of 4096 and 1000 in use, a
  // size passes only while it is below 3096 minus kOverhead.
  uint64_t need = uint64_t(size) + uint64_t(int64_t(_stats.current)) + chunk::kOverhead;
  return need < _capacity;
}

void* SpaceAlloc::v_alloc(size_t size, size_t* out) { return v_alloc_aligned(size, _min_alignment, out); }

void* SpaceAlloc::v_alloc_aligned(size_t size, size_t alignment, size_t* out)
{
  if (!fits(size)) return nullptr;
  if (alignment < _min_alignment) alignment = _min_alignment;
  void* p = heap_alloc_aligned(_heap, alignment, size);
  if (!p) return nullptr;
  size_t u = chunk::usable_size(p);
  if (out) *out = u;
  _stats.current += int32_t(u + chunk::kOverhead);
  if (_stats.current > _stats.peak) _stats.peak = _stats.current;
  _stats.live++;
  _stats.alloc_count++;
  return p;
}

void SpaceAlloc::v_free(void* block)
{
  if (!block || !_heap) return;
  // Read before the free, since the chunk no longer belongs to the caller afterwards.
  size_t u = chunk::usable_size(block);
  heap_free(_heap, block);
  _stats.free_count++;
  _stats.live--;
  _stats.current -= int32_t(u + chunk::kOverhead);
}

void* SpaceAlloc::v_realloc(void* block, size_t size, size_t* out)
{
  if (!_heap) return nullptr;
  _stats.realloc_count++;
  if (size == 0) {
    // Freeing never needs room, so it is not refused near the capacity.
    if (block) {
      size_t u = chunk::usable_size(block);
      heap_free(_heap, block);
      _stats.live--;
      _stats.current -= int32_t(u + chunk::kOverhead);
    }
    return nullptr;
  }
  // The whole new size is tested on top of a total that still holds the old block. A refusal
  // leaves the old block untouched and still the caller's.
  if (!fits(size)) return nullptr;
  size_t o = chunk::usable_size(block);
  void* p = heap_realloc(_heap, block, size);
  if (!p) return nullptr;
  size_t n = chunk::usable_size(p);
  if (out) *out = n;
  // Growing a block from 112 to 208 usable bytes adds 96; with no old block the chunk overhead is
  // added too.
  _stats.current += int32_t(n) - int32_t(o) + (block ? 0 : int32_t(chunk::kOverhead));
  if (_stats.current > _stats.peak) _stats.peak = _stats.current;
  if (!block) _stats.live++;
  return p;
}

void SpaceAlloc::v_shrink(void* block, size_t size, size_t* out)
{
  _stats.shrink_count++;
  if (!block || !_heap) {
    if (out) *out = chunk::usable_size(block);
    return;
  }
  size_t o = chunk::usable_size(block);
  // Never lets the heap move the block (shrink has no result to hand a new one back).
  if (size >= o) {
    if (out) *out = o;
    return;
  }
  heap_realloc(_heap, block, size ? size : 1);
  size_t n = chunk::usable_size(block);
  if (out) *out = n;
  _stats.current += int32_t(n) - int32_t(o);
}

// Does not ask the heap for room: a block of 112 usable bytes expands to 100 in place, while 200
// gives null and reports 112.
void* SpaceAlloc::v_expand(void* block, size_t size, size_t* out)
{
  size_t u = chunk::usable_size(block);
  if (out) *out = u;
  _stats.expand_count++;
  return (block && u >= size) ? block : nullptr;
}

void* SpaceAlloc::v_resize(void* block, size_t size, size_t* out)
{
  _stats.resize_count++;
  size_t u = chunk::usable_size(block);
  if (!block || u == 0 || size == u) {
    if (out) *out = u;
    return block;
  }
  if (size < u) {
    shrink(block, size, out);
    return block;
  }
  return expand(block, size, out);
}

} // namespace mem
