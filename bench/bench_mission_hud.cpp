// The mission HUD in Arcade with every element (score block, ring, arcs, portal, key word, distance,
// limit warnings, centre message) against the same quads replayed as a flat list of Render2D image
// calls recorded from one of its frames, in one run. The pass is opened and closed into a real packet
// list; the frame end (the GPU's part) is not timed. No fonts are loaded: texts cost both sides nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "App/Game/qw_App_Mission_Hud.h"
#include "bench/bench_Render2DPass.h"
#include "Core/core_Matrix.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Engine/Render2D/rhi_Drawable2D.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_Texture.h"

namespace {

struct Recorded {
  Render2D::ImageFrame frame;
  Matrix3 m;
  uint32_t layer, color, blend;
};

struct HudBench {
  qw::MissionHud hud;
  qw::HudView view;
  std::vector<rhi::Handle> textures;
  std::vector<Recorded> flat;
  bool ok = false;

  HudBench()
  {
    if (!rhi::device() && !rhi::create_device(rhi_Config{})) return;
    if (!Render2D::instance().is_initialized() && !Render2D::instance().initialize(nullptr)) return;
    auto make = [&] {
      rhi::TextureDesc d;
      d.format = rhi::tfA8R8G8B8;
      d.width = d.height = 8;
      std::vector<uint32_t> px(64, 0xFFFFFFFFu);
      d.data[0] = px.data();
      textures.push_back(rhi::create_texture(d));
      return textures.back();
    };
    for (uint32_t i = 0; i < qw::HudImageCount; ++i) hud.image(qw::HudImage(i)).assign(make(), 0, 0, 1, 1, false);
    for (char c = 'a'; c <= 'z'; ++c) hud.letter_image(c).assign(make(), 0, 0, 1, 1, false);
    hud.set_key_word("quillwind");
    hud.show_message("Multiplier x4", "chain", 1, 1, 1, 1);
    view.mode = 0;
    view.has_player_ctrl = view.has_player = true;
    view.ship_x = 320, view.ship_y = 240, view.steer_h = 0.3f, view.steer_v = -0.2f;
    view.fuel = 30, view.max_fuel = 50, view.built_length = 450, view.course_length = 1000;
    view.key_collected = 0b101, view.key_word_complete = false;
    view.multiplier = 3.4f, view.score_multiplier = 3, view.points = 123456;
    view.limit_min_x = -20, view.limit_max_x = 200, view.limit_max_y = 25, view.player_y = 10;
    ok = true;
  }

  // The quads of one HUD frame, each as the image call that draws it.
  void record()
  {
    Render2D& r = Render2D::instance();
    std::vector<rhi::Handle> by_index(256, rhi::InvalidHandle);
    textures.push_back(r.white_texture());
    r.begin();
    hud.draw(r, view);
    for (rhi::Handle t : textures)
      if (t != rhi::InvalidHandle) by_index[r.texture_index(t) & 255] = t;
    for (uint32_t i = 0; i < r.sorted_batch_count(); ++i) {
      const Drawable2D* d = r.sorted_batch(i);
      if (d->type() != Drawable2D::Image) continue;
      for (auto* b = static_cast<const ImageBatch*>(d); b; b = b->continuation()) {
        const auto* v = static_cast<const Vertex2DPTC*>(b->vertex_data());
        const uint32_t n = v ? b->primitive_count() * 3 : 0;
        Recorded rec{};
        rec.frame.texture = by_index[b->texture_index() & 255];
        rec.frame.u_max = rec.frame.v_max = 1;
        float pw = 8, ph = 8;
        if (rec.frame.texture == r.white_texture()) pw = ph = 4;
        rec.layer = b->layer(), rec.blend = b->blend();
        for (uint32_t k = 0; k + 6 <= n; k += 6) {
          // Corners 0, 1 and 3 of the quad give its transform (the batches keep y negated).
          const float x0 = v[k].x, y0 = -v[k].y, x1 = v[k + 1].x, y1 = -v[k + 1].y, x3 = v[k + 5].x, y3 = -v[k + 5].y;
          const float m[9] = {(x1 - x0) / pw, (x3 - x0) / ph, x0, (y1 - y0) / pw, (y3 - y0) / ph, y0, 0, 0, 1};
          for (int j = 0; j < 9; ++j) rec.m.m[j] = m[j];
          rec.color = v[k].color;
          flat.push_back(rec);
        }
      }
    }
    bench2d::end_untimed_pass();
  }
};

HudBench& bench()
{
  static HudBench b;
  return b;
}

template <class Draw>
void run(benchmark::State& state, Draw draw)
{
  HudBench& b = bench();
  if (!b.ok) {
    state.SkipWithError("no render device");
    return;
  }
  if (b.flat.empty()) b.record();
  bench2d::time_passes(state, [&](Render2D& r) { draw(b, r); });
  state.counters["quads"] = double(b.flat.size());
}

void BM_MissionHud_Arcade(benchmark::State& state)
{
  run(state, [](HudBench& b, Render2D& r) { b.hud.draw(r, b.view); });
}

void BM_MissionHud_FlatReplay(benchmark::State& state)
{
  run(state, [](HudBench& b, Render2D& r) {
    for (const Recorded& q : b.flat) r.draw_image_xf(&q.frame, q.m, q.layer, q.color, q.blend);
  });
}

} // namespace

BENCHMARK(BM_MissionHud_Arcade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MissionHud_FlatReplay)->Unit(benchmark::kMicrosecond);
