#pragma once
// The program shell: the entry point's start-up steps, the game window with its splash, the window
// procedure with the deferred start-up on the first tick of the start-up timer, the developer keys,
// the frame loop and the fixed shutdown order.
//
// Input messages reach the window-message listeners as (message type of win::Msg, address of the
// win::Msg, 0).
#include <cstdint>

class AppShell;

namespace qw {

using AppFactory = AppShell* (*)();
// The game's factory; the shell calls it once.
extern AppFactory g_app_factory;
AppShell* App_Create();

constexpr uint32_t StartupTimerId = 777;
constexpr uint32_t StartupTimerPeriodMs = 60;

// Exit codes: 0 after a normal run, 13 when the start-up fails before the window exists, -13 when the
// window cannot be created.
int shell_main(int argc, char** argv);

} // namespace qw
