/*
 * Guards changes to the shared time state: each setter checks its input first and logs what it
 * accepts or refuses, except that an accepted step is silent.
 */
#include "Core/core_TimeLine.h"

#include "Core/dbg_Log.h"

namespace {
constexpr const char* TimeLineChannel = "TimeLine";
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
  Log::note(TimeLineChannel, "%s\n", frozen ? "frozen" : "un-frozen");
}

void TimeLine::set_scale(float scale)
{
  // A NaN fails this comparison too, so it lands in the warning branch.
  if (scale > 1e-6f) {
    _scale = scale;
    Log::note(TimeLineChannel, "scale set to %.3f\n", double(scale));
  } else {
    Log::warning(TimeLineChannel, "invalid scale (%f), ignoring\n", double(scale));
  }
}

void TimeLine::step(float seconds)
{
  if (!_frozen) {
    Log::warning(TimeLineChannel, "can't step if not frozen\n");
    return;
  }
  if (seconds <= 0.0f) {
    Log::warning(TimeLineChannel, "invalid step (%f), ignoring\n", double(seconds));
    return;
  }
  // Steps add up until clear_step().
  _pending_step += seconds;
}
