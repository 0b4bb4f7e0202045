#pragma once
// The local calendar date and time of day.
#include <cstdint>

namespace os {

struct LocalTime {
  uint32_t year = 0;
  uint32_t month = 0;  // 1..12
  uint32_t day = 0;    // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
};

LocalTime local_time();

} // namespace os
