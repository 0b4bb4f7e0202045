// The particle systems' frame work per particle, each against a plain structure-of-arrays (or plain
// vertex) loop in the same run: the simulation step of Smoke (alpha 4-point, scale and rotation
// envelopes) and Jet (4-point colour, x scale) at 1k, 10k and 100k live particles, with the same
// integration, aging, removal and envelopes; and the quad fill for Camera and Velocity orientation
// against the same 144 bytes per particle written by a plain loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Effect/ps_KindState.h"
#include "Effect/ps_TypedSystem.h"

namespace {

// Times the engine's particle simulation and quad fill beside hand-written loops doing comparable
// work. step_particles supplies identical starting records to both sides: bench_simulate copies
// them into a system's own memory, while bench_simulate_peer spreads them over the arrays of
// StepSoA. Particles die as the steps go on, so both simulation loops reload the starting records
// with the clock paused once more than a tenth are gone. The fill benchmarks leave their particles
// unchanged and need no reload. The envelope numbers appear both in the configuration text and in
// the peer's loop, and must agree for the comparison to hold.
constexpr float StepDt = 1.0f / 60.0f;
// The text in step_system repeats this as the literal 1.6 for lifetimes and envelope durations, so
// a change here must be made there too. The share dying per step is (1/60) / 1.6, or 1.04%.
constexpr float StepLife = 1.6f; // about 1 % of the particles die in each step

// The static's initialiser runs once per process, so the first call sizes the particle memory and
// later ones do nothing. step_system calls it before constructing a system.
void step_heap()
{
  static bool done = [] {
    Log::set_verbosity(0);
    ps::set_mem_size(64u << 20);
    return true;
  }();
  (void)done;
}

// Loads one configuration text for both kinds, with the alpha, scale and rotation envelopes of
// Smoke next to the colour and x-scale envelopes of Jet. The maximum count is n, so the container
// is asked to hold the n records that bench_simulate copies in. The caller owns the returned
// system and must delete it.
template <class System>
System* step_system(uint32_t n)
{
  step_heap();
  auto* s = new System();
  const std::string text = "particle_system { max_particle_count = " + std::to_string(n) +
                           "; point_emitter { particle_life_time { min = 1.6; max = 1.6 } } "
                           "cone_emitter { particle_life_time { min = 1.6; max = 1.6 } } "
                           "alpha_envelope_4pt { duration = 1.6; fadein_duration = 0.2; fadeout_duration = 0.6 } "
                           "scale_envelope_2pt { duration = 1.6; initial_value = 0.5; final_value = 2 } "
                           "rotation_envelope_2pt { duration = 1.6; initial_value = 0; final_value = 90 } "
                           "color_envelope_4pt { duration = 1.6; fadein_duration = 0.2; fadeout_duration = 0.6; "
                           "initial_color = #FFFFFFFF; peak1_color = #80C0FFFF; peak2_color = #4060FFFF; final_color = #000000FF } "
                           "scale_x_envelope_2pt { duration = 1.6; initial_value = 1; final_value = 2 } }";
  DataTree tree;
  DataParser parser;
  parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "bench");
  s->load(tree);
  s->set_active(true, 86400000);
  return s;
}

// n particles with ages spread over the life.
std::vector<ps::Particle> step_particles(uint32_t n)
{
  std::vector<ps::Particle> v(n);
  for (uint32_t i = 0; i < n; ++i) {
    ps::Particle& p = v[i];
    // Clears the fields that are not assigned below, so every run starts from the same bytes.
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p._pos = Vector3{float(i % 97), float(i % 89), float(i % 83)};
    p._vel = Vector3{1, 2, 3};
    p._acc = Vector3{0, -1, 0};
    p._color = ps::Rgba{1, 1, 1, 1};
    p._size = Vector2{0.5f, 0.5f};
    p._scale = Vector2{1, 1};
    p._spin = (i & 1) ? 1.0f : -1.0f;
    p._age_rate = 1.0f;
    // The highest starting age is 0.999 * 1.6 = 1.5984, so no particle starts out expired. In the
    // first step those with i % 1000 from 990 to 999 reach 1.6, ten in each thousand.
    p._age = StepLife * float(i % 1000) / 1000.0f;
    p._alive = 1;
  }
  return v;
}

