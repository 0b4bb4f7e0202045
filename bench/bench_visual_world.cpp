// The CPU side of a frame's drawing: 10 000 scene nodes in chains of depth 1 to 4, most of them in view,
// culled, sorted and copied out for three passes through VisualWorld3D::render, against the plain form:
// a flat array of world spheres culled against the same frustum, std::sort by the same key and memcpy
// of the same packets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Core/core_FixedName.h"
#include "Core/core_HString.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Node3D.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace {

constexpr int WorldNodeCount = 10000;
constexpr int WorldChainDepth = 4;
constexpr int WorldPassCount = 3;
const char* const WorldPasses[WorldPassCount] = {"shadow", "gbuffer", "default"};

// A drawable with one opaque and one transparent packet in each of the three passes.
class BenchWorldNode : public Node3D {
public:
  BenchWorldNode()
  {
    for (int p = 0; p < WorldPassCount; ++p) {
      viz3::PassRange r;
      r.name = FixedName(WorldPasses[p]);
      r.first = uint32_t(p * 2);
      r.count = 2;
      r.opaque_count = 1;
      _pass_ranges.add(1, &r);
      rhi::RenderPacket k;
      k.primitive_count = 2;
      k.user[0] = uint32_t(p);
      _packets.add(1, &k);
      k.flags = 1;
      _packets.add(1, &k);
    }
  }
  const HString& type_name() const override
  {
    static const HString n("bench.WorldNode");
    return n;
  }
  void get_bounding_sphere(Sphere* s) const override
  {
    s->centre = _world_pos;
    s->radius = 1.5f;
    s->radius_sq = 2.25f;
  }
};

struct BenchWorld {
  std::vector<std::unique_ptr<BenchWorldNode>> nodes;
  viz3::Scene* scene = nullptr;
  cam::Camera camera;
};

// Roots spread in front of the default camera (85 by 69 degrees, as for a 640 x 480 window), about
// seven in eight of the nodes within its view; each chain steps a little further from its root.
void bench_world_fill(BenchWorld& w)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> side(-64.0f, 64.0f), ahead(20.0f, 400.0f), step(-1.0f, 1.0f);
  std::uniform_int_distribution<int> priority(0, 2);
  w.scene = VisualWorld3D::instance()->create_scene("bench");
  for (int i = 0; i < WorldNodeCount; ++i) {
    auto n = std::make_unique<BenchWorldNode>();
    if (i % WorldChainDepth == 0) {
      const float z = ahead(rng);
      n->set_local_xform(Matrix4::translation_matrix(Vector3{side(rng) * z / 60.0f, side(rng) * z / 120.0f, z}));
    } else {
      n->set_local_xform(Matrix4::translation_matrix(Vector3{step(rng), step(rng), step(rng)}));
      w.nodes.back()->attach(n.get());
    }
    n->set_priority(priority(rng) * 10000);
    w.scene->add(n.get());
    w.nodes.push_back(std::move(n));
  }
}

void BM_VisualWorld_Render(benchmark::State& state)
{
  BenchWorld w;
  bench_world_fill(w);
  VisualWorld3D* world = VisualWorld3D::instance();
  Array<rhi::RenderPacket> opaque[WorldPassCount], transparent[WorldPassCount];
  FixedName passes[WorldPassCount];
  for (int p = 0; p < WorldPassCount; ++p) passes[p] = FixedName(WorldPasses[p]);
  uint64_t drawn = 0;
  for (auto _ : state) {
    for (int p = 0; p < WorldPassCount; ++p) world->render(passes[p], &w.camera, &opaque[p], &transparent[p]);
    drawn = world->collected().count();
    benchmark::DoNotOptimize(opaque[2].begin());
  }
  state.counters["visible"] = double(drawn) / WorldNodeCount;
  state.SetItemsProcessed(state.iterations() * WorldNodeCount * WorldPassCount);
  world->destroy_scene(w.scene);
}
BENCHMARK(BM_VisualWorld_Render)->Unit(benchmark::kMillisecond);

struct BenchFlatEntry {
  float depth;
  uint32_t priority;
  uint32_t node;
};

void BM_VisualWorld_FlatPeer(benchmark::State& state)
{
  BenchWorld w;
  bench_world_fill(w);
  // The same spheres and packets, laid out flat once: positions already in world space.
  std::vector<Sphere> spheres;
  std::vector<uint32_t> priorities;
  std::vector<rhi::RenderPacket> packets; // per node: the three passes' opaque and transparent packets
  for (auto& n : w.nodes) {
    Sphere s;
    n->get_world_pos();
    n->get_bounding_sphere(&s);
    spheres.push_back(s);
    priorities.push_back(uint32_t(n->priority()));
    for (const rhi::RenderPacket& k : n->_packets) packets.push_back(k);
  }
  VisualWorld3D::instance()->destroy_scene(w.scene);
  const Frustum& frustum = w.camera.frustum();
  const Matrix4& view = w.camera.get_view();
  const Vector3 eye = w.camera.position();
  const float max_sq = 10000.0f * 10000.0f;
  std::vector<BenchFlatEntry> visible;
  visible.reserve(WorldNodeCount);
  std::vector<rhi::RenderPacket> opaque[WorldPassCount], transparent[WorldPassCount];
  for (int p = 0; p < WorldPassCount; ++p) {
    opaque[p].resize(WorldNodeCount);
    transparent[p].resize(WorldNodeCount);
  }
  size_t drawn = 0;
  for (auto _ : state) {
    for (int p = 0; p < WorldPassCount; ++p) {
      visible.clear();
      for (uint32_t i = 0; i < uint32_t(WorldNodeCount); ++i) {
        const Sphere& s = spheres[i];
        const Vector3 d{s.centre.x - eye.x, s.centre.y - eye.y, s.centre.z - eye.z};
        if (!(max_sq > d.x * d.x + d.y * d.y + d.z * d.z)) continue;
        if (frustum.test_sphere(s) == Frustum::Outside) continue;
        const float depth = view(2, 0) * s.centre.x + view(2, 1) * s.centre.y + view(2, 2) * s.centre.z + view(2, 3);
        visible.push_back({depth, priorities[i], i});
      }
      std::sort(visible.begin(), visible.end(), [](const BenchFlatEntry& a, const BenchFlatEntry& b) {
        return a.priority != b.priority ? a.priority > b.priority : a.depth > b.depth;
      });
      rhi::RenderPacket* o = opaque[p].data();
      rhi::RenderPacket* t = transparent[p].data();
      for (const BenchFlatEntry& e : visible) {
        const rhi::RenderPacket* k = &packets[size_t(e.node) * 6 + size_t(p) * 2];
        std::memcpy(o++, k, sizeof *k);
        std::memcpy(t++, k + 1, sizeof *k);
      }
      benchmark::DoNotOptimize(o);
    }
    drawn = visible.size();
  }
  state.counters["visible"] = double(drawn) / WorldNodeCount;
  state.SetItemsProcessed(state.iterations() * WorldNodeCount * WorldPassCount);
}
BENCHMARK(BM_VisualWorld_FlatPeer)->Unit(benchmark::kMillisecond);

} // namespace
