#include "App/qw_Shell.h"
#include "Core/core_Application.h"
#include "Core/core_Core.h"
#include "Core/mem_Allocator.h"
#include "audio/audio_AudioSystem.h"

namespace qw {

namespace {
// The game's application until the game itself arrives: it starts, runs its frames and draws nothing.
class IdleApplication final : public Application {};
} // namespace

AppShell* App_Create()
{
  // The engine modules the game runs on, in start-up order; the core initializes them on the first
  // timer tick. Without a sound device the audio system reports its failure and the game runs silent.
  Core::instance().register_module(&AudioSystem::instance());
  return mem::tmp_mem().make<IdleApplication>();
}

} // namespace qw
