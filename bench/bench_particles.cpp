// Particle emission and envelopes per particle, each against a plain structure-of-arrays loop that
// takes the same draws and does the same arithmetic: the engine writes 96-byte records through its
// emitter and effector types, the peer writes bare float arrays.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Effect/ps_Emitter.h"
#include "Effect/ps_Envelope.h"
#include "Effect/ps_ParticleMemory.h"
#include "visual3d/v3_NullNode3D.h"

namespace {

constexpr uint32_t BenchParticles = 100000;
constexpr uint32_t BenchBurst = 10;

ps::Container& bench_memory()
{
  static ps::Container* c = [] {
    ps::set_mem_size(16u << 20);
    auto* m = new ps::Container();
    m->set_capacity(BenchParticles);
    m->allocate();
    return m;
  }();
  return *c;
}

NullNode3D& bench_node()
{
  static NullNode3D node;
  return node;
}

// The peer's stream: the same three words and the same step.
struct BenchStream {
  uint32_t a = 0, b = 0x5A5A5A5Au, c = 0xAA55AA55u;
  uint32_t next()
  {
    const uint32_t r = b, x = a + b + c;
    a = b;
    b = c;
    c = (x << 1) | ((x & 0x70000000u) ? 1u : 0u);
    return r;
  }
  float u() { return float(next() % 10000u) / 10000.0f; }
  float s() { return 2.0f * u() - 1.0f; }
};

// One block, the arrays staggered by three cache lines so that they do not all map to the same cache
// sets (equal-sized arrays on page boundaries would thrash them).
struct BenchSoA {
  static constexpr uint32_t Arrays = 22;
  explicit BenchSoA(uint32_t n) : block(size_t(Arrays) * (n + 48))
  {
    float** a[Arrays] = {&px, &py, &pz, &vx, &vy, &vz, &ax, &ay, &az, &sx, &sy,
                         &rate, &age, &spin, &rot, &frame, &cr, &cg, &cb, &ca, &scx, &scy};
    for (uint32_t i = 0; i < Arrays; ++i) *a[i] = block.data() + size_t(i) * (n + 48);
  }
  std::vector<float> block;
  float *px, *py, *pz, *vx, *vy, *vz, *ax, *ay, *az, *sx, *sy, *rate, *age, *spin, *rot, *frame, *cr, *cg, *cb, *ca,
      *scx, *scy;
  uint32_t count = 0;
};

// What a cone or area call does, without records or types: a spawn point and direction per call, then
// per particle life, spin and speed draws (and for the area two rectangle draws), and the advance.
void bench_peer_spawn(BenchSoA& m, BenchStream& r, bool area, uint32_t n, float life_ratio, float tan_v, float h,
                      float size_x, float size_y, float speed_min, float speed_range, float w, float hh)
{
  static const float wa[3] = {1, 0, 0}, ha[3] = {0, 1, 0};
  const float s1 = r.s(), s2 = r.s(), u3 = r.u();
  float dx = s1, dy = s2;
  float len = std::sqrt(dx * dx + dy * dy);
  if (len > 1e-6f) dx /= len, dy /= len;
  const float k = u3 * tan_v * h;
  const float px = dx * k, py = dy * k, pz = h;
  float ex = px, ey = py, ez = pz;
  len = std::sqrt(ex * ex + ey * ey + ez * ez);
  const bool ok = len > 1e-6f;
  if (ok) ex /= len, ey /= len, ez /= len;
  const float tau = ok ? 0.02f * size_x : 0.0f;
  for (uint32_t i = 0; i < n && m.count < BenchParticles; ++i) {
    const float rate = life_ratio > 1e-6f ? 1.0f + life_ratio * r.u() : 1.0f;
    const float spin = (r.next() & 1u) ? 1.0f : -1.0f;
    const uint32_t j = m.count++;
    m.rate[j] = rate, m.spin[j] = spin, m.age[j] = 0.0f;
    const float speed = speed_min + r.u() * speed_range;
    m.sx[j] = size_x, m.sy[j] = size_y;
    float x = px, y = py, z = pz;
    if (area) {
      // along the node's X and Y axes, here the world's
      const float a = r.u() * w - w / 2, b = r.u() * hh - hh / 2;
      x += a * wa[0] + b * ha[0];
      y += a * wa[1] + b * ha[1];
      z += a * wa[2] + b * ha[2];
    }
    m.px[j] = x, m.py[j] = y, m.pz[j] = z;
    m.vx[j] = ex * speed, m.vy[j] = ey * speed, m.vz[j] = ez * speed;
    m.ax[j] = 0, m.ay[j] = 0, m.az[j] = 0;
    m.scx[j] = 1, m.scy[j] = 1, m.rot[j] = 0, m.frame[j] = 0;
    m.cr[j] = 1, m.cg[j] = 1, m.cb[j] = 1, m.ca[j] = 1;
    if (i) {
      const float t = float(i) * tau;
      m.px[j] += m.vx[j] * t + 0.5f * m.ax[j] * t * t;
      m.py[j] += m.vy[j] * t + 0.5f * m.ay[j] * t * t;
      m.pz[j] += m.vz[j] * t + 0.5f * m.az[j] * t * t;
      m.vx[j] += m.ax[j] * t, m.vy[j] += m.ay[j] * t, m.vz[j] += m.az[j] * t;
      m.age[j] += m.rate[j] * t;
    }
  }
}

template <class E>
void bench_engine_spawn(benchmark::State& state)
{
  ps::Container& memory = bench_memory();
  E e(&bench_node());
  e.set_float_param("particle_life_time.min", 1.0f);
  e.reseed(0);
  for (auto _ : state) {
    memory.set_alive_count(0);
    for (uint32_t i = 0; i < BenchParticles / BenchBurst; ++i) e.spawn_particles(memory, BenchBurst);
    benchmark::DoNotOptimize(memory.particles());
  }
  if (memory.alive_count() != BenchParticles) state.SkipWithError("the memory did not take every particle");
  state.SetItemsProcessed(int64_t(state.iterations()) * BenchParticles);
}

void bench_peer(benchmark::State& state, bool area)
{
  BenchSoA m(BenchParticles);
  BenchStream r;
  const float tan30 = std::tan(30.0f * 0.017453289f);
  for (auto _ : state) {
    m.count = 0;
    for (uint32_t i = 0; i < BenchParticles / BenchBurst; ++i)
      bench_peer_spawn(m, r, area, BenchBurst, 1.0f, tan30, 1.0f, 1.0f, 1.0f, 0.0f, area ? 0.0f : 10.0f,
                       1.0f, 1.0f);
    benchmark::DoNotOptimize(m.px);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BenchParticles);
}

void BM_ConeSpawn(benchmark::State& state) { bench_engine_spawn<ps::ConeEmitter>(state); }
void BM_ConeSpawnPlainSoA(benchmark::State& state) { bench_peer(state, false); }
void BM_AreaSpawn(benchmark::State& state) { bench_engine_spawn<ps::AreaEmitter>(state); }
void BM_AreaSpawnPlainSoA(benchmark::State& state) { bench_peer(state, true); }

// Ages spread over a life of 2.5 s, so every segment is visited.
void bench_ages(ps::Container& memory)
{
  memory.set_alive_count(0);
  for (uint32_t i = 0; i < BenchParticles; ++i) {
    ps::Particle& p = memory.add();
    p._age = 2.5f * float(i % 1000) / 1000.0f;
    p._color = ps::Rgba{1, 1, 1, 1};
  }
}

void BM_Envelopes(benchmark::State& state)
{
  ps::Container& memory = bench_memory();
  bench_ages(memory);
  ps::ValueEffector4pt alpha;
  alpha.derive();
  ps::ColorEffector3pt color;
  color.derive();
  for (auto _ : state) {
    ps::apply_effector(alpha, ps::Drive::Alpha, memory.particles(), memory.alive_count());
    ps::apply_effector(color, ps::Drive::Color, memory.particles(), memory.alive_count());
    benchmark::DoNotOptimize(memory.particles());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BenchParticles);
}

inline float bench_clamp(float v) { return !(v > -0.001f) ? 0.0f : v >= 1.001f ? 1.0f : v; }

// The default four-point alpha and three-point colour envelopes written out by hand.
void BM_EnvelopesPlainSoA(benchmark::State& state)
{
  BenchSoA m(BenchParticles);
  for (uint32_t i = 0; i < BenchParticles; ++i) m.age[i] = 2.5f * float(i % 1000) / 1000.0f, m.ca[i] = 1;
  const float t1 = 0.5f, t2 = 1.5f, end = 2.0f, rise = 2.0f, fall = -2.0f;
  const float ct = 1.5f, crise = 1.0f / 1.5f, cfall = -2.0f;
  for (auto _ : state) {
    for (uint32_t i = 0; i < BenchParticles; ++i) {
      const float age = m.age[i];
      const float a = age >= end ? 0.0f : age < t1 ? age * rise : age <= t2 ? 1.0f : 1.0f + (age - t2) * fall;
      m.ca[i] = bench_clamp(a);
    }
    for (uint32_t i = 0; i < BenchParticles; ++i) {
      const float age = m.age[i];
      float c;
      if (age >= ct) {
        const float e = age - ct < 1.0f ? age - ct : 1.0f;
        c = 1.0f + e * cfall;
      } else {
        c = age * crise;
      }
      c = bench_clamp(c);
      m.cr[i] = c, m.cg[i] = c, m.cb[i] = c;
      m.ca[i] = bench_clamp(m.ca[i]);
    }
    benchmark::DoNotOptimize(m.cr);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BenchParticles);
}

} // namespace

BENCHMARK(BM_ConeSpawn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConeSpawnPlainSoA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreaSpawn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreaSpawnPlainSoA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Envelopes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopesPlainSoA)->Unit(benchmark::kMicrosecond);
