// World transforms of 10 000 scene nodes in chains of depth 1 to 4, roots moved every frame and every
// world transform read three times a frame, against the plain form: glm 3x4 products over a flat array
// in parent-first order, computed once a frame and then read.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "visual3d/v3_NullNode3D.h"

namespace {

constexpr int NodeCount = 10000;
constexpr int ChainDepth = 4;
constexpr int Reads = 3;

Matrix4 bench_local(std::mt19937& rng)
{
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  Matrix4 m = Matrix4::rotation_y(d(rng)) * Matrix4::rotation_x(d(rng));
  m.set_translation(Vector3{d(rng), d(rng), d(rng)});
  return m;
}

struct NodeScene {
  std::vector<std::unique_ptr<NullNode3D>> nodes; // made in chain order, as a spawner would
  std::vector<NullNode3D*> roots;
  std::vector<Matrix4> root_local;
};

NodeScene make_node_scene()
{
  NodeScene s;
  std::mt19937 rng(7);
  for (int i = 0; i < NodeCount; ++i) {
    auto n = std::make_unique<NullNode3D>();
    n->set_local_xform(bench_local(rng));
    if (i % ChainDepth == 0) {
      s.roots.push_back(n.get());
      s.root_local.push_back(n->_local_xform);
    } else {
      s.nodes.back()->attach(n.get());
    }
    s.nodes.push_back(std::move(n));
  }
  return s;
}

// The same chains as glm rotation + translation pairs, parents before children.
struct FlatScene {
  std::vector<glm::mat3> rot_local, rot_world;
  std::vector<glm::vec3> pos_local, pos_world;
  std::vector<int> parent;
};

FlatScene make_flat_scene(const NodeScene& nodes)
{
  FlatScene f;
  for (int i = 0; i < NodeCount; ++i) {
    const Matrix4& m = nodes.nodes[size_t(i)]->_local_xform;
    glm::mat3 r;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) r[col][row] = m(row, col);
    f.rot_local.push_back(r);
    f.pos_local.push_back(glm::vec3(m(0, 3), m(1, 3), m(2, 3)));
    f.parent.push_back(i % ChainDepth == 0 ? -1 : i - 1);
  }
  f.rot_world = f.rot_local;
  f.pos_world = f.pos_local;
  return f;
}

// One frame of each side in a function of its own, called once per iteration. Inside the timing loop
// itself the compiler keeps the running sum in an integer register for the whole loop as soon as the
// loop holds any call (the engine's read has one on its path for a changed node), and moves it in and
// out of the vector unit at every read: a cost of the harness, not of the read, which the peer (no
// call at all) never pays. Both start on a cache line, so builds compared old against new do not
// differ in where the loops fall against the fetch boundaries when something else in the build moved.
[[gnu::noinline, gnu::aligned(64)]] float engine_frame(NodeScene& s, float t)
{
  for (size_t i = 0; i < s.roots.size(); ++i) {
    Matrix4 m = s.root_local[i];
    m(0, 3) += t;
    s.roots[i]->set_local_xform(m);
  }
  float sum = 0.0f;
  for (int r = 0; r < Reads; ++r)
    for (const auto& n : s.nodes) sum += n->get_world_xform()(1, 3);
  return sum;
}

void BM_SceneNodes_Engine(benchmark::State& state)
{
  NodeScene s = make_node_scene();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    float sum = engine_frame(s, t);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * NodeCount);
}
BENCHMARK(BM_SceneNodes_Engine)->Unit(benchmark::kMicrosecond);

[[gnu::noinline, gnu::aligned(64)]] float flat_frame(FlatScene& f, const std::vector<glm::vec3>& root_pos, float t)
{
  size_t root = 0;
  for (size_t i = 0; i < size_t(NodeCount); ++i) {
    int p = f.parent[i];
    if (p < 0) {
      f.rot_world[i] = f.rot_local[i];
      f.pos_world[i] = root_pos[root++] + glm::vec3(t, 0.0f, 0.0f);
    } else {
      f.rot_world[i] = f.rot_world[size_t(p)] * f.rot_local[i];
      f.pos_world[i] = f.rot_world[size_t(p)] * f.pos_local[i] + f.pos_world[size_t(p)];
    }
  }
  float sum = 0.0f;
  for (int r = 0; r < Reads; ++r)
    for (const glm::vec3& p : f.pos_world) sum += p.y;
  return sum;
}

void BM_SceneNodes_GlmFlat(benchmark::State& state)
{
  NodeScene nodes = make_node_scene();
  FlatScene f = make_flat_scene(nodes);
  std::vector<glm::vec3> root_pos;
  for (int i = 0; i < NodeCount; ++i)
    if (f.parent[size_t(i)] < 0) root_pos.push_back(f.pos_local[size_t(i)]);
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    float sum = flat_frame(f, root_pos, t);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * NodeCount);
}
BENCHMARK(BM_SceneNodes_GlmFlat)->Unit(benchmark::kMicrosecond);

} // namespace
