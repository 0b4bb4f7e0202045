// The particle-system part's fades against a plain peer, in one run, at 10k parts:
//  - "ParticlePartFades": one update of the particle-system part class over 10k parts fading out, each
//    holding a Glow system from the manager: the smooth step of the fade and the intensity written to
//    the system.
//  - "SmoothstepLoop": the same fade time, smooth step and intensity store over plain arrays.
// Figures are per frame (per 10k updates). No render device: the systems are made and never drawn.
#include <benchmark/benchmark.h>

#include "bench/bench_PartClass.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"
#include "Effect/ps_KindState.h"
#include "Effect/ps_Manager.h"
#include "Effect/ps_ParticleMemory.h"
#include "Effect/ps_TypedSystem.h"
#include "Engine/Game/g_EntityPart_ParticleSystem.h"

namespace {

constexpr uint32_t Parts = 10000;
// Long enough that no fade of the run ends: every frame takes the smooth-step branch.
constexpr float FadeSeconds = 1.0e6f;
const game::Handle BenchEntity = game::make_handle(game::otEntity, 1, 1);

viz3::ParticleSystem* make_fade_glow() { return new ps::TypedSystem<ps::GlowState>; }

// The class and its one preset, registered once: the manager lives for the whole run.
bool register_fade_class()
{
  static const bool done = [] {
    char pattern[] = "/tmp/tarnis-bench-fades-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    const std::string path = std::string(pattern) + "/BenchFade--p.tc";
    std::ofstream(path) << "particle_system { max_particle_count = 1; point_emitter { rate = 1 } }\n";
    ps::Manager* m = ps::Manager::instance();
    m->register_class(&make_fade_glow, "BenchFade");
    m->register_subclass("BenchFade", "p", path.c_str());
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return m->find_subclass(calc_hash("BenchFade"), calc_hash("p")) != nullptr;
  }();
  return done;
}

void BM_ParticlePartFades(benchmark::State& state)
{
  Log::set_verbosity(0);
  if (!ps::particle_mem()) ps::set_mem_size(4u << 20);
  if (!register_fade_class()) {
    state.SkipWithError("the preset was not registered");
    return;
  }
  auto* cls = game::EntityPart::ParticleSystem::get_class();
  cls->set_pool_size(Parts);
  const int32_t uid = cls->add_desc(
      bench::part_node("part { ps_class = \"BenchFade\" ; ps_subclass = \"p\" ; initially_active = false }"));
  std::vector<game::Handle> parts(Parts);
  for (game::Handle& h : parts) {
    cls->create(&h, BenchEntity, uid, nullptr, nullptr);
    game::EntityPart::ParticleSystem::stop(h, FadeSeconds);
  }
  if (!game::EntityPart::ParticleSystem::system(parts.back())) {
    state.SkipWithError("no system spawned");
    return;
  }
  for (auto _ : state) cls->update(0.016f);
  benchmark::DoNotOptimize(game::EntityPart::ParticleSystem::system(parts.back())->intensity());
  for (game::Handle h : parts) cls->destroy(h, nullptr);
  cls->purge_zombies();
  ps::Manager::instance()->update(0.0f);
}
BENCHMARK(BM_ParticlePartFades)->Unit(benchmark::kMicrosecond);

void BM_SmoothstepLoop(benchmark::State& state)
{
  std::vector<float> time(Parts, 0.0f), length(Parts, FadeSeconds), intensity(Parts, 1.0f);
  std::vector<uint8_t> fading(Parts, 1);
  for (auto _ : state) {
    for (uint32_t i = 0; i < Parts; ++i) {
      if (!fading[i]) continue;
      const float e = time[i] + 0.016f;
      if (length[i] > e) {
        const float t = e / length[i];
        intensity[i] = 1.0f - (3.0f - 2.0f * t) * t * t;
        time[i] = e;
      } else {
        fading[i] = 0;
      }
    }
    benchmark::DoNotOptimize(intensity.data());
  }
}
BENCHMARK(BM_SmoothstepLoop)->Unit(benchmark::kMicrosecond);

} // namespace