// Steps a real system whose live particles are overwritten directly. Refilling copies raw records
// and then sets the live count, without going through the emitters.
template <class System>
void bench_simulate(benchmark::State& state)
{
  const uint32_t n = uint32_t(state.range(0));
  System* s = step_system<System>(n);
  const std::vector<ps::Particle> start = step_particles(n);
  ps::Container& m = s->_memory;
  auto refill = [&] {
    std::memcpy(static_cast<void*>(m.particles()), start.data(), n * sizeof(ps::Particle));
    m.set_alive_count(n);
  };
  refill();
  int64_t items = 0;
  for (auto _ : state) {
    // Keeps the load between roughly 90% and 100% of n. For n = 1000 the limit is 900, which is
    // crossed after about ten steps.
    if (m.alive_count() < n - n / 10) {
      state.PauseTiming();
      refill();
      state.ResumeTiming();
    }
    // Counted before the step, because particles that die in it have been processed too.
    items += m.alive_count();
    s->simulate(StepDt, false);
    benchmark::DoNotOptimize(m.particles());
  }
  state.SetItemsProcessed(items);
  delete s;
}

// The peer's records, one array per value.
struct StepSoA {
  // Sizes the arrays for n particles but leaves the member n, the live count, at 0 until load is
  // called.
  explicit StepSoA(uint32_t n)
      : px(n), py(n), pz(n), vx(n), vy(n), vz(n), ax(n), ay(n), az(n), age(n), rate(n), cr(n), cg(n), cb(n), ca(n),
        sx(n), sy(n), rot(n)
  {
  }
  std::vector<float> px, py, pz, vx, vy, vz, ax, ay, az, age, rate, cr, cg, cb, ca, sx, sy, rot;
  uint32_t n = 0;
  // Writes into the existing arrays without resizing them, so v must not hold more particles than
  // the constructor was given. Colour, scale and rotation restart from constants instead of being
  // read from v.
  void load(const std::vector<ps::Particle>& v)
  {
    n = uint32_t(v.size());
    for (uint32_t i = 0; i < n; ++i) {
      px[i] = v[i]._pos.x, py[i] = v[i]._pos.y, pz[i] = v[i]._pos.z;
      vx[i] = v[i]._vel.x, vy[i] = v[i]._vel.y, vz[i] = v[i]._vel.z;
      ax[i] = v[i]._acc.x, ay[i] = v[i]._acc.y, az[i] = v[i]._acc.z;
      age[i] = v[i]._age, rate[i] = v[i]._age_rate;
      cr[i] = cg[i] = cb[i] = ca[i] = 1.0f;
      sx[i] = sy[i] = 1.0f, rot[i] = 0.0f;
    }
  }
  // Moves the last live record into slot i and shrinks the count, so order is not kept and the
  // arrays keep their size. Needs at least one live particle; removing the last one just copies it
  // onto itself.
  void remove(uint32_t i)
  {
    const uint32_t l = --n;
    for (std::vector<float>* a : {&px, &py, &pz, &vx, &vy, &vz, &ax, &ay, &az, &age, &rate, &cr, &cg, &cb, &ca, &sx, &sy, &rot})
      (*a)[i] = (*a)[l];
  }
};

