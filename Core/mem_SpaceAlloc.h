#pragma once
// An allocator running a private heap inside one fixed region its creator provides, with a capacity limit.
// The region is not owned and must outlive the allocator.
#include "Core/mem_Allocator.h"

namespace mem {

struct Heap;

class SpaceAlloc : public Allocator {
public:
  SpaceAlloc(const char* name, void* region, size_t capacity, uint32_t min_alignment = 16);
  ~SpaceAlloc() override;

  // Frees the heap after checking it is empty; the allocator serves nothing afterwards.
  void reset() override;
  size_t size_of(const void* block) const override;
  void* v_alloc(size_t size, size_t* out_size) override;
  void* v_alloc_aligned(size_t size, size_t alignment, size_t* out_size) override;
  void v_shrink(void* block, size_t size, size_t* out_size) override;
  void* v_expand(void* block, size_t size, size_t* out_size) override;
  void* v_resize(void* block, size_t size, size_t* out_size) override;
  void* v_realloc(void* block, size_t size, size_t* out_size) override;
  void v_free(void* block) override;

  // The heap's free bytes now; use is capacity - free_bytes().
  size_t free_bytes() const;
  uint32_t capacity() const { return _capacity; }
  void* region() const { return _region; }
  bool has_heap() const { return _heap != nullptr; }

private:
  bool fits(size_t size) const;
  void release_heap();

  uint32_t _min_alignment = 16;
  Heap* _heap = nullptr;
  bool _check_capacity = true;
  uint32_t _capacity = 0;
  void* _region = nullptr;
  uint32_t _total_free_space = 0;
};

} // namespace mem
