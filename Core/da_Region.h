#pragma once
// The lazily created region allocator a data tree or reader keeps its pieces in: nothing is freed one
// by one, everything goes at once with release(), and the allocator is made again by the next alloc.
#include <cstddef>
#include <cstdint>

namespace mem {
class RegionAlloc;
}

namespace da {

class Region {
public:
  // Each block after the first is twice the one before, from next_block up to the cap (next_block
  // itself when the cap is smaller): a small tree stays small, a large one is made of few blocks.
  Region(uint32_t first_block, uint32_t next_block, uint32_t cap = 0)
      : _first(first_block), _next(next_block), _cap(cap > next_block ? cap : next_block)
  {
  }
  ~Region() { release(); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  // Null when memory cannot be had.
  void* alloc(size_t size);
  // Copies of texts (null for a null text or when memory cannot be had).
  char* copy(const char* text);
  char* copy(const char* text, size_t length);
  char16_t* copy(const char16_t* text, size_t units);
  // The region as an allocator for containers whose storage goes with it (made when missing); null when
  // memory cannot be had.
  mem::RegionAlloc* allocator();
  // Destroys the allocator with every piece.
  void release();
  bool created() const { return _region != nullptr; }
  void swap(Region& other);

private:
  uint32_t _first;
  uint32_t _next;
  uint32_t _cap;
  mem::RegionAlloc* _region = nullptr;
  const void* _block = nullptr; // the block the last piece came from
};

} // namespace da
