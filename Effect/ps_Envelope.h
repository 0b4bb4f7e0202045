#pragma once
// Envelopes: piecewise-linear functions of a particle's age with two, three or four points, written into
// one property of every live particle (alpha, colour, rotation or size multipliers). Each runtime
// effector keeps its description _desc and the segment values derive() computes from it, so that
// evaluating costs a few comparisons and one multiply-add per value.
#include <cstdint>

#include "Core/da_Serializable.h"
#include "Effect/ps_ParticleMemory.h"

struct ps__Envelope_2pt {
  float duration = 2.0f;
  float initial_value = 1.0f;
  float final_value = 0.0f;
  DA_DESCRIBED(ps__Envelope_2pt);
};

struct ps__Envelope_3pt {
  float duration = 2.0f;
  float fadeout_duration = 0.5f;
  float initial_value = 1.0f;
  float peak_value = 1.0f;
  float final_value = 0.0f;
  DA_DESCRIBED(ps__Envelope_3pt);
};

struct ps__Envelope_4pt {
  float duration = 2.0f;
  float fadein_duration = 0.5f;
  float fadeout_duration = 0.5f;
  float initial_value = 0.0f;
  float peak_value = 1.0f;
  float final_value = 0.0f;
  DA_DESCRIBED(ps__Envelope_4pt);
};

struct ps__ColorEnvelope3pt {
  float duration = 2.0f;
  float fadeout_duration = 0.5f;
  uint32_t initial_color = 0xFF000000u;
  uint32_t peak_color = 0xFFFFFFFFu;
  uint32_t final_color = 0xFF000000u;
  DA_DESCRIBED(ps__ColorEnvelope3pt);
};

struct ps__ColorEnvelope4pt {
  float duration = 2.0f;
  float fadein_duration = 0.5f;
  float fadeout_duration = 0.5f;
  uint32_t initial_color = 0xFF000000u;
  uint32_t peak1_color = 0xFFFFFFFFu;
  uint32_t peak2_color = 0xFFFFFFFFu;
  uint32_t final_color = 0xFF000000u;
  DA_DESCRIBED(ps__ColorEnvelope4pt);
};

namespace ps {

// Alpha and colour values: at or below -0.001 become 0, at or above 1.001 become 1, NaN becomes 0; the
// narrow band beyond 0 and 1 passes.
inline float clamp_unit(float v)
{
  if (!(v > -0.001f)) return 0.0f;
  return v >= 1.001f ? 1.0f : v;
}

struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};

// A segment of a piecewise-linear function: base + elapsed x slope. A segment of length 1e-6 or less has
// slope 0 and its end value as base, so it jumps there.
struct Segment {
  float base = 0.0f;
  float slope = 0.0f;
  void set(float from, float to, float length);
  float at(float elapsed) const { return base + elapsed * slope; }
};

struct RgbSegment {
  Segment r, g, b;
  void set(const Rgb& from, const Rgb& to, float length);
  Rgb at(float elapsed) const { return Rgb{r.at(elapsed), g.at(elapsed), b.at(elapsed)}; }
};

// The value effectors derive with a unit their values are multiplied by: the rotation effectors keep
// degrees in their description and act in radians (Deg2Rad).
constexpr float Deg2Rad = 0.017453289f;

class ValueEffector2pt {
public:
  using DescType = ps__Envelope_2pt;
  void derive(float unit = 1.0f);
  float evaluate(float age) const { return age >= _end ? _final : _rise.at(age); }

  DescType _desc;
  Segment _rise;
  float _end = 2.0f;
  float _final = 0.0f;
};

class ValueEffector3pt {
public:
  using DescType = ps__Envelope_3pt;
  void derive(float unit = 1.0f);
  float evaluate(float age) const
  {
    if (age >= _end) return _final;
    if (age < _t) return _rise.at(age);
    return _fall.at(age - _t);
  }

  DescType _desc;
  float _t = 1.5f; // the fade-out starts here
  float _end = 2.0f;
  float _final = 0.0f;
  Segment _rise, _fall;
};

class ValueEffector4pt {
public:
  using DescType = ps__Envelope_4pt;
  void derive(float unit = 1.0f);
  float evaluate(float age) const
  {
    if (age >= _end) return _final;
    if (age < _t1) return _rise.at(age);
    if (age <= _t2) return _peak;
    return _fall.at(age - _t2);
  }

  DescType _desc;
  float _t1 = 0.5f, _t2 = 1.5f, _end = 2.0f;
  float _peak = 1.0f, _final = 0.0f;
  Segment _rise, _fall;
};

// The colour effectors move red, green and blue only; the last segment's elapsed time stops at 1 s.
class ColorEffector3pt {
public:
  using DescType = ps__ColorEnvelope3pt;
  void derive(float = 1.0f);
  Rgb evaluate(float age) const
  {
    if (age >= _t) return _fall.at(age - _t < 1.0f ? age - _t : 1.0f);
    return _rise.at(age);
  }

  DescType _desc;
  Rgb _initial, _peak, _final;
  float _t = 1.5f;
  RgbSegment _rise, _fall;
};

class ColorEffector4pt {
public:
  using DescType = ps__ColorEnvelope4pt;
  void derive(float = 1.0f);
  Rgb evaluate(float age) const
  {
    if (age < _t1) return _s1.at(age);
    if (age <= _t2) return _s2.at(age - _t1);
    return _s3.at(age - _t2 < 1.0f ? age - _t2 : 1.0f);
  }

  DescType _desc;
  Rgb _initial, _peak1, _peak2, _final;
  float _t1 = 0.5f, _t2 = 1.5f;
  RgbSegment _s1, _s2, _s3;
};

// What an effector drives in the particle record.
enum class Drive : uint8_t { Alpha, Color, Rotation, Scale, ScaleX };

// Writes the effector's value at each particle's age into what it drives, clamping alpha and colour.
template <class E>
void apply_effector(const E& e, Drive drive, Particle* p, uint32_t n)
{
  if constexpr (requires { e.evaluate(0.0f).r; }) {
    for (uint32_t i = 0; i < n; ++i) {
      const Rgb c = e.evaluate(p[i]._age);
      p[i]._color.r = clamp_unit(c.r);
      p[i]._color.g = clamp_unit(c.g);
      p[i]._color.b = clamp_unit(c.b);
      p[i]._color.a = clamp_unit(p[i]._color.a);
    }
  } else {
    switch (drive) {
    case Drive::Alpha:
      for (uint32_t i = 0; i < n; ++i) p[i]._color.a = clamp_unit(e.evaluate(p[i]._age));
      break;
    case Drive::Rotation:
      for (uint32_t i = 0; i < n; ++i) p[i]._rotation = e.evaluate(p[i]._age);
      break;
    case Drive::Scale:
      for (uint32_t i = 0; i < n; ++i) {
        const float v = e.evaluate(p[i]._age);
        p[i]._scale = Vector2{v, v};
      }
      break;
    case Drive::ScaleX:
      for (uint32_t i = 0; i < n; ++i) p[i]._scale.x = e.evaluate(p[i]._age);
      break;
    case Drive::Color: break;
    }
  }
}

} // namespace ps
