#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Platform/os/os_Time.h"
#include "audio/a_MusicPlayer.h"
#include "audio/a_Sound.h"
#include "audio/a_Sound3D.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/audio/audio_WaveRig.h"
#include "tests/support/support_WaveFile.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_OggVorbis.h"
#include "tools/pack/pack_Tone.h"

namespace {

using audio_test::Window;
using audio_test::tone_share;

class WaveTest : public audio_test::WaveTest {};
class WaveWorldTest : public audio_test::WaveWorldTest {
protected:
  // A 500 Hz hum looping from a 3-D sound at `at`, playing.
  void start_hum(a_Sound3D& s, const char* package, const Vector3& at, float volume = 1.0f)
  {
    pack::AudioBufferData tone;
    tone.pcm = pack::sine_pcm16(500.0, 1.0, 44100, 1, 0.5);
    ASSERT_TRUE(load_sounds(package, {{"hum", pack::write_AudioBuffer(tone)}}));
    s._looped = true;
    s.set_volume(volume);
    s.set_transform(Matrix4::translation_matrix(at));
    ASSERT_TRUE(s.set_buffer("hum"));
    ASSERT_TRUE(s.play());
  }
};

TEST_F(WaveTest, AToneComesOutAtItsFrequencyAndAtTheGainAsked)
{
  AudioSourceAL* s = tone_source(440.0);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->set_group_gain(1.0f));
  ASSERT_TRUE(s->play());
  run_for(0.5);
  ASSERT_TRUE(s->set_group_gain(0.2f));
  run_for(0.5);
  finish();

  int crossings = 0;
  uint64_t from = start_frame + 4410, to = start_frame + 17640;  // 0.1 s to 0.4 s
  for (uint64_t i = from + 1; i < to; ++i)
    if ((wave.samples[(i - 1) * 2] < 0) != (wave.samples[i * 2] < 0)) ++crossings;
  double hz = crossings / 2.0 / (double(to - from) / 44100.0);
  EXPECT_NEAR(hz, 440.0, 4.4);

  double loud = level(4410, 17640), quiet = level(26460, 39690);
  EXPECT_GT(loud, 0.1);
  EXPECT_NEAR(quiet / loud, 0.2, 0.01);
}

TEST_F(WaveTest, AMonoSourceOnTheRightIsLouderOnTheRight)
{
  AudioSourceAL* s = tone_source(440.0);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->set_reference_distance(1.0f));
  ASSERT_TRUE(s->set_max_distance(100.0f));
  ASSERT_TRUE(s->set_position(Vector3(5, 0, 0)));
  ASSERT_TRUE(s->play());
  run_for(0.5);
  ASSERT_TRUE(s->set_position(Vector3(-5, 0, 0)));
  run_for(0.5);
  finish();

  struct Side {
    const char* where;
    uint64_t begin, end;
    int loud, soft;
  } sides[] = {{"right", 4410, 17640, 1, 0}, {"left", 26460, 39690, 0, 1}};
  for (const Side& sd : sides) {
    double loud = wave.rms(sd.loud, start_frame + sd.begin, start_frame + sd.end);
    double soft = wave.rms(sd.soft, start_frame + sd.begin, start_frame + sd.end);
    EXPECT_GT(loud, 2.0 * soft) << sd.where;
    EXPECT_GT(loud, 0.01) << sd.where;
  }
}

TEST_F(WaveTest, AFadeOutFollowsItsRampWindowByWindow)
{
  AudioSourceAL* s = tone_source(500.0);  // five whole periods in each 10 ms window
  ASSERT_NE(s, nullptr);
  audio_test::PlayedSamples played(s, 44100);
  ASSERT_TRUE(s->play());
  ASSERT_TRUE(run_until([&] { return played.poll() >= 13230; }));
  s->fade_out(1.0f);
  // The mixer's own count says when the ramp and the silence after it are in the file.
  ASSERT_TRUE(run_until([&] { return played.poll() >= 13230 + 57330; }));
  finish();

  double full = level(2205, 11025);
  ASSERT_GT(full, 0.1);
  // Anchor the ramp at its midpoint; its slope and straightness are what is checked.
  uint64_t half = 0;
  for (uint64_t w = 13230 / Window; w * Window < 3 * 44100; ++w) {
    if (level(w * Window, (w + 1) * Window) < 0.5 * full) {
      half = w * Window + Window / 2;
      break;
    }
  }
  ASSERT_GT(half, 0u);
  int64_t ramp_begin = int64_t(half) - 22050;
  int checked = 0;
  for (int64_t c = ramp_begin + int64_t(Window); c + int64_t(Window) < ramp_begin + 44100; c += int64_t(Window)) {
    double want = 1.0 - double(c - ramp_begin) / 44100.0;
    double got = level(uint64_t(c) - Window / 2, uint64_t(c) + Window / 2) / full;
    EXPECT_NEAR(got, want, 0.05) << "at " << (c - ramp_begin) << " samples into the ramp";
    ++checked;
  }
  EXPECT_GE(checked, 95);
  // Windows past the file's end read as silence, which would pass this unheard.
  EXPECT_GE(int64_t(wave.frames()), int64_t(start_frame) + ramp_begin + 44100 + 8820) << "the mix ended early";
  EXPECT_LT(level(uint64_t(ramp_begin) + 44100 + 2205, uint64_t(ramp_begin) + 44100 + 8820) / full, 0.02)
      << "silent after the ramp";
}

