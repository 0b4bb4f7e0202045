#include "Platform/os/os_FileTime.h"

#include <sys/stat.h>

namespace os {

bool file_write_time(const char* path, int64_t* time_us)
{
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  if (time_us) *time_us = int64_t(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
  return true;
}

} // namespace os
