// Interim allocators over the C heap; replaced by the engine heap.
#include "Core/mem_Allocator.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>

namespace mem {

void AllocStats::clear()
{
  const char* n = name;
  *this = AllocStats{};
  name = n;
}

Allocator::Allocator() { _stats.name = _name; }
Allocator::~Allocator() {}

void Allocator::dump_stats(size_t, char*) const {}

void Allocator::set_name(const char* name)
{
  std::strncpy(_name, name ? name : "", sizeof(_name) - 1);
  _name[sizeof(_name) - 1] = 0;
}

namespace {
std::recursive_mutex& global_lock()
{
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

class CAlloc final : public Allocator {
public:
  explicit CAlloc(const char* n) { set_name(n); }
  void reset() override {}
  size_t size_of(const void* b) const override { return b ? malloc_usable_size(const_cast<void*>(b)) : 0; }
  void* v_alloc(size_t size, size_t* out) override { return v_alloc_aligned(size, 16, out); }
  void* v_alloc_aligned(size_t size, size_t al, size_t* out) override
  {
    void* p = nullptr;
    if (posix_memalign(&p, al < 16 ? 16 : al, size ? size : 1) != 0)
      return nullptr;
    size_t u = size_of(p);
    if (out) *out = u;
    _stats.current += int32_t(u);
    if (_stats.current > _stats.peak) _stats.peak = _stats.current;
    _stats.live++;
    _stats.alloc_count++;
    return p;
  }
  void v_shrink(void* b, size_t, size_t* out) override
  {
    if (out) *out = size_of(b);
    _stats.shrink_count++;
  }
  void* v_expand(void* b, size_t size, size_t* out) override
  {
    size_t u = size_of(b);
    if (out) *out = u;
    _stats.expand_count++;
    return u >= size ? b : nullptr;
  }
  void* v_resize(void* b, size_t size, size_t* out) override
  {
    _stats.resize_count++;
    size_t u = size_of(b);
    if (out) *out = u;
    return (b && u >= size) ? b : nullptr;
  }
  void* v_realloc(void* b, size_t size, size_t* out) override
  {
    size_t o = size_of(b);
    void* p = std::realloc(b, size);
    size_t n = size_of(p);
    if (p && out) *out = n;
    _stats.current += int32_t(n) - int32_t(o);
    if (_stats.current > _stats.peak) _stats.peak = _stats.current;
    if (!b) _stats.live++;
    if (size == 0) _stats.live--;
    _stats.realloc_count++;
    return p;
  }
  void v_free(void* b) override
  {
    if (!b) return;
    _stats.current -= int32_t(size_of(b));
    _stats.live--;
    _stats.free_count++;
    std::free(b);
  }
};

Allocator* g_list[64];
int g_count = 0;

struct Globals {
  CAlloc std_{"StdMem"}, tmp{"TmpMem"}, str{"StrMem"}, hstr{"HStrMem"}, rgn{"RgnMem"}, test{"TestMem"};
  Globals()
  {
    for (Allocator* a : {(Allocator*)&std_, (Allocator*)&tmp, (Allocator*)&str, (Allocator*)&hstr,
                         (Allocator*)&rgn, (Allocator*)&test})
      register_allocator(a);
  }
};

Globals& globals()
{
  // Never destroyed: blocks outlive static destruction order.
  static Globals* g = new Globals;
  return *g;
}
} // namespace

void lock() { global_lock().lock(); }
void unlock() { global_lock().unlock(); }

void* Allocator::alloc(size_t size, size_t* out) { MemLock l; return v_alloc(size, out); }
void* Allocator::alloc_aligned(size_t size, size_t al, size_t* out) { MemLock l; return v_alloc_aligned(size, al, out); }
void Allocator::shrink(void* b, size_t size, size_t* out) { MemLock l; v_shrink(b, size, out); }
void* Allocator::expand(void* b, size_t size, size_t* out) { MemLock l; return v_expand(b, size, out); }
void* Allocator::resize(void* b, size_t size, size_t* out) { MemLock l; return v_resize(b, size, out); }
void* Allocator::realloc(void* b, size_t size, size_t* out) { MemLock l; return v_realloc(b, size, out); }
void Allocator::free(void* b) { MemLock l; v_free(b); }

void init_allocators() { globals(); }
Allocator& std_mem() { return globals().std_; }
Allocator& tmp_mem() { return globals().tmp; }
Allocator& str_mem() { return globals().str; }
Allocator& hstr_mem() { return globals().hstr; }
Allocator& rgn_mem() { return globals().rgn; }

void* alloc(size_t size) { return tmp_mem().alloc(size); }
void free(void* block) { tmp_mem().free(block); }

void register_allocator(Allocator* a)
{
  if (g_count < 64) g_list[g_count++] = a;
}

void unregister_allocator(Allocator* a)
{
  for (int i = 0; i < g_count; ++i)
    if (g_list[i] == a) {
      for (int j = i + 1; j < g_count; ++j) g_list[j - 1] = g_list[j];
      --g_count;
      return;
    }
}

int allocator_count() { return g_count; }
Allocator* allocator_at(int i) { return (i >= 0 && i < g_count) ? g_list[i] : nullptr; }

} // namespace mem
