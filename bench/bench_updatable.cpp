// The per-frame update pass over many updatables while some die every frame: the engine's pass (one
// sweep compacts every hole) against the same walk that removes the holes one at a time, each removal
// moving the rest of the list up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Core/core_Updatable.h"

namespace {

struct Counter : Updatable {
  Counter() { _enabled = true; }
  void update(float ms) override { sum += ms; }
  float sum = 0;
};

struct PeerCounter {
  virtual ~PeerCounter() = default;
  virtual void update(float ms) { sum += ms; }
  float sum = 0;
};

// Each iteration: kill `dead` objects spread over the list, replace them, run one pass.
void BM_EnginePass(benchmark::State& state)
{
  const size_t n = size_t(state.range(0)), dead = size_t(state.range(1));
  std::vector<std::unique_ptr<Counter>> objs;
  for (size_t i = 0; i < n; ++i) objs.push_back(std::make_unique<Counter>());
  Updatable::update_all(1.0f);
  size_t next = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < dead; ++k) {
      size_t i = (next + k * (n / dead)) % n;
      objs[i] = std::make_unique<Counter>();
    }
    next = (next + 1) % n;
    Updatable::update_all(1.0f);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_PeerHoleByHole(benchmark::State& state)
{
  const size_t n = size_t(state.range(0)), dead = size_t(state.range(1));
  std::vector<std::unique_ptr<PeerCounter>> objs;
  std::vector<PeerCounter*> list;
  for (size_t i = 0; i < n; ++i) {
    objs.push_back(std::make_unique<PeerCounter>());
    list.push_back(objs.back().get());
  }
  size_t next = 0;
  for (auto _ : state) {
    size_t holes = 0;
    for (size_t k = 0; k < dead; ++k) {
      size_t i = (next + k * (n / dead)) % n;
      PeerCounter* old = objs[i].get();
      for (PeerCounter*& e : list)
        if (e == old) e = nullptr, ++holes;
      objs[i] = std::make_unique<PeerCounter>();
      list.push_back(objs[i].get());
    }
    next = (next + 1) % n;
    for (PeerCounter* e : list)
      if (e) e->update(1.0f);
    for (; holes; --holes) list.erase(std::find(list.begin(), list.end(), nullptr));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

BENCHMARK(BM_EnginePass)->Args({10000, 1})->Args({10000, 100});
BENCHMARK(BM_PeerHoleByHole)->Args({10000, 1})->Args({10000, 100});

} // namespace
