/*
 * Describes the five envelope structs to the type-description system and turns filled-in
 * descriptions into the values evaluate() reads. The descriptors are built during static
 * initialization. Each derive() reads _desc and overwrites the break times and segments, so it has
 * to run again after a change to _desc; until then evaluate() answers from the previous values.
 * Segment::set() and envelope_point() keep infinite and NaN durations out of the slopes and times.
 */
#include "Effect/ps_Envelope.h"

#include <cmath>

namespace {

constexpr float EnvelopeTiny = 1e-6f;

// A breakpoint that is no number (from infinite or undefined durations) sits at 0.
inline float envelope_point(float t) { return std::isfinite(t) ? t : 0.0f; }

// Red is the lowest byte, then green and blue, each scaled to 0..1: 0xFF0000FF gives (1, 0, 0).
// The top byte is ignored, so envelope colours carry no alpha.
inline ps::Rgb envelope_rgb(uint32_t c)
{
  return ps::Rgb{float(c & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f, float(c >> 16 & 0xFF) / 255.0f};
}

} // namespace

// The defaults here repeat the member initializers in the header, so the two must change together;
// the same holds for the other envelopes.
void ps__Envelope_2pt::da_describe(da::TypeDesc& d)
{
  d.add_float("duration", DA_OFFSET(ps__Envelope_2pt, duration), da::float_default(2.0f), "", "in seconds");
  d.add_float("initial_value", DA_OFFSET(ps__Envelope_2pt, initial_value), da::float_default(1.0f));
  d.add_float("final_value", DA_OFFSET(ps__Envelope_2pt, final_value), 0);
}

void ps__Envelope_3pt::da_describe(da::TypeDesc& d)
{
  using E = ps__Envelope_3pt;
  d.add_float("duration", DA_OFFSET(E, duration), da::float_default(2.0f), "", "full duration, seconds");
  d.add_float("fadeout_duration", DA_OFFSET(E, fadeout_duration), da::float_default(0.5f), "",
              "fade-out duration, seconds");
  d.add_float("initial_value", DA_OFFSET(E, initial_value), da::float_default(1.0f));
  d.add_float("peak_value", DA_OFFSET(E, peak_value), da::float_default(1.0f));
  d.add_float("final_value", DA_OFFSET(E, final_value), 0);
}

void ps__Envelope_4pt::da_describe(da::TypeDesc& d)
{
  using E = ps__Envelope_4pt;
  d.add_float("duration", DA_OFFSET(E, duration), da::float_default(2.0f), "", "full duration, seconds");
  d.add_float("fadein_duration", DA_OFFSET(E, fadein_duration), da::float_default(0.5f), "",
              "fade-in duration, seconds");
  d.add_float("fadeout_duration", DA_OFFSET(E, fadeout_duration), da::float_default(0.5f), "",
              "fade-out duration, seconds");
  d.add_float("initial_value", DA_OFFSET(E, initial_value), 0);
  d.add_float("peak_value", DA_OFFSET(E, peak_value), da::float_default(1.0f));
  d.add_float("final_value", DA_OFFSET(E, final_value), 0);
}

void ps__ColorEnvelope3pt::da_describe(da::TypeDesc& d)
{
  using E = ps__ColorEnvelope3pt;
  d.add_float("duration", DA_OFFSET(E, duration), da::float_default(2.0f), "", "full duration, seconds");
  d.add_float("fadeout_duration", DA_OFFSET(E, fadeout_duration), da::float_default(0.5f), "",
              "fade-out duration, seconds");
  d.add_color("initial_color", DA_OFFSET(E, initial_color), 0xFF000000u);
  d.add_color("peak_color", DA_OFFSET(E, peak_color), 0xFFFFFFFFu);
  d.add_color("final_color", DA_OFFSET(E, final_color), 0xFF000000u);
}

void ps__ColorEnvelope4pt::da_describe(da::TypeDesc& d)
{
  using E = ps__ColorEnvelope4pt;
  d.add_float("duration", DA_OFFSET(E, duration), da::float_default(2.0f), "", "full duration, seconds");
  d.add_float("fadein_duration", DA_OFFSET(E, fadein_duration), da::float_default(0.5f), "",
              "fade-in duration, seconds");
  d.add_float("fadeout_duration", DA_OFFSET(E, fadeout_duration), da::float_default(0.5f), "",
              "fade-out duration, seconds");
  d.add_color("initial_color", DA_OFFSET(E, initial_color), 0xFF000000u);
  d.add_color("peak1_color", DA_OFFSET(E, peak1_color), 0xFFFFFFFFu);
  d.add_color("peak2_color", DA_OFFSET(E, peak2_color), 0xFFFFFFFFu);
  d.add_color("final_color", DA_OFFSET(E, final_color), 0xFF000000u);
}

// The descriptor is a function-local static, constructed once on the first call, wherever that
// comes from. The class name is a separate argument because the colour envelopes' differs from
// their struct name.
#define PS_ENVELOPE_DESC(T, class_name)                                \
  const da::TypeDesc& T::da_desc()                                     \
  {                                                                    \
    static da::TypeDescT<T> desc(#T, class_name);                      \
    return desc;                                                       \
  }

PS_ENVELOPE_DESC(ps__Envelope_3pt, "ps__Envelope_3pt")
PS_ENVELOPE_DESC(ps__Envelope_4pt, "ps__Envelope_4pt")
PS_ENVELOPE_DESC(ps__ColorEnvelope3pt, "Visualization.Effect.Effector_ColorEnvelope3pt")
PS_ENVELOPE_DESC(ps__Envelope_2pt, "ps__Envelope_2pt")
PS_ENVELOPE_DESC(ps__ColorEnvelope4pt, "Visualization.Effect.Effector_ColorEnvelope4pt")

#undef PS_ENVELOPE_DESC

namespace {

// Builds every descriptor while this file's statics initialize, even if no effect has asked for
// one yet.
[[maybe_unused]] const bool ps_envelope_types_registered = [] {
  ps__Envelope_3pt::da_desc();
  ps__Envelope_4pt::da_desc();
  ps__ColorEnvelope3pt::da_desc();
  ps__Envelope_2pt::da_desc();
  ps__ColorEnvelope4pt::da_desc();
  return true;
}();

} // namespace

namespace ps {

// From 1 to 0 over 0.5 s gives base 1 and slope -2, so at(0.25) is 0.5. A negative length is
// accepted too.
void Segment::set(float from, float to, float length)
{
  const float s = (to - from) / length;
  // The negated comparison also catches a NaN length. A zero length has already made the quotient
  // infinite or NaN, which is dropped here.
  if (!(std::fabs(length) > EnvelopeTiny) || !std::isfinite(s)) {
    base = to;
    slope = 0.0f;
    return;
  }
  base = from;
  slope = s;
}

void RgbSegment::set(const Rgb& from, const Rgb& to, float length)
{
  r.set(from.r, to.r, length);
  g.set(from.g, to.g, length);
  b.set(from.b, to.b, length);
}

void ValueEffector2pt::derive(float unit)
{
  _final = _desc.final_value * unit;
  _rise.set(_desc.initial_value * unit, _final, _desc.duration);
  // An infinite or NaN duration puts _end at 0, so evaluate() returns the final value from age 0
  // on.
  _end = envelope_point(_desc.duration);
}

// A fade-out longer than the duration makes t negative, and particles start partway into the fall:
// with duration 0.3, fade-out 0.5, peak 1 and final 0, t is -0.2 and age 0 gives 1 - 0.2 x 2 =
// 0.6.
void ValueEffector3pt::derive(float unit)
{
  const float t = _desc.duration - _desc.fadeout_duration;
  const float peak = _desc.peak_value * unit;
  _final = _desc.final_value * unit;
  _rise.set(_desc.initial_value * unit, peak, t);
  _fall.set(peak, _final, _desc.fadeout_duration);
  _t = envelope_point(t);
  _end = envelope_point(_desc.duration);
}

// The plateau between _t1 and _t2 is _peak itself and needs no segment. When the fades overlap,
// evaluate() finishes the rise first, then enters the fall at age - _t2.
void ValueEffector4pt::derive(float unit)
{
  const float t2 = _desc.duration - _desc.fadeout_duration;
  _peak = _desc.peak_value * unit;
  _final = _desc.final_value * unit;
  _rise.set(_desc.initial_value * unit, _peak, _desc.fadein_duration);
  _fall.set(_peak, _final, _desc.fadeout_duration);
  _t1 = envelope_point(_desc.fadein_duration);
  _t2 = envelope_point(t2);
  _end = envelope_point(_desc.duration);
}

// The unit is unused, and no end time is kept: past the duration the fall goes on until its
// elapsed time stops at 1 s. A 0.5 s fade from 1 to 0 thus gets to -1, which apply_effector()
// clamps to 0.
void ColorEffector3pt::derive(float)
{
  _initial = envelope_rgb(_desc.initial_color);
  _peak = envelope_rgb(_desc.peak_color);
  _final = envelope_rgb(_desc.final_color);
  const float t = _desc.duration - _desc.fadeout_duration;
  _rise.set(_initial, _peak, t);
  _fall.set(_peak, _final, _desc.fadeout_duration);
  _t = envelope_point(t);
}

void ColorEffector4pt::derive(float)
{
  _initial = envelope_rgb(_desc.initial_color);
  _peak1 = envelope_rgb(_desc.peak1_color);
  _peak2 = envelope_rgb(_desc.peak2_color);
  _final = envelope_rgb(_desc.final_color);
  const float t1 = _desc.fadein_duration;
  const float t2 = _desc.duration - _desc.fadeout_duration;
  _s1.set(_initial, _peak1, t1);
  // With the default times this runs from 0.5 to 1.5 s, a length of 1.
  _s2.set(_peak1, _peak2, t2 - t1);
  _s3.set(_peak2, _final, _desc.fadeout_duration);
  _t1 = envelope_point(t1);
  _t2 = envelope_point(t2);
}

} // namespace ps
