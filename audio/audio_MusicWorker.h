#pragma once
// The one job on the engine's thread pool that serves every music stream: it takes the commands the
// main thread posts through a 32-entry ring, then refills the buffers of the playing streams, every
// pass (a pass waits at least 3 ms for commands; with no stream playing it sleeps until the next post).
#include <cstdint>

class CriticalSection;
class MusicStream;
class MusicStreamOGG;

namespace music_worker {

constexpr uint32_t RingSize = 32;

enum Command : uint32_t {
  CmdOpen = 1,
  CmdClose = 2,
  CmdPlay = 3,
  CmdStop = 4,
  CmdPause = 5,
  CmdRestart = 6,
  CmdDestroy = 7,
  CmdVolume = 8,
};

union Argument {
  void* pointer;
  float volume;
};

// Registry of every stream, with the newcomer and dead lists the worker merges each pass.
void enter(MusicStream* s);
void leave(MusicStream* s);
// Guards the registry and the two hand-over lists.
CriticalSection& registry_lock();

// Waits for a free ring entry while the worker runs. While it does not run the command is logged and
// dropped (a destroy is carried out at once, nothing else touching streams then).
void post(MusicStreamOGG* s, Command code, Argument arg);

bool running();
// For tests: called on the worker thread at the top of every pass (stage 0) and after its commands
// (stage 1).
void set_pass_hook(void (*hook)(int stage));
// Passes the worker has begun since the process began.
uint32_t pass_count();
// True while the worker sleeps with no stream playing and every posted command carried out: it makes
// no passes then.
bool quiet();
// Makes a sleeping worker run one pass.
void wake();
// Streams the worker has taken into its active list since the process began.
uint32_t activated_count();
uint32_t active_count();

} // namespace music_worker
