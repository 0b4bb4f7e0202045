// The engine heap against the C library's malloc on the same mixes, in one run:
//  - Mix: a working set of 1024 live blocks of 16 to 512 bytes; every iteration frees one and allocates
//    another of a new size (sizes and slots from one pre-drawn table, so both allocators see the same work).
//  - Grow: one block grown by reallocation in steps of 64 bytes from 64 bytes to 8 KiB, as arrays grow by
//    their grow step, then freed; a second variant doubles from 16 bytes to 64 KiB.
// "engine" is the path engine code takes: the locked front of TmpMem (the one process-wide memory lock, the
// virtual operation, statistics) over the global heap. "heap" is the heap alone (a private growing heap, no
// lock, no statistics), single-threaded, to show what the front costs. "malloc" is glibc.
// Each mix runs on one thread and on four threads at once; the four-thread figures are wall-clock time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Core/mem_Allocator.h"
#include "Core/mem_Heap.h"
#include "Platform/os/os_Memory.h"

namespace {

constexpr uint32_t kLive = 1024;
constexpr uint32_t kTable = 4096;

struct Work {
  uint32_t size[kTable];
  uint32_t slot[kTable];
};

const Work& work()
{
  static const Work w = [] {
    Work t;
    std::mt19937 rng(2026);
    for (uint32_t i = 0; i < kTable; ++i) {
      t.size[i] = 16 + rng() % (512 - 16 + 1);
      t.slot[i] = rng() % kLive;
    }
    return t;
  }();
  return w;
}

struct Engine {
  static void* alloc(size_t n) { return mem::tmp_mem().alloc(n); }
  static void* realloc(void* p, size_t n) { return mem::tmp_mem().realloc(p, n); }
  static void free(void* p) { mem::tmp_mem().free(p); }
};

struct Malloc {
  static void* alloc(size_t n) { return std::malloc(n); }
  static void* realloc(void* p, size_t n) { return std::realloc(p, n); }
  static void free(void* p) { std::free(p); }
};

// A heap of its own with its own hook, so it shares no state with the global heap; one thread only.
struct RawHeap {
  static mem::Heap* heap()
  {
    static mem::CoreHook hook = [] {
      mem::CoreHook h;
      h.reserve = &os::reserve;
      h.commit = &os::commit;
      return h;
    }();
    alignas(16) static unsigned char storage[4096];
    static mem::Heap* h = [] {
      if (mem::heap_state_size() > sizeof storage) std::abort();
      return mem::heap_create_growing(storage, &hook);
    }();
    return h;
  }
  static void* alloc(size_t n) { return mem::heap_alloc(heap(), n); }
  static void* realloc(void* p, size_t n) { return mem::heap_realloc(heap(), p, n); }
  static void free(void* p) { mem::heap_free(heap(), p); }
};

template <class A>
void BM_Mix(benchmark::State& state)
{
  const Work& w = work();
  void* live[kLive];
  // Threads start at different places of the table so they do not move in lockstep.
  uint32_t i = uint32_t(state.thread_index()) * 997;
  for (uint32_t k = 0; k < kLive; ++k) {
    live[k] = A::alloc(w.size[(i + k) % kTable]);
    static_cast<char*>(live[k])[0] = 1;
  }
  for (auto _ : state) {
    uint32_t at = i % kTable;
    void*& slot = live[w.slot[at]];
    A::free(slot);
    slot = A::alloc(w.size[at]);
    static_cast<char*>(slot)[0] = 1;
    benchmark::DoNotOptimize(slot);
    ++i;
  }
  for (void* p : live) A::free(p);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Linear growth by a fixed step, the way arrays grow.
template <class A>
void BM_GrowStep(benchmark::State& state)
{
  for (auto _ : state) {
    void* p = nullptr;
    for (size_t n = 64; n <= 8192; n += 64) {
      p = A::realloc(p, n);
      static_cast<char*>(p)[n - 1] = 1;
    }
    A::free(p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 128);
}

template <class A>
void BM_GrowDouble(benchmark::State& state)
{
  for (auto _ : state) {
    void* p = nullptr;
    for (size_t n = 16; n <= 65536; n *= 2) {
      p = A::realloc(p, n);
      static_cast<char*>(p)[n - 1] = 1;
    }
    A::free(p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 13);
}

// The working set of the mix lives while other threads grow blocks: growth cannot always stay in place.
template <class A>
void BM_GrowAmongOthers(benchmark::State& state)
{
  const Work& w = work();
  void* live[64];
  uint32_t i = uint32_t(state.thread_index()) * 997;
  for (void*& p : live) p = A::alloc(w.size[i++ % kTable]);
  for (auto _ : state) {
    void* p = nullptr;
    for (size_t n = 64; n <= 8192; n += 64) {
      p = A::realloc(p, n);
      static_cast<char*>(p)[n - 1] = 1;
      if ((n & 511) == 0) {
        // A neighbour block changes size now and then.
        uint32_t at = i++ % kTable;
        void*& s = live[w.slot[at] % 64];
        A::free(s);
        s = A::alloc(w.size[at]);
      }
    }
    A::free(p);
  }
  for (void* p : live) A::free(p);
  state.SetItemsProcessed(int64_t(state.iterations()) * 128);
}

#define ALLOC_BENCH(fn, alloc, label)                                                                      \
  BENCHMARK_TEMPLATE(fn, alloc)->Name(#fn "/" label)->Threads(1);                                            \
  BENCHMARK_TEMPLATE(fn, alloc)->Name(#fn "/" label)->Threads(4)->UseRealTime()

ALLOC_BENCH(BM_Mix, Engine, "engine");
ALLOC_BENCH(BM_Mix, Malloc, "malloc");
BENCHMARK_TEMPLATE(BM_Mix, RawHeap)->Name("BM_Mix/heap")->Threads(1);

ALLOC_BENCH(BM_GrowStep, Engine, "engine");
ALLOC_BENCH(BM_GrowStep, Malloc, "malloc");
BENCHMARK_TEMPLATE(BM_GrowStep, RawHeap)->Name("BM_GrowStep/heap")->Threads(1);

ALLOC_BENCH(BM_GrowDouble, Engine, "engine");
ALLOC_BENCH(BM_GrowDouble, Malloc, "malloc");
BENCHMARK_TEMPLATE(BM_GrowDouble, RawHeap)->Name("BM_GrowDouble/heap")->Threads(1);

ALLOC_BENCH(BM_GrowAmongOthers, Engine, "engine");
ALLOC_BENCH(BM_GrowAmongOthers, Malloc, "malloc");
BENCHMARK_TEMPLATE(BM_GrowAmongOthers, RawHeap)->Name("BM_GrowAmongOthers/heap")->Threads(1);

} // namespace
