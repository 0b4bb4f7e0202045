/*
 * Exercises the pool from which AudioSourceManager lends audio sources, on a fixture that starts
 * and stops the audio system. The first reserve() fills the pool with one source per mono voice of
 * the current device. After that, sources go out until none is left, come back through release(),
 * and are given up together by release_all() or when the device goes away. Manager and system are
 * singletons, so a test that restarts the system also checks that nothing carries over from the
 * device before.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_AudioSource.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_AudioSystem.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using ManagerTest = audio_test::AudioSystemTest;

TEST_F(ManagerTest, PoolHoldsOneSourcePerMonoVoice)
{
  struct Case {
    const char* config;
    uint32_t voices;
  } cases[] = {{"", 64}, {"AudioSystem { audio { mono_voices = 20 } }", 20}};
  for (const Case& c : cases) {
    ASSERT_TRUE(start(c.config));
    AudioSourceManager& m = AudioSourceManager::instance();
    // Capture begins after start(), so the "reserved" line found below must come from the first
    // reserve() and not from starting the system.
    support::CaptureLog log;
    std::vector<AudioSource*> got;
    for (uint32_t i = 0; i < c.voices; ++i) {
      AudioSource* s = m.reserve();
      ASSERT_NE(s, nullptr) << i;
      got.push_back(s);
    }
    EXPECT_TRUE(log.contains(LogLevel::Note, "AudioSourceManager",
                             "reserved " + std::to_string(c.voices) + " audio-sources\n"));
    EXPECT_EQ(m.reserve(), nullptr) << "the pool is exhausted";
    EXPECT_EQ(log.count("reserved"), 1u) << "filled once";

    ASSERT_TRUE(m.release(got[3]));
    EXPECT_EQ(m.reserve(), got[3]) << "a released source is lent again";

    // Made directly on the device, this source is not the pool's. release() must refuse it, which
    // leaves the test to destroy it.
    AudioSource* foreign = device()->create_source();
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(m.release(foreign));
    EXPECT_TRUE(device()->destroy_source(foreign));

    uint32_t listed = listed_source_count();
    // All the pool's sources are on loan at this point, got[3] for the second time, so
    // release_all() has to take back lent sources too. With 20 voices the listed count falls by
    // 20.
    EXPECT_TRUE(m.release_all());
    EXPECT_TRUE(log.contains("released " + std::to_string(c.voices) + " audio-sources\n"));
    EXPECT_EQ(listed_source_count(), listed - c.voices);
    log.clear();
    EXPECT_TRUE(m.release_all());
    EXPECT_TRUE(log.lines().empty()) << "an empty pool says nothing";
    stop();
  }
}

// Stopping the system without the 3-D world (which normally empties the pool) must not leave the pool
// lending sources of the device that is gone.
TEST_F(ManagerTest, ThePoolEmptiesWithItsDevice)
{
  ASSERT_TRUE(start());
  AudioSourceManager& m = AudioSourceManager::instance();
  ASSERT_NE(m.reserve(), nullptr);
  ASSERT_GT(m.pool_size(), 0u);
  stop();
  EXPECT_EQ(m.pool_size(), 0u);
  EXPECT_EQ(m.reserve(), nullptr) << "no device, nothing lent";

  ASSERT_TRUE(start());
  support::CaptureLog log;
  AudioSource* s = m.reserve();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(log.count("reserved"), 1u) << "the pool is filled afresh from the new device";
  EXPECT_TRUE(m.release(s));
  stop();
}

TEST_F(ManagerTest, NoDeviceLendsNothing)
{
  EXPECT_EQ(AudioSystem::instance().device(), nullptr);
  EXPECT_EQ(AudioSourceManager::instance().reserve(), nullptr);
}

} // namespace