// The negated test also sends NaN to 0. Values slightly outside the range, such as 1.0005, pass
// unchanged; even just under 1.001 the byte conversion in bench_fill_peer gives 255.
inline float step_clamp(float v) { return !(v > -0.001f) ? 0.0f : v >= 1.001f ? 1.0f : v; }
// Four points (0, 0) (fade-in, 1) (end - fade-out, 1) (end, 0), held past the end.
inline float step_4pt(float t, float in, float out, float end, float v0, float v1, float v2, float v3)
{
  // With the Smoke alpha (in 0.2, out 0.6, end 1.6), t = 0.1 gives 0.5 here, t = 0.5 gives 1, and
  // t = 1.3 gives 0.5 on the way out. A zero fade-in causes no division by zero for t >= 0, since
  // this branch is then not taken.
  if (t < in) return v0 + (v1 - v0) * t / in;
  if (t < end - out) return v1 + (v2 - v1) * (t - in) / (end - out - in);
  if (t < end) return v2 + (v3 - v2) * (t - end + out) / out;
  return v3;
}
inline float step_2pt(float t, float end, float v0, float v1) { return t < end ? v0 + (v1 - v0) * t / end : v1; }

// Integration, aging, removal by moving the last record in, then the kind's envelopes.
template <bool Jet>
void bench_simulate_peer(benchmark::State& state)
{
  const uint32_t n = uint32_t(state.range(0));
  const std::vector<ps::Particle> start = step_particles(n);
  StepSoA m(n);
  m.load(start);
  int64_t items = 0;
  // h is half of dt squared, the acceleration's share of the position change over one step.
  const float dt = StepDt, h = 0.5f * dt * dt;
  for (auto _ : state) {
    if (m.n < n - n / 10) {
      state.PauseTiming();
      m.load(start);
      state.ResumeTiming();
    }
    items += m.n;
    for (uint32_t i = 0; i < m.n;) {
      // Position is advanced with the velocity from before the step, so the velocity update has to
      // follow it; with constant acceleration this is the exact motion.
      m.px[i] += m.vx[i] * dt + m.ax[i] * h;
      m.py[i] += m.vy[i] * dt + m.ay[i] * h;
      m.pz[i] += m.vz[i] * dt + m.az[i] * h;
      m.vx[i] += m.ax[i] * dt;
      m.vy[i] += m.ay[i] * dt;
      m.vz[i] += m.az[i] * dt;
      m.age[i] += m.rate[i] * dt;
      if (m.age[i] >= StepLife) {
        m.remove(i);
        // i is not advanced, because the slot now holds the former last particle, which has not
        // been integrated in this step.
        continue;
      }
      ++i;
    }
    for (uint32_t i = 0; i < m.n; ++i) {
      const float t = m.age[i];
      // Jet is a template argument, so each instantiation has its branch fixed at compile time.
      if (Jet) {
        // The keys approximate the configured colours: red FF, 80, 40, 00 becomes 1, 0.5, 0.25, 0.
        // Green and blue follow the same way.
        m.cr[i] = step_clamp(step_4pt(t, 0.2f, 0.6f, StepLife, 1.0f, 0.5f, 0.25f, 0.0f));
        m.cg[i] = step_clamp(step_4pt(t, 0.2f, 0.6f, StepLife, 1.0f, 0.75f, 0.375f, 0.0f));
        m.cb[i] = step_clamp(step_4pt(t, 0.2f, 0.6f, StepLife, 1.0f, 1.0f, 1.0f, 0.0f));
        m.ca[i] = step_clamp(m.ca[i]);
        m.sx[i] = step_2pt(t, StepLife, 1.0f, 2.0f);
      } else {
        m.ca[i] = step_clamp(step_4pt(t, 0.2f, 0.6f, StepLife, 0.0f, 1.0f, 1.0f, 0.0f));
        const float sc = step_2pt(t, StepLife, 0.5f, 2.0f);
        m.sx[i] = sc, m.sy[i] = sc;
        // The configuration gives 90 degrees as the final rotation; here it is the same angle in
        // radians.
        m.rot[i] = step_2pt(t, StepLife, 0.0f, 1.5707964f);
      }
    }
    benchmark::DoNotOptimize(m.px.data());
  }
  state.SetItemsProcessed(items);
}

constexpr uint32_t FillParticles = 10000;

