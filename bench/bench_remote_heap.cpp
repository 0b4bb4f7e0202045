// 10 000 mesh-sized blocks (64 B to 64 KiB, sizes spread evenly over the powers of two) allocated and then
// freed in random order through mem::RemoteHeap, whose page buffers are made once on the headless device,
// against a plain first-fit free list over one offset range of the same total size, in the same run.
// Run headless with SDL_VIDEODRIVER=offscreen.
#include "render-dx11/mem_RemoteHeap.h"

#include "Platform/gpu/gpu_Device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr uint32_t block_count = 10000;

struct Workload {
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> free_order;
};

const Workload& workload()
{
  static const Workload w = [] {
    Workload w;
    std::mt19937 rng(26);
    std::uniform_real_distribution<double> exponent(6.0, 16.0);
    for (uint32_t i = 0; i < block_count; ++i) w.sizes.push_back(uint32_t(std::lround(std::pow(2.0, exponent(rng)))));
    w.free_order.resize(block_count);
    for (uint32_t i = 0; i < block_count; ++i) w.free_order[i] = i;
    std::shuffle(w.free_order.begin(), w.free_order.end(), rng);
    return w;
  }();
  return w;
}

gpu::Device* device()
{
  static gpu::Device* d = [] {
    gpu::SwapChainDesc sc;
    sc.width = sc.height = 16;
    gpu::Device* dev = nullptr;
    if (gpu::failed(gpu::create_device_and_swap_chain(nullptr, 0, 0, sc, nullptr, &dev, nullptr, nullptr))) {
      std::fprintf(stderr, "no headless device (SDL_VIDEODRIVER=offscreen?)\n");
      std::exit(1);
    }
    return dev;
  }();
  return d;
}

// The heap with its pages made once: the first block of every page stays, so no page is released.
struct HeapPeer {
  mem::RemoteHeap heap{"VB", gpu::bind_vertex_buffer};
  std::vector<mem::RemoteHeap::Result> blocks = std::vector<mem::RemoteHeap::Result>(block_count);
  std::vector<mem::RemoteHeap::Result> pins;

  HeapPeer()
  {
    heap.set_device(device());
    const Workload& w = workload();
    for (uint32_t i = 0; i < block_count; ++i) {
      const uint32_t pages = heap.page_count();
      heap.alloc(w.sizes[i], &blocks[i]);
      if (heap.page_count() != pages) {
        pins.push_back(blocks[i]);
        blocks[i].buffer = nullptr;
      }
    }
    for (mem::RemoteHeap::Result& b : blocks)
      if (b.buffer) heap.free(b.buffer, b.offset);
  }

  // All blocks, then all of them freed in the random order; false when a block was refused.
  bool round()
  {
    const Workload& w = workload();
    bool ok = true;
    for (uint32_t i = 0; i < block_count; ++i) ok &= heap.alloc(w.sizes[i], &blocks[i]);
    for (uint32_t i : w.free_order) heap.free(blocks[i].buffer, blocks[i].offset);
    return ok;
  }

  uint64_t total_size() const
  {
    uint64_t n = 0;
    for (uint32_t i = 0; i < heap.page_count(); ++i) n += heap.page(i).size;
    return n;
  }
};

// First fit over a list of free extents kept in offset order; freeing merges with both neighbours.
struct FreeListPeer {
  struct Extent {
    uint64_t offset, size;
  };
  std::vector<Extent> free_list;
  std::vector<Extent> blocks = std::vector<Extent>(block_count);
  uint64_t total;

  explicit FreeListPeer(uint64_t total_size) : total(total_size) { free_list.push_back({0, total}); }

  bool alloc(uint32_t size, Extent* out)
  {
    const uint64_t need = (uint64_t(size) + 63) & ~uint64_t(63);
    for (size_t i = 0; i < free_list.size(); ++i) {
      Extent& e = free_list[i];
      if (e.size < need) continue;
      *out = {e.offset, need};
      e.offset += need;
      e.size -= need;
      if (e.size == 0) free_list.erase(free_list.begin() + long(i));
      return true;
    }
    return false;
  }

  void free(const Extent& b)
  {
    auto it = std::lower_bound(free_list.begin(), free_list.end(), b.offset,
                               [](const Extent& e, uint64_t off) { return e.offset < off; });
    const bool merge_prev = it != free_list.begin() && (it - 1)->offset + (it - 1)->size == b.offset;
    const bool merge_next = it != free_list.end() && b.offset + b.size == it->offset;
    if (merge_prev && merge_next) {
      (it - 1)->size += b.size + it->size;
      free_list.erase(it);
    } else if (merge_prev) {
      (it - 1)->size += b.size;
    } else if (merge_next) {
      it->offset = b.offset;
      it->size += b.size;
    } else {
      free_list.insert(it, b);
    }
  }

  bool round()
  {
    const Workload& w = workload();
    bool ok = true;
    for (uint32_t i = 0; i < block_count; ++i) ok &= alloc(w.sizes[i], &blocks[i]);
    for (uint32_t i : w.free_order) free(blocks[i]);
    return ok;
  }
};

HeapPeer& heap_peer()
{
  static HeapPeer* p = new HeapPeer();
  return *p;
}

FreeListPeer& list_peer()
{
  static FreeListPeer* p = new FreeListPeer(heap_peer().total_size());
  return *p;
}

void report(benchmark::State& state, double seconds)
{
  const double ops = double(state.iterations()) * 2.0 * block_count;
  state.counters["ns_per_op"] = seconds > 0 ? seconds * 1e9 / ops : 0;
  state.counters["pages"] = double(heap_peer().heap.page_count());
}

void BM_RemoteHeap(benchmark::State& state)
{
  HeapPeer& p = heap_peer();
  using clock = std::chrono::steady_clock;
  double t = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    if (!p.round()) state.SkipWithError("block refused");
    t += std::chrono::duration<double>(clock::now() - t0).count();
  }
  report(state, t);
}
BENCHMARK(BM_RemoteHeap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FirstFitFreeList(benchmark::State& state)
{
  FreeListPeer& p = list_peer();
  using clock = std::chrono::steady_clock;
  double t = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    if (!p.round()) state.SkipWithError("block refused");
    t += std::chrono::duration<double>(clock::now() - t0).count();
  }
  report(state, t);
}
BENCHMARK(BM_FirstFitFreeList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Both peers round by round, so that the machine's load hits them alike; ratio = heap time / list time.
void BM_HeapOverFreeListRatio(benchmark::State& state)
{
  HeapPeer& h = heap_peer();
  FreeListPeer& l = list_peer();
  using clock = std::chrono::steady_clock;
  double heap_t = 0, list_t = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    h.round();
    auto t1 = clock::now();
    l.round();
    auto t2 = clock::now();
    heap_t += std::chrono::duration<double>(t1 - t0).count();
    list_t += std::chrono::duration<double>(t2 - t1).count();
  }
  const double ops = double(state.iterations()) * 2.0 * block_count;
  state.counters["ratio"] = list_t > 0 ? heap_t / list_t : 0;
  state.counters["heap_ns_per_op"] = heap_t * 1e9 / ops;
  state.counters["list_ns_per_op"] = list_t * 1e9 / ops;
}
BENCHMARK(BM_HeapOverFreeListRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

} // namespace
