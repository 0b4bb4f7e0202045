// The golem's swing and grind as OpenAL really mixed them: its own binary, since the wave-file writer
// is OpenAL's configuration for the whole process.
#include "tests/App/Entities/qw_MonsterFixture.h"

#include <cmath>
#include <filesystem>

#include "App/Entities/qw_MonsterClasses.h"
#include "Platform/os/os_Time.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"
#include "tests/audio/audio_WaveRig.h"
#include "tests/support/support_WaveFile.h"

namespace qwbehave {

class GolemSounds : public MonsterCourse {
protected:
  void SetUp() override
  {
    ASSERT_FALSE(audio_test::wave_rig.dir.empty());
    std::error_code ec;
    std::filesystem::remove(audio_test::wave_rig.wav, ec);
    // The buffers load with the monster package, so the device comes first.
    ASSERT_TRUE(AudioSystem::instance().initialize(nullptr));
    ASSERT_TRUE(AudioWorld3D::instance().initialize(nullptr));
    with_sounds = true;
    MonsterCourse::SetUp();
  }
  void TearDown() override
  {
    MonsterCourse::TearDown();
    stop_audio();
  }
  static void stop_audio()
  {
    if (AudioWorld3D::instance().initialized()) AudioWorld3D::instance().uninitialize();
    if (AudioSystem::instance().initialized()) AudioSystem::instance().uninitialize();
  }
};

// A stretch of the mix louder than silence, from its first to its last loud 10 ms window.
struct Burst {
  uint64_t begin, end;
};

std::vector<Burst> bursts(const support::WaveData& w)
{
  std::vector<Burst> out;
  const uint64_t win = audio_test::Window;
  bool in = false;
  uint64_t quiet = 0;
  for (uint64_t f = 0; f + win <= w.frames(); f += win) {
    const bool loud = w.rms(0, f, f + win) + w.rms(1, f, f + win) > 0.02;
    if (loud && !in) out.push_back({f, f + win});
    if (loud) out.back().end = f + win, quiet = 0;
    else if (in && ++quiet >= 5) in = false;  // 50 ms of quiet ends a burst
    if (loud) in = true;
  }
  return out;
}

TEST_F(GolemSounds, ThePunchIsHeardAsTheSwingThenTheGrindAtTheirTimePoints)
{
  // Within reach from the first frame; the listener stands beside it, facing it.
  const Handle g = spawn("Golem", Vector3(99.5f, 0, 300), Matrix4::rotation_y(-1.5707963f));
  qw::Golem* b = behaviour_of<qw::Golem>(g);
  ASSERT_NE(b, nullptr);
  place_player(0, 10, 300);
  ASSERT_TRUE(AudioWorld3D::instance().set_listener_at(Vector3(99.5f, 2, 298), Vector3(0, 0, 1), Vector3(0, 1, 0),
                                                       Vector3(99.5f, 2, 298)));
  // Real frames: the game's time is the clock's, as the writer mixes in real time.
  double last = os::clock().seconds();
  const double until = last + 1.8;
  bool punched = false;
  while (os::clock().seconds() < until) {
    os::sleep_ms(5);
    const double now = os::clock().seconds();
    still_frame(float(now - last));
    AudioWorld3D::instance().on_update(float((now - last) * 1000.0));
    last = now;
    punched = punched || b->attacking;
  }
  ASSERT_TRUE(punched);
  EXPECT_EQ(playing(g), "golem'idle") << "the 1.2 s punch is over";
  game::Entity::destroy_all();
  still_frame(0.0f);
  stop_audio();

  support::WaveData w;
  std::string error;
  ASSERT_TRUE(support::read_wave(audio_test::wave_rig.wav, &w, &error)) << error;
  ASSERT_EQ(w.sample_rate, 44100u);
  const std::vector<Burst> heard = bursts(w);
  ASSERT_EQ(heard.size(), 2u) << "the swing and the grind, once each";
  struct Expect {
    double hz, other;
  } tones[] = {{400.0, 1200.0}, {1200.0, 400.0}};
  for (size_t i = 0; i < 2; ++i) {
    const Burst& s = heard[i];
    const double length = double(s.end - s.begin) / 44100.0;
    EXPECT_NEAR(length, 0.2, 0.03) << i;
    // Each burst is its own tone, in both ears.
    for (uint32_t c = 0; c < 2; ++c) {
      EXPECT_GT(audio_test::tone_share(w, c, s.begin, s.end, tones[i].hz), 0.8) << i << " channel " << c;
      EXPECT_LT(audio_test::tone_share(w, c, s.begin, s.end, tones[i].other), 0.05) << i << " channel " << c;
    }
  }
  // The time points are at 0.3 and 0.7 of the punch's 1.2 s.
  EXPECT_NEAR(double(heard[1].begin - heard[0].begin) / 44100.0, 0.48, 0.06);
}

} // namespace qwbehave
