#include "Core/core_Tween.h"

#include <cmath>
#include <utility>

#include "Core/da_Enum.h"
#include "Core/dbg_Log.h"

namespace {

constexpr const char* TweenChannel = "Animation";
constexpr float Epsilon = 1e-6f;

} // namespace

Tween::Tween() = default;

void Tween::register_enum()
{
  if (da::Enum::is_registered("AnimationType")) return;
  da::Enum::register_enum("AnimationType");
  da::Enum::register_item("AnimationType", AnimationNone, "None");
  da::Enum::register_item("AnimationType", AnimationOnce, "Once");
  da::Enum::register_item("AnimationType", AnimationLoop, "Loop");
  da::Enum::register_item("AnimationType", AnimationLoopBack, "LoopBack");
  da::Enum::register_item("AnimationType", AnimationLoopWithDelay, "LoopWithDelay");
}

void Tween::set(float begin, float end, uint32_t type, uint32_t duration_ms, uint32_t delay_ms)
{
  _type = type;
  _duration = duration_ms;
  _delay = delay_ms;
  _begin = begin;
  _end = end;
  aim();
  _value = begin;
}

void Tween::aim()
{
  // A zero duration would give an infinite speed; such a tween goes to its end in one update instead.
  _speed = _duration ? (_end - _begin) / float(_duration) : 0.0f;
  if (std::fabs(_end - _begin) < Epsilon) {
    Log::warning(TweenChannel, "begin == end, no animation\n");
    _type = AnimationNone;
  }
}

void Tween::rewind()
{
  _value = _begin;
  _elapsed = 0;
  if (_type != AnimationNone) _enabled = true;
}

void Tween::reverse()
{
  std::swap(_begin, _end);
  aim();
}

void Tween::update(float dt)
{
  switch (_type) {
  case AnimationNone:
    _enabled = false;
    _value = _begin;
    break;

  case AnimationOnce: {
    _elapsed += dt > 0.0f ? uint32_t(dt) : 0u;
    float v = _value + _speed * dt;
    if (_elapsed >= _duration) {
      _enabled = false;
      v = _end;
    }
    if (_speed > 0.0f && v > _end) v = _end;
    if (_speed < 0.0f && v < _end) v = _end;
    _value = v;
    break;
  }

  case AnimationLoop: {
    if (!_duration) {
      _value = _begin;
      break;
    }
    _value += _speed * dt;
    // As many whole spans back as the value lies beyond the end (an end reached exactly stays), counted
    // at once so that a long frame does not loop here.
    float span = std::fabs(_end - _begin);
    float beyond = _speed > 0.0f ? _value - _end : _end - _value;
    if (beyond > 0.0f) {
      float k = std::ceil(beyond / span);
      _value += _speed > 0.0f ? -k * span : k * span;
    }
    break;
  }

  case AnimationLoopBack: {
    if (!_duration) {
      _value = _end;
      reverse();
      break;
    }
    float step = std::fabs(_speed * dt);
    // The rest of a step that passes an end is carried into the way back; a step of many spans folds
    // into its remainder first, so a long frame cannot spin here.
    float span = std::fabs(_end - _begin);
    if (span > Epsilon && step > 2.0f * span) step = std::fmod(step, 2.0f * span);
    while (step > Epsilon && _type == AnimationLoopBack) {
      float room = std::fabs(_end - _value);
      if (step < room) {
        _value += _speed > 0.0f ? step : -step;
        break;
      }
      step -= room;
      _value = _end;
      reverse();
    }
    break;
  }

  default: // "LoopWithDelay" and unknown kinds stand still
    break;
  }
}
