// One key press and release through the whole road: pushed onto SDL's queue, pumped, turned into window
// messages by the input seam, handed by the shell's procedure to the window-message table and by the
// keyboard to four listeners. The peer calls the same four listeners in a plain loop, so the difference
// is what the road costs per key event.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>

#include "App/qw_WindowProc.h"
#include "Core/core_InputListeners.h"
#include "Driver/input_KeyboardWin32.h"

namespace {

struct Counting final : KeyboardListener {
  void on_key_down(uint32_t vk) override { sum += vk; }
  void on_key_up(uint32_t vk) override { sum -= vk - 1; }
  uint64_t sum = 0;
};

void push_key(uint32_t window, bool down)
{
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window;
  e.key.keysym.scancode = SDL_SCANCODE_J;
  e.key.keysym.sym = SDLK_j;
  SDL_PushEvent(&e);
}

void BM_KeyThroughThePump(benchmark::State& state)
{
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  qw::Shell shell;
  if (!shell.window.create("bench", 64, 64, win::Style::Windowed, &qw::wnd_proc, &shell, false)) {
    state.SkipWithError(win::last_error());
    return;
  }
  KeyboardWin32 kb;
  kb.initialize(0);
  Counting l[4];
  for (Counting& c : l) kb.listeners().add_listener(&c);
  for (auto _ : state) {
    push_key(shell.window.id(), true);
    push_key(shell.window.id(), false);
    win::pump_messages();
  }
  for (Counting& c : l) benchmark::DoNotOptimize(c.sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);  // key events
  kb.uninitialize();
  shell.window.destroy();
  win::pump_messages();
}
BENCHMARK(BM_KeyThroughThePump);

void BM_PlainLoopToTheListeners(benchmark::State& state)
{
  Counting l[4];
  KeyboardListener* ls[4] = {&l[0], &l[1], &l[2], &l[3]};
  benchmark::DoNotOptimize(ls);
  for (auto _ : state) {
    for (KeyboardListener* k : ls) k->on_key_down('J');
    for (KeyboardListener* k : ls) k->on_key_up('J');
    benchmark::ClobberMemory();
  }
  for (Counting& c : l) benchmark::DoNotOptimize(c.sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_PlainLoopToTheListeners);

} // namespace
