/*
 * Runs the OpenAL device on the null driver and checks start-up, voice limits, distance and
 * doppler settings, source ownership and error texts. The tests of initialization build an
 * AudioDeviceAL themselves and shut it down, while those based on DeviceTest start the audio
 * system through the shared rig and use its device. Much of the behaviour shows only as log text,
 * so a capture has to be in place before the call whose output is checked. The driver variable is
 * set by a namespace-scope initializer, ahead of the tests that open a device.
 */
#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "audio/audio_AudioDeviceAL.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_ErrorText.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_CaptureLog.h"

namespace {

// This binary runs on OpenAL's null driver: a real mixer with no sound card behind it.
[[maybe_unused]] const int null_driver = setenv("ALSOFT_DRIVERS", "null", 1);

using audio_test::module_node;

TEST(AudioDeviceAL, OpensTheDefaultDeviceWithoutConfigAndDumpsItsDetails)
{
  support::CaptureLog log;
  AudioDeviceAL d;
  // A null configuration node is valid and selects the defaults checked below.
  ASSERT_TRUE(d.initialize(nullptr));
  EXPECT_TRUE(d.valid());
  EXPECT_FALSE(d.hardware_mixing());
  EXPECT_EQ(d.sample_rate(), 44100u);
  EXPECT_EQ(d.refresh_rate(), 60u);
  EXPECT_EQ(d.mono_voices(), 64u);
  EXPECT_EQ(d.stereo_voices(), 8u);
  EXPECT_EQ(d.max_buffers(), 1024u);
  EXPECT_FLOAT_EQ(d.depth_figure(), 43.0f);
  EXPECT_NE(d.listener(), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Note, "AudioDevice", "details:\n"));
  // The speed of sound is 343.3 held as a float, which prints as 343.299988 with six decimals.
  for (const char* line : {"  hardware mixing            = no\n", "  sample rate                = 44100\n",
                           "  bitrate                    = 16\n", "  max mono/stereo voices     = 64/8\n",
                           "  max buffers                = 1024\n", "  doppler factor             = 1.000000\n",
                           "  speed of sound             = 343.299988\n", "  listeners                  = 1\n",
                           "  refresh rate               = 60 hz\n", "OpenAL info: \n", "  VENDOR: OpenAL Community\n",
                           "  Major Version: 1\n"})
    EXPECT_TRUE(log.contains(line)) << line;
  // The context asked for what the configuration holds: 44100 Hz, refresh 60, 64 mono and 8 stereo.
  ALCint attrs[64] = {}, n = 0;
  // OpenAL reports the attribute list's length first and the list second. The length is checked
  // against the 64 slots of attrs before the list is written there.
  alcGetIntegerv(d.al_device(), ALC_ATTRIBUTES_SIZE, 1, &n);
  ASSERT_GT(n, 0);
  ASSERT_LE(n, 64);
  alcGetIntegerv(d.al_device(), ALC_ALL_ATTRIBUTES, n, attrs);
  // The list is made of key and value pairs followed by a terminator, so the loop steps by two and
  // stops when no full pair is left. The frequency is compared only if the device lists it.
  for (ALCint i = 0; i + 1 < n; i += 2) {
    if (attrs[i] == ALC_FREQUENCY) {
      EXPECT_EQ(attrs[i + 1], 44100);
    }
  }
  // OpenAL Soft lists more than the eleven attributes the short form prints.
  EXPECT_FALSE(log.contains("Attribute ALC_FREQUENCY"));
  // Shutting down takes the listener with it, so a pointer from listener() must not be used past
  // this call.
  EXPECT_TRUE(d.uninitialize());
  EXPECT_FALSE(d.valid());
  EXPECT_EQ(d.listener(), nullptr);

  // Cleared so that the voices line below can only come from the second initialize.
  log.clear();
  ASSERT_TRUE(d.initialize(nullptr)) << "a device initializes again after uninitialize";
  EXPECT_TRUE(log.contains("  max mono/stereo voices     = 64/8\n"));
  EXPECT_TRUE(d.uninitialize());
}

