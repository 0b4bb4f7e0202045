// The 2-D layer's batching against one packet per quad through the same render interface, programs and
// states: frames of 1 000 and 10 000 quads, from one atlas in one layer and from 8 textures in 4 layers
// (recording alone, and the whole frame on the device); and glyphs per second of the float and integer
// layouts in a font with 1 000 kerning pairs. Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Render2D/rhi_Font2.h"
#include "Engine/Render2D/rhi_FontRenderer.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_Font2.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"

namespace {

// State shared by all the benchmarks here. frames[i] shows a region of textures[i], and a font of
// 0 means that none was found.
struct Bench2D {
  std::vector<rhi::Handle> textures;
  std::vector<Render2D::ImageFrame> frames;
  rhi::Handle peer_cb = rhi::InvalidHandle;
  uint32_t font = 0;
};

// Sets up the device, textures and font on the first call. The object is never deleted, so no
// destructor runs for it at exit.
Bench2D& bench2d()
{
  static Bench2D* b = [] {
    auto* s = new Bench2D;
    if (!rhi::create_device(rhi_Config{})) std::abort();
    Render2D& r = Render2D::instance();
    r.initialize(nullptr);
    for (int i = 0; i < 8; ++i) {
      rhi::TextureDesc d;
      d.format = rhi::tfA8R8G8B8;
      d.width = d.height = 64;
      // Each texture gets its own blue: the low byte is 0x80 for i = 0, 0x90 for i = 1 and 0xF0
      // for i = 7. The pixels have to stay alive until create_texture has read them.
      std::vector<uint32_t> px(64 * 64, 0xFF808080u | uint32_t(i) * 0x10);
      d.data[0] = px.data();
      s->textures.push_back(rhi::create_texture(d));
      Render2D::ImageFrame f;
      f.texture = s->textures.back();
      // A quarter of 64 texels is 16, the size at which the quads are drawn. packet_quads repeats
      // the 0.25 in its vertices, so both have to change together.
      f.u_max = f.v_max = 0.25f; // one region of an atlas
      s->frames.push_back(f);
    }
    rhi::create_vertex_const_buffer(&s->peer_cb, r.image_pipeline(Alpha), 0);
    // Rows applied to (x, y, z, 1): x from 0 to 640 becomes -1 to 1, and y from 0 to -480 becomes
    // 1 to -1. Screen y therefore has to be negated in the vertices, as packet_quads does.
    const float xform[16] = {2.0f / 640, 0, 0, -1, 0, 2.0f / 480, 0, 1, 0, 0, 0.0005f, 0.5f, 0, 0, 0, 1};
    rhi::set_const_data(s->peer_cb, 0, 4, xform);

    // A font of the printable characters on one page, with 1 000 pairs among them.
    pack::Font2Desc fd;
    // Has to match the name under which the Texture3 entry is added to the package below.
    fd.pages = {"bench.page"};
    pack::Font2Font f;
    f.name = "bench.normal";
    const int32_t m[7] = {16, 12, 11, 12, 12, 4, 1};
    std::memcpy(f.metrics, m, sizeof m);
    // Codes 33 to 126 make 94 glyphs, the same range from which layout_glyphs picks its
    // characters, so each of them has a glyph.
    for (uint16_t c = 33; c < 127; ++c) {
      pack::Font2Glyph g;
      g.code = c;
      g.x_offset = 0, g.y_offset = -12, g.advance = 9;
      // Cells in 16 columns and 8 rows. Code 50 is index 17, so column 1 and row 1, which gives u
      // = 0.0625 and v = 0.125.
      const float u = float((c - 33) % 16) / 16, v = float((c - 33) / 16) / 8;
      g.u0 = u, g.v0 = v, g.u1 = u + 1.0f / 16, g.v1 = v + 1.0f / 8;
      f.glyphs.push_back(g);
    }
    for (int i = 0; i < 1000; ++i) f.kerning.push_back({uint16_t(33 + i % 94), uint16_t(33 + (i * 7) % 94), -1});
    fd.fonts = {f};
    pack::PackageWriter w;
    w.add("Texture3", "bench.page",
          pack::write_Texture3(pack::texture_from_argb(128, 128, std::vector<uint32_t>(128 * 128, 0x80FFFFFFu))),
          pack::Texture3Version);
    w.add("Font2", "bench", pack::write_Font2(fd), pack::Font2Version);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream in(bytes.data(), uint32_t(bytes.size()));
    ResourceCache::instance().load_package_once(in, "BenchFonts");
    Render2D::find_font(&s->font, "bench");
    // Without the font the glyph benchmarks would have nothing valid to time, so the run stops
    // here.
    if (!s->font) std::abort();
    return s;
  }();
  return *b;
}

// One scene with one packet list, opened by the constructor and ready for recording. There is no
// destructor that closes it: the caller has to call finish once, or do the same steps itself as
// layout_glyphs does.
struct Frame2D {
  rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
  // Into the back buffer, or into a small target whose pixels cost next to nothing.
  explicit Frame2D(rhi::Handle target = rhi::InvalidHandle)
  {
    rhi::RenderSceneDesc d;
    d.targets[0].texture = target;
    d.depth_target = rhi::InvalidHandle;
    rhi::create_packet_lists(&scene, d, 1, &list);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(list, 0, 0, 0, 0);
  }
  // Recording alone leaves the replay and present out of the timing.
  void finish(benchmark::State& state, bool draw)
  {
    // Only the closing steps are left out when draw is false. Opening the scene and list in the
    // constructor is timed in both modes.
    if (!draw) state.PauseTiming();
    // The list goes first, then its scene is closed, and only then does the frame end.
    rhi::destroy_packet_list(list);
    rhi::close_scene(scene);
    rhi::end_frame();
    if (!draw) state.ResumeTiming();
  }
};

// Quad i of a frame: its texture (one atlas, or 8 textures over 4 layers) and its place.
struct QuadPlace {
  // Points into Bench2D::frames, which does not change after the setup, so the pointer stays
  // valid.
  const Render2D::ImageFrame* frame;
  uint32_t layer;
  float x, y;
};
QuadPlace quad_place(Bench2D& b, int i, bool spread)
{
  // With spread, quad 9 gets texture 1, layer 10 + 1 = 11 and the place (63, 117). Eight quads in
  // a row share a layer, and the pattern repeats after 32. Since x stays below 600 and y below
  // 440, a 16-pixel quad lies wholly within 640 x 480.
  return {&b.frames[spread ? i % 8 : 0], spread ? 10u + uint32_t(i / 8 % 4) : 10u, float(i * 7 % 600),
          float(i * 13 % 440)};
}

// Hands the quads to Render2D one by one between begin and end, and end receives the list they are
// to be drawn through. Each iteration is a frame of its own with the same quads.
void render2d_quads(benchmark::State& state, bool spread, bool draw)
{
  Bench2D& b = bench2d();
  Render2D& r = Render2D::instance();
  const int n = int(state.range(0));
  for (auto _ : state) {
    Frame2D f;
    r.begin();
    for (int i = 0; i < n; ++i) {
      const QuadPlace q = quad_place(b, i, spread);
      r.draw_image(q.frame, q.x, q.y, 16, 16, q.layer, 1, 1, 1, 1, Alpha);
    }
    r.end(f.list, 0, 0, 0, 0);
    f.finish(state, draw);
  }
  // Read after the loop, so it describes the last frame. Every frame draws the same quads, so it
  // is not a sum over the iterations.
  state.counters["packets"] = r.last_packet_count();
  state.SetItemsProcessed(state.iterations() * n);
}

// The peer: the same vertices, one packet each, the same pipeline, states and texture sets.
void packet_quads(benchmark::State& state, bool spread, bool draw)
{
  Bench2D& b = bench2d();
  Render2D& r = Render2D::instance();
  const int n = int(state.range(0));
  rhi::DynamicData& dyn = rhi::dynamic_data();
  for (auto _ : state) {
    Frame2D f;
    for (int i = 0; i < n; ++i) {
      const QuadPlace q = quad_place(b, i, spread);
      // Aligned to the vertex size so that the byte offset divides evenly into base_vertex below:
      // an offset of 12 vertex sizes gives 12.
      const uint32_t at = dyn.alloc_vertices(6 * sizeof(Vertex2DPTC), sizeof(Vertex2DPTC));
      if (at == rhi::DynamicData::AllocFailed) break;
      auto* v = reinterpret_cast<Vertex2DPTC*>(dyn.vertex_data() + at);
      // Shifts the quad by half a pixel and turns y upwards for the peer's matrix. A quad at (63,
      // 117) gets l = 62.5, rt = 78.5, t = -117.5 and bt = -133.5.
      const float z = layer_z_2d(q.layer), l = q.x - 0.5f, rt = q.x + 15.5f, t = -(q.y + 0.5f), bt = -(q.y + 16.5f);
      // Two triangles without an index buffer, so the corners at top left and bottom right are
      // written twice.
      v[0] = {l, t, z, 0, 0, 0xFFFFFFFFu}, v[1] = {rt, t, z, 0.25f, 0, 0xFFFFFFFFu}, v[2] = {rt, bt, z, 0.25f, 0.25f, 0xFFFFFFFFu};
      v[3] = v[0], v[4] = v[2], v[5] = {l, bt, z, 0, 0.25f, 0xFFFFFFFFu};
      rhi::RenderPacket p;
      p.vertex_stream_count = 1;
      p.vertex_buffers[0] = dyn.vertex_buffer();
      p.base_vertex = int32_t(at / sizeof(Vertex2DPTC));
      p.pipeline_state = r.image_pipeline(Alpha);
      p.vertex_const_buffer_count = 1;
      // All packets share the one buffer filled in the setup, so no constant write is timed here.
      p.vertex_const_buffers[0] = b.peer_cb;
      p.texture_set = r.texture_set_of(r.texture_index(q.frame->texture));
      p.primitive_count = 2;
      p.cull_mode = 0;
      rhi::submit_packet(f.list, p);
    }
    f.finish(state, draw);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The flags are spread, then draw. The pairs with equal flags are the ones to compare: Render2D
// against single packets.
void BM_Render2D_Record_Atlas(benchmark::State& s) { render2d_quads(s, false, false); }
void BM_Packets_Record_Atlas(benchmark::State& s) { packet_quads(s, false, false); }
void BM_Render2D_Record_8Tex4Layers(benchmark::State& s) { render2d_quads(s, true, false); }
void BM_Packets_Record_8Tex4Layers(benchmark::State& s) { packet_quads(s, true, false); }
void BM_Render2D_Frame_Atlas(benchmark::State& s) { render2d_quads(s, false, true); }
void BM_Packets_Frame_Atlas(benchmark::State& s) { packet_quads(s, false, true); }
void BM_Render2D_Frame_8Tex4Layers(benchmark::State& s) { render2d_quads(s, true, true); }
void BM_Packets_Frame_8Tex4Layers(benchmark::State& s) { packet_quads(s, true, true); }

// Ten lines of 100 characters a round; the pass is ended outside the timing, into a 4 x 4 target so
// that the device's work does not run on into the timed part.
void layout_glyphs(benchmark::State& state, bool integer)
{
  Bench2D& b = bench2d();
  Render2D& r = Render2D::instance();
  // Created on the first call, after bench2d has made the device, and kept for both layouts.
  static const rhi::Handle tiny = [] {
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = d.height = 4;
    d.flags = rhi::tfRenderTarget;
    return rhi::create_texture(d);
  }();
  std::u16string line;
  // 31 and 94 have no common factor, so the first 94 characters are all different and the last six
  // repeat the first six. The second one is 33 + 31 = 64.
  for (int i = 0; i < 100; ++i) line.push_back(char16_t(33 + (i * 31) % 94));
  FontRenderer& fr = r.font_renderer();
  for (auto _ : state) {
    r.begin();
    fr.set_font(b.font);
    for (int l = 0; l < 10; ++l) {
      if (integer)
        fr.draw_text_int(0, float(l * 16), 5, 1, 1, 0, 2000, 40, line.c_str(), 0xFFFFFFFFu, nullptr, 0, HAlignLeft, VAlignTop);
      else
        fr.draw_text(0, float(l * 16), 5, 1, 1, 0, 2000, 40, line.c_str(), 0xFFFFFFFFu, nullptr, 0, HAlignLeft, VAlignTop);
    }
    state.PauseTiming();
    // Opened while the timer is stopped, unlike in the quad benchmarks. The closing steps are
    // written out below because finish with draw false would pause a timer that is already paused.
    Frame2D f(tiny);
    r.end(f.list, 0, 0, 0, 0);
    rhi::destroy_packet_list(f.list);
    rhi::close_scene(f.scene);
    rhi::end_frame();
    state.ResumeTiming();
  }
  // Ten lines of 100 characters make 1000 items a round, so the rate reads as glyphs per second.
  state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_Glyphs_FloatLayout(benchmark::State& s) { layout_glyphs(s, false); }
void BM_Glyphs_IntLayout(benchmark::State& s) { layout_glyphs(s, true); }

} // namespace

// The argument reaches the benchmark as state.range(0), the number of quads in a frame.
BENCHMARK(BM_Render2D_Record_Atlas)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Packets_Record_Atlas)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Render2D_Record_8Tex4Layers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Packets_Record_8Tex4Layers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Render2D_Frame_Atlas)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packets_Frame_Atlas)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render2D_Frame_8Tex4Layers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packets_Frame_8Tex4Layers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Takes no argument, because layout_glyphs has a fixed amount of text.
BENCHMARK(BM_Glyphs_FloatLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Glyphs_IntLayout)->Unit(benchmark::kMicrosecond);
