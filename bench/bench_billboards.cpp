// 10 000 billboards a frame: each writes its six vertices into the frame's dynamic ring and appends its
// packet, against the plain form, the same 216 bytes a billboard written into a mapped vertex buffer in
// a loop, in one run. Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tools/pack/pack_Material.h"
#include "visual3d/v3_Billboard.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialDesc.h"
#include "bench/bench_BillboardMaterial.h"

namespace {

// Compares the processor cost of two ways to fill dynamic vertex memory with the same quads. Both
// benchmarks share one BillboardBench, built on first use, which starts the device, registers the
// material and creates the boards and the plain buffer. The engine's path runs each board's
// add_dynamic_packets, while the peer recomputes the same sizes, positions and colour by formula,
// so a change to the constructor's values has to be repeated in the peer's loop. Neither loop
// submits a draw, so the times cover vertex writes and packet building alone.
constexpr uint32_t bench_billboard_count = 10000;


// The device with a ring that holds a frame of them, and the content's "billboard" material built from
// its sources in a folder of the run's own.
struct BillboardBench {
  std::vector<std::unique_ptr<viz3::Billboard>> boards;
  rhi::Handle plain = rhi::InvalidHandle;
  rhi::Handle texture = rhi::InvalidHandle;

  BillboardBench()
  {
    rhi_Config c;
    // A vertex is nine four-byte values (centre 3, corner 2, offset 1, uv 2, colour 1), 36 bytes,
    // and six of them make 216. The ring thus gets 10000 * 216 + 4096 = 2164096 bytes, and the
    // size has to be in the config before create_device reads it.
    c.dynamic_data.vertex_mem_size = int32_t(bench_billboard_count * 216 + 4096);
    if (!rhi::create_device(c)) {
      std::fprintf(stderr, "no render device\n");
      std::exit(1);
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarnis-bench-billboards";
    std::filesystem::create_directories(dir / "shaders");
    for (const char* f : {"vp-billboard.sl", "fp-billboard.sl"}) {
      std::ofstream o(dir / "shaders" / f, std::ios::binary);
      o << bench::content_file(std::string("shaders/") + f);
    }
    std::filesystem::current_path(dir);

    if (!bench::register_billboard_material()) {
      std::fprintf(stderr, "the billboard material does not load\n");
      std::exit(1);
    }
    rhi::TextureDesc td;
    td.format = rhi::tfA8R8G8B8;
    td.width = td.height = 4;
    texture = rhi::create_texture(td);
    for (uint32_t i = 0; i < bench_billboard_count; ++i) {
      auto b = std::make_unique<viz3::Billboard>();
      if (!b->set_blending(2)) {
        std::fprintf(stderr, "no billboard variant\n");
        std::exit(1);
      }
      b->image().assign(texture, 0, 0, 1, 1, false);
      // Widths cycle through 1 to 7 at a height of 2: board 9 has 9 % 7 = 2 and so a width of 3.
      // The peer halves these into corner distances, 1.5 and 1.
      b->set_size(1.0f + float(i % 7), 2.0f);
      b->set_color(Color(1.0f, 0.5f, 0.25f, 1.0f));
      // A grid of 100 columns by 100 rows at depth 50; the integer division gives the row, so
      // board 1234 stands at (34, 12, 50).
      b->set_local_xform(Matrix4::translation_matrix(Vector3{float(i % 100), float(i / 100), 50.0f}));
      b->get_world_pos();
      boards.push_back(std::move(b));
    }
    rhi::create_vertex_buffer(&plain, bench_billboard_count * 216, nullptr, rhi::usageDynamic);
  }
};

// The static is built by whichever benchmark calls first. Both call before their timed loop, so
// the set-up is in neither time.
BillboardBench& bench_billboards()
{
  static BillboardBench b;
  return b;
}

void BM_BillboardsIntoTheRing(benchmark::State& state)
{
  BillboardBench& b = bench_billboards();
  Array<rhi::RenderPacket> list(&mem::tmp_mem());
  const FixedName pass("default");
  for (auto _ : state) {
    // The ring was sized for one pass over the boards, so each iteration starts a new frame before
    // it writes.
    rhi::dynamic_data().next_frame();
    list.clear();
    for (auto& board : b.boards) board->add_dynamic_packets(pass, nullptr, &list);
    benchmark::DoNotOptimize(list.begin());
  }
  // The list is cleared each iteration, so this counts the last one: one packet a board. A board
  // that dropped out would make the engine look faster than it is.
  if (list.count() != bench_billboard_count) state.SkipWithError("not every billboard drew");
  state.SetItemsProcessed(int64_t(state.iterations()) * bench_billboard_count);
}
BENCHMARK(BM_BillboardsIntoTheRing)->Unit(benchmark::kMicrosecond);

// The peer: the same vertices for the same billboards, written straight into a mapped buffer.
void BM_PlainVertexWrites(benchmark::State& state)
{
  BillboardBench& b = bench_billboards();
  // The boards' colour in packed form, alpha in the top byte, then blue, green and red: 0.25 * 255
  // = 63.75 is cut to 0x3F and 0.5 * 255 = 127.5 to 0x7F.
  const uint32_t color = 0xFF3F7FFFu;
  for (auto _ : state) {
    auto* base = static_cast<viz3::Billboard::Vertex*>(rhi::map_vertex_buffer(b.plain, 0));
    viz3::Billboard::Vertex* v = base;
    for (uint32_t i = 0; i < bench_billboard_count; ++i) {
      const float cx = float(i % 100), cy = float(i / 100), w = (1.0f + float(i % 7)) * 0.5f, h = 1.0f;
      // Two triangles without an index buffer, so the top left and bottom right corners are
      // written twice. The uv table follows the same order, with v growing downwards.
      const float corners[6][2] = {{-w, h}, {w, h}, {w, -h}, {-w, h}, {w, -h}, {-w, -h}};
      const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 6; ++k, ++v) {
        v->centre[0] = cx;
        v->centre[1] = cy;
        v->centre[2] = 50.0f;
        v->corner[0] = corners[k][0];
        v->corner[1] = corners[k][1];
        v->offset = 0.0f;
        v->uv[0] = uv[k][0];
        v->uv[1] = uv[k][1];
        v->color = color;
      }
    }
    // The start of the buffer is passed, as v has run past its end by now.
    benchmark::DoNotOptimize(base);
    rhi::unmap_vertex_buffer(b.plain);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * bench_billboard_count);
}
BENCHMARK(BM_PlainVertexWrites)->Unit(benchmark::kMicrosecond);

} // namespace
