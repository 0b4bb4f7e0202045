#include "Core/da_Region.h"

#include <cstring>
#include <utility>

#include "Core/mem_RegionAlloc.h"
#include "Core/mem_Tracker.h"

namespace da {

void* Region::alloc(size_t size)
{
  if (!_region) {
    if (!(_region = mem::create_region_alloc(_first, _next))) return nullptr;
    _block = nullptr;
  }
  // The region is its owner's alone: its pieces need neither the allocators' lock nor, unless memory
  // is being tracked, their accounting (its blocks come from the backing heap, which has both).
  void* p = mem::tracking_enabled() ? _region->alloc(size ? size : 1) : _region->v_alloc(size ? size : 1, nullptr);
  const void* block = _region->current_block();
  if (block != _block) {
    // A new block was started: the one after it is made larger, up to the cap.
    if (_block && _cap > _region->next_block_size()) {
      const uint32_t next = _region->next_block_size();
      _region->set_next_block_size(next > _cap / 2 ? _cap : next * 2);
    }
    _block = block;
  }
  return p;
}

char* Region::copy(const char* text)
{
  return text ? copy(text, std::strlen(text)) : nullptr;
}

char* Region::copy(const char* text, size_t length)
{
  if (!text) return nullptr;
  auto* p = static_cast<char*>(alloc(length + 1));
  if (!p) return nullptr;
  std::memcpy(p, text, length);
  p[length] = 0;
  return p;
}

char16_t* Region::copy(const char16_t* text, size_t units)
{
  if (!text) return nullptr;
  auto* p = static_cast<char16_t*>(alloc((units + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  std::memcpy(p, text, units * sizeof(char16_t));
  p[units] = 0;
  return p;
}

mem::RegionAlloc* Region::allocator()
{
  if (!_region) {
    if (!(_region = mem::create_region_alloc(_first, _next))) return nullptr;
    _block = nullptr;
  }
  return _region;
}

void Region::release()
{
  delete _region;
  _region = nullptr;
  _block = nullptr;
}

void Region::swap(Region& other)
{
  std::swap(_first, other._first);
  std::swap(_next, other._next);
  std::swap(_cap, other._cap);
  std::swap(_region, other._region);
  std::swap(_block, other._block);
}

} // namespace da
