/*
 * Splits the real-time clock into local calendar fields plus milliseconds, both taken from one
 * clock reading.
 */
#include "Platform/os/os_LocalTime.h"

#include <ctime>

namespace os {

LocalTime local_time()
{
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  localtime_r(&ts.tv_sec, &t);
  LocalTime r;
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  r.year = uint32_t(t.tm_year + 1900);
  r.month = uint32_t(t.tm_mon + 1);
  r.day = uint32_t(t.tm_mday);
  r.hour = t.tm_hour;
  r.minute = t.tm_min;
  r.second = t.tm_sec;
  r.millisecond = int32_t(ts.tv_nsec / 1000000);
  return r;
}

} // namespace os
