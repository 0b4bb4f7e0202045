/*
 * Plays 2-D sounds by request and follows them by the id that play returns. The id finds a record,
 * the record holds the sound, and the sound holds a pooled source while it is heard. update_all
 * retires sounds that ran out, advances faded stops by the time step it is given, and suspends or
 * restarts loops by loudness and listener position. Records, the id counter and the volumes are
 * shared static state, so each test starts the audio system anew and clears the records at its
 * end.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include "Platform/os/os_Time.h"
#include "audio/a_Sound.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_AudioSystem.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Tone.h"

namespace {

// Sounds on the null driver: OpenAL mixes in real time and discards the output, so sources start, run
// out and stop as they would on a sound card.
class SoundTest : public audio_test::AudioSystemTest {
protected:
  void SetUp() override
  {
    // Volumes below 1 make a factor that is left out or applied twice visible in the gains;
    // together they scale by 0.4.
    ASSERT_TRUE(start("AudioSystem { master_volume = 0.8; sfx_volume = 0.5 }"));
    auto tone = [](double seconds, uint16_t channels) {
      pack::AudioBufferData d;
      d.channels = channels;
      d.pcm = pack::sine_pcm16(440.0, seconds, 44100, channels, 0.5);
      return pack::write_AudioBuffer(d);
    };
    ASSERT_TRUE(load_sounds("Sounds", {{"click", tone(0.2, 2)}, {"long", tone(3.0, 2)}, {"mono", tone(0.5, 1)}}));
  }
  void TearDown() override
  {
    // Records and sounds are static and would carry over into the next test, with sources of an
    // audio system that no longer exists.
    a_Sound::clear_all();
    AudioSystemTest::TearDown();
  }

  static a_Sound::PlayRequest request(const char* name, float volume = 1.0f, bool looped = false)
  {
    a_Sound::PlayRequest r;
    r.name = name;
    r.volume = volume;
    // The lowest flag bit asks for a loop.
    r.flags = looped ? 1 : 0;
    return r;
  }
  // Gives null once the id no longer has a live record, so tests that follow a sound to its end
  // take the pointer while it still plays.
  static a_Sound* sound_of(uint32_t id)
  {
    const a_Sound::Instance* rec = a_Sound::find_instance(id);
    return rec ? rec->sound : nullptr;
  }
  static float al_gain(const a_Sound* s)
  {
    // A sound without a source reports -1, so a gain check on it fails instead of reading 0 as a
    // valid volume.
    float g = -1.0f;
    if (s && s->source()) alGetSourcef(static_cast<AudioSourceAL*>(s->source())->al_source(), AL_GAIN, &g);
    return g;
  }
  // The listener stands at the origin, close enough for suspended loops to come back.
  static void update(float dt = 0.016f) { a_Sound::update_all(dt, Vector3(0, 0, 0)); }
  // Real time passes with frames of the audio world, until the condition holds or the time is up.
  template <class F>
  static bool run_until(F done, double seconds)
  {
    // The update comes before the test of the condition, so a sound that has just run out is
    // retired first. The time limit is real time because the mixer is, whatever time step the
    // updates are given.
    double until = os::clock().seconds() + seconds;
    while (os::clock().seconds() < until) {
      update();
      if (done()) return true;
      os::sleep_ms(10);
    }
    return false;
  }
};

TEST_F(SoundTest, PlayIdsCountFromOneAndSkipTheFreeMarker)
{
  EXPECT_EQ(a_Sound::play(request("click")), 1u);
  EXPECT_EQ(a_Sound::play(request("click")), 2u);
  // The counter is raised before it is used: from 0xFFFFFFFD the next id is 0xFFFFFFFE. The one
  // after would be 0xFFFFFFFF, which is skipped, so the count wraps to 0 and goes on with 1.
  a_Sound::set_id_counter(0xFFFFFFFDu);
  EXPECT_EQ(a_Sound::play(request("click")), 0xFFFFFFFEu);
  EXPECT_EQ(a_Sound::play(request("click")), 0u) << "0xFFFFFFFF marks a free record";
  EXPECT_EQ(a_Sound::play(request("click")), 1u);
}

TEST_F(SoundTest, APlayStartsAtOnceAtItsVolumeScaledOnceByTheEffectsGroup)
{
  uint32_t id = a_Sound::play(request("long", 0.5f));
  a_Sound* s = sound_of(id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state(), a_Sound::Playing);
  ASSERT_NE(s->source(), nullptr);
  EXPECT_TRUE(s->source()->is_playing());
  // Master 0.8, effects 0.5 and play volume 0.5 give 0.2; applying the effects volume twice would
  // give 0.1.
  EXPECT_NEAR(al_gain(s), 0.8f * 0.5f * 0.5f, 1e-5f);
  EXPECT_NEAR(s->gain_left(), 0.4f, 1e-6f);
}

TEST_F(SoundTest, AFinishedPlayGivesItsRecordAndSoundToTheNextPlay)
{
  uint32_t first = a_Sound::play(request("click"));
  a_Sound* s = sound_of(first);
  ASSERT_NE(s, nullptr);
  // Taken while the first play holds its source. An equal size at the end shows that the second
  // play took a source from the pool and did not add one.
  uint32_t pooled = AudioSourceManager::instance().pool_size();
  ASSERT_TRUE(run_until([&] { return a_Sound::find_instance(first) == nullptr; }, 2.0));
  EXPECT_EQ(s->state(), a_Sound::Finished);
  EXPECT_EQ(s->source(), nullptr) << "the source went back to the pool";
  uint32_t second = a_Sound::play(request("click"));
  EXPECT_NE(second, first);
  EXPECT_EQ(sound_of(second), s) << "the record and its sound are reused";
  EXPECT_EQ(a_Sound::instance_count(), 1u);
  EXPECT_EQ(a_Sound::sound_count(), 1u);
  EXPECT_EQ(AudioSourceManager::instance().pool_size(), pooled);
}

TEST_F(SoundTest, AFadedStopFallsLinearlyThenStopsAndFreesItsRecord)
{
  // The loop keeps the source sounding, so what ends it here can only be the fade.
  uint32_t id = a_Sound::play(request("long", 0.6f, true));
  a_Sound* s = sound_of(id);
  ASSERT_NE(s, nullptr);
  AudioSource* src = s->source();
  ASSERT_NE(src, nullptr);
  float scale = 0.8f * 0.5f;
  a_Sound::stop(id, 1.5f);
  for (int step = 1; step <= 14; ++step) {
    update(0.1f);
    // After 5 steps a third of the 1.5 s has passed: two thirds of 0.6 × 0.4 is 0.16. The fade
    // follows the time steps, not the real clock, so no sleep is needed.
    float want = (1.0f - step * 0.1f / 1.5f) * 0.6f * scale;
    EXPECT_NEAR(al_gain(s), want, 1e-4f) << "after " << step * 0.1f << " s";
  }
  // The fifteenth step completes the 1.5 s; the loop above ends one step short because the sound
  // then has no source to read a gain from.
  update(0.1f);
  EXPECT_EQ(s->state(), a_Sound::Stopped);
  EXPECT_EQ(s->source(), nullptr);
  EXPECT_FALSE(src->is_playing());
  // Reserving takes the source out of the pool again, so it has to be released right after the
  // check.
  EXPECT_EQ(AudioSourceManager::instance().reserve(), src) << "the source is free in the pool";
  AudioSourceManager::instance().release(src);
  // A stopped sound without a source never sounds again under its id: its record is free for reuse.
  EXPECT_EQ(a_Sound::find_instance(id), nullptr);
  a_Sound::play(request("click"));
  EXPECT_EQ(a_Sound::instance_count(), 1u);
}

TEST_F(SoundTest, StopsWithoutFadeTakeEffectAtOnceAndTouchNothingFinished)
{
  uint32_t id = a_Sound::play(request("long"));
  a_Sound* s = sound_of(id);
  ASSERT_NE(s, nullptr);
  a_Sound::stop(id, 0.0f);
  EXPECT_EQ(s->state(), a_Sound::Stopped);
  EXPECT_EQ(s->source(), nullptr);

  uint32_t quick = a_Sound::play(request("click"));
  a_Sound* q = sound_of(quick);
  ASSERT_TRUE(run_until([&] { return q->state() == a_Sound::Finished; }, 2.0));
  // A stop that arrives after the end must not turn Finished into Stopped; the two states tell how
  // a sound came to its end.
  a_Sound::stop(quick, 0.0f);
  EXPECT_EQ(q->state(), a_Sound::Finished);
}

TEST_F(SoundTest, TwoSoundsEndingTogetherRetireInTwoUpdates)
{
  a_Sound* a = sound_of(a_Sound::play(request("click")));
  a_Sound* b = sound_of(a_Sound::play(request("click")));
  ASSERT_TRUE(a && b);
  // Let both run out without retiring them.
  double until = os::clock().seconds() + 1.0;
  while (os::clock().seconds() < until && (a->source()->is_playing() || b->source()->is_playing())) os::sleep_ms(10);
  // No update has run since both started, so both still hold their sources and count as playing
  // although OpenAL is done with them.
  ASSERT_FALSE(a->source()->is_playing());
  ASSERT_FALSE(b->source()->is_playing());
  update();
  EXPECT_EQ(a->state(), a_Sound::Finished);
  EXPECT_EQ(b->state(), a_Sound::Playing) << "the pass stops at the first sound that ended";
  update();
  EXPECT_EQ(b->state(), a_Sound::Finished);
}

TEST_F(SoundTest, AQuietLoopIsSuspendedAndComesBackAtItsPlayVolume)
{
  // The gain would be 0.8 × 0.005 × 0.5 = 0.002, which is too quiet to hold a source.
  AudioSystem::set_sfx_volume(0.005f);
  uint32_t id = a_Sound::play(request("long", 0.5f, true));
  a_Sound* s = sound_of(id);
  ASSERT_NE(s, nullptr);
  update();
  EXPECT_EQ(s->state(), a_Sound::Suspended) << "too quiet to keep";
  EXPECT_EQ(s->source(), nullptr);

  AudioSystem::set_sfx_volume(0.5f);
  update();
  ASSERT_EQ(s->state(), a_Sound::Playing);
  // The restart has to use the volume of the original play. Keeping an already scaled gain and
  // scaling it again would come out lower than 0.2.
  EXPECT_NEAR(al_gain(s), 0.8f * 0.5f * 0.5f, 1e-5f) << "master x sfx x play volume, scaled once";
  // Suspension keeps the record, so the caller's id still reaches the loop; a stop would have
  // freed it.
  EXPECT_NE(a_Sound::find_instance(id), nullptr);
}

TEST_F(SoundTest, ASuspendedLoopRestartsOnlyNearTheOrigin)
{
  AudioSystem::set_sfx_volume(0.005f);
  a_Sound* s = sound_of(a_Sound::play(request("long", 1.0f, true)));
  update();
  ASSERT_EQ(s->state(), a_Sound::Suspended);
  // The restart test uses where the listener stood at the update before.
  a_Sound::update_all(0.016f, Vector3(40, 0, 0));
  ASSERT_EQ(s->state(), a_Sound::Suspended);
  AudioSystem::set_sfx_volume(0.5f);
  a_Sound::update_all(0.016f, Vector3(40, 0, 0));
  EXPECT_EQ(s->state(), a_Sound::Suspended) << "the listener is 40 units away";
  // This update still judges by the 40 units of the one before and just records 20; the second one
  // sees 20 and restarts the loop.
  a_Sound::update_all(0.016f, Vector3(20, 0, 0));
  a_Sound::update_all(0.016f, Vector3(20, 0, 0));
  EXPECT_EQ(s->state(), a_Sound::Playing);
}

TEST_F(SoundTest, NonStereoAndMissingBuffers)
{
  support::CaptureLog log;
  uint32_t id = a_Sound::play(request("mono"));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Sound", "invalid channel-count in \"mono\" (1), must be stereo\n"));
  EXPECT_EQ(sound_of(id)->state(), a_Sound::Playing) << "it plays anyway";

  // The request carries a hash and no name, and nothing loaded matches it.
  a_Sound::PlayRequest by_hash;
  by_hash.name_hash = 0x1234ABCDu;
  uint32_t missing = a_Sound::play(by_hash);
  // A missing buffer still yields an id and a record, but its sound is stopped and holds no
  // source. A nonzero id is therefore no proof that something is heard.
  EXPECT_NE(missing, 0u);
  EXPECT_EQ(sound_of(missing)->state(), a_Sound::Stopped);
  EXPECT_EQ(sound_of(missing)->source(), nullptr);
}

} // namespace
