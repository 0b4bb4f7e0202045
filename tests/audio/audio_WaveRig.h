#pragma once
// Cases that listen to what OpenAL really mixed: its wave-file writer set up for the whole process, a
// fixture that starts the audio system on it and reads the file back, and one that runs the audio world
// in real time on top.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Core/core_Updatable.h"
#include "Platform/os/os_Time.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_WaveFile.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Tone.h"

namespace audio_test {

// OpenAL's wave-file writer mixes in real time into a file these tests read back once the device has
// closed. OpenAL reads its configuration once per process, so the folder holding the configuration
// and the file belongs to the process and is made before any test runs.
struct WaveRig {
  std::string dir, wav;

  WaveRig()
  {
    char pattern[] = "/tmp/tarnis-wave-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    wav = dir + "/mix.wav";
    std::string conf = dir + "/alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers = wave\nfrequency = 44100\nperiod_size = 441\n[wave]\nfile = " << wav
                        << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    unsetenv("ALSOFT_DRIVERS");
  }
  ~WaveRig()
  {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

inline const WaveRig wave_rig;

inline constexpr uint64_t Window = 441;  // 10 ms

// Samples a looping source has played since it started, from OpenAL's play offset: the offset wraps
// at the loop's length, so it is polled at least once a loop.
class PlayedSamples {
public:
  PlayedSamples(AudioSourceAL* source, uint32_t loop_length) : _source(source), _loop(loop_length) {}
  uint64_t poll()
  {
    ALint offset = 0;
    alGetSourcei(_source->al_source(), AL_SAMPLE_OFFSET, &offset);
    _total += uint64_t((int64_t(offset) - _last + _loop) % _loop);
    _last = offset;
    return _total;
  }

private:
  AudioSourceAL* _source;
  int64_t _loop;
  int64_t _last = 0;
  uint64_t _total = 0;
};

class WaveTest : public AudioSystemTest {
protected:
  void SetUp() override
  {
    ASSERT_FALSE(wave_rig.dir.empty());
    std::error_code ec;
    std::filesystem::remove(wave_rig.wav, ec);
    ASSERT_TRUE(start("AudioSystem { master_volume = 1; sfx_volume = 1 }"));
  }

  // A looping mono tone on a fresh source, not yet playing.
  AudioSourceAL* tone_source(double frequency)
  {
    pack::AudioBufferData tone;
    tone.pcm = pack::sine_pcm16(frequency, 1.0, 44100, 1, 0.5);
    EXPECT_TRUE(load_sounds("Tones", {{"tone", pack::write_AudioBuffer(tone)}}));
    AudioSourceAL* s = make_source();
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    EXPECT_TRUE(s->attach_buffer_handle(AudioSystem::find_buffer("tone")));
    EXPECT_TRUE(s->set_looping(true));
    return s;
  }

  // Lets the mixer run for a while, stepping the fades as a frame loop would.
  static void run_for(double seconds)
  {
    double until = os::clock().seconds() + seconds;
    while (os::clock().seconds() < until) {
      AudioSourceAL::step_fades();
      os::sleep_ms(2);
    }
  }

  // The same until `done` holds, such as a source having played so many samples as OpenAL counts them:
  // on a loaded machine the mixer runs late, and a wait by the clock alone ends before it mixed what the
  // case reads back. False once `limit` seconds passed first.
  static bool run_until(const std::function<bool()>& done, double limit = 10.0)
  {
    double until = os::clock().seconds() + limit;
    while (!done()) {
      if (os::clock().seconds() > until) return false;
      AudioSourceAL::step_fades();
      os::sleep_ms(2);
    }
    return true;
  }

  // Closes the device and reads what it wrote; the first frame the tone reached is `start`.
  void finish()
  {
    stop();
    std::string error;
    ASSERT_TRUE(support::read_wave(wave_rig.wav, &wave, &error)) << error;
    ASSERT_EQ(wave.channels, 2u);
    ASSERT_EQ(wave.sample_rate, 44100u);
    for (float v : wave.samples) ASSERT_TRUE(std::isfinite(v));
    start_frame = 0;
    auto loud = [&](uint64_t f) {
      return std::fabs(wave.samples[f * 2]) >= 0.01f || std::fabs(wave.samples[f * 2 + 1]) >= 0.01f;
    };
    while (start_frame < wave.frames() && !loud(start_frame)) ++start_frame;
    ASSERT_LT(start_frame, wave.frames()) << "the file is silent";
  }

  // RMS of both channels together over [begin, end) frames from the start.
  double level(uint64_t begin, uint64_t end) const
  {
    double l = wave.rms(0, start_frame + begin, start_frame + end), r = wave.rms(1, start_frame + begin, start_frame + end);
    return std::sqrt((l * l + r * r) / 2.0);
  }

  support::WaveData wave;
  uint64_t start_frame = 0;
};

class WaveWorldTest : public WaveTest {
protected:
  void SetUp() override
  {
    WaveTest::SetUp();
    ASSERT_TRUE(AudioWorld3D::instance().initialize(nullptr));
  }
  void TearDown() override { end_world(); }
  void end_world()
  {
    if (AudioWorld3D::instance().initialized()) AudioWorld3D::instance().uninitialize();
  }
  // Frames of the audio world (and of any updatable such as the music player) in real time; `each`
  // runs once a frame with its milliseconds first.
  static void frames_for(double seconds, const std::function<void(float)>& each = {})
  {
    double until = os::clock().seconds() + seconds;
    double last = os::clock().seconds();
    while (os::clock().seconds() < until) frame(&last, each);
  }
  // The same frames until `done` holds, such as a source having played so many samples as OpenAL
  // counts them (a loaded machine that mixes late then moves the wait with it); false once `limit`
  // seconds passed first.
  static bool frames_until(const std::function<bool()>& done, const std::function<void(float)>& each = {},
                           double limit = 10.0)
  {
    double until = os::clock().seconds() + limit;
    double last = os::clock().seconds();
    while (!done()) {
      if (os::clock().seconds() > until) return false;
      frame(&last, each);
    }
    return true;
  }

private:
  static void frame(double* last, const std::function<void(float)>& each)
  {
    double now = os::clock().seconds();
    float ms = float((now - *last) * 1000.0);
    *last = now;
    if (each) each(ms);
    AudioWorld3D::instance().on_update(ms);
    Updatable::update_all(ms);
    os::sleep_ms(5);
  }
};

// Power of one frequency in a channel over [begin, end) frames, relative to the channel's energy there.
inline double tone_share(const support::WaveData& w, uint32_t channel, uint64_t begin, uint64_t end, double hz)
{
  double s_prev = 0, s_prev2 = 0, energy = 0;
  double coeff = 2.0 * std::cos(2.0 * 3.14159265358979 * hz / w.sample_rate);
  for (uint64_t i = begin; i < end; ++i) {
    double x = w.samples[i * w.channels + channel];
    energy += x * x;
    double s0 = x + coeff * s_prev - s_prev2;
    s_prev2 = s_prev;
    s_prev = s0;
  }
  double power = s_prev2 * s_prev2 + s_prev * s_prev - coeff * s_prev * s_prev2;
  double n = double(end - begin);
  return energy > 0 ? power / (n * energy / 2.0) : 0.0;
}

} // namespace audio_test
