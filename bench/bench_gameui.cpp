// One GameUI frame of N buttons in a wrapping selection group (begin_frame to end_frame, then the draw
// into a recording theme) against Dear ImGui building the same buttons in one frame (NewFrame to
// Render, CPU only) in the same run.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Render2D/gui_GameUI.h"
#include "tests/support/support_GameUITheme.h"

namespace {

std::vector<std::string> bench_labels(int n)
{
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("Button " + std::to_string(i));
  return out;
}

void BM_GameUI_Buttons(benchmark::State& state)
{
  const std::vector<std::string> labels = bench_labels(int(state.range(0)));
  support::RecordingTheme theme;
  GameUI::reset();
  const float h = 1.0f / float(labels.size() + 1);
  for (auto _ : state) {
    GameUI::begin_frame();
    GameUI::begin_sizer(GameUI::Vertical, 0, 0, GameUI::Plain);
    GameUI::begin_sel_group(true);
    for (const std::string& l : labels) benchmark::DoNotOptimize(GameUI::button(l.c_str(), 0.5f, h));
    GameUI::end_sel_group();
    GameUI::end_sizer();
    GameUI::end_frame(0.016f, nullptr);
    theme.calls.clear();
    GameUI::draw(&theme);
    benchmark::DoNotOptimize(theme.calls.data());
  }
}

void BM_ImGui_Buttons(benchmark::State& state)
{
  const std::vector<std::string> labels = bench_labels(int(state.range(0)));
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 0.016f;
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, hh = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &hh);
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::Begin("menu");
    for (const std::string& l : labels) benchmark::DoNotOptimize(ImGui::Button(l.c_str()));
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  ImGui::DestroyContext();
}

} // namespace

BENCHMARK(BM_GameUI_Buttons)->Arg(20)->Arg(60)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImGui_Buttons)->Arg(20)->Arg(60)->Arg(200)->Unit(benchmark::kMicrosecond);
