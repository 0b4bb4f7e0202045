// One Spine model of 100 region attachments drawn into the render device's dynamic ring, against a
// plain peer in the same run:
//  - "SpineModelDraw": the part's draw of the model (colour bytes, world corners from the bone, six
//    vertices per attachment written to the ring, one packet each).
//  - "DirectQuadWrites": the same 600 vertices from the same corners, bone product and colour written
//    straight into the ring with a packet each, from plain arrays.
// Figures are per draw. Needs the render device (llvmpipe with SDL_VIDEODRIVER=offscreen is enough).
#include <benchmark/benchmark.h>

#include "bench/bench_PartClass.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Engine/Game/g_EntityPart_SpineModel.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_SpineModel.h"
#include "tools/pack/pack_Texture3.h"

extern const uint8_t game_builtin_package[];
extern const uint32_t game_builtin_package_size;

namespace {

constexpr uint32_t Attachments = 100;

// A root bone and 100 slots in a row, each a 100 x 100 region of the generated atlas, red and green by turns.
std::string hundred_slot_json()
{
  std::string slots, skins;
  for (uint32_t i = 0; i < Attachments; ++i) {
    const std::string n = "s" + std::to_string(i), region = i % 2 ? "green" : "red";
    slots += std::string(i ? ", " : "") + "{ \"name\": \"" + n + "\", \"bone\": \"root\", \"attachment\": \"" + region + "\" }";
    skins += std::string(i ? ", " : "") + "\"" + n + "\": { \"" + region + "\": { \"x\": " + std::to_string(int(i) * 2 - 100) +
             ", \"y\": 50, \"width\": 100, \"height\": 100 } }";
  }
  return "{ \"bones\": [ { \"name\": \"root\" } ], \"slots\": [ " + slots + " ], \"skins\": { \"default\": { " + skins + " } } }";
}

// The device, the world's package with the model's programs, the pages and the model; one part of it.
struct SpineDrawBench {
  game::SpineModel* model = nullptr;
  rhi::Handle xform_cb = rhi::InvalidHandle;

