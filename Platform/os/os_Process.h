#pragma once
// The process's environment, its folders, and how it ends.
#include <cstddef>

namespace os {

// An environment variable, null when it is not set.
const char* get_env(const char* name);
// Creates a folder and any missing parents; true when it exists afterwards.
bool make_dirs(const char* path);
// Ends the process at once with the code, after flushing the standard streams; no destructors run.
[[noreturn]] void exit_process(int code);

} // namespace os
