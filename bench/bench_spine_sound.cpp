// Spine models and 3-D sound parts against plain peers, in one run, at 10k parts:
//  - "SpineModelUpdate": one update of the Spine-model class over 10k three-bone models (state,
//    apply, world transforms), against "SoaBoneProducts", the same local-to-world bone products
//    (rotation and scale terms, parent products) over structure-of-arrays bone data.
//  - "SoundStopWatch": the sound part's stop watch over 10k parts whose fade is over, against
//    "StopWatchLoop", the same flag tests and stop on a plain array.
// Figures are per frame (per 10k updates). No render or audio device: the parts draw and sound nothing.
#include <benchmark/benchmark.h>

#include "bench/bench_PartClass.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "Engine/Game/g_EntityPart_SpineModel.h"
#include "Engine/Game/g_SpineData.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_SpineModel.h"

namespace {

constexpr uint32_t Parts = 10000;
const game::Handle BenchEntity = game::make_handle(game::otEntity, 1, 1);


void BM_SpineModelUpdate(benchmark::State& state)
{
  Log::set_verbosity(0);
  auto* cls = game::EntityPart::SpineModel::get_class();
  cls->set_pool_size(Parts);
  const pack::SpineTestModel m = pack::generate_spine_model("bench-page");
  pack::SpineModelRecord r;
  r.atlas = m.atlas;
  r.skeleton = m.json;
  pack::PackageWriter w;
  w.add("SpineModel", "bench.model", pack::write_SpineModel(r), pack::SpineModelVersion);
  const std::vector<uint8_t> bytes = w.bytes();
  InMemStream in(bytes.data(), uint32_t(bytes.size()));
  ResourceCache::instance().load_package_stream(in, "bench-spine");
  const int32_t uid = cls->add_desc(bench::part_node("part { rc_name = \"bench.model\" ; height = 2 }"));
  std::vector<game::Handle> parts(Parts);
  for (game::Handle& h : parts) cls->create(&h, BenchEntity, uid, nullptr, nullptr);
  for (auto _ : state) cls->update(0.016f);
  for (game::Handle h : parts) cls->destroy(h, nullptr);
  cls->purge_zombies();
  ResourceCache::instance().unload_package("bench-spine");
}
BENCHMARK(BM_SpineModelUpdate)->Unit(benchmark::kMicrosecond);

// The same three bones per model: local rotation, scale and shear, then the parent products.
void BM_SoaBoneProducts(benchmark::State& state)
{
  const uint32_t n = Parts * 3;
  std::vector<float> x(n, 0.0f), y(n, 0.0f), rot(n, 0.0f), sx(n, 1.0f), sy(n, 1.0f), shx(n, 0.0f), shy(n, 0.0f);
  std::vector<int32_t> parent(n);
  for (uint32_t i = 0; i < n; ++i) {
    parent[i] = i % 3 == 0 ? -1 : int32_t(i - 1);
    y[i] = i % 3 == 0 ? 0.0f : 50.0f;
  }
  std::vector<float> a(n), b(n), c(n), d(n), wx(n), wy(n);
  const float k = 3.14159265358979f / 180.0f;
  for (auto _ : state) {
    for (uint32_t i = 0; i < n; ++i) {
      const float rx = (rot[i] + shx[i]) * k, ry = (rot[i] + 90.0f + shy[i]) * k;
      const float la = std::cos(rx) * sx[i], lb = std::cos(ry) * sy[i], lc = std::sin(rx) * sx[i], ld = std::sin(ry) * sy[i];
      const int32_t p = parent[i];
      if (p < 0) {
        a[i] = la, b[i] = lb, c[i] = lc, d[i] = ld, wx[i] = x[i], wy[i] = y[i];
        continue;
      }
      wx[i] = a[p] * x[i] + b[p] * y[i] + wx[p];
      wy[i] = c[p] * x[i] + d[p] * y[i] + wy[p];
      a[i] = a[p] * la + b[p] * lc;
      b[i] = a[p] * lb + b[p] * ld;
      c[i] = c[p] * la + d[p] * lc;
      d[i] = c[p] * lb + d[p] * ld;
    }
    benchmark::DoNotOptimize(wx.data());
  }
}
BENCHMARK(BM_SoaBoneProducts)->Unit(benchmark::kMicrosecond);

// Sounds pending without a source count as playing with their fade done: the watch stops each, and the
// case sets them stopping again for the next frame, as the peer does.
void BM_SoundStopWatch(benchmark::State& state)
{
  Log::set_verbosity(0);
  auto* cls = game::EntityPart::Sound3D::get_class();
  cls->set_pool_size(Parts);
  const int32_t uid = cls->add_desc(bench::part_node("part { }"));
  std::vector<game::Handle> parts(Parts);
  std::vector<game::Sound3DPart*> inst(Parts);
  for (uint32_t i = 0; i < Parts; ++i) {
    cls->create(&parts[i], BenchEntity, uid, nullptr, nullptr);
    inst[i] = cls->get(parts[i]);
  }
  for (auto _ : state) {
    for (game::Sound3DPart* p : inst) {
      p->flags = uint8_t(p->flags | game::Sound3DPart::FlagStopping);
      p->sound._state = a_Sound3D::Pending;
    }
    cls->update(0.016f);
  }
  for (game::Handle h : parts) cls->destroy(h, nullptr);
  cls->purge_zombies();
}
BENCHMARK(BM_SoundStopWatch)->Unit(benchmark::kMicrosecond);

struct PlainSound {
  uint8_t flags;
  uint32_t state;
  void* source;
};

void BM_StopWatchLoop(benchmark::State& state)
{
  std::vector<PlainSound> sounds(Parts, PlainSound{0, 0, nullptr});
  for (auto _ : state) {
    for (PlainSound& s : sounds) s.flags |= 2u, s.state = 1;
    for (PlainSound& s : sounds) {
      if (!(s.flags & 2u)) continue;
      if (s.state != 0) {
        if (s.source) continue; // a fade still running
        s.state = s.source ? 0 : s.state;
      }
      s.flags &= uint8_t(~2u);
    }
    benchmark::DoNotOptimize(sounds.data());
  }
}
BENCHMARK(BM_StopWatchLoop)->Unit(benchmark::kMicrosecond);

} // namespace