// Each voice figure is the smaller of the configured number and the device's 64 mono or 8 stereo,
// and a figure left out takes the device's. So "mono_voices = 20" gives 20/8, while 100 and 16
// come down to 64/8. The value 1e12 is first held at the top of int's range and then capped to 64.
TEST(AudioDeviceAL, ConfiguredVoicesAreCappedByWhatTheDeviceOffersAndBySoftwareMixing)
{
  struct Case {
    const char* audio;
    const char* voices;
  } cases[] = {
      {"mono_voices = 20", "20/8"},
      {"hardware = yes", "64/8"},  // no hardware device opens: the flag ends clear
      {"mono_voices = 100; stereo_voices = 16", "64/8"},
      {"mono_voices = 10; stereo_voices = 2", "10/2"},
      // Numbers past an int's range are held at its ends (the plain conversion is undefined there).
      {"mono_voices = 1e12", "64/8"},
  };
  for (const Case& c : cases) {
    DataTree tree;
    // The case text is wrapped into a full module, for example AudioSystem { audio { mono_voices =
    // 20 } }, but the device is given only the inner audio node.
    const DataNode* n = module_node(tree, std::string("AudioSystem { audio { ") + c.audio + " } }");
    ASSERT_NE(n, nullptr);
    // Opened before initialize, which is the call that prints the details.
    support::CaptureLog log;
    AudioDeviceAL d;
    ASSERT_TRUE(d.initialize(n->find_child("audio"))) << c.audio;
    EXPECT_TRUE(log.contains(std::string("  max mono/stereo voices     = ") + c.voices + "\n")) << c.audio;
    EXPECT_TRUE(log.contains("  hardware mixing            = no\n")) << c.audio;
    EXPECT_FALSE(d.hardware_mixing());
    d.uninitialize();
  }
}

// A failed assertion in SetUp makes gtest skip the test body, so the tests can use device()
// without checking it again.
class DeviceTest : public audio_test::AudioSystemTest {
protected:
  void SetUp() override { ASSERT_TRUE(start()); }
};

TEST_F(DeviceTest, DistanceModelsRoundTripAndDisablingRemembersTheModel)
{
  AudioDeviceAL* d = device();
  // Of the models 0 to 6, only 0 counts as disabled.
  for (int32_t m = 0; m <= 6; ++m) {
    EXPECT_TRUE(d->set_distance_model(m));
    EXPECT_EQ(d->distance_model(), m);
    EXPECT_EQ(d->distance_model_disabled(), m == 0);
  }
  // An unknown number is accepted, so the call returns true, yet it reads back as model 0.
  EXPECT_TRUE(d->set_distance_model(7));
  EXPECT_EQ(d->distance_model(), 0) << "an unknown number means none";

  ASSERT_TRUE(d->set_distance_model(AudioDevice::ModelLinearClamped));
  // Disabling puts AL_NONE into OpenAL while the device remembers the clamped linear model for a
  // later enable.
  EXPECT_TRUE(d->enable_distance_model(false));
  EXPECT_TRUE(d->distance_model_disabled());
  ALint al = 0;
  alGetIntegerv(AL_DISTANCE_MODEL, &al);
  EXPECT_EQ(al, AL_NONE);
  // If the second call stored the current model again, it would remember none and the enable below
  // would have nothing to bring back.
  EXPECT_TRUE(d->enable_distance_model(false)) << "disabling twice keeps the remembered model";
  EXPECT_TRUE(d->enable_distance_model(true));
  EXPECT_EQ(d->distance_model(), AudioDevice::ModelLinearClamped);
  EXPECT_FALSE(d->distance_model_disabled());
}

TEST_F(DeviceTest, DopplerAndSpeedOfSoundSettersReportOpenALRefusals)
{
  AudioDeviceAL* d = device();
  EXPECT_TRUE(d->set_doppler_factor(2.0f));
  EXPECT_FLOAT_EQ(d->doppler_factor(), 2.0f);
  EXPECT_TRUE(d->set_doppler_velocity(3.0f));
  EXPECT_FLOAT_EQ(d->doppler_velocity(), 3.0f);
  EXPECT_TRUE(d->set_speed_of_sound(340.0f));
  EXPECT_FLOAT_EQ(d->speed_of_sound(), 340.0f);

  support::CaptureLog log;
  // OpenAL takes neither negative doppler values nor a speed of sound of zero. Each setter passes
  // the refusal on as false and logs it under its own heading.
  EXPECT_FALSE(d->set_doppler_factor(-1.0f));
  EXPECT_FALSE(d->set_doppler_velocity(-1.0f));
  EXPECT_FALSE(d->set_speed_of_sound(0.0f));
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioDeviceAL",
                           "set doppler factor:\nAn invalid value was passed to an OpenAL function.\n"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioDeviceAL", "set doppler velocity:\n"));
  EXPECT_FLOAT_EQ(d->doppler_factor(), 2.0f) << "a refused value changes nothing";
  // Puts OpenAL's default values back: factor 1, velocity 1 and 343.3 for the speed of sound.
  d->set_doppler_factor(1.0f);
  d->set_doppler_velocity(1.0f);
  d->set_speed_of_sound(343.3f);
}

