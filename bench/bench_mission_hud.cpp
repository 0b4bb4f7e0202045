// The mission HUD in Arcade with every element (score block, ring, arcs, portal, key word, distance,
// limit warnings, centre message) against the same quads replayed as a flat list of Render2D image
// calls recorded from one of its frames, in one run. The pass is opened and closed into a real packet
// list; the frame end (the GPU's part) is not timed. No fonts are loaded: texts cost both sides nothing.
// The live pair adds what the flight draws with it each frame: a font for the texts, eight pick-up texts
// and ten score lines updated (placed through the camera) and drawn, and sixteen HUD markers' labels,
// against the flat replay of that frame's quads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "App/Data/qw_ParamDB.h"
#include "App/Entities/vexil_EntityPart_HUD.h"
#include "App/Game/qw_App_Mission_Hud.h"
#include "App/Game/qw_ui_Notification.h"
#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_GameParts.h"
#include "tools/pack/pack_Font2.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "visual3d/cam_Camera.h"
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

// One font list "ui" with the fonts "hud", "menu" and "notification": a glyph box per printable
// character on one white page.
bool load_hud_bench_fonts()
{
  pack::Font2Desc d;
  d.pages = {"bench-hud.page"};
  for (const char* name : {"ui.hud", "ui.menu", "ui.notification"}) {
    pack::Font2Font f;
    f.name = name;
    const int32_t m[7] = {20, 20, 16, 0, 20, 4, 1};
    for (int k = 0; k < 7; ++k) f.metrics[k] = m[k];
    for (uint16_t c = 32; c < 127; ++c) {
      pack::Font2Glyph g;
      g.code = c, g.x_offset = 0, g.y_offset = -16, g.advance = 10;
      g.u0 = 0.25f, g.v0 = 0.25f, g.u1 = 0.5f, g.v1 = 0.5f;
      f.glyphs.push_back(g);
    }
    d.fonts.push_back(f);
  }
  pack::PackageWriter w;
  w.add("Texture3", "bench-hud.page",
        pack::write_Texture3(pack::texture_from_argb(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu))), pack::Texture3Version);
  w.add("Font2", "ui", pack::write_Font2(d), pack::Font2Version);
  std::vector<uint8_t> b = w.bytes();
  InMemStream s(b.data(), uint32_t(b.size()));
  return ResourceCache::instance().load_package_once(s, "BenchHudFonts");
}

struct HudBench {
  qw::MissionHud hud;
  qw::HudView view;
  std::vector<rhi::Handle> textures;
  std::vector<Recorded> flat;
  bool ok = false;
  // The live frame: notifications and markers, through this camera.
  bool live = false;
  cam::Camera camera;
  support::PartsWorld world;

  explicit HudBench(bool with_live = false) : live(with_live)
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
    ok = !live || start_live();
  }

  bool start_live()
  {
    if (!load_hud_bench_fonts()) return false;
    uint32_t font = 0;
    Render2D::find_font(&font, "ui.hud");
    hud.set_fonts(font, font);
    camera.set_fov(60.0f);
    camera.set_clip_planes(0.5f, 500.0f);
    camera.set_position(Vector3{0, 0, 0});
    camera.look_at(Vector3{0, 0, 10});
    world.start({vexil::EntityPart::HUD::get_part_class()});
    for (int i = 0; i < 16; ++i)
      world.spawn_part("vexil.HUD", "", nullptr, Matrix4::translation_matrix(Vector3{float(i % 4) * 3 - 4.5f, float(i / 4) - 2, 20.0f + 4.0f * float(i)}));
    vexil::EntityPart::HUD::set_viewer_position(0, 0, 0);
    param::PickupStyle style;
    style.uid = FixedName("bench-pickup");
    style.font = FixedName("ui.hud");
    style.animation.set("");
    style.duration = 1e9f; // they stay for every iteration
    ParamDB.ui.notification.pickup_style.resize(0);
    ParamDB.ui.notification.pickup_style.push(style);
    ParamDB.ui.score_notification.font = FixedName("ui.hud");
    qw::clear_pickup_notifications();
    for (int i = 0; i < 8; ++i) {
      qw::PickupRequest q;
      q.style = calc_hash("bench-pickup");
      q.position = Vector3{float(i) - 4.0f, 1.0f, 12.0f};
      q.flags = qw::PickupRequest::FollowPlayer;
      qw::notify_pickup(q, "+%d", 100 * (i + 1));
    }
    for (int i = 0; i < 10; ++i) qw::notify_score(("Close Call " + std::to_string(i)).c_str(), 10 * i);
    return true;
  }

  // What the flight draws each frame: the markers' labels, then the HUD with the notifications placed
  // (dt 0: they stay where they are in their life).
  void frame(Render2D& r)
  {
    if (live) {
      qw::update_notifications(0.0f, &camera, 0, 0, 0);
      vexil::EntityPart::HUD::draw_all(camera, r);
    }
    hud.draw(r, view);
  }

  // The quads of one HUD frame, each as the image call that draws it.
  void record()
  {
    Render2D& r = Render2D::instance();
    std::vector<rhi::Handle> by_index(256, rhi::InvalidHandle);
    textures.push_back(r.white_texture());
    r.begin();
    frame(r);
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

HudBench& live_bench()
{
  static HudBench b(true);
  return b;
}

template <class Draw>
void run(benchmark::State& state, Draw draw, HudBench& b = bench())
{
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

void BM_MissionHud_ArcadeLive(benchmark::State& state)
{
  run(state, [](HudBench& b, Render2D& r) { b.frame(r); }, live_bench());
}

void BM_MissionHud_LiveFlatReplay(benchmark::State& state)
{
  run(
      state,
      [](HudBench& b, Render2D& r) {
        for (const Recorded& q : b.flat) r.draw_image_xf(&q.frame, q.m, q.layer, q.color, q.blend);
      },
      live_bench());
}

} // namespace

BENCHMARK(BM_MissionHud_Arcade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MissionHud_FlatReplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MissionHud_ArcadeLive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MissionHud_LiveFlatReplay)->Unit(benchmark::kMicrosecond);
