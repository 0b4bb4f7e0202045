// Entity frames (update, lifetimes, respawns) and radius searches, each against a plain peer doing the
// same work in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartClass.h"
#include "bench/bench_PartClass.h"

namespace {

bench::TouchedPartClass<0xCA> g_bench_a("BenchA", 40000);
bench::TouchedPartClass<0xCB> g_bench_b("BenchB", 40000);
bench::TouchedPartClass<0xCC> g_bench_c("BenchC", 40000);
// Kept at file scope because the prototype is added from one of its nodes, so the tree remains
// after the setup function returns.
DataTree g_bench_tree;

// Called by both engine benchmarks. The flag limits registration to the first call, and the part
// classes are registered before the prototype that names them is added.
void bench_entities_setup()
{
  static bool done = false;
  if (done) return;
  done = true;
  game::Entity::initialize(nullptr);
  game::Entity::register_part_class(&g_bench_a);
  game::Entity::register_part_class(&g_bench_b);
  game::Entity::register_part_class(&g_bench_c);
  const std::string text = R"(entity { type = "mote" ; life_duration = 0.95
      part { type = "BenchA" } part { type = "BenchB" } part { type = "BenchC" } })";
  DataParser p;
  p.parse_memory(text.data(), uint32_t(text.size()), g_bench_tree, DataParser::FormatText, "bench");
  game::Entity::add_prototype(g_bench_tree.root_node()->child(0));
}

constexpr uint32_t BenchEntityCount = 10000;
constexpr float BenchFrame = 0.1f; // a life of 0.95 s: a tenth of the entities expires each frame

void BM_EntityFrames(benchmark::State& state)
{
  bench_entities_setup();
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  std::mt19937 rng(3);
  // Staggered: a tenth of the entities is spawned per frame, so a tenth expires per frame.
  for (int f = 0; f < 10; ++f) {
    for (uint32_t i = 0; i < BenchEntityCount / 10; ++i) {
      game::Handle h;
      game::Entity::spawn(&h, FixedName("mote"), Matrix4::translation_matrix(Vector3{float(rng() % 100), 0, 0}));
    }
    game::Entity::update(BenchFrame);
  }
  // Constructed once, so building the name is not part of each respawn's cost.
  const FixedName mote("mote");
  uint64_t respawned = 0;
  for (auto _ : state) {
    game::Entity::update(BenchFrame);
    // Tops the pool back up to 10 000, so every frame starts with the same load however many
    // entities expired.
    while (game::Entity::pool().used() < BenchEntityCount) {
      game::Handle h;
      game::Entity::spawn(&h, mote, Matrix4());
      ++respawned;
    }
  }
  // Average over the run, about 1000 when a tenth of the entities expires per frame.
  state.counters["respawned/frame"] = double(respawned) / double(state.iterations());
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
}
BENCHMARK(BM_EntityFrames)->Unit(benchmark::kMicrosecond);

// Plain counterpart of a mote: one float for each of its three parts, plus a lifetime and a
// matrix.
struct PeerEntity {
  float life;
  float parts[3];
  Matrix4 xform;
};

void BM_EntityFramesPeerVector(benchmark::State& state)
{
  std::vector<PeerEntity> ents;
  for (int f = 0; f < 10; ++f) {
    // Staggers the lifetimes from 0.95 down to 0.05. The last batch falls to -0.05 in the first
    // frame, the one before it a frame later, and a refilled entity lasts ten frames.
    for (uint32_t i = 0; i < BenchEntityCount / 10; ++i) ents.push_back({0.95f - f * BenchFrame, {0, 0, 0}, Matrix4()});
  }
  for (auto _ : state) {
    for (PeerEntity& e : ents)
      for (float& p : e.parts) p += BenchFrame;
    for (size_t i = 0; i < ents.size();) {
      ents[i].life -= BenchFrame;
      if (ents[i].life < 0.0f) {
        // Fills the gap with the last element, which avoids shifting the rest but gives up their
        // order. The index stays put, because the element moved in has not been aged yet.
        ents[i] = ents.back();
        ents.pop_back();
      } else {
        ++i;
      }
    }
    while (ents.size() < BenchEntityCount) ents.push_back({0.95f, {0, 0, 0}, Matrix4()});
    benchmark::DoNotOptimize(ents.data());
  }
}
BENCHMARK(BM_EntityFramesPeerVector)->Unit(benchmark::kMicrosecond);

// 10k entities; per frame 1% moves and one search of radius 10 is made.
void BM_FindInRadius(benchmark::State& state)
{
  bench_entities_setup();
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  game::Entity::add_tag("bench");
  uint32_t tag = game::Entity::parse_tags("bench");
  // The fixed seed gives the indexed and the brute-force run the same positions, moves and search
  // centres.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-100.0f, 100.0f);
  std::vector<game::Handle> hs;
  for (uint32_t i = 0; i < BenchEntityCount; ++i) {
    game::Handle h;
    // Spread over a cube of side 200, a search sphere of radius 10 holds about 5 of the 10 000
    // entities on average, less near the edges.
    game::Entity::spawn(&h, FixedName("__Empty"), Matrix4::translation_matrix(Vector3{u(rng), u(rng), u(rng)}));
    game::Entity::add_tags(h, tag);
    hs.push_back(h);
  }
  Array<game::Handle> out;
  // The argument selects the search: 0 uses find_in_radius, 1 scans every handle. The 100 moves
  // per frame are timed in both.
  bool brute = state.range(0) != 0;
  std::vector<game::Handle> found;
  for (auto _ : state) {
    for (uint32_t m = 0; m < BenchEntityCount / 100; ++m)
      game::Entity::set_position(hs[rng() % hs.size()], u(rng), u(rng), u(rng));
    float cx = u(rng), cy = u(rng), cz = u(rng);
    if (!brute) {
      benchmark::DoNotOptimize(game::Entity::find_in_radius(cx, cy, cz, 10.0f, tag, out));
    } else {
      found.clear();
      for (game::Handle h : hs) {
        Vector3 p;
        game::Entity::get_position(&p, h);
        float d = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) + (p.z - cz) * (p.z - cz);
        // Compares squared distances with 10 * 10, which saves a square root. An offset of (6, 7,
        // 3) gives 94 and is found; (6, 8, 0) gives exactly 100 and is not.
        if (d < 100.0f && game::Entity::has_tags(h, tag)) found.push_back(h);
      }
      benchmark::DoNotOptimize(found.data());
    }
  }
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
}
BENCHMARK(BM_FindInRadius)->Arg(0)->ArgName("brute")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindInRadius)->Arg(1)->ArgName("brute")->Unit(benchmark::kMicrosecond);

} // namespace
