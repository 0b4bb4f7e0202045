#include "render-dx11/mem_RemoteHeap.h"

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Platform/gpu/gpu_Device.h"

namespace mem {

namespace {

uint64_t remote_heap_round_up(uint64_t v, uint32_t step) { return (v + step - 1) / step * step; }

// Device buffers take 32-bit sizes; no page grows past this.
constexpr uint64_t remote_heap_max_page = 0x80000000ull;

} // namespace

RemoteHeap::RemoteHeap(const char* name, uint32_t bind_flags) : _name(name), _bind_flags(bind_flags) {}

RemoteHeap::~RemoteHeap()
{
  while (_pages.count()) release_page(_pages.count() - 1);
}

bool RemoteHeap::alloc(uint32_t size, Result* out)
{
  if (!out || size == 0) return false;
  const uint64_t rounded = remote_heap_round_up(size, _size_alignment);
  const uint64_t need = remote_heap_round_up(rounded, BlockAlignment);
  if (need > remote_heap_max_page) return false;
  for (Page& p : _pages)
    if (alloc_in_page(p, size, uint32_t(rounded), uint32_t(need), out)) return true;
  if (!make_page(size)) return false;
  return alloc_in_page(*_pages.last(), size, uint32_t(rounded), uint32_t(need), out);
}

bool RemoteHeap::alloc_in_page(Page& page, uint32_t request, uint32_t rounded, uint32_t need, Result* out)
{
  PageState& s = *page.state;
  // Free blocks at the top go first. Blocks are only ever appended at the top, so the records stay in
  // order of their starts and the last one is the highest; the block at the base is never trimmed.
  while (s._size && s._blocks[s._size - 1].start > s._base && !(s._blocks[s._size - 1].flags & 1)) {
    s._top -= s._blocks[s._size - 1].size;
    --s._size;
    --page.free_blocks;
  }
  Block* found = nullptr;
  uint32_t best_waste = 0;
  for (uint32_t i = 0; i < s._size && page.free_blocks; ++i) {
    Block& b = s._blocks[i];
    if ((b.flags & 1) || b.capacity < need) continue;
    const uint32_t waste = b.capacity - rounded;
    if (waste < rounded && (!found || waste < best_waste)) {
      found = &b;
      best_waste = waste;
    }
  }
  if (found) {
    found->flags |= 1;
    found->waste = best_waste;
    --page.free_blocks;
  } else {
    TASSERT_MSG(s._base, "_base");
    // A page whose records are all used is full, whatever room it has left.
    if (uint64_t(s._top) + need > uint64_t(s._base) + s._total_size || s._size >= MaxBlocks) return false;
    Block& b = s._blocks[s._size++];
    b.start = s._top;
    b.size = need;
    b.alignment = s._alignment;
    b.aligned_start = uint32_t(remote_heap_round_up(b.start, s._alignment));
    b.capacity = rounded;
    b.waste = 0;
    b.flags = 1;
    s._top += need;
    found = &b;
  }
  out->buffer = page.buffer;
  out->offset = found->aligned_start - s._base;
  out->size = request;
  return true;
}

bool RemoteHeap::make_page(uint32_t request)
{
  uint64_t size = _page_size;
  while (size < request) size *= 2;
  if (size > remote_heap_max_page || !_device) return false;
  gpu::BufferDesc d;
  d.byte_width = uint32_t(size);
  d.usage = gpu::Usage::Default;
  d.bind_flags = _bind_flags;
  gpu::Buffer* buffer = nullptr;
  if (gpu::failed(_device->create_buffer(d, nullptr, &buffer)) || !buffer) return false;
  PageState* s = static_cast<PageState*>(mem::alloc(sizeof(PageState)));
  if (!s) {
    buffer->release();
    return false;
  }
  s->_base = Base;
  s->_top = Base;
  s->_total_size = uint32_t(size);
  s->_alignment = BlockAlignment;
  s->_name = "<remote heap>";
  s->_size = 0;
  const Page page{uint32_t(size), buffer, s, 0};
  if (_pages.add(1, &page) == ArrayFailed) {
    mem::free(s);
    buffer->release();
    return false;
  }
  Log::printf("\"%s\" allocated page (%u in total)\n", _name.c_str(), _pages.count());
  return true;
}

void RemoteHeap::free(gpu::Buffer* page_buffer, uint32_t offset)
{
  uint32_t index = 0;
  while (index < _pages.count() && _pages[index].buffer != page_buffer) ++index;
  TASSERT_MSG(index < _pages.count(), "page of the block");
  if (index >= _pages.count()) return;
  Page& page = _pages[index];
  PageState& s = *page.state;
  const uint64_t usr_ptr = uint64_t(offset) + Base;
  TASSERT_MSG(usr_ptr >= s._base && usr_ptr < uint64_t(s._base) + s._total_size,
              "usr_ptr >= _base && usr_ptr < _base + _total_size");
  // Records lie in order of their starts (blocks are appended at the top only), so the block is found
  // by halving; the page goes when no block of it is in use any more.
  uint32_t lo = 0, hi = s._size;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (s._blocks[mid].aligned_start < usr_ptr)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < s._size && s._blocks[lo].aligned_start == usr_ptr && (s._blocks[lo].flags & 1)) {
    s._blocks[lo].flags &= ~1u;
    s._blocks[lo].waste = 0;
    ++page.free_blocks;
  }
  if (page.free_blocks == s._size) release_page(index);
}

void RemoteHeap::release_page(uint32_t index)
{
  Page page = _pages[index];
  page.state->_base = page.state->_top = page.state->_total_size = page.state->_alignment = 0;
  mem::free(page.state);
  if (page.buffer) page.buffer->release();
  _pages.remove(index);
  Log::printf("\"%s\" de-allocated page (%u in total)\n", _name.c_str(), _pages.count());
}

} // namespace mem
