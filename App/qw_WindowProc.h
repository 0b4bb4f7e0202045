#pragma once
// The shell state that the entry point and the game window's procedure share, and the procedure itself:
// the splash before start-up, the deferred start-up on the first tick of the start-up timer, activation
// and focus, input handed to the window-message listeners, and the developer hot keys.
//
// Input messages reach the listeners as (message type of win::Msg, address of the win::Msg, 0).
#include <cstdint>

#include "App/qw_ConsoleLogOutput.h"
#include "App/qw_FrameLoop.h"
#include "App/qw_StartupConfig.h"
#include "Core/core_Core.h"
#include "Platform/window/win_Paint.h"
#include "Platform/window/win_Window.h"

class AppShell;
class CommandLine;
class DataTree;

namespace qw {

constexpr uint32_t StartupTimerId = 777;
constexpr uint32_t StartupTimerPeriodMs = 60;

// What the core asks of the game window.
class GameWindow final : public CoreWindow {
public:
  explicit GameWindow(win::Window& w) : _w(w) {}
  bool client_size(int* width, int* height) const override;
  void set_title(const char* title) override;
  void* native_window() const override { return _w.sdl_window(); }

private:
  win::Window& _w;
};

struct Logo {
  win::Bitmap bitmap;
  bool loaded = false;
  float duration = 0.0f;  // seconds
};

struct Shell {
  CommandLine* cmd_line = nullptr;
  char exe_folder[1024] = ".";
  char exe_path[1024] = {};
  AppShell* app = nullptr;
  win::Window window;
  GameWindow core_window{window};
  DataTree* config = nullptr;
  StartupSettings settings;
  // The loop carries started, window active, frame stats request and the frame times.
  FrameLoop loop;
  bool keyboard_focus = true;
  bool app_paints_itself = false;
  Logo logos[MaxLogos];
  uint32_t logo_count = 0;
  uint32_t current_logo = 0;
  uint32_t logo_start = 0;  // ms tick count
  uint32_t progress_index = 0, progress_count = 0;
  bool console_created = false;
  ConsoleInput console_input;
};

// The procedure of the game window; user is the Shell.
void wnd_proc(void* user, win::Window& window, const win::Msg& m);

// The splash as the window's paint message draws it before start-up.
void paint_splash(Shell& s);

} // namespace qw
