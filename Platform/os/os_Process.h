#pragma once
// Facts about the running process and its machine, and how it ends.
#include <cstddef>

namespace os {

// Full path of the executable into buf (cut to size-1); its length, 0 when unknown.
size_t exe_path(char* buf, size_t size);
// The computer's name into buf; false (buf left as it was) when it is unknown or does not fit.
bool computer_name(char* buf, size_t size);
// An environment variable, null when it is not set.
const char* get_env(const char* name);
// Creates a folder and any missing parents; true when it exists afterwards.
bool make_dirs(const char* path);
// Ends the process at once with the code, after flushing the standard streams; no destructors run.
[[noreturn]] void exit_process(int code);

} // namespace os
