// The allocator base, its locked front, the memory lock, the allocator list and the global allocators.
#include "Core/mem_Allocator.h"

#include "Core/mem_Heap.h"
#include "Core/mem_StdAlloc.h"
#include "Core/mem_Tracker.h"
#include "Platform/os/os_Mutex.h"
#include "Platform/os/os_Time.h"

#include <atomic>
#include <cstring>
#include <new>

namespace mem {

// The name is set aside because the assignment resets it along with the counters.
void AllocStats::clear()
{
  const char* n = name;
  *this = AllocStats{};
  name = n;
}

// ---- the memory lock: 0 not created, -1 being created, 1 ready ----------------------------------------------

namespace {
// Raw storage, so the mutex is built on first use, whatever the order of static construction, and
// is not destroyed at exit.
alignas(os::RecursiveMutex) unsigned char g_lock_storage[sizeof(os::RecursiveMutex)];
std::atomic<int32_t> g_lock_state{0};

os::RecursiveMutex& the_lock() { return *std::launder(reinterpret_cast<os::RecursiveMutex*>(g_lock_storage)); }
} // namespace

void ensure_memory_lock()
{
  if (g_lock_state.load(std::memory_order_acquire) > 0) return;
  int32_t expected = 0;
  // Only the thread that swaps 0 for -1 builds the mutex. The others wait below until the state is
  // 1, which is set only after construction has finished.
  if (g_lock_state.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) {
    new (g_lock_storage) os::RecursiveMutex;
    g_lock_state.exchange(1, std::memory_order_acq_rel);
    return;
  }
  while (g_lock_state.load(std::memory_order_acquire) <= 0) os::sleep_ms(0);
}

void lock()
{
  if (g_lock_state.load(std::memory_order_acquire) <= 0) ensure_memory_lock();
  the_lock().lock();
}

void unlock() { the_lock().unlock(); }

// ---- the base -----------------------------------------------------------------------------------------------

Allocator::Allocator() { _stats.name = _name; }

// The tracker's block came from the global heap and goes back there under the memory lock.
Allocator::~Allocator()
{
  ensure_memory_lock();
  MemLock l;
  if (_tracker) {
    heap_free(global_heap(), _tracker);
    _tracker = nullptr;
  }
}

void Allocator::dump_stats(size_t, char*) const {}

void Allocator::set_name(const char* name)
{
  std::strncpy(_name, name ? name : "", sizeof(_name) - 1);
  _name[sizeof(_name) - 1] = 0;
}

// The tracker records the size asked for, not the one reported through out. One lock covers both
// steps, so no other thread sees a block without its record.
void* Allocator::alloc(size_t size, size_t* out)
{
  MemLock l;
  void* p = v_alloc(size, out);
  if (p && tracking_enabled()) track_alloc(*this, p, size);
  return p;
}

void* Allocator::alloc_aligned(size_t size, size_t alignment, size_t* out)
{
  MemLock l;
  void* p = v_alloc_aligned(size, alignment, out);
  if (p && tracking_enabled()) track_alloc(*this, p, size);
  return p;
}

void Allocator::shrink(void* b, size_t size, size_t* out)
{
  MemLock l;
  v_shrink(b, size, out);
}

void* Allocator::expand(void* b, size_t size, size_t* out)
{
  MemLock l;
  return v_expand(b, size, out);
}

void* Allocator::resize(void* b, size_t size, size_t* out)
{
  MemLock l;
  return v_resize(b, size, out);
}

void* Allocator::realloc(void* b, size_t size, size_t* out)
{
  MemLock l;
  void* p = v_realloc(b, size, out);
  if (tracking_enabled()) {
    // A moved block swaps its old record for a new one. A refused request, null with a size other
    // than 0, touches no record, since the old block still belongs to the caller.
    if (p && p != b) {
      if (b) track_free(*this, b);
      track_alloc(*this, p, size);
    } else if (!p && b && size == 0) {
      // A realloc to nothing gave the block back.
      track_free(*this, b);
    }
  }
  return p;
}

void Allocator::free(void* b)
{
  if (!b) return;
  MemLock l;
  v_free(b);
  // The lock is still held, so the address cannot be handed to another thread before its record is
  // dropped.
  if (tracking_enabled()) track_free(*this, b);
}

// ---- the list -----------------------------------------------------------------------------------------------

namespace {
Allocator* g_list[kMaxAllocators];
int g_count = 0;
} // namespace

namespace {
// The caller holds the memory lock. A null pointer, or an allocator beyond kMaxAllocators, is left
// out without notice.
void add_to_list(Allocator* a)
{
  if (a && g_count < kMaxAllocators) g_list[g_count++] = a;
}
} // namespace

// The six global allocators always take the first places.
void register_allocator(Allocator* a)
{
  init_allocators();
  MemLock l;
  add_to_list(a);
}

void unregister_allocator(Allocator* a)
{
  MemLock l;
  for (int i = 0; i < g_count; ++i)
    if (g_list[i] == a) {
      // Later entries move down so the order stays and no gap appears: removing B from A, B, C
      // leaves A, C.
      for (int j = i + 1; j < g_count; ++j) g_list[j - 1] = g_list[j];
      g_list[--g_count] = nullptr;
      return;
    }
}

int allocator_count()
{
  // Makes the global allocators count even when this is the first call; allocator_at does not
  // create them.
  init_allocators();
  return g_count;
}
Allocator* allocator_at(int i) { return (i >= 0 && i < g_count) ? g_list[i] : nullptr; }

// ---- the global allocators ----------------------------------------------------------------------------------

namespace {
// These values index both kGlobalNames and g_storage, so names and enum must keep the same order.
enum { kStd, kTmp, kStr, kHStr, kRgn, kTest, kGlobalCount };
const char* const kGlobalNames[kGlobalCount] = {"StdMem", "TmpMem", "StrMem", "HStrMem", "RgnMem", "TestMem"};

// Never destroyed: blocks outlive static destruction.
alignas(StdAlloc) unsigned char g_storage[kGlobalCount][sizeof(StdAlloc)];
std::atomic<bool> g_ready{false};

StdAlloc& global(int i)
{
  if (!g_ready.load(std::memory_order_acquire)) init_allocators();
  return *std::launder(reinterpret_cast<StdAlloc*>(g_storage[i]));
}
} // namespace

void init_allocators()
{
  if (g_ready.load(std::memory_order_acquire)) return;
  ensure_memory_lock();
  MemLock l;
  // Another thread may have finished while this one waited for the lock; building again would
  // overwrite live allocators.
  if (g_ready.load(std::memory_order_relaxed)) return;
  for (int i = 0; i < kGlobalCount; ++i) add_to_list(new (g_storage[i]) StdAlloc(kGlobalNames[i]));
  // Set last, so a thread that sees true without taking the lock also sees all the allocators
  // built.
  g_ready.store(true, std::memory_order_release);
}

Allocator& std_mem() { return global(kStd); }
Allocator& tmp_mem() { return global(kTmp); }
Allocator& str_mem() { return global(kStr); }
Allocator& hstr_mem() { return global(kHStr); }
Allocator& rgn_mem() { return global(kRgn); }

void* alloc(size_t size)
{
  // Fetched before locking, as the first call may have to create the global allocators.
  Allocator& a = tmp_mem();
  MemLock l;
  void* p = a.v_alloc(size, nullptr);
  if (p && tracking_enabled()) track_alloc(a, p, size);
  return p;
}

// Takes only blocks that came from tmp_mem, which is where mem::alloc gets them.
void free(void* block)
{
  if (!block) return;
  Allocator& a = tmp_mem();
  MemLock l;
  a.v_free(block);
  if (tracking_enabled()) track_free(a, block);
}

} // namespace mem
