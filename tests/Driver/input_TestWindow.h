#pragma once
// An offscreen game window driven by the shell's own procedure: tests push SDL events onto the real
// queue and pump them, so they reach the devices the way a device's events do.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "App/qw_WindowProc.h"
#include "Core/core_Core.h"
#include "Core/core_InputListeners.h"
#include "Driver/input_InputSystem.h"
#include "Platform/input/inp_Keys.h"
#include "Platform/input/inp_RawMice.h"
#include "Platform/input/inp_Tilt.h"
#include "Platform/input/inp_Touch.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_FakeClock.h"
#include "tests/support/support_VirtualPad.h"

namespace input_test {

using Events = std::vector<std::string>;

inline std::string num(float v)
{
  char b[32];
  std::snprintf(b, sizeof b, "%g", double(v));
  return b;
}

// Records every event of every device kind as text.
struct Recorder : KeyboardListener, MouseListener, TouchListener {
  void on_key_down(uint32_t vk) override { add("down " + std::to_string(vk)); }
  void on_key_up(uint32_t vk) override { add("up " + std::to_string(vk)); }
  void on_key_double_press(uint32_t vk) override { add("double " + std::to_string(vk)); }
  void on_char(uint32_t ch) override { add("char " + std::to_string(ch)); }
  void on_button_down(uint32_t b) override { add("bdown " + std::to_string(b)); }
  void on_button_up(uint32_t b) override { add("bup " + std::to_string(b)); }
  void on_move(float dx, float dy, uint32_t ms) override { add("move " + num(dx) + " " + num(dy) + " " + std::to_string(ms)); }
  void on_wheel(float s, uint32_t ms) override { add("wheel " + num(s) + " " + std::to_string(ms)); }
  void on_touch_down(uint32_t id) override { add("tdown " + std::to_string(id)); }
  void on_touch_up(uint32_t id) override { add("tup " + std::to_string(id)); }
  void on_touch_move(uint32_t id, float dx, float dy) override
  {
    add("tmove " + std::to_string(id) + " " + num(dx) + " " + num(dy));
  }
  void add(std::string s) { events.push_back(std::move(s)); }
  Events take()
  {
    Events e;
    e.swap(events);
    return e;
  }
  Events events;
};

// The shell's window, shown, entered as the core's windows 0 and 1, with its focus-gained event queued.
inline ::testing::AssertionResult open_game_window(qw::Shell& shell, const char* title, uint32_t w, uint32_t h)
{
  if (!shell.window.create(title, w, h, win::Style::Windowed, &qw::wnd_proc, &shell, false))
    return ::testing::AssertionFailure() << win::last_error();
  shell.window.show();
  Core::instance().set_window(&shell.core_window, 0);
  Core::instance().set_window(&shell.core_window, 1);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = shell.window.id();
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  if (SDL_PushEvent(&e) != 1) return ::testing::AssertionFailure() << SDL_GetError();
  return ::testing::AssertionSuccess();
}

class InputWindow : public ::testing::Test {
protected:
  static constexpr uint32_t Width = 320, Height = 240;

  void SetUp() override
  {
    inp::release_all_keys();
    inp::set_raw_mice(nullptr, 0);
    inp::override_digitizer_flags(-1);
    inp::sdl_tilt().forget();
    ASSERT_TRUE(open_game_window(shell, "input", Width, Height));
    pump();
  }

  void TearDown() override
  {
    shell.window.destroy();
    // The quit the destruction posted, and the window's last events behind it, reach no later test.
    for (int i = 0; i < 4 && !win::pump_messages(); ++i) {}
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Core::instance().set_window(nullptr, 0);
    Core::instance().set_window(nullptr, 1);
    inp::override_digitizer_flags(-1);
    inp::set_raw_mice(nullptr, 0);
  }

  void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  void pump() { win::pump_messages(); }

  void key(SDL_Scancode sc, SDL_Keycode sym, bool down, uint16_t mod = 0, bool repeat = false)
  {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = shell.window.id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    push(e);
    pump();
  }
  void focus(bool gained)
  {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = shell.window.id();
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    push(e);
    pump();
  }
  void motion(int32_t x, int32_t y, int32_t xrel, int32_t yrel, uint32_t which = 0)
  {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = shell.window.id();
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    push(e);
    pump();
  }
  void mouse_button(uint8_t button, bool down, uint32_t which = 0)
  {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = shell.window.id();
    e.button.which = which;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    push(e);
    pump();
  }
  void wheel(int32_t steps, uint32_t which = 0)
  {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = shell.window.id();
    e.wheel.which = which;
    e.wheel.y = steps;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push(e);
    pump();
  }
  void finger(uint32_t type, int64_t id, float x, float y)
  {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 7;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.windowID = shell.window.id();
    push(e);
    pump();
  }
  // A message no SDL device makes, straight to the procedure.
  void send(const win::Msg& m) { qw::wnd_proc(&shell, shell.window, m); }

  support::FakeClock clock;
  support::CaptureLog log;
  qw::Shell shell;
  Recorder rec;
};

// The window with SDL's joysticks up and the input module's instance taken down after each test, for
// tests that attach virtual pads next to the keyboard and mouse.
class PadInputWindow : public InputWindow {
protected:
  void SetUp() override
  {
    InputWindow::SetUp();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override
  {
    // The module lets go of its pads before they are closed and detached.
    if (InputSystem::instance().initialized()) InputSystem::instance().uninitialize();
    InputSystem::destroy_instance();
    for (SDL_Joystick* j : joysticks) SDL_JoystickClose(j);
    support::detach_virtual_pads();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    InputWindow::TearDown();
  }
  SDL_Joystick* attach_pad()
  {
    SDL_Joystick* j = support::attach_virtual_pad();
    EXPECT_NE(j, nullptr) << SDL_GetError();
    if (j) joysticks.push_back(j);
    return j;
  }

  std::vector<SDL_Joystick*> joysticks;
};

} // namespace input_test
