#include "Platform/os/os_StateFolder.h"

#include <cstdio>

#include "Platform/os/os_Process.h"

namespace os {

bool user_state_folder(char* buf, size_t size)
{
  if (!buf || size == 0) return false;
  buf[0] = 0;
  // Relative values are invalid by the XDG rules and would land the files somewhere arbitrary.
  const char* state = get_env("XDG_STATE_HOME");
  int n;
  if (state && state[0] == '/') {
    n = std::snprintf(buf, size, "%s/tarnis", state);
  } else {
    const char* home = get_env("HOME");
    if (!home || home[0] != '/') return false;
    n = std::snprintf(buf, size, "%s/.local/state/tarnis", home);
  }
  if (n > 0 && size_t(n) < size) return true;
  buf[0] = 0;
  return false;
}

} // namespace os
