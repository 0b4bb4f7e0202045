#pragma once
// The program shell: the entry point's start-up steps, the game window, the frame loop and the fixed
// shutdown order. The window's procedure and the deferred start-up live in qw_WindowProc.
#include <cstdint>

class AppShell;

namespace qw {

using AppFactory = AppShell* (*)();
// The game's factory; the shell calls it once.
extern AppFactory g_app_factory;
AppShell* App_Create();

// Exit codes: 0 after a normal run, 13 when the start-up fails before the window exists, -13 when the
// window cannot be created.
int shell_main(int argc, char** argv);

} // namespace qw
