// Matrix products and sphere culling against glm, random draws against std::mt19937, on the same data.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "Core/core_Frustum.h"
#include "Core/core_Random.h"

namespace {

// Pairs the engine's Matrix4, Frustum, Random and RandomChoice with their glm or standard library
// counterparts. The matrix and culling pairs get their input from builders with fixed seeds, so
// both sides work through equal data. Setup stays ahead of each timing loop, DoNotOptimize keeps
// the results from being dropped, and both halves of a pair count items alike, so their rates
// compare directly.
constexpr int Count = 1024;

// The generator is seeded anew on each call, so every caller gets the same 1024 matrices.
std::vector<Matrix4> engine_matrices()
{
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<Matrix4> v(Count);
  for (Matrix4& m : v)
    for (float& f : m.m) f = d(rng);
  return v;
}

// Goes through (row, column) because glm indexes the column first: src(0, 3) lands in v[i][3][0].
// Both sides then hold the same mathematical matrix.
std::vector<glm::mat4> glm_matrices(const std::vector<Matrix4>& src)
{
  std::vector<glm::mat4> v(src.size());
  for (size_t i = 0; i < src.size(); ++i)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) v[i][c][r] = src[i](r, c);
  return v;
}

void BM_Matrix4Mul_Engine(benchmark::State& state)
{
  auto a = engine_matrices();
  Matrix4 acc;
  for (auto _ : state) {
    for (const Matrix4& m : a) Matrix4::mul(acc, m, acc); // the output aliases an input, as in a chain
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_Matrix4Mul_Engine);

void BM_Matrix4Mul_Glm(benchmark::State& state)
{
  auto a = glm_matrices(engine_matrices());
  glm::mat4 acc(1.0f);
  for (auto _ : state) {
    // Each product needs the one before it, so this times a dependent chain, with m on the left as
    // in the engine's loop.
    for (const glm::mat4& m : a) acc = m * acc;
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_Matrix4Mul_Glm);

// planes repeats the six planes of frustum for glm, so both culling benchmarks test the same
// volume.
struct Scene {
  std::vector<Sphere> spheres;
  Frustum frustum;
  glm::vec4 planes[6];
};

Scene make_scene()
{
  Scene s;
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-200, 200), r(0.5f, 5);
  s.spheres.resize(4096);
  for (Sphere& sp : s.spheres) {
    // Heights are squeezed to -40..40 while x and z span -200..200.
    sp.centre = Vector3(d(rng), d(rng) * 0.2f, d(rng));
    sp.radius = r(rng);
    // radius_sq is a field of its own and has to be set along with radius.
    sp.radius_sq = sp.radius * sp.radius;
  }
  s.frustum.set(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), 0.5f, 150,
                Mathf::deg2rad(75), Mathf::deg2rad(50));
  for (int i = 0; i < 6; ++i) {
    const auto& p = s.frustum.plane(i);
    // With the offset in w, the dot product with (centre, 1) yields normal.centre + offset, the
    // signed distance.
    s.planes[i] = glm::vec4(p.normal.x, p.normal.y, p.normal.z, p.offset);
  }
  return s;
}

void BM_SphereCull_Engine(benchmark::State& state)
{
  Scene s = make_scene();
  for (auto _ : state) {
    int visible = 0;
    for (const Sphere& sp : s.spheres) visible += s.frustum.test_sphere(sp) != Frustum::Outside;
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(s.spheres.size()));
}
BENCHMARK(BM_SphereCull_Engine);

// The usual six-plane test on glm vectors, without a cone.
void BM_SphereCull_GlmPlanes(benchmark::State& state)
{
  Scene s = make_scene();
  for (auto _ : state) {
    int visible = 0;
    for (const Sphere& sp : s.spheres) {
      glm::vec4 c(sp.centre.x, sp.centre.y, sp.centre.z, 1.0f);
      bool out = false;
      // A sphere is out once its centre lies more than a radius behind one plane: with radius 5, a
      // distance of -6 rejects it and -4 does not. The first such plane ends the search.
      for (const glm::vec4& p : s.planes)
        if (glm::dot(p, c) < -sp.radius) {
          out = true;
          break;
        }
      visible += !out;
    }
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(s.spheres.size()));
}
BENCHMARK(BM_SphereCull_GlmPlanes);

void BM_RandomDraw_Engine(benchmark::State& state)
{
  Random r(7);
  for (auto _ : state) benchmark::DoNotOptimize(r.next_u32());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomDraw_Engine);

void BM_RandomDraw_Mt19937(benchmark::State& state)
{
  std::mt19937 r(7);
  for (auto _ : state) benchmark::DoNotOptimize(r());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomDraw_Mt19937);

void BM_RandomRange_Engine(benchmark::State& state)
{
  Random r(7);
  for (auto _ : state) benchmark::DoNotOptimize(r.range(-1.0f, 1.0f));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomRange_Engine);

void BM_RandomRange_Mt19937(benchmark::State& state)
{
  std::mt19937 r(7);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(d(r));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomRange_Mt19937);

void BM_WeightedChoice_1000(benchmark::State& state)
{
  std::vector<float> w(1000);
  // The weights cycle through 1 to 7 and add up to 3997, so index 6 should come up 7 times in 3997
  // draws.
  for (size_t i = 0; i < w.size(); ++i) w[i] = float(1 + i % 7);
  RandomChoice c;
  c.set_weights(w.data(), uint32_t(w.size()));
  for (auto _ : state) benchmark::DoNotOptimize(c.next());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WeightedChoice_1000);

void BM_WeightedChoice_1000_StdDiscrete(benchmark::State& state)
{
  std::vector<float> w(1000);
  for (size_t i = 0; i < w.size(); ++i) w[i] = float(1 + i % 7);
  std::mt19937 r(7);
  std::discrete_distribution<uint32_t> d(w.begin(), w.end());
  for (auto _ : state) benchmark::DoNotOptimize(d(r));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WeightedChoice_1000_StdDiscrete);

} // namespace
