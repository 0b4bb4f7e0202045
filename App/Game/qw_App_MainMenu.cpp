#include "App/Game/qw_App_MainMenu.h"

#include "Core/dbg_Log.h"

namespace qw {

void App_MainMenu::enter() { Log::note("MainMenu", "entered\n"); }
void App_MainMenu::leave() { Log::note("MainMenu", "left\n"); }
void App_MainMenu::update(int32_t elapsed_ms) { (void)elapsed_ms; }
void App_MainMenu::draw() { ++_frames; }

} // namespace qw