TEST_F(WaveTest, AFadeOutAQuarterIntoAFadeInFallsFromAQuarterOverTwoSeconds)
{
  AudioSourceAL* s = tone_source(500.0);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->play());
  run_for(0.3);
  s->fade_in(2.0f);
  run_for(0.5);
  s->fade_out(2.0f);
  run_for(2.3);
  finish();

  double full = level(2205, 11025);
  ASSERT_GT(full, 0.1);
  uint64_t peak_w = 0;
  double peak = 0.0;
  for (uint64_t w = 14700 / Window; w * Window < 44100 * 2; ++w) {
    double v = level(w * Window, (w + 1) * Window);
    if (v > peak) {
      peak = v;
      peak_w = w;
    }
  }
  EXPECT_NEAR(peak / full, 0.25, 0.05);
  uint64_t peak_c = peak_w * Window + Window / 2;
  double mid = level(peak_c + 44100 - Window / 2, peak_c + 44100 + Window / 2) / full;
  EXPECT_NEAR(mid, peak / full / 2.0, 0.03) << "halfway down after 44100 samples";
  EXPECT_LT(level(peak_c + 88200 + 2205, peak_c + 88200 + 6615) / full, 0.02) << "silent after 88200 samples";
}



TEST_F(WaveWorldTest, AFarSourceOnTheRightIsQuieterAndStillOnTheRight)
{
  a_Sound3D s;
  ASSERT_NO_FATAL_FAILURE(start_hum(s, "Tones3D", Vector3(1, 0, 0)));
  frames_for(0.5);
  s.set_transform(Matrix4::translation_matrix(Vector3(10, 0, 0)));
  frames_for(0.5);
  s.stop();
  end_world();
  finish();

  uint64_t near_b = 4410, near_e = 17640, far_b = 26460, far_e = 39690;
  double near_r = wave.rms(1, start_frame + near_b, start_frame + near_e);
  double near_l = wave.rms(0, start_frame + near_b, start_frame + near_e);
  double far_r = wave.rms(1, start_frame + far_b, start_frame + far_e);
  double far_l = wave.rms(0, start_frame + far_b, start_frame + far_e);
  EXPECT_GT(near_r, 2.0 * near_l) << "the listener faces forward: +x is its right";
  EXPECT_GT(far_r, 2.0 * far_l);
  EXPECT_LT(far_r, 0.3 * near_r) << "ten times farther, clamped inverse distance";
  EXPECT_GT(far_r, 0.0005);
}

TEST_F(WaveWorldTest, TheDistanceFactorRaisesEveryThreeDSoundUntilItsGainIsFull)
{
  a_Sound3D s;
  ASSERT_NO_FATAL_FAILURE(start_hum(s, "Tones3DFactor", Vector3(0, 0, 1), 0.1f));
  // Half a second at each factor: 0 keeps the gain, 5 makes it six times, 20 would be 2.1 and is full.
  const float factors[] = {0.0f, 5.0f, 20.0f};
  for (float f : factors) {
    AudioWorld3D::instance().set_distance_factor(f);
    EXPECT_FLOAT_EQ(AudioWorld3D::instance().distance_factor(), f);
    frames_for(0.5);
  }
  s.stop();
  AudioWorld3D::instance().set_distance_factor(0.0f);
  end_world();
  finish();

  // The middle of each half second, away from the frame that changed the gain.
  const double plain = level(4410, 17640), boosted = level(26460, 39690), full = level(48510, 61740);
  EXPECT_GT(plain, 0.005);
  EXPECT_NEAR(boosted / plain, 6.0, 0.3);
  EXPECT_NEAR(full / plain, 10.0, 0.5);
}

TEST_F(WaveWorldTest, MenuMusicAndAnInterfaceSoundBothComeOut)
{
  char pattern[] = "/tmp/tarnis-menu-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern, path = dir + "/menu.ogg";
  std::string ogg = pack::write_ogg_vorbis(pack::sine_pcm16(330.0, 3.0, 44100, 2, 0.4), 44100, 2);
  std::ofstream(path, std::ios::binary).write(ogg.data(), std::streamsize(ogg.size()));
  pack::AudioBufferData click;
  click.channels = 2;
  click.pcm = pack::sine_pcm16(880.0, 2.0, 44100, 2, 0.3);
  ASSERT_TRUE(load_sounds("Ui", {{"ui-tone", pack::write_AudioBuffer(click)}}));
  {
    a_MusicPlayer player;
    a_MusicPlayerConfig c;
    track t;
    t.semantics.assign("menu");
    t.file.assign(path.c_str());
    c.tracks.push(t);
    player.set_config(c);
    ASSERT_EQ(player.playlist().count(), 1u);
    player.play(FixedName("menu"));
    a_Sound::PlayRequest r;
    r.name = "ui-tone";
    r.volume = 0.8f;
    a_Sound::play(r);
    frames_for(2.0);
  }
  end_world();
  finish();
  std::filesystem::remove_all(dir);

  uint64_t b = start_frame + 11025, e = start_frame + 11025 + 44100;
  ASSERT_LE(e, wave.frames()) << "two seconds were mixed";
  EXPECT_GT(level(11025, 11025 + 44100), 0.05);
  for (uint32_t ch = 0; ch < 2; ++ch) {
    EXPECT_GT(tone_share(wave, ch, b, e, 330.0), 0.1) << "the music's tone, channel " << ch;
    EXPECT_GT(tone_share(wave, ch, b, e, 880.0), 0.1) << "the interface tone, channel " << ch;
    EXPECT_LT(tone_share(wave, ch, b, e, 600.0), 0.01) << "and little else";
  }
}

} // namespace
