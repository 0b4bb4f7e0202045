/*
 * Walks the numeric entries of /proc and hands the target of each readable exe link to a callback,
 * on the caller's thread.
 */
#include "Platform/os/os_ProcessList.h"

#include <cstdio>

#include <dirent.h>
#include <unistd.h>

namespace os {

bool for_each_process_image(ProcessImageFn fn, void* context)
{
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  while (dirent* e = ::readdir(proc)) {
    const char* n = e->d_name;
    bool digits = *n != 0;
    for (const char* c = n; *c; ++c) digits = digits && *c >= '0' && *c <= '9';
    if (!digits) continue;
    char link[300];
    std::snprintf(link, sizeof link, "/proc/%s/exe", n);
    char path[4096];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t len = ::readlink(link, path, sizeof path - 1);
    if (len <= 0) continue;
    path[len] = 0;
    // The path is overwritten by the next round; a callback must copy what it keeps.
    if (fn) fn(context, path);
  }
  ::closedir(proc);
  return true;
}

} // namespace os
