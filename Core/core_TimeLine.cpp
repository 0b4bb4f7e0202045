#include "Core/core_TimeLine.h"

#include "Core/dbg_Log.h"

namespace {
constexpr const char* Channel = "TimeLine";
}

TimeLine& TimeLine::instance()
{
  static TimeLine t;
  return t;
}

void TimeLine::set_frozen(bool frozen)
{
  if (frozen == _frozen) return;
  _frozen = frozen;
  Log::note(Channel, "%s\n", frozen ? "frozen" : "un-frozen");
}

void TimeLine::set_scale(float scale)
{
  if (scale > 1e-6f) {
    _scale = scale;
    Log::note(Channel, "scale set to %.3f\n", double(scale));
  } else {
    Log::warning(Channel, "invalid scale (%f), ignoring\n", double(scale));
  }
}

void TimeLine::step(float seconds)
{
  if (!_frozen) {
    Log::warning(Channel, "can't step if not frozen\n");
    return;
  }
  if (seconds <= 0.0f) {
    Log::warning(Channel, "invalid step (%f), ignoring\n", double(seconds));
    return;
  }
  _pending_step += seconds;
}
