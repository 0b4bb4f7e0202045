#pragma once
// The script debugger: the line hook (ScriptEnv::debug_hook) that stops Lua at breakpoints and after
// steps, and the "script-env/..." request handlers a remote tool drives it with. Handlers run on the
// serving thread; whatever touches the Lua state, the thread records or the module records is handed
// to the main thread (the hook, its pause loop, the start of the frame update) and waited for at most
// MaxWaitMs, so a tool never reads a coroutine while Lua runs and never waits forever.
#include <cstdint>

struct ScriptBreakpoint {
  int32_t file_id;
  int32_t line;
  int32_t thread_id; // the tid given when it was set; it does not take part in the match
};

namespace script_debugger {

constexpr uint32_t MaxWaitMs = 2000;

// The eight handlers of the environment and the three thread views, into the request registries.
void register_env_handlers();
void register_thread_handlers();

// The calling thread becomes the one that runs Lua; detach forgets it and clears every stop and
// breakpoint (file ids name module records, which go with the environment).
void attach_main_thread();
void detach_main_thread();

// Main thread: runs the work handlers handed over and applies the holds and freezes they asked for.
void service();

} // namespace script_debugger
