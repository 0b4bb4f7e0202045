/*
 * Follows a 3-D sound from set_buffer and play through a_Sound3D::update_all, which takes the time
 * passed and the listener's position. play reserves a source but leaves the sound pending; an
 * update with the listener in reach starts it, and later updates send position, velocity and gain
 * to the source. The tests choose time and listener freely, so movement is exact, while fades of
 * the AL source run on the real clock. Results are read from the source or from OpenAL itself.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include "Platform/os/os_Time.h"
#include "audio/a_Sound3D.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Tone.h"

namespace {

Matrix4 at_position(float x, float y, float z) { return Matrix4::translation_matrix(Vector3(x, y, z)); }

class Sound3DTest : public audio_test::AudioSystemTest {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(start());
    ASSERT_TRUE(AudioWorld3D::instance().initialize(nullptr));
    // Two seconds of sound outlast the tests' short waits, so a source does not run out in the
    // middle of a check.
    auto tone = [](uint16_t channels) {
      pack::AudioBufferData d;
      d.channels = channels;
      d.pcm = pack::sine_pcm16(440.0, 2.0, 44100, channels, 0.5);
      return pack::write_AudioBuffer(d);
    };
    ASSERT_TRUE(load_sounds("Sounds3D", {{"engine", tone(1)}, {"stereo", tone(2)}}));
    // The boost is shared by all 3-D sounds and one test raises it to 5, so it is set back to none
    // before each test.
    a_Sound3D::set_gain_boost(0.0f);
  }
  void TearDown() override
  {
    // The sound gives its source back before the world and the audio system that own the machinery
    // behind it shut down.
    sound.stop();
    if (AudioWorld3D::instance().initialized()) AudioWorld3D::instance().uninitialize();
    AudioSystemTest::TearDown();
  }
  static float al_gain(AudioSource* s)
  {
    // Starts at a gain OpenAL never reports, so a query that fails cannot pass for silence.
    float g = -1.0f;
    alGetSourcef(static_cast<AudioSourceAL*>(s)->al_source(), AL_GAIN, &g);
    return g;
  }

  a_Sound3D sound;
};

TEST_F(Sound3DTest, APlayWaitsUntilTheListenerIsWithinReach)
{
  ASSERT_TRUE(sound.set_buffer("engine"));
  ASSERT_TRUE(sound.play());
  EXPECT_EQ(sound.state(), a_Sound3D::Pending);
  EXPECT_TRUE(sound.is_playing());
  ASSERT_NE(sound.source(), nullptr) << "a pending sound holds its source";
  // The sound sits at the origin with its default reach of 2000 units: at 2500 it stays pending,
  // at 1999 it starts.
  a_Sound3D::update_all(0.016f, Vector3(2500, 0, 0));
  EXPECT_EQ(sound.state(), a_Sound3D::Pending);
  EXPECT_FALSE(sound.source()->is_playing());
  a_Sound3D::update_all(0.016f, Vector3(1999, 0, 0));
  EXPECT_EQ(sound.state(), a_Sound3D::Playing);
  EXPECT_TRUE(sound.source()->is_playing());
  EXPECT_FALSE(sound.play()) << "already playing";

  Sphere bs;
  sound.get_bounding_sphere(&bs);
  EXPECT_FLOAT_EQ(bs.radius, 2000.0f);

  // Saved before stop, which clears the sound's own pointer; the source itself stays with the pool
  // and can still be asked.
  AudioSource* src = sound.source();
  EXPECT_TRUE(sound.stop());
  EXPECT_EQ(sound.state(), a_Sound3D::Stopped);
  EXPECT_EQ(sound.source(), nullptr);
  EXPECT_FALSE(src->is_playing());
}

TEST_F(Sound3DTest, VelocityFollowsMovementUnlessStaticOrJustPlaced)
{
  a_Sound3D fixed;
  fixed.set_static(true);
  // Both sounds make the same moves from here on, so a difference in velocity comes from the
  // static flag or from the way a sound was moved.
  for (a_Sound3D* s : {&sound, &fixed}) {
    ASSERT_TRUE(s->set_buffer("engine"));
    ASSERT_TRUE(s->play());
  }
  a_Sound3D::update_all(0.1f, Vector3(0, 0, 0));
  ASSERT_EQ(sound.state(), a_Sound3D::Playing);

  // A jump by set_transform sends the new place without a velocity.
  sound.set_transform(at_position(50, 0, 0));
  fixed.set_local_xform(at_position(50, 0, 0));
  a_Sound3D::update_all(0.1f, Vector3(0, 0, 0));
  EXPECT_EQ(sound.source()->position(), Vector3(50, 0, 0));
  EXPECT_EQ(sound.source()->velocity(), Vector3(0, 0, 0));

  sound.set_local_xform(at_position(51, 0, 0));
  fixed.set_local_xform(at_position(51, 0, 0));
  a_Sound3D::update_all(0.1f, Vector3(0, 0, 0));
  Vector3 v = sound.source()->velocity();
  // One unit in 0.1 s gives 10 units per second. The jump of 50 before it left no velocity, so it
  // must not show up here either.
  EXPECT_NEAR(v.x, 10.0f, 1e-3f);
  EXPECT_NEAR(v.z, 0.0f, 1e-5f);
  EXPECT_EQ(fixed.source()->velocity(), Vector3(0, 0, 0)) << "a static sound keeps the velocity it was prepared with";
  EXPECT_EQ(fixed.source()->position(), Vector3(51, 0, 0));

  sound.set_local_xform(at_position(52, 0, 0));
  // With a time step of 0 there is no speed to work out; the velocity has to become zero rather
  // than the result of a division by zero.
  a_Sound3D::update_all(0.0f, Vector3(0, 0, 0));
  EXPECT_EQ(sound.source()->velocity(), Vector3(0, 0, 0)) << "no time passed";
  fixed.stop();
}

TEST_F(Sound3DTest, TheGainBoostScalesBeforeTheEffectsVolumeAndIsClamped)
{
  struct Case {
    float sfx;
    // A boost of 5 makes the volume 0.5 × (1 + 5) = 3. At full effects volume that is clamped to
    // 1; at 0.25 it gives 0.75. Clamping before the effects volume would give 0.25 instead.
    float al_gain;
  } cases[] = {{1.0f, 1.0f}, {0.25f, 0.75f}};
  a_Sound3D::set_gain_boost(5.0f);
  sound.set_volume(0.5f);
  ASSERT_TRUE(sound.set_buffer("engine"));
  ASSERT_TRUE(sound.play());
  for (const Case& c : cases) {
    AudioSystem::set_sfx_volume(c.sfx);
    a_Sound3D::update_all(0.016f, Vector3(0, 0, 0));
    ASSERT_NE(sound.source(), nullptr);
    EXPECT_NEAR(al_gain(sound.source()), c.al_gain, 1e-5f) << "sfx " << c.sfx;
  }
}

TEST_F(Sound3DTest, AStereoBufferIsRefused)
{
  // The refusal also raises an assertion; the probe records it so that the test can go on and
  // check it.
  support::AssertProbe probe;
  support::CaptureLog log;
  EXPECT_FALSE(sound.set_buffer("stereo"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "Sound3D", "can't create 3d-sound from non-mono buffer \"stereo\" (2 channels)\n"));
  EXPECT_TRUE(probe.reported("_buffer->channel_count() == 1"));
  EXPECT_FALSE(sound.set_buffer("missing"));
  EXPECT_FALSE(sound.play()) << "nothing loaded under that name";
}

TEST_F(Sound3DTest, AFadeInAskedBeforePlayRunsOnceWhenTheSoundStarts)
{
  ASSERT_TRUE(sound.set_buffer("engine"));
  // The sound has no source yet, so the request must be kept until the update that starts it.
  sound.fade_in(1.0f);
  ASSERT_TRUE(sound.play());
  a_Sound3D::update_all(0.016f, Vector3(0, 0, 0));
  ASSERT_EQ(sound.state(), a_Sound3D::Playing);
  auto* src = static_cast<AudioSourceAL*>(sound.source());
  AudioSourceAL::step_fades();
  EXPECT_LT(src->fade_factor(), 0.1f) << "the fade begins at the start";
  // Fades follow the real clock: half a second into a fade of one second the factor is about 0.5,
  // with room for an inexact sleep.
  os::sleep_ms(500);
  AudioSourceAL::step_fades();
  float half = src->fade_factor();
  EXPECT_NEAR(half, 0.5f, 0.1f);
  a_Sound3D::update_all(0.016f, Vector3(0, 0, 0));
  AudioSourceAL::step_fades();
  // If the kept request were not cleared once used, this second update would begin the fade anew
  // and the factor would fall back towards 0.
  EXPECT_GE(src->fade_factor(), half) << "the next update does not start it again";
}

TEST_F(Sound3DTest, DebugSpheresShowTheDistancesAndWhetherASourceIsHeld)
{
  sound._min_distance = 5.0f;
  sound._max_distance = 300.0f;
  a_Sound3D::DebugSphere spheres[2];
  // The return value says how many entries were filled, here one of the two; the array must have
  // room for both distances.
  ASSERT_EQ(sound.debug_spheres(spheres), 1u);
  EXPECT_FLOAT_EQ(spheres[0].radius, 300.0f);
  EXPECT_EQ(spheres[0].color, 0xFF7F0000u);
  ASSERT_TRUE(sound.set_buffer("engine"));
  ASSERT_TRUE(sound.play());
  ASSERT_EQ(sound.debug_spheres(spheres), 2u);
  EXPECT_FLOAT_EQ(spheres[0].radius, 5.0f);
  EXPECT_EQ(spheres[0].color, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(spheres[1].radius, 300.0f);
  EXPECT_EQ(spheres[1].color, 0xFFFFFF00u);
}

} // namespace
