// One key press and release through the whole road: pushed onto SDL's queue, pumped, turned into window
// messages by the input seam, handed by the shell's procedure to the window-message table and by the
// keyboard to four listeners. The peer calls the same four listeners in a plain loop, so the difference
// is what the road costs per key event.
//
// One controller report the same way: a virtual pad's stick moves, SDL's joystick update makes the event,
// the seam builds the report, the procedure hands it to the report decoder and the gamepad to a
// listener. The peer reads the same state from SDL's controller in a plain loop.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>

#include "App/qw_WindowProc.h"
#include "Core/core_InputListeners.h"
#include "Driver/input_GamepadRaw.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_KeyboardWin32.h"
#include "tests/support/support_VirtualPad.h"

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

struct Sticks final : GamepadListener {
  void on_stick(uint32_t, float dx, float, uint32_t, uint32_t) override { sum += dx; }
  float sum = 0;
};

void BM_PadReportThroughThePump(benchmark::State& state)
{
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  qw::Shell shell;
  if (!shell.window.create("bench", 64, 64, win::Style::Windowed, &qw::wnd_proc, &shell, false) ||
      SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    state.SkipWithError("no window or no joysticks");
    return;
  }
  SDL_Joystick* j = support::attach_virtual_pad();
  InputSystem system;
  system.initialize(nullptr);
  Gamepad* pad = system.raw_gamepad(0);
  if (!j || !pad) {
    state.SkipWithError("no virtual pad");
    return;
  }
  Sticks l;
  pad->listeners().add_listener(&l);
  int16_t v = 0;
  for (auto _ : state) {
    v = v == 20000 ? int16_t(-20000) : int16_t(20000);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, v);
    win::pump_messages();
  }
  benchmark::DoNotOptimize(l.sum);
  state.SetItemsProcessed(int64_t(state.iterations()));  // reports
  pad->listeners().remove_listener(&l);
  system.uninitialize();
  SDL_JoystickClose(j);
  SDL_JoystickDetachVirtual(0);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  shell.window.destroy();
  win::pump_messages();
}
BENCHMARK(BM_PadReportThroughThePump);

void BM_PlainControllerReads(benchmark::State& state)
{
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Joystick* j = support::attach_virtual_pad();
  SDL_GameController* c = j ? SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(j)) : nullptr;
  if (!c) c = SDL_GameControllerOpen(0);
  if (!c) {
    state.SkipWithError("no virtual pad");
    return;
  }
  Sticks l;
  GamepadListener* listener = &l;
  benchmark::DoNotOptimize(listener);
  int last = 0;
  for (auto _ : state) {
    // The state a report carries: sticks, triggers and the buttons.
    int sum = 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) sum += SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(a));
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) sum += SDL_GameControllerGetButton(c, SDL_GameControllerButton(b));
    if (sum != last) listener->on_stick(0, float(sum - last), 0, 0, 0);
    last = sum ^ 1;
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(l.sum);
  state.SetItemsProcessed(int64_t(state.iterations()));
  SDL_GameControllerClose(c);
  SDL_JoystickClose(j);
  SDL_JoystickDetachVirtual(0);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}
BENCHMARK(BM_PlainControllerReads);

} // namespace
