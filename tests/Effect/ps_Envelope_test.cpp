// Envelopes evaluated over a particle's age and written into particles, with the clamp of alpha and
// colour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Effect/ps_Envelope.h"

namespace {

template <class E>
E envelope_test_make(const typename E::DescType& d)
{
  E e;
  e._desc = d;
  e.derive();
  return e;
}

ps::Particle envelope_test_particle(float age)
{
  ps::Particle p{};
  p._age = age;
  p._color = ps::Rgba{0.2f, 0.2f, 0.2f, 0.3f};
  p._scale = Vector2{1, 1};
  return p;
}

} // namespace

TEST(Envelopes, ValueEnvelopesAtTheirAges)
{
  struct At {
    float age, value;
  };
  const auto a3 = envelope_test_make<ps::ValueEffector3pt>(ps__Envelope_3pt{});
  for (const At& at : {At{0, 1}, At{1.0f, 1}, At{1.5f, 1}, At{1.75f, 0.5f}, At{1.999f, 0.002f}, At{2, 0}, At{9, 0}})
    EXPECT_NEAR(a3.evaluate(at.age), at.value, 1e-5f) << "3pt at " << at.age;

  const auto a4 = envelope_test_make<ps::ValueEffector4pt>(ps__Envelope_4pt{});
  for (const At& at : {At{0, 0}, At{0.25f, 0.5f}, At{0.5f, 1}, At{1.0f, 1}, At{1.5f, 1}, At{1.75f, 0.5f}, At{2, 0}, At{5, 0}})
    EXPECT_NEAR(a4.evaluate(at.age), at.value, 1e-5f) << "4pt at " << at.age;

  // A full turn over two seconds of age, then held.
  const float turn = 360.0f * 0.017453289f;
  const auto r2 = envelope_test_make<ps::ValueEffector2pt>(ps__Envelope_2pt{2.0f, 0.0f, turn});
  for (const At& at : {At{0, 0}, At{0.5f, turn / 4}, At{1, turn / 2}, At{2, turn}, At{7, turn}})
    EXPECT_NEAR(r2.evaluate(at.age), at.value, 1e-5f) << "rotation at " << at.age;
  EXPECT_LT(turn, 2.0f * 3.14159265f);
}

