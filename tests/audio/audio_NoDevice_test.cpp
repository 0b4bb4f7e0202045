#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_AudioDeviceAL.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_AudioSystem.h"
#include "tests/support/support_CaptureLog.h"

namespace {

// No driver OpenAL knows: even the default device cannot open, as on a machine without a sound card.
[[maybe_unused]] const int no_driver = setenv("ALSOFT_DRIVERS", "bogus", 1);

TEST(NoSoundDevice, TheAudioSystemFailsToStartAndEverythingStaysSilent)
{
  support::CaptureLog log;
  AudioSystem& a = AudioSystem::instance();
  EXPECT_FALSE(a.initialize(nullptr));
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioDeviceAL", "sound devices not found\n"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioSystem", "initialization FAILED\n"));
  EXPECT_FALSE(log.contains("\"AudioBuffer\" class registered"));
  EXPECT_FALSE(a.initialized());
  EXPECT_EQ(AudioSourceManager::instance().reserve(), nullptr);
  EXPECT_EQ(AudioSystem::find_buffer("anything"), 0u);
  // The volumes still work: the settings screen sets them whether or not a device opened.
  AudioSystem::set_sfx_volume(0.5f);
  EXPECT_FLOAT_EQ(AudioSystem::get_sfx_volume(), 0.5f);

  log.clear();
  EXPECT_FALSE(a.initialize(nullptr)) << "a second try fails the same way";
  EXPECT_TRUE(log.contains("sound devices not found\n"));
  EXPECT_TRUE(a.uninitialize()) << "not initialized: ignored";
  EXPECT_TRUE(log.contains(LogLevel::Warning, "AudioSystem", "not initialized, ignoring uninitialize()\n"));
}

TEST(NoSoundDevice, TheDeviceReportsNoDeviceAndCanStillBeDumped)
{
  support::CaptureLog log;
  AudioDeviceAL d;
  EXPECT_FALSE(d.initialize(nullptr));
  EXPECT_TRUE(log.contains("sound devices not found\n"));
  log.clear();
  d.dump_details();
  EXPECT_TRUE(log.contains("    Invalid AudioDevice.\n"));
  EXPECT_TRUE(d.uninitialize());
}

} // namespace
