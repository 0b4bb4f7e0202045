#include "App/qw_Shell.h"
#include "Core/core_Application.h"
#include "Core/mem_Allocator.h"

namespace qw {

namespace {
// The game's application until the game itself arrives: it starts, runs its frames and draws nothing.
class IdleApplication final : public Application {};
} // namespace

AppShell* App_Create() { return mem::tmp_mem().make<IdleApplication>(); }

} // namespace qw
