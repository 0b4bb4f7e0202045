#pragma once
// The heap allocator over the global heap, with a table of block-size classes.
#include "Core/mem_Allocator.h"

namespace mem {

struct Heap;

class StdAlloc : public Allocator {
public:
  struct SizeClass {
    uint32_t count = 0;
    uint32_t wasted = 0;   // usable minus requested bytes
  };
  // 0..63 by usable size in steps of 8 (below 512); 64..127 below 65536 in steps of 1024.
  static constexpr int kClasses = 128;
  // The class of a usable size, or -1 for blocks too large to class.
  static int class_of(size_t usable);

  // Over the global heap unless given another (tests give a private one for exact figures).
  explicit StdAlloc(const char* name = "", Heap* heap = nullptr);

  void reset() override;
  size_t size_of(const void* block) const override;
  void dump_stats(size_t buffer_size, char* buffer) const override;
  void* v_alloc(size_t size, size_t* out_size) override;
  void* v_alloc_aligned(size_t size, size_t alignment, size_t* out_size) override;
  void v_shrink(void* block, size_t size, size_t* out_size) override;
  void* v_expand(void* block, size_t size, size_t* out_size) override;
  void* v_resize(void* block, size_t size, size_t* out_size) override;
  void* v_realloc(void* block, size_t size, size_t* out_size) override;
  void v_free(void* block) override;

  const SizeClass& size_class(int i) const { return _classes[i]; }

private:
  void account_new(void* block, size_t requested, size_t* out_size);
  void update_peak();

  inline Heap* heap();

  Heap* _heap = nullptr;
  SizeClass _classes[kClasses];
};

} // namespace mem
