// The main menu's title screen as the application draws it (the menu's update with its screen stack and
// GameUI frame, the backdrop, the frame through the game's theme, the player panel), against the same
// quads and line segments replayed as a flat list of Render2D calls recorded from one of its frames, in
// one run. The theme's images come from generated atlases and its font is baked from DejaVu Sans, so
// the frame holds what a real one holds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "App/Data/qw_SaveDataStore.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_App_MainMenu.h"
#include "bench/bench_Render2DPass.h"
#include "Core/core_Matrix.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Engine/Render2D/rhi_Drawable2D.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "resources/rc_ResourceCache.h"
#include "tests/App/Game/qw_BakedFonts.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TextureAtlas3.h"

namespace {

constexpr float TitleWidth = 640.0f, TitleHeight = 480.0f;

// What the theme, the backdrop and the player panel look up, on one white page per atlas.
bool load_title_atlases()
{
  const std::vector<std::pair<const char*, std::vector<const char*>>> atlases = {
      {"ui",
       {"bg", "world-thumb", "locked", "button-fill", "checkmark", "checkmark-checked", "arrow-left", "arrow-right",
        "new", "icon-info", "icon-goal", "icon-eq", "icon-uneq"}},
      {"hud",
       {"upgrade-point", "button0-corner", "button0-top", "button0-left", "button0-corner-s", "frame1-corner",
        "frame1-top", "frame1-vert", "frame1-bottom", "frame-bg-1"}},
      {"bg", {"01", "02"}},
  };
  pack::PackageWriter w;
  for (const auto& [atlas, names] : atlases) {
    const std::string page = std::string(atlas) + "-page";
    w.add("Texture3", page, pack::write_Texture3(pack::texture_from_argb(64, 64, std::vector<uint32_t>(64 * 64, 0xFFFFFFFFu))),
          pack::Texture3Version);
    pack::TextureAtlas3Desc d;
    d.pages = {page};
    // Each image a cell of its own on an 4 x 4 grid of the page.
    for (size_t i = 0; i < names.size(); ++i) {
      const float u = float(i % 4) * 0.25f, v = float(i / 4) * 0.25f;
      d.images.push_back({names[i], 0, u, v, u + 0.25f, v + 0.25f, 0});
    }
    w.add("TextureAtlas3", atlas, pack::write_TextureAtlas3(d), pack::TextureAtlas3Version);
  }
  std::vector<uint8_t> b = w.bytes();
  InMemStream s(b.data(), uint32_t(b.size()));
  return ResourceCache::instance().load_package_once(s, "TitleAtlases");
}

struct RecordedQuad {
  Render2D::ImageFrame frame;
  Matrix3 m;
  uint32_t layer, color, blend;
};
struct RecordedTriangle {
  float p[6];
  uint32_t layer, color, blend;
};
struct RecordedLines {
  uint32_t layer, param;
  std::vector<Vertex2DPC> v;
};

struct TitleBench {
  // Kept for the process's life: their teardown would come after the device's.
  qw::App* app = nullptr;
  qw::App_MainMenu* menu = nullptr;
  std::vector<RecordedQuad> quads;
  std::vector<RecordedTriangle> triangles;
  std::vector<RecordedLines> lines;
  uint32_t recorded_primitives = 0, replayed_primitives = 0;
  bool ok = false;

  TitleBench()
  {
    if (!rhi::device() && !rhi::create_device(rhi_Config{})) return;
    if (!Render2D::instance().is_initialized() && !Render2D::instance().initialize(nullptr)) return;
    if (!ResourceCache::instance().initialized() && !ResourceCache::instance().initialize()) return;
    rhi::Texture::register_class();
    rhi::register_texture_atlas_class();
    if (!load_title_atlases()) return;
    if (!qw_test::load_baked_fonts("TitleFonts", {{"ui", {{"hud", 24}}}})) return;
    CurProfile_Settings().need_language_select = 0;
    app = new qw::App;
    menu = new qw::App_MainMenu(app);
    menu->initialize();
    menu->enter();
    ok = true;
  }

  // The title screen's frame into an open pass.
  void draw_title(Render2D& r)
  {
    menu->update(16);
    menu->record_background(r, TitleWidth, TitleHeight, 1.0f);
  }

  // Triangles and line segments in the open pass's batches.
  static uint32_t primitives(const Render2D& r)
  {
    uint32_t n = 0;
    for (uint32_t i = 0; i < r.sorted_batch_count(); ++i) {
      const Drawable2D* d = r.sorted_batch(i);
      if (d->type() == Drawable2D::Line) n += d->primitive_count();
      else
        for (auto* b = static_cast<const ImageBatch*>(d); b; b = b->continuation()) n += b->primitive_count();
    }
    return n;
  }

