/*
 * Checks the fade ramps of AudioSourceAL step by step. A fade is carried by the gain of a low-pass
 * filter on the source, separate from the source's own AL_GAIN, so the tests read the filter back
 * from OpenAL. Time comes from a fake clock: advance_samples() moves it and then calls
 * step_fades(), without which the filter would keep its old value.
 */
#include <gtest/gtest.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/efx.h>

#include "Platform/os/os_Time.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_AudioSystem.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_FakeClock.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Tone.h"

namespace {

// The ramp's timing against a clock the test moves; the factor read back from the OpenAL filter that
// carries it. What a listener hears of it is measured in the wave-writer tests.
class FadeTest : public audio_test::AudioSystemTest {
protected:
  // A source without a filter could not carry a fade, so the fixture stops here if there is none.
  void SetUp() override
  {
    ASSERT_TRUE(start());
    s = make_source();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->al_filter(), 0u);
  }
  float filter_gain() const
  {
    // -1 is outside the range of the gain, so a failed query cannot pass for a real factor.
    ALfloat g = -1.0f;
    alGetFilterf(s->al_filter(), AL_LOWPASS_GAIN, &g);
    return g;
  }
  void advance_samples(uint64_t samples)
  {
    // Converts samples to microseconds at the fade rate: 11025 samples at 44100 per second are
    // 250000 us.
    clock.advance_us(samples * 1000000 / AudioSourceAL::FadeRate);
    AudioSourceAL::step_fades();
  }
  // As a member it exists before SetUp() runs, so it is in place before any fade starts.
  support::FakeClock clock;
  AudioSourceAL* s = nullptr;
};

TEST_F(FadeTest, FadeOutRampsLinearlyOverSecondsTimes44100Samples)
{
  s->fade_out(1.0f);
  EXPECT_FALSE(s->fade_finished());
  EXPECT_FLOAT_EQ(filter_gain(), 1.0f);
  struct Step {
    uint64_t samples;
    // Steps add up: after 11025, 22050 and 44100 samples of a one-second fade the factor is 0.75,
    // 0.5 and 0.
    float factor;
  } steps[] = {{11025, 0.75f}, {11025, 0.5f}, {22050, 0.0f}};
  for (const Step& st : steps) {
    advance_samples(st.samples);
    EXPECT_NEAR(filter_gain(), st.factor, 1e-4f);
  }
  EXPECT_TRUE(s->fade_finished());
  advance_samples(44100);
  EXPECT_NEAR(filter_gain(), 0.0f, 1e-6f) << "a faded-out source stays silent";
}

TEST_F(FadeTest, AFadeOutAQuarterIntoAFadeInStartsAtAQuarter)
{
  s->fade_in(2.0f);
  EXPECT_FLOAT_EQ(filter_gain(), 0.0f);
  // A two-second fade lasts 88200 samples, so 22050 of them give 0.25.
  advance_samples(22050);
  EXPECT_NEAR(filter_gain(), 0.25f, 1e-4f);
  // Had this restarted the ramp, the factor would drop to 0 at the step below, which moves no
  // time.
  s->fade_in(5.0f);
  advance_samples(0);
  EXPECT_NEAR(filter_gain(), 0.25f, 1e-4f) << "a second fade-in is ignored";

  // The new ramp starts from the current 0.25 and still takes its full two seconds, so halfway it
  // stands at 0.125.
  s->fade_out(2.0f);
  EXPECT_NEAR(filter_gain(), 0.25f, 1e-4f);
  advance_samples(44100);
  EXPECT_NEAR(filter_gain(), 0.125f, 1e-4f);
  advance_samples(44100);
  EXPECT_NEAR(filter_gain(), 0.0f, 1e-4f) << "0.25 to 0 over 88200 samples";
  EXPECT_TRUE(s->fade_finished());
}

TEST_F(FadeTest, AFadeInTakesOverARunningFadeOutWhereItStands)
{
  s->fade_out(1.0f);
  advance_samples(11025);
  ASSERT_NEAR(filter_gain(), 0.75f, 1e-4f);
  // The remaining 0.25 is spread over the whole second: 22050 samples add 0.125 and give 0.875.
  s->fade_in(1.0f);
  EXPECT_NEAR(filter_gain(), 0.75f, 1e-4f) << "no jump";
  advance_samples(22050);
  EXPECT_NEAR(filter_gain(), 0.875f, 1e-4f);
  advance_samples(22050);
  EXPECT_NEAR(filter_gain(), 1.0f, 1e-4f);
  EXPECT_TRUE(s->fade_finished());
}

TEST_F(FadeTest, GainSettersAndVolumeChangesLeaveAFadeAlone)
{
  s->set_group_gain(0.5f);
  s->fade_out(1.0f);
  advance_samples(22050);
  AudioSystem::set_sfx_volume(1.0f);
  s->set_gain(0.5f);
  EXPECT_NEAR(filter_gain(), 0.5f, 1e-4f);
  ALfloat g = 0;
  alGetSourcef(s->al_source(), AL_GAIN, &g);
  // With the filter at 0.5, a fade mixed into the source gain would show up here as 0.25.
  EXPECT_FLOAT_EQ(g, 0.5f) << "the fade never touches AL_GAIN";
  s->reset_fade();
  EXPECT_FLOAT_EQ(filter_gain(), 1.0f);
  EXPECT_TRUE(s->fade_finished());

  s->fade_out(1.0f);
  advance_samples(22050);
  s->stop();
  EXPECT_FLOAT_EQ(filter_gain(), 1.0f) << "stopping puts the level back";
}

TEST_F(FadeTest, ASoundThatRanOutIsBackAtFullLevel)
{
  pack::AudioBufferData tone;
  // The tone lasts 0.15 s of real time, while the fade runs on the fake clock. One second of a
  // ten-second fade leaves 0.9, so the sound ends long before its fade.
  tone.pcm = pack::sine_pcm16(440.0, 0.15);
  ASSERT_TRUE(load_sounds("Short", {{"short", pack::write_AudioBuffer(tone)}}));
  ASSERT_TRUE(s->attach_buffer_handle(AudioSystem::find_buffer("short")));
  ASSERT_TRUE(s->play());
  s->fade_out(10.0f);
  advance_samples(44100);
  EXPECT_NEAR(filter_gain(), 0.9f, 1e-4f);
  // The null driver mixes in real time: wait (bounded) for OpenAL to stop the source.
  for (int i = 0; i < 300 && s->state() != AudioSource::StateStopped; ++i) os::sleep_ms(10);
  ASSERT_EQ(s->state(), AudioSource::StateStopped);
  // The fake clock has not moved since the last step, so the return to 1 comes from noticing the
  // stopped source and not from the ramp.
  AudioSourceAL::step_fades();
  EXPECT_FLOAT_EQ(filter_gain(), 1.0f);
  EXPECT_TRUE(s->fade_finished());
}

} // namespace