TEST(Envelopes, ZeroLengthSegmentsJumpToTheirEndValues)
{
  struct At {
    float age, value;
  };
  // No duration: the final value at once.
  const auto d0 = envelope_test_make<ps::ValueEffector2pt>(ps__Envelope_2pt{0.0f, 1.0f, 0.25f});
  for (float age : {0.0f, 1e-7f, 1.0f}) EXPECT_EQ(d0.evaluate(age), 0.25f) << age;
  const auto tiny = envelope_test_make<ps::ValueEffector2pt>(ps__Envelope_2pt{1e-7f, 1.0f, 0.25f});
  EXPECT_EQ(tiny.evaluate(0.0f), 0.25f);

  // No fade-out: rises to the peak and jumps to the final value at the duration.
  const auto f0 = envelope_test_make<ps::ValueEffector3pt>(ps__Envelope_3pt{2.0f, 0.0f, 0.0f, 1.0f, 0.5f});
  for (const At& at : {At{0, 0}, At{1, 0.5f}, At{1.999f, 0.9995f}, At{2, 0.5f}, At{3, 0.5f}})
    EXPECT_NEAR(f0.evaluate(at.age), at.value, 1e-5f) << at.age;
  // No rise: the peak from the start.
  const auto r0 = envelope_test_make<ps::ValueEffector3pt>(ps__Envelope_3pt{1.0f, 1.0f, 0.0f, 1.0f, 0.0f});
  for (const At& at : {At{0, 1}, At{0.5f, 0.5f}, At{1, 0}}) EXPECT_NEAR(r0.evaluate(at.age), at.value, 1e-5f) << at.age;
  const auto in0 = envelope_test_make<ps::ValueEffector4pt>(ps__Envelope_4pt{2.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
  for (const At& at : {At{0, 1}, At{1.99f, 1}, At{2, 0}}) EXPECT_NEAR(in0.evaluate(at.age), at.value, 1e-5f) << at.age;

  // Colour segments of no length, each in turn: finite, and at the end colour right after.
  ps__ColorEnvelope4pt c4;
  c4.initial_color = 0xFF000000u;  // black
  c4.peak1_color = 0xFF0000FFu;    // red
  c4.peak2_color = 0xFF00FF00u;    // green
  c4.final_color = 0xFFFF0000u;    // blue
  const struct {
    float duration, fadein, fadeout, age;
    float r, g, b;
  } cases[] = {{1.0f, 0.0f, 0.5f, 0.0f, 1, 0, 0},   // no fade-in: red at once
               {1.0f, 0.5f, 0.5f, 0.4999f, 1, 0, 0}, // no middle: red up to its start...
               {1.0f, 0.5f, 0.5f, 0.5f, 0, 1, 0},    // ...green from there
               {1.0f, 0.5f, 0.0f, 1.0f, 1, 0, 0}};  // no fade-out: jumps to blue (checked below)
  for (const auto& c : cases) {
    c4.duration = c.duration, c4.fadein_duration = c.fadein, c4.fadeout_duration = c.fadeout;
    const auto e = envelope_test_make<ps::ColorEffector4pt>(c4);
    for (float age : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f}) {
      const ps::Rgb v = e.evaluate(age);
      EXPECT_TRUE(std::isfinite(v.r) && std::isfinite(v.g) && std::isfinite(v.b)) << age;
    }
    if (c.fadeout == 0.0f) {
      const ps::Rgb v = e.evaluate(1.0001f);
      EXPECT_NEAR(v.b, 1.0f, 1e-5f);
      EXPECT_NEAR(v.g, 0.0f, 1e-5f);
      continue;
    }
    const ps::Rgb v = e.evaluate(c.age);
    EXPECT_NEAR(v.r, c.r, 1e-3f) << c.age;
    EXPECT_NEAR(v.g, c.g, 1e-3f) << c.age;
    EXPECT_NEAR(v.b, c.b, 1e-3f) << c.age;
  }
  ps__ColorEnvelope3pt c3;
  c3.fadeout_duration = 0.0f;
  c3.final_color = 0xFFFF0000u;
  const auto e3 = envelope_test_make<ps::ColorEffector3pt>(c3);
  EXPECT_NEAR(e3.evaluate(2.0f).b, 1.0f, 1e-6f);
  EXPECT_NEAR(e3.evaluate(2.0f).r, 0.0f, 1e-6f);
  c3.fadeout_duration = 2.0f; // no rise
  const auto r3 = envelope_test_make<ps::ColorEffector3pt>(c3);
  EXPECT_NEAR(r3.evaluate(0.0f).r, 1.0f, 1e-6f);
}

TEST(Envelopes, TheColourFadeOutStopsOneSecondAfterItBegins)
{
  struct At {
    float age, value;
  };
  // Default: black, white, black over 2 s with 0.5 s of fade-out; the fall goes on to the cap at 2.5 s
  // but the clamp holds it at 0.
  const auto d = envelope_test_make<ps::ColorEffector3pt>(ps__ColorEnvelope3pt{});
  for (const At& at : {At{0, 0}, At{0.75f, 0.5f}, At{1.5f, 1}, At{1.75f, 0.5f}, At{2.0f, 0}, At{2.25f, -0.5f},
                       At{2.5f, -1}, At{4.0f, -1}}) {
    const ps::Rgb v = d.evaluate(at.age);
    EXPECT_NEAR(v.r, at.value, 1e-5f) << at.age;
    EXPECT_EQ(v.r, v.g);
    EXPECT_EQ(v.g, v.b);
    ps::Particle p = envelope_test_particle(at.age);
    ps::apply_effector(d, ps::Drive::Color, &p, 1);
    EXPECT_NEAR(p._color.r, std::fmax(at.value, 0.0f), 1e-5f) << at.age;
  }
  // A fade-out longer than a second stops short of its final colour.
  ps__ColorEnvelope3pt longer;
  longer.duration = 3.0f;
  longer.fadeout_duration = 2.0f;
  const auto l = envelope_test_make<ps::ColorEffector3pt>(longer);
  for (const At& at : {At{1, 1}, At{1.5f, 0.75f}, At{2, 0.5f}, At{3, 0.5f}, At{10, 0.5f}})
    EXPECT_NEAR(l.evaluate(at.age).g, at.value, 1e-5f) << at.age;

  const auto c4 = envelope_test_make<ps::ColorEffector4pt>(ps__ColorEnvelope4pt{});
  for (const At& at : {At{0, 0}, At{0.25f, 0.5f}, At{1, 1}, At{1.75f, 0.5f}, At{2.5f, -1}, At{3.0f, -1}})
    EXPECT_NEAR(c4.evaluate(at.age).r, at.value, 1e-5f) << at.age;
}

TEST(Envelopes, AlphaAndColourAreClampedOutsideANarrowBand)
{
  struct Case {
    float value, written;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{1.0005f, 1.0005f}, {1.002f, 1.0f},     {-0.0005f, -0.0005f}, {-0.002f, 0.0f},
                        {0.5f, 0.5f},       {1.001f, 1.0f},     {-0.001f, 0.0f},      {nan, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto e = envelope_test_make<ps::ValueEffector2pt>(ps__Envelope_2pt{1.0f, c.value, c.value});
    ps::Particle p = envelope_test_particle(0.5f);
    ps::apply_effector(e, ps::Drive::Alpha, &p, 1);
    EXPECT_EQ(p._color.a, c.written);
    EXPECT_EQ(p._color.r, 0.2f); // alpha only

    // A colour effector writes the channels clamped and puts the particle's own alpha back clamped.
    ps::Particle q = envelope_test_particle(0.5f);
    q._color.a = c.value;
    const auto white = envelope_test_make<ps::ColorEffector3pt>(ps__ColorEnvelope3pt{});
    ps::apply_effector(white, ps::Drive::Color, &q, 1);
    EXPECT_EQ(q._color.a, c.written);
  }
  // Colour effectors ignore the alpha bytes of their colours.
  ps__ColorEnvelope3pt clear;
  clear.initial_color = clear.peak_color = clear.final_color = 0x00FFFFFFu;
  const auto e = envelope_test_make<ps::ColorEffector3pt>(clear);
  ps::Particle p = envelope_test_particle(1.0f);
  ps::apply_effector(e, ps::Drive::Color, &p, 1);
  EXPECT_EQ(p._color.a, 0.3f);
  EXPECT_EQ(p._color.r, 1.0f);
}

TEST(Envelopes, RotationAndScaleAreWrittenAsTheyAre)
{
  const auto e = envelope_test_make<ps::ValueEffector2pt>(ps__Envelope_2pt{2.0f, 3.0f, -1.0f});
  ps::Particle p[3] = {envelope_test_particle(0.0f), envelope_test_particle(1.0f), envelope_test_particle(5.0f)};
  p[0]._rotation = 2.5f; // a spawn rotation is replaced
  ps::apply_effector(e, ps::Drive::Rotation, p, 3);
  EXPECT_EQ(p[0]._rotation, 3.0f);
  EXPECT_EQ(p[1]._rotation, 1.0f);
  EXPECT_EQ(p[2]._rotation, -1.0f);
  ps::apply_effector(e, ps::Drive::Scale, p, 3);
  EXPECT_EQ(p[0]._scale.x, 3.0f);
  EXPECT_EQ(p[0]._scale.y, 3.0f);
  ps::Particle q = envelope_test_particle(1.0f);
  ps::apply_effector(e, ps::Drive::ScaleX, &q, 1);
  EXPECT_EQ(q._scale.x, 1.0f);
  q._age = 0.0f;
  ps::apply_effector(e, ps::Drive::ScaleX, &q, 1);
  EXPECT_EQ(q._scale.x, 3.0f);
  EXPECT_EQ(q._scale.y, 1.0f);
}
