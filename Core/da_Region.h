#pragma once
// The lazily created region a data tree or reader keeps its pieces in: nothing is freed one by one,
// everything goes at once with release().
#include <cstddef>
#include <cstdint>

namespace da {

class Region {
public:
  Region(uint32_t first_block, uint32_t next_block) : _first(first_block), _next(next_block) {}
  ~Region() { release(); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  // 8-byte aligned piece; null when memory cannot be had.
  void* alloc(size_t size);
  // Copies of texts (null for a null text or when memory cannot be had).
  char* copy(const char* text);
  char* copy(const char* text, size_t length);
  char16_t* copy(const char16_t* text, size_t units);
  // Frees every piece; the region is made again by the next alloc.
  void release();
  bool created() const { return _head != nullptr; }
  void swap(Region& other);

private:
  struct Block;
  uint32_t _first;
  uint32_t _next;
  Block* _head = nullptr;
};

} // namespace da
