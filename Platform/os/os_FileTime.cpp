/*
 * Picks the last-write entry, index 2, out of the three times file_times delivers.
 */
#include "Platform/os/os_FileTime.h"

#include "Platform/os/os_Dir.h"

namespace os {

bool file_write_time(const char* path, int64_t* time_us)
{
  int64_t times[3];
  if (!path || !file_times(path, times)) return false;
  if (time_us) *time_us = times[2];
  return true;
}

} // namespace os
