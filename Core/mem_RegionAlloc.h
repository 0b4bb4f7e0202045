#pragma once
// An allocator that bumps a cursor through a chain of large blocks and frees only everything at once:
// for data built up piece by piece and thrown away together (data trees, parsers, string pools).
//
// Every piece carries the heap's chunk head in front of it (footer word 0, head = usable + overhead | 3),
// so size_of and realloc of any allocator that reads heads size a region piece correctly. Pieces are
// 16-byte aligned like heap blocks.
#include "Core/mem_Allocator.h"

namespace mem {

class RegionAlloc : public Allocator {
public:
  struct Block {
    Allocator* backing = nullptr;
    uint32_t capacity = 0;    // bytes; 0 when the block memory could not be had
    uint32_t remaining = 0;
    uint8_t* start = nullptr;
    uint8_t* cursor = nullptr;
    Block* next = nullptr;
  };

  ~RegionAlloc() override;

  void reset() override;
  // Every piece is dropped but the blocks stay, to be filled again from the first (nothing is freed).
  void rewind();
  size_t size_of(const void* block) const override;
  void* v_alloc(size_t size, size_t* out_size) override;
  void* v_alloc_aligned(size_t size, size_t alignment, size_t* out_size) override;
  void v_shrink(void* block, size_t size, size_t* out_size) override;
  void* v_expand(void* block, size_t size, size_t* out_size) override;
  void* v_resize(void* block, size_t size, size_t* out_size) override;
  void* v_realloc(void* block, size_t size, size_t* out_size) override;
  // Pieces go back only all together, with reset or the destructor.
  void v_free(void* block) override;

  uint32_t first_block_size() const { return _first_block_size; }
  uint32_t next_block_size() const { return _next_block_size; }
  // The size of the blocks made from now on (0 keeps the current one).
  void set_next_block_size(uint32_t size)
  {
    if (size) _next_block_size = size;
  }
  const Block* first_block() const { return _first; }
  const Block* current_block() const { return _current; }

  // Region allocators live in TmpMem; delete gives the object back there.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

private:
  friend RegionAlloc* create_region_alloc(uint32_t, uint32_t);
  RegionAlloc(uint32_t first_block_size, uint32_t next_block_size);

  Block* new_block(size_t size, uint32_t block_size);

  Allocator* _backing;
  uint32_t _first_block_size;
  uint32_t _next_block_size;
  Block* _first = nullptr;
  Block* _current = nullptr;
};

// A new region allocator over RgnMem; next_block_size 0 means the same as the first. Null when the
// object cannot be allocated. Give it back with delete.
RegionAlloc* create_region_alloc(uint32_t first_block_size, uint32_t next_block_size = 0);

} // namespace mem
