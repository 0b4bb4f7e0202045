/*
 * Exercises an OpenAL source from creation to release: clamped setters, refusals, group volumes,
 * playback states, queued buffers and the dump. Most checks set a value through AudioSourceAL and
 * read it from OpenAL, so both sides of the conversion are covered. Group gains are products of
 * the master volume, the group's volume and the requested gain, and the volumes are shared by the
 * whole process. The fixture therefore starts with known volumes and sets them back to 1
 * afterwards, and one test changes them while a worker thread makes sources.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "audio/audio_AudioBufferAL.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_AudioSystem.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Tone.h"

namespace {

class SourceTest : public audio_test::AudioSystemTest {
protected:
  void SetUp() override
  {
    // These volumes give the factors used throughout: 0.8 x 0.5 = 0.4 for effects and 0.8 x 0.25 =
    // 0.2 for music.
    ASSERT_TRUE(start("AudioSystem { master_volume = 0.8; sfx_volume = 0.5; music_volume = 0.25 }"));
    s = make_source();
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override
  {
    audio_test::AudioSystemTest::TearDown();
    // Volumes live for the process: put them back for the next test.
    ASSERT_TRUE(start("AudioSystem { master_volume = 1; sfx_volume = 1; music_volume = 1 }"));
    // The system was started again only to apply the configured volumes, so it is stopped at once.
    stop();
  }
  float al_f(ALenum what) const
  {
    // The -1 survives a failed query and matches none of the expected values.
    ALfloat v = -1.0f;
    alGetSourcef(s->al_source(), what, &v);
    return v;
  }
  AudioSourceAL* s = nullptr;
};

TEST_F(SourceTest, AFreshSourceStartsFromTheInitialState)
{
  // The gain of 0.4 is a full gain of 1 scaled by the master and effects volumes, which shows that
  // a new source belongs to the effects group.
  struct Case {
    ALenum what;
    float want;
  } cases[] = {{AL_PITCH, 1.0f},           {AL_GAIN, 0.4f},         {AL_MIN_GAIN, 0.0f},
               {AL_MAX_GAIN, 1.0f},        {AL_CONE_OUTER_GAIN, 0}, {AL_CONE_INNER_ANGLE, 360},
               {AL_CONE_OUTER_ANGLE, 360}, {AL_REFERENCE_DISTANCE, 0.000001f}, {AL_MAX_DISTANCE, 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(al_f(c.what), c.want) << std::hex << c.what;
  Vector3 d = s->direction();
  EXPECT_EQ(d.y, 1.0f);
  EXPECT_EQ(s->state(), AudioSource::StateInitial);
  EXPECT_FALSE(s->looping());
  EXPECT_TRUE(s->fade_finished());
  EXPECT_FLOAT_EQ(s->applied_gain_a(), 0.4f);
}

TEST_F(SourceTest, SettersClampWithTheToleranceAndOpenALHoldsTheResult)
{
  using Setter = std::function<bool(float)>;
  // The setters allow a small tolerance around their range: pitch 0.05 is raised to 0.1 but 0.0995
  // stays, and gain 1.5 drops to 1 but 1.0005 stays. A distance of -50 becomes 0, whereas -0.0005
  // lies within the tolerance and loses only its sign, since OpenAL refuses negative distances.
  struct Case {
    const char* what;
    Setter set;
    ALenum al;
    float in, want;
  } cases[] = {
      {"pitch", [&](float v) { return s->set_pitch(v); }, AL_PITCH, 10.0f, 5.0f},
      {"pitch", [&](float v) { return s->set_pitch(v); }, AL_PITCH, 0.05f, 0.1f},
      {"pitch", [&](float v) { return s->set_pitch(v); }, AL_PITCH, 0.0995f, 0.0995f},
      {"max distance", [&](float v) { return s->set_max_distance(v); }, AL_MAX_DISTANCE, -50.0f, 0.0f},
      {"max distance", [&](float v) { return s->set_max_distance(v); }, AL_MAX_DISTANCE, 3000.0f, 2000.0f},
      {"max distance", [&](float v) { return s->set_max_distance(v); }, AL_MAX_DISTANCE, -0.0005f, 0.0005f},
      {"ref distance", [&](float v) { return s->set_reference_distance(v); }, AL_REFERENCE_DISTANCE, 2500.0f, 2000.0f},
      {"ref distance", [&](float v) { return s->set_reference_distance(v); }, AL_REFERENCE_DISTANCE, -0.0005f, 0.0005f},
      {"gain", [&](float v) { return s->set_gain(v); }, AL_GAIN, 1.5f, 1.0f},
      {"gain", [&](float v) { return s->set_gain(v); }, AL_GAIN, 1.0005f, 1.0005f},
      {"min gain", [&](float v) { return s->set_min_gain(v); }, AL_MIN_GAIN, -0.5f, 0.0f},
      {"max gain", [&](float v) { return s->set_max_gain(v); }, AL_MAX_GAIN, 2.0f, 1.0f},
      {"cone gain", [&](float v) { return s->set_cone_outer_gain(v); }, AL_CONE_OUTER_GAIN, 1.2f, 1.0f},
      {"rolloff", [&](float v) { return s->set_rolloff_factor(v); }, AL_ROLLOFF_FACTOR, 7.5f, 7.5f},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.set(c.in)) << c.what << " " << c.in;
    // The plain gain setter is not scaled by the volumes: 1.0005 arrives as it is, not multiplied
    // by 0.4.
    EXPECT_FLOAT_EQ(al_f(c.al), c.want) << c.what << " " << c.in;
  }
  // OpenAL has one gain per source, so the larger of the pair is used.
  EXPECT_TRUE(s->set_gain_pair(0.3f, 0.7f));
  EXPECT_FLOAT_EQ(al_f(AL_GAIN), 0.7f);
  // Goes past the class to plant a pitch that its own setter would have cut to 5.
  alSourcef(s->al_source(), AL_PITCH, 8.0f);
  EXPECT_FLOAT_EQ(s->pitch(), 5.0f) << "clamped on the way out as well";
}

TEST_F(SourceTest, RefusedSettersReturnFalseWithTheirMessage)
{
  float nan = std::nanf("");
  struct Case {
    std::function<bool()> call;
    const char* message;
  } refused[] = {
      {[&] { return s->set_position(Vector3(nan, 0, 0)); }, "failed to set source position:\n"},
      {[&] { return s->set_velocity(Vector3(0, nan, 0)); }, "failed to set source velocity:\n"},
      {[&] { return s->set_pitch(nan); }, "set pitch:\n"},
      {[&] { return s->set_sample_offset(-5); }, "failed to set (samples) source offset :\n"},
  };
  for (const Case& c : refused) {
    // A new capture for each case, so a message left by an earlier call cannot satisfy the check.
    support::CaptureLog log;
    EXPECT_FALSE(c.call()) << c.message;
    EXPECT_TRUE(log.contains(LogLevel::Error, "AudioSourceAL", c.message)) << log.text();
  }

  // Distances are clamped into what OpenAL takes; a source whose OpenAL source is gone refuses them.
  ASSERT_TRUE(s->release());
  // After release the object still exists but its OpenAL name does not. A setter then reports its
  // is_valid() assertion, goes on to call OpenAL and returns false with the bad-name text.
  Case gone[] = {
      {[&] { return s->set_reference_distance(10.0f); }, "failed to set ref distance:\n"},
      {[&] { return s->set_max_distance(10.0f); }, "failed to set max distance:\n"},
      {[&] { return s->set_position(Vector3(1, 2, 3)); }, "failed to set source position:\n"},
      {[&] { return s->set_gain(0.5f); }, "set gain:\n"},
  };
  for (const Case& c : gone) {
    // Records the assertion, so the test can go on and check that it was raised.
    support::AssertProbe asserts;
    support::CaptureLog log;
    EXPECT_FALSE(c.call()) << c.message;
    EXPECT_TRUE(log.contains(LogLevel::Error, "AudioSourceAL",
                             std::string(c.message) + "A bad name (ID) was passed to an OpenAL function.\n"))
        << log.text();
    EXPECT_TRUE(asserts.reported("is_valid()"));
  }
}

TEST_F(SourceTest, VectorsCrossWithZNegated)
{
  ASSERT_TRUE(s->set_position(Vector3(1, 2, 3)));
  ALfloat x, y, z;
  alGetSource3f(s->al_source(), AL_POSITION, &x, &y, &z);
  // OpenAL is asked directly because the getter negates z again and would hide a missing
  // conversion.
  EXPECT_FLOAT_EQ(z, -3.0f);
  Vector3 p = s->position();
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, 2.0f);
  EXPECT_FLOAT_EQ(p.z, 3.0f);
  ASSERT_TRUE(s->set_velocity(Vector3(0, 0, -7)));
  alGetSource3f(s->al_source(), AL_VELOCITY, &x, &y, &z);
  EXPECT_FLOAT_EQ(z, 7.0f);
  EXPECT_FLOAT_EQ(s->velocity().z, -7.0f);
}

TEST_F(SourceTest, GroupGainsScaleByTheVolumesAndAVolumeChangeReachesAPlayingSource)
{
  pack::AudioBufferData tone;
  tone.pcm = pack::sine_pcm16(440.0, 0.5);
  ASSERT_TRUE(load_sounds("Tone", {{"tone", pack::write_AudioBuffer(tone)}}));

  ASSERT_TRUE(s->set_group_gain(0.5f));
  // 0.8 master x 0.5 effects x 0.5 requested = 0.2.
  EXPECT_FLOAT_EQ(al_f(AL_GAIN), 0.2f);
  EXPECT_FLOAT_EQ(s->applied_gain_a(), 0.2f);
  EXPECT_FLOAT_EQ(s->applied_gain_b(), 0.2f);

  AudioSourceAL* music = make_source();
  ASSERT_NE(music, nullptr);
  // The group is chosen before the gain, so the pair is scaled by the music volume and not by the
  // effects volume.
  music->set_gain_group(AudioSource::GroupMusic);
  ASSERT_TRUE(music->set_group_gain_pair(0.5f, 1.0f));
  ALfloat g = 0;
  alGetSourcef(music->al_source(), AL_GAIN, &g);
  EXPECT_FLOAT_EQ(g, 0.2f) << "music: master 0.8 x music 0.25 x the larger of the pair";

  ASSERT_TRUE(s->attach_buffer_handle(AudioSystem::find_buffer("tone")));
  EXPECT_TRUE(s->has_buffer());
  // Looping keeps the tone from running out before the later is_playing checks.
  ASSERT_TRUE(s->set_looping(true));
  EXPECT_TRUE(s->looping());
  ASSERT_TRUE(s->play());
  EXPECT_TRUE(s->is_playing());
  EXPECT_TRUE(s->play()) << "already playing";

  AudioSystem::set_sfx_volume(1.0f);
  EXPECT_FLOAT_EQ(al_f(AL_GAIN), 0.4f) << "0.8 x 1.0 x the requested 0.5";
  // Setting the same volume again must start from the requested 0.5. Scaling the gain already
  // applied would give 0.8 x 1.0 x 0.4 = 0.32.
  AudioSystem::set_sfx_volume(1.0f);
  EXPECT_FLOAT_EQ(al_f(AL_GAIN), 0.4f) << "a refresh never compounds";
  // The music source must not move when only the effects volume changes.
  alGetSourcef(music->al_source(), AL_GAIN, &g);
  EXPECT_FLOAT_EQ(g, 0.2f);
  // Now the music factor is 0.8 x 0.5, and with the pair's larger value of 1.0 the gain is 0.4.
  AudioSystem::set_music_volume(0.5f);
  alGetSourcef(music->al_source(), AL_GAIN, &g);
  EXPECT_FLOAT_EQ(g, 0.4f);
  EXPECT_TRUE(s->is_playing());

  ASSERT_TRUE(s->pause());
  EXPECT_EQ(s->state(), AudioSource::StatePaused);
  ASSERT_TRUE(s->stop());
  EXPECT_EQ(s->state(), AudioSource::StateStopped);
  ASSERT_TRUE(s->rewind());
  EXPECT_EQ(s->state(), AudioSource::StateInitial);
  EXPECT_EQ(s->source_type(), AudioSource::TypeStatic);
  ASSERT_TRUE(s->detach_buffer());
  EXPECT_FALSE(s->has_buffer());
}

// The music worker makes and ends its stream's source while the game's thread changes a volume, which
// re-applies the gain of every listed source: the source is listed before its OpenAL source exists,
// so the worker writes the source's name and filter while the game reads them. The OpenAL lock orders
// the two (taken out, the thread sanitizer tree reports the race on those members); every source the
// worker made has its gain at the end.
TEST_F(SourceTest, SourcesMadeOnAWorkerWhileTheVolumesChange)
{
  AudioDevice* d = AudioSystem::instance().device();
  ASSERT_NE(d, nullptr);
  // Both flags are shared by the two threads, hence atomic: done ends the loop below, and made
  // counts the sources that were really created.
  std::atomic<bool> done{false};
  std::atomic<uint32_t> made{0};
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i) {
      AudioSource* m = d->create_source();
      // A failed creation is skipped rather than asserted on the worker; the final count then
      // falls short of 300 and the test fails.
      if (!m) continue;
      m->set_gain_group(AudioSource::GroupMusic);
      m->set_group_gain(1.0f);
      made.fetch_add(1);
      d->destroy_source(m);
    }
    done.store(true);
  });
  float v = 0.25f;
  // Keeps changing the volume for as long as the worker runs. It climbs from 0.25 in steps of 0.05
  // until it is past 0.5 and then starts over, so each call changes the gains.
  while (!done.load()) {
    AudioSystem::set_music_volume(v);
    v = v > 0.5f ? 0.25f : v + 0.05f;
  }
  // The worker refers to locals of this test, so it must be finished before they go out of scope.
  worker.join();
  EXPECT_EQ(made.load(), 300u);
  AudioSystem::set_music_volume(0.25f);
}

TEST_F(SourceTest, QueuedBuffersAreCountedAndUnqueued)
{
  pack::AudioBufferData tone;
  tone.pcm = pack::sine_pcm16(440.0, 0.3);
  ASSERT_TRUE(load_sounds("Queue", {{"a", pack::write_AudioBuffer(tone)}, {"b", pack::write_AudioBuffer(tone)}}));
  uint32_t a = AudioSystem::find_buffer("a"), b = AudioSystem::find_buffer("b");
  // Queuing turns the source into a streaming one, whereas attaching a single buffer makes it
  // static.
  ASSERT_TRUE(s->queue_buffer_handle(a));
  ASSERT_TRUE(s->queue_buffer_handle(b));
  EXPECT_EQ(s->queued_buffers(), 2u);
  EXPECT_EQ(s->processed_buffers(), 0u);
  EXPECT_EQ(s->source_type(), AudioSource::TypeStreaming);
  // Only played-out buffers leave a queue; a stopped source counts all of them as played.
  ASSERT_TRUE(s->play());
  // The play before this is needed: OpenAL ignores a stop on a source still in its initial state,
  // and the buffers would not count as processed.
  ASSERT_TRUE(s->stop());
  EXPECT_EQ(s->processed_buffers(), 2u);
  EXPECT_TRUE(s->unqueue_all());
  EXPECT_EQ(s->queued_buffers(), 0u);
}

TEST_F(SourceTest, DumpListsTheSourceInTheEngineFrame)
{
  // The dump prints z as 3, though OpenAL holds -3. The type is Unknown because no buffer has been
  // attached or queued yet.
  s->set_position(Vector3(1, 2, 3));
  support::CaptureLog log;
  s->dump();
  EXPECT_EQ(log.text(), "  [AudioSource]:\n"
                        "    playing            = false\n"
                        "    max_gain           = 1.000000\n"
                        "    min_gain           = 0.000000\n"
                        "    ref_distance       = 0.000001\n"
                        "    max_distance       = 1.000000\n"
                        "    rolloff            = 1.000000\n"
                        "    inside cone angle  = 360.000000\n"
                        "    outside cone angle = 360.000000\n"
                        "    outside gain       = 0.000000\n"
                        "    loop               = no\n"
                        "    position           = (1.000000,2.000000,3.000000)\n"
                        "    direction          = (0.000000,1.000000,0.000000)\n"
                        "    velocity           = (0.000000,0.000000,0.000000)\n"
                        "    type = Unknown\n");
  // A released source can still be dumped, but it prints a single notice without a line break and
  // none of the values.
  ASSERT_TRUE(s->release());
  EXPECT_FALSE(s->is_valid());
  log.clear();
  s->dump();
  EXPECT_EQ(log.text(), "  [AudioSource]:\n    Invalid AudioSource.");
}

} // namespace