TEST_F(DeviceTest, SourcesAreCountedAndOneThatCannotBeDeletedIsKept)
{
  AudioDeviceAL* d = device();
  uint32_t before = d->source_counter();
  AudioSource* s = d->create_source();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(d->source_counter(), before + 1);
  // Deletes the OpenAL source but leaves the C++ object alive, which sets up the failing destroy
  // below.
  ASSERT_TRUE(s->release());
  support::CaptureLog log;
  EXPECT_FALSE(d->destroy_source(s)) << "its OpenAL source is already gone";
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioSourceAL", "failed to delete source:\n"));
  // A failed destroy_source does not free the object, so it still belongs to the caller. After a
  // successful one this delete would be a double free.
  delete s;
  EXPECT_TRUE(d->process());
  EXPECT_TRUE(d->suspend());
  EXPECT_TRUE(d->process());
}

TEST_F(DeviceTest, GroupGainsChangeWhileASourceWaitsForItsOpenALSource)
{
  // Listed but not yet made: a change of the music level must leave it alone, then reach it once made.
  AudioSourceAL waiting;
  AudioSource* made = device()->create_source();
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->set_group_gain(0.5f));
  refresh_group_gains();
  // Starts at a gain OpenAL never reports, so a query that writes nothing fails the check below.
  ALfloat gain = -1.0f;
  alGetSourcef(static_cast<AudioSourceAL*>(made)->al_source(), AL_GAIN, &gain);
  EXPECT_GT(gain, 0.0f);
  // The refresh must not have created an OpenAL source for the waiting object.
  EXPECT_FALSE(waiting.is_valid());
  EXPECT_TRUE(device()->destroy_source(made));
}

// Texts are compared character for character. Unknown codes are shown as eight upper-case hex
// digits of the 32-bit value, so 0x1234 gives 00001234 and -1 gives FFFFFFFF. Only these texts end
// in a line break.
TEST(AudioErrorText, KnownCodesHaveFixedTextsAndUnknownOnesTheirNumber)
{
  struct Case {
    int32_t code;
    const char* al;
  } al_cases[] = {
      {AL_NO_ERROR, "The function completed successfully. there is not currently an error."},
      {AL_INVALID_NAME, "A bad name (ID) was passed to an OpenAL function."},
      {AL_INVALID_ENUM, "An invalid enum value was passed to an OpenAL function."},
      {AL_INVALID_VALUE, "An invalid value was passed to an OpenAL function."},
      {AL_INVALID_OPERATION, "The requested operation is not valid."},
      {AL_OUT_OF_MEMORY, "The requested operation resulted in OpenAL running out of memory."},
      {0x1234, "Unknown OpenAL error (00001234)\n"},
      {-1, "Unknown OpenAL error (FFFFFFFF)\n"},
  };
  for (const Case& c : al_cases) EXPECT_STREQ(al_error_text(c.code), c.al) << c.code;
  // Reuses the struct of the first table; here its al field holds the context error text.
  Case alc_cases[] = {
      {ALC_NO_ERROR, "There is no current error."},
      {ALC_INVALID_DEVICE, "The device handle or specifier accessible driver/server."},
      {ALC_INVALID_CONTEXT, "The context argument does not valid context."},
      {ALC_INVALID_ENUM, "A token used is not valid, or not applicable."},
      {ALC_INVALID_VALUE, "A value (e.g. Attribute) is not applicable."},
      {ALC_OUT_OF_MEMORY, "Unable to allocate memory."},
      {0xABC, "Unknown OpenAL Context error (00000ABC)\n"},
  };
  for (const Case& c : alc_cases) EXPECT_STREQ(alc_error_text(c.code), c.al) << c.code;

  // Another thread's unknown code does not overwrite this thread's text.
  const char* mine = al_error_text(0x1111);
  // Joined before the comparison, so the other thread has finished its own text. As mine is a
  // pointer and not a copy, a buffer shared between threads would now read 00002222.
  std::thread([] { al_error_text(0x2222); }).join();
  EXPECT_STREQ(mine, "Unknown OpenAL error (00001111)\n");
}

} // namespace
