// The game object pool against two common peers, in one run, at 1k, 10k and 100k live objects:
//  - "pool": game::ObjectPool (locked alloc and release, generation-checked resolve).
//  - "slotmap": a std::vector of slots with a generation and an index free list, no lock.
//  - "map": std::unordered_map<uint32_t, T*> from an id counter to objects made with new.
// Each operation resolves a pre-drawn live handle, releases it and allocates a replacement, so the
// live count stays fixed; the figure is per operation (resolve + release + alloc).
// "EntityPoolFirstAlloc" times the first allocation of a 102400-entry pool of 1 KiB objects (the block
// and the first entry) and reports the resident bytes the pool added.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>

#include "Engine/Game/g_ObjectPool.h"

namespace {

struct Obj {
  uint32_t data[16] = {};
};

std::vector<uint32_t> picks(uint32_t live)
{
  std::vector<uint32_t> p(65536);
  std::mt19937 rng(23);
  for (auto& x : p) x = rng() % live;
  return p;
}

void BM_Pool(benchmark::State& state)
{
  const uint32_t live = uint32_t(state.range(0));
  auto* pool = new game::ObjectPool<Obj, game::otCollider>(live + 1);
  std::vector<game::Handle> handles(live);
  for (auto& h : handles) h = pool->alloc();
  const std::vector<uint32_t> p = picks(live);
  size_t i = 0;
  uint32_t sum = 0;
  for (auto _ : state) {
    game::Handle& h = handles[p[i++ & 65535]];
    sum += pool->get(h)->data[0];
    pool->release_now(h);
    h = pool->alloc();
  }
  benchmark::DoNotOptimize(sum);
  delete pool;
}

struct SlotMap {
  struct Slot {
    Obj obj;
    uint32_t gen = 0;
    uint32_t next = 0;
    bool used = false;
  };
  std::vector<Slot> slots;
  uint32_t head = 0xFFFFFFFFu;

  uint32_t alloc()
  {
    uint32_t i;
    if (head != 0xFFFFFFFFu) {
      i = head;
      head = slots[i].next;
    } else {
      i = uint32_t(slots.size());
      slots.emplace_back();
    }
    Slot& s = slots[i];
    s.used = true;
    s.gen = (s.gen + 1) & 15;
    return (s.gen << 20) | i;
  }
  Obj* get(uint32_t h)
  {
    uint32_t i = h & 0xFFFFF;
    if (i >= slots.size()) return nullptr;
    Slot& s = slots[i];
    return s.used && s.gen == (h >> 20) ? &s.obj : nullptr;
  }
  void release(uint32_t h)
  {
    uint32_t i = h & 0xFFFFF;
    if (!get(h)) return;
    slots[i].used = false;
    slots[i].next = head;
    head = i;
  }
};

void BM_SlotMap(benchmark::State& state)
{
  const uint32_t live = uint32_t(state.range(0));
  SlotMap m;
  m.slots.reserve(live + 1);
  std::vector<uint32_t> handles(live);
  for (auto& h : handles) h = m.alloc();
  const std::vector<uint32_t> p = picks(live);
  size_t i = 0;
  uint32_t sum = 0;
  for (auto _ : state) {
    uint32_t& h = handles[p[i++ & 65535]];
    sum += m.get(h)->data[0];
    m.release(h);
    h = m.alloc();
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Map(benchmark::State& state)
{
  const uint32_t live = uint32_t(state.range(0));
  std::unordered_map<uint32_t, Obj*> m;
  m.reserve(live);
  uint32_t next_id = 1;
  std::vector<uint32_t> handles(live);
  for (auto& h : handles) {
    h = next_id++;
    m.emplace(h, new Obj);
  }
  const std::vector<uint32_t> p = picks(live);
  size_t i = 0;
  uint32_t sum = 0;
  for (auto _ : state) {
    uint32_t& h = handles[p[i++ & 65535]];
    auto it = m.find(h);
    sum += it->second->data[0];
    delete it->second;
    m.erase(it);
    h = next_id++;
    m.emplace(h, new Obj);
  }
  benchmark::DoNotOptimize(sum);
  for (auto& kv : m) delete kv.second;
}

struct EntitySized {
  unsigned char bytes[1024] = {};
};

long resident_pages()
{
  long size = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident;
}

void BM_EntityPoolFirstAlloc(benchmark::State& state)
{
  double resident = 0, reserved = 0;
  for (auto _ : state) {
    auto* pool = new game::ObjectPool<EntitySized, game::otEntity>(102400);
    long before = resident_pages();
    auto t0 = std::chrono::steady_clock::now();
    game::Handle h = pool->alloc();
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    resident = double(resident_pages() - before) * 4096.0;
    reserved = double(102400) * double(game::ObjectPool<EntitySized, game::otEntity>::entry_size());
    benchmark::DoNotOptimize(h);
    delete pool;
  }
  state.counters["resident_bytes"] = resident;
  state.counters["block_bytes"] = reserved;
}

} // namespace

BENCHMARK(BM_Pool)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SlotMap)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Map)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_EntityPoolFirstAlloc)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
