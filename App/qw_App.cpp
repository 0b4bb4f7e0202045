/*
 * Makes the App in tmp_mem and returns it as an AppShell.
 */
#include "App/Game/qw_App.h"
#include "App/qw_Shell.h"
#include "Core/mem_Allocator.h"

namespace qw {

AppShell* App_Create() { return mem::tmp_mem().make<App>(); }

} // namespace qw
