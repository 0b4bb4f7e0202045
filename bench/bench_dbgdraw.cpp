// One frame of debug drawing, 20 000 2-D segments and 4 000 characters (100 texts of 40), through the
// debug layer (vertices written straight into its mapped buffers, then its frame render into a packet
// list), against Dear ImGui's draw list building the same lines and texts (AddLine, AddText) on the
// CPU. The layer's side records its packets but never replays them. Run headless with
// SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>

#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"

namespace {

constexpr int Segments = 20000, Texts = 100;
const char* const BenchText = "frame 00123  dp 456  tri 7'890'123  ok!!";
static_assert(sizeof("frame 00123  dp 456  tri 7'890'123  ok!!") == 41, "40 characters a text");

void add_dbg_frame()
{
  const uint32_t color = 0xFF20C0FFu;
  for (int i = 0; i < Segments; ++i) {
    const int x = i % 1280, y = (i * 7) % 720;
    rhi::DbgDraw::line_2d(x, y, x + 13, y + 5, color);
  }
  for (int t = 0; t < Texts; ++t) rhi::DbgDraw::text(10 + (t % 4) * 300, 10 + (t / 4) * 14, color, "%s", BenchText);
}

void dbg_frame(bool replay)
{
  rhi::RenderSceneDesc d;
  rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
  rhi::create_packet_lists(&scene, d, 1, &list);
  rhi::submit_scene(scene);
  rhi::PacketList::begin(list, 0, 0, 0, 0);
  add_dbg_frame();
  rhi::DbgDraw::render(list, Matrix4(), Matrix4());
  rhi::destroy_packet_list(list);
  rhi::close_scene(scene);
  if (replay) rhi::end_frame();
}

bool dbg_ready()
{
  static const bool ok = [] {
    if (!rhi::create_device(rhi_Config{})) return false;
    rhi::DbgDraw::init();
    // The categories grow to the frame's size over a few frames first.
    for (int i = 0; i < 30; ++i) dbg_frame(true);
    return true;
  }();
  return ok;
}

void BM_DbgDrawFrame(benchmark::State& state)
{
  if (!dbg_ready()) {
    state.SkipWithError("no render device");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    rhi::end_frame(); // the previous iteration's scene, outside the measure
    state.ResumeTiming();
    dbg_frame(false);
  }
  rhi::end_frame();
  // Every primitive of the frame fitted: the warm-up grew the categories far enough.
  if (rhi::DbgDraw::category(rhi::DbgDraw::Line2D).capacity < Segments * 32 ||
      rhi::DbgDraw::category(rhi::DbgDraw::TextNormal).capacity < Texts * 40 * 144)
    state.SkipWithError("categories did not grow to the frame");
  state.counters["segments"] = Segments;
  state.counters["chars"] = Texts * 40;
}
BENCHMARK(BM_DbgDrawFrame)->Unit(benchmark::kMicrosecond);

void BM_ImDrawListFrame(benchmark::State& state)
{
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 720);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  ImGui::NewFrame();
  ImDrawList list(ImGui::GetDrawListSharedData());
  const ImU32 color = 0xFF20C0FFu;
  for (auto _ : state) {
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(io.Fonts->TexID);
    for (int i = 0; i < Segments; ++i) {
      const float x = float(i % 1280), y = float((i * 7) % 720);
      list.AddLine(ImVec2(x, y), ImVec2(x + 13, y + 5), color);
    }
    for (int t = 0; t < Texts; ++t)
      list.AddText(ImVec2(float(10 + (t % 4) * 300), float(10 + (t / 4) * 14)), color, BenchText);
    benchmark::DoNotOptimize(list.VtxBuffer.Data);
  }
  state.counters["vertices"] = float(list.VtxBuffer.Size);
  ImGui::EndFrame();
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImDrawListFrame)->Unit(benchmark::kMicrosecond);

} // namespace
