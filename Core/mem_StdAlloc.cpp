#include "Core/mem_StdAlloc.h"

#include "Core/mem_Heap.h"

#include <cstdarg>

#include "Core/core_Format.h"

namespace mem {

// The heap is fixed at construction: the hot paths need no further set-up test.
Heap* StdAlloc::heap() { return _heap; }

int StdAlloc::class_of(size_t u)
{
  if (u < 512) return int(u >> 3);
  if (u < 65536) return 64 + int(u >> 10);
  return -1;
}

namespace {

// The byte counters are 32 bits wide: a process holding more than 2 GiB wraps them instead of
// overflowing, and since frees subtract the same amounts the counter comes back when the memory does.
void std_alloc_count_bytes(int32_t& counter, int64_t delta)
{
  counter = int32_t(uint32_t(counter) + uint32_t(uint64_t(delta)));
}

} // namespace

StdAlloc::StdAlloc(const char* name, Heap* heap) : _heap(heap ? heap : global_heap()) { set_name(name); }

void StdAlloc::reset() {}

size_t StdAlloc::size_of(const void* block) const { return chunk::usable_size(block); }

void StdAlloc::update_peak()
{
  if (_stats.current > _stats.peak) _stats.peak = _stats.current;
}

void StdAlloc::account_new(void* block, size_t requested, size_t* out)
{
  size_t u = chunk::usable_size(block);
  if (out) *out = u;
  std_alloc_count_bytes(_stats.current, int64_t(u));
  update_peak();
  int c = class_of(u);
  if (c >= 0) {
    _classes[c].count++;
    _classes[c].wasted += uint32_t(u - requested);
  }
  _stats.live++;
}

void* StdAlloc::v_alloc(size_t size, size_t* out)
{
  void* p = heap_alloc(heap(), size);
  if (!p) return nullptr;
  account_new(p, size, out);
  _stats.alloc_count++;
  return p;
}

void* StdAlloc::v_alloc_aligned(size_t size, size_t alignment, size_t* out)
{
  void* p = heap_alloc_aligned(heap(), alignment, size);
  if (!p) return nullptr;
  account_new(p, size, out);
  _stats.alloc_count++;
  return p;
}

void StdAlloc::v_free(void* block)
{
  if (!block) return;
  std_alloc_count_bytes(_stats.current, -int64_t(chunk::usable_size(block)));
  _stats.live--;
  _stats.free_count++;
  update_peak();
  heap_free(heap(), block);
}

void* StdAlloc::v_realloc(void* block, size_t size, size_t* out)
{
  size_t o = chunk::usable_size(block);
  void* p = heap_realloc(heap(), block, size);
  size_t n = chunk::usable_size(p);
  if (p && out) *out = n;
  if (p || size == 0) {
    std_alloc_count_bytes(_stats.current, int64_t(n) - int64_t(o));
    update_peak();
    if (!block && p) {
      int c = class_of(n);
      if (c >= 0) {
        _classes[c].count++;
        _classes[c].wasted += uint32_t(n - size);
      }
      _stats.live++;
    }
    if (size == 0 && block) _stats.live--;
  }
  _stats.realloc_count++;
  return p;
}

void StdAlloc::v_shrink(void* block, size_t size, size_t* out)
{
  _stats.shrink_count++;
  if (!block) {
    if (out) *out = 0;
    return;
  }
  size_t o = chunk::usable_size(block);
  // Shrink has no result, so the block must stay where it is: a "shrink" to more than the block holds
  // would let the heap move it and leave the caller with a freed block. It changes nothing instead.
  if (size >= o) {
    if (out) *out = o;
    return;
  }
  // A shrink to nothing keeps the smallest block; the caller still owns it.
  heap_realloc(heap(), block, size ? size : 1);
  size_t n = chunk::usable_size(block);
  if (out) *out = n;
  std_alloc_count_bytes(_stats.current, int64_t(n) - int64_t(o));
  update_peak();
}

void* StdAlloc::v_expand(void* block, size_t size, size_t* out)
{
  size_t u = chunk::usable_size(block);
  if (out) *out = u;
  _stats.expand_count++;
  return (block && u >= size) ? block : nullptr;
}

void* StdAlloc::v_resize(void* block, size_t size, size_t* out)
{
  _stats.resize_count++;
  size_t u = chunk::usable_size(block);
  if (!block || u == 0) {
    if (out) *out = u;
    return block;
  }
  if (size == u) {
    if (out) *out = u;
    return block;
  }
  if (size < u) {
    shrink(block, size, out);
    return block;
  }
  return expand(block, size, out);
}

namespace {
// Appends one piece with bounded formatting, cut at the room left; nothing once the buffer is full.
TARNIS_PRINTF(4, 5) void put(char* buffer, size_t size, size_t& used, const char* fmt, ...)
{
  if (used + 1 >= size) return;
  va_list ap;
  va_start(ap, fmt);
  int n = format_string_v(buffer + used, size - used, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  used += size_t(n) < size - used ? size_t(n) : size - used - 1;
}
} // namespace

void StdAlloc::dump_stats(size_t buffer_size, char* buffer) const
{
  if (!buffer || buffer_size == 0) return;
  size_t used = 0;
  put(buffer, buffer_size, used, "\n%s\n------------------------------\n", _name);
  put(buffer, buffer_size, used, "%-8s %-10s %-10s\n", "block-sz", "alloc.cnt", "wasted");
  put(buffer, buffer_size, used, "------------------------------\n");
  uint64_t wasted = 0, bounded = 0;
  for (int i = 0; i < kClasses; ++i) {
    const SizeClass& c = _classes[i];
    if (c.count == 0) continue;
    uint32_t bound = i < 64 ? uint32_t(i + 1) * 8 : uint32_t(i - 63) * 1024;
    put(buffer, buffer_size, used, "%-8u %-10u %-10u\n", bound, c.count, c.wasted);
    wasted += c.wasted;
    bounded += uint64_t(c.count) * bound;
  }
  put(buffer, buffer_size, used, "------------------------------\n");
  put(buffer, buffer_size, used, "wasted total = %2.1f%% (%u bytes)\n", bounded ? 100.0 * double(wasted) / double(bounded) : 0.0,
      uint32_t(wasted));
}

} // namespace mem
