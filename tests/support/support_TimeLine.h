#pragma once
// The time line is one for the process: tests that freeze, scale or step it put it back with this.
#include "Core/core_TimeLine.h"

namespace support {

inline void reset_time_line()
{
  TimeLine& tl = TimeLine::instance();
  tl.set_frozen(false);
  tl.set_scale(1.0f);
  tl.clear_step();
}

} // namespace support
