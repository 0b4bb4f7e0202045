// Entity parts against plain peers, in one run, at 10k parts:
//  - "BehaviourUpdate": one update of the behaviour part class over 10k live parts (each object's
//    virtual update), against "VectorUpdate", the same virtual calls on a std::vector of the objects.
//  - "PartCycle": create, destroy and purge of 10k debug parts through the part-class template (pool,
//    owner table, zombie list), against "SlotMapCycle", a std::vector slot map with a generation and a
//    free list doing the same allocations and releases.
// Figures are per frame (per 10k updates) and per cycle (10k creates + destroys + the purge).
#include <benchmark/benchmark.h>

#include "bench/bench_PartClass.h"

#include <cstdint>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_EntityPart_Debug.h"

namespace {

constexpr uint32_t Parts = 10000;

class Counter final : public game::Behaviour {
public:
  void update(float dt) override { _t += dt; }
  float _t = 0.0f;
};
game::Behaviour* make_counter() { return new Counter(); }
void end_counter(game::Behaviour* b) { delete b; }


const game::Handle BenchEntity = game::make_handle(game::otEntity, 1, 1);

void BM_BehaviourUpdate(benchmark::State& state)
{
  Log::set_verbosity(0);
  game::Behaviour::register_class("bench.Counter", &make_counter, &end_counter);
  auto* cls = new game::EntityPart::Behaviour();
  cls->set_pool_size(Parts);
  const int32_t uid = cls->add_desc(bench::part_node("part { class_id = \"bench.Counter\" }"));
  std::vector<game::Handle> parts(Parts);
  for (game::Handle& h : parts) {
    cls->create(&h, BenchEntity, uid, nullptr, nullptr);
    cls->on_spawned(BenchEntity, h);
  }
  for (auto _ : state) cls->update(0.016f);
  for (game::Handle h : parts) cls->destroy(h, nullptr);
  cls->purge_zombies();
  delete cls;
}
BENCHMARK(BM_BehaviourUpdate)->Unit(benchmark::kMicrosecond);

void BM_VectorUpdate(benchmark::State& state)
{
  std::vector<game::Behaviour*> objects;
  for (uint32_t i = 0; i < Parts; ++i) objects.push_back(make_counter());
  for (auto _ : state)
    for (game::Behaviour* b : objects) b->update(0.016f);
  for (game::Behaviour* b : objects) delete b;
}
BENCHMARK(BM_VectorUpdate)->Unit(benchmark::kMicrosecond);

void BM_PartCycle(benchmark::State& state)
{
  Log::set_verbosity(0);
  auto* cls = new game::EntityPart::Debug();
  cls->set_pool_size(Parts);
  const int32_t uid = cls->add_desc(bench::part_node("part { }"));
  std::vector<game::Handle> parts(Parts);
  for (auto _ : state) {
    for (game::Handle& h : parts) cls->create(&h, BenchEntity, uid, nullptr, nullptr);
    for (game::Handle h : parts) cls->destroy(h, nullptr);
    cls->purge_zombies();
  }
  benchmark::DoNotOptimize(parts.data());
  delete cls;
}
BENCHMARK(BM_PartCycle)->Unit(benchmark::kMicrosecond);

// The same record as the debug part's instance, in a vector of slots with an index free list.
struct SlotMap {
  struct Slot {
    game::DebugPart part;
    uint32_t gen = 0;
    uint32_t next = 0;
    bool used = false;
  };
  std::vector<Slot> slots;
  std::vector<uint32_t> zombies;
  uint32_t free_head = 0;
  explicit SlotMap(uint32_t n) : slots(n)
  {
    for (uint32_t i = 0; i < n; ++i) slots[i].next = i + 1;
    zombies.reserve(n);
  }
  uint32_t alloc()
  {
    const uint32_t i = free_head;
    Slot& s = slots[i];
    free_head = s.next;
    s.used = true;
    ++s.gen;
    s.part.items.clear();
    s.part.counter = 0;
    return (s.gen & 0xF) << 20 | i;
  }
  void release(uint32_t h)
  {
    const uint32_t i = h & 0xFFFFF;
    if (i >= slots.size() || !slots[i].used || (slots[i].gen & 0xF) != h >> 20) return;
    zombies.push_back(i);
  }
  void purge()
  {
    for (uint32_t i : zombies) {
      slots[i].used = false;
      slots[i].next = free_head;
      free_head = i;
    }
    zombies.clear();
  }
};

void BM_SlotMapCycle(benchmark::State& state)
{
  SlotMap map(Parts);
  std::vector<uint32_t> parts(Parts);
  for (auto _ : state) {
    for (uint32_t& h : parts) h = map.alloc();
    for (uint32_t h : parts) map.release(h);
    map.purge();
  }
  benchmark::DoNotOptimize(parts.data());
}
BENCHMARK(BM_SlotMapCycle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
