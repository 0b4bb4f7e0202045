#pragma once
// An allocator over the C run-time heap, for memory that must stay outside the allocators it describes.
// It keeps no statistics and is never listed.
#include "Core/mem_Allocator.h"

namespace mem {

class DbgAlloc : public Allocator {
public:
  explicit DbgAlloc(const char* name = "DbgMem") { set_name(name); }

  void reset() override {}
  size_t size_of(const void* block) const override;
  void* v_alloc(size_t size, size_t* out_size) override;
  // The run-time's blocks are 16-byte aligned; larger alignments are not applied.
  void* v_alloc_aligned(size_t size, size_t alignment, size_t* out_size) override;
  void v_shrink(void* block, size_t size, size_t* out_size) override;
  void* v_expand(void* block, size_t size, size_t* out_size) override;
  void* v_resize(void* block, size_t size, size_t* out_size) override;
  void* v_realloc(void* block, size_t size, size_t* out_size) override;
  void v_free(void* block) override;
};

} // namespace mem
