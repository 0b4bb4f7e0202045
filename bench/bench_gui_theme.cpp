// The game's GUI theme drawing one completed GameUI frame (a titled panel, buttons, texts and bars)
// into the 2-D renderer's batches, against the tests' plain theme drawing the same frame, in one run.
// The pass is opened and closed into a real packet list; the frame end (the GPU's part) is not timed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "App/Game/qw_GuiTheme.h"
#include "bench/bench_Render2DPass.h"
#include "Core/core_Hash.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_Device.h"
#include "tests/support/support_GameUITheme.h"

namespace {

bool theme_bench_device()
{
  static const bool ok = [] {
    if (!rhi::device() && !rhi::create_device(rhi_Config{})) return false;
    return Render2D::instance().initialize(nullptr);
  }();
  return ok;
}

// n items: one titled panel holding buttons, texts and bars in turn.
void build_theme_frame(int n, const std::vector<std::string>& labels)
{
  GameUI::begin_frame();
  GameUI::set_next_item_tag(calc_hash("pause-menu"));
  GameUI::begin_sizer(GameUI::Vertical, 0.8f, 0, GameUI::Panel);
  GameUI::begin_sel_group(true);
  const float h = 0.9f / float(n);
  for (int i = 0; i < n - 1; ++i) {
    switch (i % 3) {
    case 0: GameUI::button(labels[size_t(i)].c_str(), 0.7f, h); break;
    case 1: GameUI::text(labels[size_t(i)].c_str(), 1, 0.7f, h); break;
    default: GameUI::bar(0.5f, 0.7f, h); break;
    }
  }
  GameUI::end_sel_group();
  GameUI::end_sizer();
  GameUI::end_frame(0.016f, nullptr);
}

template <class Theme>
void draw_frames(benchmark::State& state, Theme& theme)
{
  if (!theme_bench_device()) {
    state.SkipWithError("no render device");
    return;
  }
  const int n = int(state.range(0));
  std::vector<std::string> labels;
  for (int i = 0; i < n; ++i) labels.push_back("Item " + std::to_string(i));
  GameUI::reset();
  build_theme_frame(n, labels);
  build_theme_frame(n, labels);
  bench2d::time_passes(state, [&](Render2D&) { GameUI::draw(&theme); });
}

void BM_GuiTheme_Frame(benchmark::State& state)
{
  qw::GuiTheme theme;
  theme.set_frame_state(nullptr, 0.5f, false, 1.0f);
  draw_frames(state, theme);
}

void BM_PlainTheme_Frame(benchmark::State& state)
{
  support::PlainTheme theme;
  draw_frames(state, theme);
}

} // namespace

BENCHMARK(BM_GuiTheme_Frame)->Arg(20)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTheme_Frame)->Arg(20)->Arg(60)->Unit(benchmark::kMicrosecond);
