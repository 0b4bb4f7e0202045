#pragma once
// A test allocator whose real blocks are larger than asked (rounded up to a granule), that can be told
// to fail, and that records the sizes it was asked for. Blocks live on the C heap with a size header.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/mem_Allocator.h"

namespace support {

class SlackAlloc final : public mem::Allocator {
public:
  explicit SlackAlloc(size_t granule = 16) : _granule(granule ? granule : 1) { set_name("SlackAlloc"); }
  ~SlackAlloc() override = default;

  // Every request fails while set (fail_after counts down successful requests first).
  bool fail = false;
  int fail_after = -1;
  std::vector<size_t> requests;
  int live_blocks = 0;

  void reset() override {}
  size_t size_of(const void* block) const override { return block ? header(block)[0] : 0; }
  void* v_alloc(size_t size, size_t* out) override { return v_alloc_aligned(size, 16, out); }
  void* v_alloc_aligned(size_t size, size_t, size_t* out) override
  {
    requests.push_back(size);
    if (refuse()) return nullptr;
    size_t real = round(size);
    auto* h = static_cast<size_t*>(std::malloc(real + 16));
    if (!h) return nullptr;
    h[0] = real;
    ++live_blocks;
    if (out) *out = real;
    return reinterpret_cast<char*>(h) + 16;
  }
  void v_shrink(void* block, size_t, size_t* out) override
  {
    if (out) *out = size_of(block);
  }
  void* v_expand(void* block, size_t size, size_t* out) override
  {
    if (out) *out = size_of(block);
    return block && size <= size_of(block) ? block : nullptr;
  }
  void* v_resize(void* block, size_t size, size_t* out) override { return v_expand(block, size, out); }
  void* v_realloc(void* block, size_t size, size_t* out) override
  {
    if (!block) return v_alloc(size, out);
    requests.push_back(size);
    if (refuse()) return nullptr;
    size_t real = round(size);
    auto* h = static_cast<size_t*>(std::realloc(header(block), real + 16));
    if (!h) return nullptr;
    h[0] = real;
    if (out) *out = real;
    return reinterpret_cast<char*>(h) + 16;
  }
  void v_free(void* block) override
  {
    if (!block) return;
    --live_blocks;
    std::free(header(block));
  }

private:
  bool refuse()
  {
    if (fail) return true;
    if (fail_after == 0) return true;
    if (fail_after > 0) --fail_after;
    return false;
  }
  size_t round(size_t size) const { return (size + _granule - 1) / _granule * _granule; }
  static size_t* header(const void* block)
  {
    return reinterpret_cast<size_t*>(const_cast<char*>(static_cast<const char*>(block)) - 16);
  }

  size_t _granule;
};

} // namespace support
