#include "App/Game/App_Mission.h"

#include "Core/dbg_Log.h"

namespace qw {

void App_Mission::enter() { Log::note("App_Mission", "entered\n"); }
void App_Mission::leave() { Log::note("App_Mission", "left\n"); }

} // namespace qw
