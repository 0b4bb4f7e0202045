/*
 * Covers the life of AudioSystem from start to stop, and the rules for its master, sfx and music
 * volumes. A start creates the device, registers the "AudioBuffer" class and then applies whatever
 * volumes the configuration names; stopping undoes the first two. The volumes are reached through
 * static calls and outlive a stop, so one test can leave a value behind for the next unless it is
 * put back.
 */
#include <gtest/gtest.h>

#include "Core/core_Hash.h"
#include "audio/audio_AudioDevice.h"
#include "audio/audio_AudioSystem.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

class SystemTest : public audio_test::AudioSystemTest {
protected:
  void TearDown() override
  {
    // The base class shuts the system down first; the two volumes are then reset because stopping
    // does not restore them.
    audio_test::AudioSystemTest::TearDown();
    AudioSystem::set_sfx_volume(1.0f);
    AudioSystem::set_music_volume(1.0f);
  }
};

TEST_F(SystemTest, StartsTheDeviceRegistersTheBufferClassAndStopsAgain)
{
  float master = AudioSystem::get_master_volume();
  support::CaptureLog log;
  ASSERT_TRUE(start());
  ASSERT_NE(AudioSystem::instance().device(), nullptr);
  EXPECT_EQ(AudioSystem::instance().device()->class_id(), calc_hash("AudioDeviceAL"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "AudioSystem", "created \"AudioDeviceAL\" AudioDevice\n"));
  EXPECT_TRUE(log.contains("\"AudioBuffer\" class registered"));
  EXPECT_FLOAT_EQ(AudioSystem::get_master_volume(), master) << "no configuration node: volumes unchanged";

  log.clear();
  AudioSystem::instance().on_update(16.0f);
  EXPECT_TRUE(log.lines().empty());

  EXPECT_TRUE(AudioSystem::instance().uninitialize());
  EXPECT_EQ(AudioSystem::instance().device(), nullptr);
  EXPECT_TRUE(log.contains("\"AudioBuffer\" class un-registered"));
  // The device went with uninitialize(), so a further on_uninitialize() has nothing to take down
  // and reports false.
  EXPECT_FALSE(AudioSystem::instance().on_uninitialize()) << "no device left";
}

TEST_F(SystemTest, VolumesKeepValuesWithinTheToleranceAndClampTheRest)
{
  // Values slightly outside 0 to 1 are stored as they are, and those further out snap to the
  // nearest bound: 1.0005 stays, 1.002 becomes 1, -0.0005 stays, -0.002 becomes 0.
  struct Case {
    float in, stored;
  } cases[] = {{1.0005f, 1.0005f}, {1.002f, 1.0f}, {-0.0005f, -0.0005f}, {-0.002f, 0.0f}, {0.4f, 0.4f}};
  for (const Case& c : cases) {
    AudioSystem::set_sfx_volume(c.in);
    EXPECT_FLOAT_EQ(AudioSystem::get_sfx_volume(), c.stored) << c.in;
    AudioSystem::set_music_volume(c.in);
    EXPECT_FLOAT_EQ(AudioSystem::get_music_volume(), c.stored) << c.in;
  }
}

TEST_F(SystemTest, ConfiguredVolumesAreClampedAndAnEarlierSetterSurvivesAnUnnamedOne)
{
  // Set before the start and not named in the configuration, so it must still read 0.3 afterwards.
  AudioSystem::set_music_volume(0.3f);
  ASSERT_TRUE(start("AudioSystem { master_volume = 1.002; sfx_volume = -0.0005 }"));
  EXPECT_FLOAT_EQ(AudioSystem::get_master_volume(), 1.0f);
  EXPECT_FLOAT_EQ(AudioSystem::get_sfx_volume(), -0.0005f);
  EXPECT_FLOAT_EQ(AudioSystem::get_music_volume(), 0.3f);
  stop();

  ASSERT_TRUE(start("AudioSystem { master_volume = 1.0005; sfx_volume = -0.002 }"));
  EXPECT_FLOAT_EQ(AudioSystem::get_master_volume(), 1.0005f);
  EXPECT_FLOAT_EQ(AudioSystem::get_sfx_volume(), 0.0f);
  stop();

  support::AssertProbe asserts;
  ASSERT_TRUE(start("AudioSystem { master_volume = \"loud\"; music_volume = 0.7 }"));
  EXPECT_TRUE(asserts.reported("typeNumber"));
  // 1.0005 is left from the previous start: the string is reported and skipped, while music_volume
  // in the same node is still applied.
  EXPECT_FLOAT_EQ(AudioSystem::get_master_volume(), 1.0005f) << "a key of the wrong kind is skipped";
  EXPECT_FLOAT_EQ(AudioSystem::get_music_volume(), 0.7f);
  stop();
  // TearDown() resets only sfx and music, so this start puts the master volume back to 1.
  ASSERT_TRUE(start("AudioSystem { master_volume = 1 }"));
}

TEST_F(SystemTest, TheDeviceReadsItsOwnAudioNode)
{
  support::CaptureLog log;
  // The same key stands at two levels with different values, which shows that the device takes the
  // one inside "audio".
  ASSERT_TRUE(start("AudioSystem { mono_voices = 5; audio { mono_voices = 12 } }"));
  EXPECT_EQ(AudioSystem::instance().device()->mono_voices(), 12u);
}

} // namespace
