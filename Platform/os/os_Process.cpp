/*
 * Reads the environment, builds folder chains and ends the process, in separate functions that
 * share no state.
 */
#include "Platform/os/os_Process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

const char* get_env(const char* name) { return name ? std::getenv(name) : nullptr; }

bool make_dirs(const char* path)
{
  if (!path || !*path) return false;
  char tmp[4096];
  size_t len = std::strlen(path);
  if (len >= sizeof tmp) return false;
  std::memcpy(tmp, path, len + 1);
  // Cuts the copy at each slash in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 avoids an
  // empty name for the root.
  for (size_t i = 1; i <= len; ++i) {
    if (tmp[i] != '/' && tmp[i] != 0) continue;
    char c = tmp[i];
    tmp[i] = 0;
    if (::mkdir(tmp, 0700) != 0 && errno != EEXIST)
      return false;
    tmp[i] = c;
  }
  struct stat st;
  // EEXIST is also what a plain file gives, so the final check decides.
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void exit_process(int code)
{
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

} // namespace os