  SpineDrawBench()
  {
    Log::set_verbosity(0);
    rhi_Config config;
    if (!rhi::create_device(config)) {
      std::fprintf(stderr, "no render device\n");
      std::exit(1);
    }
    char dir[] = "/tmp/bench-spine-draw-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    ResourceCache::instance().initialize();
    rhi::Texture::register_class();
    InMemStream game_package(game_builtin_package, game_builtin_package_size);
    if (!ResourceCache::instance().load_package_once(game_package, "Game")) std::abort();
    rhi::update_shader_binaries("Game");
    auto* cls = game::EntityPart::SpineModel::get_class();
    cls->set_pool_size(4);
    const pack::SpineTestModel m = pack::generate_spine_model("bench-spine-page");
    static support::TestPackage package("bench-spine-draw");
    for (const pack::SpinePage& p : m.pages) package.add("Texture3", p.name, p.texture, pack::Texture3Version);
    pack::SpineModelRecord r;
    r.atlas = m.atlas;
    r.skeleton = hundred_slot_json();
    package.add("SpineModel", "bench.hundred", pack::write_SpineModel(r), pack::SpineModelVersion);
    if (!package.load()) std::abort();
    const int32_t uid = cls->add_desc(bench::part_node("part { rc_name = \"bench.hundred\" ; height = 2 }"));
    game::Handle h = game::InvalidHandle;
    cls->create(&h, game::make_handle(game::otEntity, 1, 1), uid, nullptr, nullptr);
    model = game::EntityPart::SpineModel::model(h);
    if (!model || !model->_skeleton) {
      std::fprintf(stderr, "the model did not load\n");
      std::exit(1);
    }
    rhi::create_vertex_const_buffer(&xform_cb, game::EntityPart::SpineModel::pipeline_state(), 0);
    if (chdir("/") != 0) std::abort();
  }
};

SpineDrawBench& spine_draw_bench()
{
  static SpineDrawBench b;
  return b;
}

void BM_SpineModelDraw(benchmark::State& state)
{
  SpineDrawBench& b = spine_draw_bench();
  Array<rhi::RenderPacket> list(&mem::tmp_mem());
  const FixedName pass("default");
  for (auto _ : state) {
    rhi::dynamic_data().next_frame();
    list.clear();
    b.model->add_dynamic_packets(pass, nullptr, &list);
    benchmark::DoNotOptimize(list.begin());
  }
  if (list.count() != Attachments || b.model->_drawn_vertices != Attachments * 6) state.SkipWithError("not every attachment drew");
}
BENCHMARK(BM_SpineModelDraw)->Unit(benchmark::kMicrosecond);

// The peer: local corners and texture coordinates in plain arrays, the root's affine, one colour.
void BM_DirectQuadWrites(benchmark::State& state)
{
  SpineDrawBench& b = spine_draw_bench();
  std::vector<float> corners(Attachments * 8), uvs(Attachments * 8);
  for (uint32_t i = 0; i < Attachments; ++i) {
    const float x = float(i) * 2.0f - 100.0f, y = 50.0f;
    const float c[8] = {x - 50, y - 50, x - 50, y + 50, x + 50, y + 50, x + 50, y - 50};
    const float t[8] = {0.125f, 0.875f, 0.125f, 0.125f, 0.375f, 0.125f, 0.375f, 0.875f};
    std::memcpy(&corners[i * 8], c, sizeof c);
    std::memcpy(&uvs[i * 8], t, sizeof t);
  }
  const float ba = 1, bb = 0, bc = 0, bd = 1, bx = 0, by = 0;
  const uint8_t rgba[4] = {255, 255, 255, 255};
  Array<rhi::RenderPacket> list(&mem::tmp_mem());
  const rhi::Handle pipeline = game::EntityPart::SpineModel::pipeline_state();
  static const int order[6] = {0, 1, 2, 0, 2, 3};
  for (auto _ : state) {
    rhi::DynamicData& dd = rhi::dynamic_data();
    dd.next_frame();
    list.clear();
    for (uint32_t i = 0; i < Attachments; ++i) {
      const uint32_t at = dd.alloc_vertices(6 * uint32_t(sizeof(game::SpineVertex)), uint32_t(sizeof(game::SpineVertex)));
      if (at == rhi::DynamicData::AllocFailed) continue;
      auto* out = reinterpret_cast<game::SpineVertex*>(dd.vertex_data() + at);
      const float* c = &corners[i * 8];
      const float* t = &uvs[i * 8];
      for (uint32_t v = 0; v < 6; ++v) {
        const int k = order[v];
        const float lx = c[2 * k], ly = c[2 * k + 1];
        game::SpineVertex q{ba * lx + bb * ly + bx, bc * lx + bd * ly + by, 0.0f, t[2 * k], t[2 * k + 1],
                            {rgba[0], rgba[1], rgba[2], rgba[3]}};
        std::memcpy(static_cast<void*>(out + v), &q, sizeof q);
      }
      rhi::RenderPacket p;
      p.vertex_stream_count = 1;
      p.vertex_buffers[0] = dd.vertex_buffer();
      p.base_vertex = int32_t(at / sizeof(game::SpineVertex));
      p.pipeline_state = pipeline;
      p.vertex_const_buffer_count = 1;
      p.vertex_const_buffers[0] = b.xform_cb;
      p.primitive = rhi::pkTriangleList;
      p.primitive_count = 2;
      p.flags = 1;
      list.add(1, &p, 16);
    }
    benchmark::DoNotOptimize(list.begin());
  }
  if (list.count() != Attachments) state.SkipWithError("not every quad was written");
}
BENCHMARK(BM_DirectQuadWrites)->Unit(benchmark::kMicrosecond);

} // namespace
