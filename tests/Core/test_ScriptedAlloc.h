#pragma once
// An allocator over the C heap whose real block sizes and refusals a test chooses, and which records the
// sizes it was asked for.
#include "Core/mem_Allocator.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace test {

class ScriptedAlloc : public mem::Allocator {
public:
  size_t slack = 0;          // extra bytes every block really gets
  bool refuse_realloc = false;
  bool refuse_all = false;
  std::vector<size_t> requests; // sizes asked of alloc and realloc, in order

  ~ScriptedAlloc() override
  {
    for (auto& [p, n] : _blocks) std::free(p);
  }
  size_t live_blocks() const { return _blocks.size(); }

  void reset() override {}
  size_t size_of(const void* b) const override
  {
    auto it = _blocks.find(const_cast<void*>(b));
    return it == _blocks.end() ? 0 : it->second;
  }
  void* v_alloc(size_t size, size_t* out) override { return v_alloc_aligned(size, 16, out); }
  void* v_alloc_aligned(size_t size, size_t al, size_t* out) override
  {
    requests.push_back(size);
    if (refuse_all) return nullptr;
    size_t n = size + slack;
    void* p = std::aligned_alloc(al < 16 ? 16 : al, (n + 15) & ~size_t(15));
    _blocks[p] = n;
    if (out) *out = n;
    return p;
  }
  void v_shrink(void* b, size_t, size_t* out) override
  {
    if (out) *out = size_of(b);
  }
  void* v_expand(void* b, size_t size, size_t* out) override
  {
    if (out) *out = size_of(b);
    return size_of(b) >= size ? b : nullptr;
  }
  void* v_resize(void* b, size_t size, size_t* out) override { return v_expand(b, size, out); }
  void* v_realloc(void* b, size_t size, size_t* out) override
  {
    if (refuse_realloc || refuse_all) {
      requests.push_back(size);
      return nullptr;
    }
    void* p = v_alloc(size, out);
    if (b) {
      size_t old = size_of(b);
      std::memcpy(p, b, old < size ? old : size);
      v_free(b);
    }
    return p;
  }
  void v_free(void* b) override
  {
    if (!b) return;
    _blocks.erase(b);
    std::free(b);
  }

private:
  std::map<void*, size_t> _blocks;
};

} // namespace test