  // Every quad, triangle and line segment of one frame, each as the call that draws it; the replay
  // must put the same number of primitives into the batches.
  void record()
  {
    Render2D& r = Render2D::instance();
    r.begin();
    draw_title(r);
    recorded_primitives = primitives(r);
    for (uint32_t i = 0; i < r.sorted_batch_count(); ++i) {
      const Drawable2D* d = r.sorted_batch(i);
      if (d->type() == Drawable2D::Line) {
        const auto* lb = static_cast<const LineBatch*>(d);
        const auto* v = static_cast<const Vertex2DPC*>(lb->vertex_data());
        if (v) lines.push_back({lb->layer(), lb->parameter(), std::vector<Vertex2DPC>(v, v + lb->primitive_count() * 2)});
        continue;
      }
      for (auto* b = static_cast<const ImageBatch*>(d); b; b = b->continuation()) record_images(r, *b);
    }
    bench2d::end_untimed_pass();
    r.begin();
    replay(r);
    replayed_primitives = primitives(r);
    bench2d::end_untimed_pass();
  }

  void record_images(Render2D& r, const ImageBatch& b)
  {
    const auto* v = static_cast<const Vertex2DPTC*>(b.vertex_data());
    const uint32_t n = v ? b.primitive_count() * 3 : 0;
    const rhi::Handle texture = r.texture_at(b.texture_index());
    uint32_t tw = 0, th = 0;
    if (texture != rhi::InvalidHandle) rhi::get_texture_size(texture, &tw, &th);
    auto same = [](const Vertex2DPTC& a, const Vertex2DPTC& c) { return a.x == c.x && a.y == c.y; };
    uint32_t k = 0;
    while (k + 3 <= n) {
      // A quad is two triangles 0 1 2, 0 2 3 (the batches keep y negated); corners 0, 1 and 3 give its
      // transform over the frame's pixels.
      const bool quad = k + 6 <= n && same(v[k], v[k + 3]) && same(v[k + 2], v[k + 4]);
      RecordedQuad q{};
      q.frame.texture = texture;
      q.frame.u_min = v[k].u, q.frame.v_min = v[k].v, q.frame.u_max = v[k + 2].u, q.frame.v_max = v[k + 2].v;
      const float pw = float(tw) * (q.frame.u_max - q.frame.u_min), ph = float(th) * (q.frame.v_max - q.frame.v_min);
      if (quad && pw != 0.0f && ph != 0.0f) {
        const float x0 = v[k].x, y0 = -v[k].y, x1 = v[k + 1].x, y1 = -v[k + 1].y, x3 = v[k + 5].x, y3 = -v[k + 5].y;
        const float m[9] = {(x1 - x0) / pw, (x3 - x0) / ph, x0, (y1 - y0) / pw, (y3 - y0) / ph, y0, 0, 0, 1};
        std::memcpy(q.m.m, m, sizeof m);
        q.layer = b.layer(), q.color = v[k].color, q.blend = b.blend();
        quads.push_back(q);
        k += 6;
        continue;
      }
      // Shapes on the white texture (and anything without pixels to map) as plain triangles.
      RecordedTriangle t{};
      for (int j = 0; j < 3; ++j) t.p[2 * j] = v[k + j].x, t.p[2 * j + 1] = -v[k + j].y;
      t.layer = b.layer(), t.color = v[k].color, t.blend = b.blend();
      triangles.push_back(t);
      k += 3;
    }
  }

  void replay(Render2D& r) const
  {
    for (const RecordedQuad& q : quads) r.draw_image_xf(&q.frame, q.m, q.layer, q.color, q.blend);
    for (const RecordedTriangle& t : triangles)
      r.draw_triangle(t.p[0], t.p[1], t.p[2], t.p[3], t.p[4], t.p[5], t.layer, t.color, t.blend);
    for (const RecordedLines& l : lines) {
      LineBatch* b = r.get_line_batch(l.layer, uint8_t(l.param));
      Vertex2DPC* v = b ? b->reserve(uint32_t(l.v.size())) : nullptr;
      if (v) std::memcpy(v, l.v.data(), l.v.size() * sizeof(Vertex2DPC));
    }
  }
};

TitleBench& bench()
{
  static TitleBench b;
  return b;
}

template <class Draw>
void run(benchmark::State& state, Draw draw)
{
  TitleBench& b = bench();
  if (!b.ok) {
    state.SkipWithError("no render device or no generated content");
    return;
  }
  Render2D& r = Render2D::instance();
  if (b.quads.empty()) {
    // The first frames fill the GUI's and the batches' pools and settle the selection.
    for (int i = 0; i < 4; ++i) {
      r.begin();
      b.draw_title(r);
      bench2d::end_untimed_pass();
    }
    b.record();
  }
  if (b.replayed_primitives != b.recorded_primitives) {
    state.SkipWithError("the flat replay does not draw what the frame drew");
    return;
  }
  bench2d::time_passes(state, [&](Render2D& pass) { draw(b, pass); });
  state.counters["quads"] = double(b.quads.size());
  state.counters["triangles"] = double(b.triangles.size());
  state.counters["line_batches"] = double(b.lines.size());
}

void BM_TitleScreen_GameUIAndTheme(benchmark::State& state)
{
  run(state, [](TitleBench& b, Render2D& r) { b.draw_title(r); });
}

void BM_TitleScreen_FlatReplay(benchmark::State& state)
{
  run(state, [](TitleBench& b, Render2D& r) { b.replay(r); });
}

} // namespace

BENCHMARK(BM_TitleScreen_GameUIAndTheme)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TitleScreen_FlatReplay)->Unit(benchmark::kMicrosecond);