// Both orientations share the same particles and axes and differ just in q.velocity. Six vertices
// per particle at 24 bytes each make up the 144 bytes counted below.
void bench_fill(benchmark::State& state, bool velocity)
{
  const std::vector<ps::Particle> p = step_particles(FillParticles);
  std::vector<viz3::ParticleSystem::Vertex> out(size_t(FillParticles) * 6);
  viz3::ParticleQuadSetup q;
  q.r = Vector3{1, 0, 0};
  q.u = Vector3{0, 1, 0};
  q.ax = Vector3{-1, 0, 0};
  q.ay = Vector3{0, -1, 0};
  q.offset = Vector3{0, 0, -0.5f};
  q.velocity = velocity;
  for (auto _ : state) {
    viz3::fill_particle_quads(out.data(), p.data(), FillParticles, q);
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler assume the buffer is read, so the writes of each pass cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * FillParticles);
  state.SetBytesProcessed(int64_t(state.iterations()) * FillParticles * 144);
}

// The same 144 bytes a particle: four corners from the centre and the half size along fixed axes, the
// colour packed, fixed texture corners.
void bench_fill_peer(benchmark::State& state)
{
  const std::vector<ps::Particle> p = step_particles(FillParticles);
  std::vector<viz3::ParticleSystem::Vertex> out(size_t(FillParticles) * 6);
  for (auto _ : state) {
    viz3::ParticleSystem::Vertex* o = out.data();
    for (uint32_t k = 0; k < FillParticles; ++k, o += 6) {
      const ps::Particle& q = p[k];
      // The -0.5 matches the z of q.offset in bench_fill.
      const float x = q._pos.x, y = q._pos.y, z = q._pos.z - 0.5f;
      const float sx = q._size.x * q._scale.x, sy = q._size.y * q._scale.y;
      auto byte = [](float v) { return uint32_t(step_clamp(v) * 255.0f); };
      // Red goes in the lowest byte and alpha in the highest, so the white test particles pack to
      // 0xFFFFFFFF.
      const uint32_t c = byte(q._color.r) | byte(q._color.g) << 8 | byte(q._color.b) << 16 | byte(q._color.a) << 24;
      const viz3::ParticleSystem::Vertex v0{{x + sx, y - sy, z}, {0, 0}, c}, v1{{x - sx, y - sy, z}, {1, 0}, c},
          v2{{x - sx, y + sy, z}, {1, 1}, c}, v3{{x + sx, y + sy, z}, {0, 1}, c};
      // Two triangles, v0 v1 v2 and v0 v2 v3, sharing the diagonal from v0 to v2.
      o[0] = v0, o[1] = v1, o[2] = v2, o[3] = v0, o[4] = v2, o[5] = v3;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * FillParticles);
  state.SetBytesProcessed(int64_t(state.iterations()) * FillParticles * 144);
}

void BM_SimulateSmoke(benchmark::State& state) { bench_simulate<ps::TypedSystem<ps::SmokeState>>(state); }
void BM_SimulateSmokePlainSoA(benchmark::State& state) { bench_simulate_peer<false>(state); }
void BM_SimulateJet(benchmark::State& state) { bench_simulate<ps::TypedSystem<ps::JetState>>(state); }
void BM_SimulateJetPlainSoA(benchmark::State& state) { bench_simulate_peer<true>(state); }
void BM_FillCamera(benchmark::State& state) { bench_fill(state, false); }
void BM_FillVelocity(benchmark::State& state) { bench_fill(state, true); }
void BM_FillPlainLoop(benchmark::State& state) { bench_fill_peer(state); }

} // namespace

// Each kind and its peer take the same three counts, so their figures can be compared size by
// size.
BENCHMARK(BM_SimulateSmoke)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimulateSmokePlainSoA)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimulateJet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimulateJetPlainSoA)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillCamera)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillVelocity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillPlainLoop)->Unit(benchmark::kMicrosecond);
