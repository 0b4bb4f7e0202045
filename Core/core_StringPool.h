#pragma once
// Copies of texts kept block-wise in a region allocator made on the first add; released all at once.
#include <cstdint>

namespace mem {
class RegionAlloc;
}

class StringPool {
public:
  explicit StringPool(uint32_t block_size = 1024) : _block_size(block_size) {}
  virtual ~StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // The pool's copy of the text, or null (logged on "StringPool") when memory is short.
  const char* add(const char* text);
  // Frees every copy at once; the region stays for later adds.
  void release();
  // Drops every copy but keeps the region's blocks for the next adds (a pool refilled each frame).
  void rewind();

  mem::RegionAlloc* region() const { return _region; }

private:
  uint32_t _block_size;
  mem::RegionAlloc* _region = nullptr;
};
