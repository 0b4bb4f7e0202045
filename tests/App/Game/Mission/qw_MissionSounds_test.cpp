// The mission's 3-D sounds on a real OpenAL device (the null back end): the ship's three engine sounds
// following the flight part, the proximity channels' sound, the pilot's voice lines, and the listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Game/qw_App_Mission.h"
#include "Core/core_TimeLine.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "audio/a_Sound.h"
#include "audio/a_Sound3D.h"
#include "audio/audio_AudioSource.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"
#include "tests/App/Game/Mission/qw_MissionShip.h"
#include "tests/support/support_CourseKit.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_AudioBufferSet.h"
#include "tools/pack/pack_Tone.h"

namespace {

using qw::App_Mission;
using PC = qw::EntityPart::PlayerCtrl;
using Sound = game::EntityPart::Sound3D;

class MissionSounds : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    ASSERT_TRUE(AudioSystem::instance().initialize(nullptr));
    ASSERT_TRUE(AudioWorld3D::instance().initialize(nullptr));
    const struct {
      const char* name;
      double hz;
    } tones[] = {{"engine-main", 200}, {"engine-down", 300}, {"engine-turn", 400},
                 {"prox", 500},        {"v-hit", 600},       {"v-damn", 700}};
    for (const auto& t : tones) {
      pack::AudioBufferData tone;
      tone.pcm = pack::sine_pcm16(t.hz, 0.5, 44100, 1, 0.5);
      sounds.add("AudioBuffer", t.name, pack::write_AudioBuffer(tone), pack::AudioBufferVersion);
    }
    sounds.add("AudioBufferSet", "voice-lines",
               pack::write_AudioBufferSet({{"hit", 0, {"v-hit"}}, {"damn", 0, {"v-damn"}}}),
               pack::AudioBufferSetVersion);
    ASSERT_TRUE(sounds.load());
    ASSERT_TRUE(support::CourseKit::add_prototype(
        "Voice", R"(part { type = "Sound3D" ; id = "line" ; audio_set = "voice-lines" })"));
    ASSERT_TRUE(support::CourseKit::add_prototype(
        "Proximity", R"(part { type = "Sound3D" ; id = "sfx" ; rc_name = "prox" ; is_looped = true })"));
    ASSERT_TRUE(ship.load_sounding("Voice"));
    saved_param = ParamDB;
    qw::reset_switches();
    qw::set_game_mode(qw::ModeArcade);
    mission = std::make_unique<App_Mission>();
    mission->init();
    qw::cur_profile().needs_tutorial = 0;
    mission->enter();
    ASSERT_TRUE(mission->_has_ctrl);
    ctrl = PC::get_class()->get(mission->_player_ctrl);
    ASSERT_NE(ctrl, nullptr);
    mission_test::mission_frame(*mission, 16); // the flight part takes the ship over
  }
  void TearDown() override
  {
    if (mission) mission->leave();
    mission.reset();
    TimeLine::instance().set_frozen(false);
    AudioWorld3D::instance().set_distance_factor(0.0f);
    ParamDB = saved_param;
    a_Sound::clear_all();
    Sound::get_class()->release_shared();
    sounds.unload();
    AudioWorld3D::instance().uninitialize();
    AudioSystem::instance().uninitialize();
    PlayCaseTest::TearDown();
  }

  // One mission update and one frame of the audio world: pending sounds start, gains are applied.
  void step(int ms = 100)
  {
    mission->update(ms);
    AudioWorld3D::instance().on_update(float(ms));
  }
  // The vertical steering as a share of the part's upward limit, and the turn rate, held as the
  // flight part would hold them (its own step does not run between the mission's updates here).
  void steer(float vert_ratio, float horz_rate = 0.0f)
  {
    ctrl->_vert.angle = vert_ratio * ctrl->_desc->movement.vert.max_angle;
    ctrl->_horz.rate = horz_rate;
  }
  static a_Sound3D* sound_of(game::Handle part) { return Sound::sound(part); }
  static bool stopping(game::Handle part)
  {
    const game::Sound3DPart* p = Sound::get_class()->get(part);
    return p && p->stopping();
  }

  support::TestPackage sounds{"mission-sounds"};
  mission_test::MissionShip ship;
  qw_Param saved_param;
  std::unique_ptr<App_Mission> mission;
  qw::PlayerCtrlPart* ctrl = nullptr;
};

TEST_F(MissionSounds, TheMainEngineSoundsThePitchAndVolumeOfTheFlight)
{
  const game::Handle main = mission->_engine_main.part;
  ASSERT_NE(main, qw::NoHandle) << "the ship's engine-main is a sound part";
  const float full = ctrl->_desc->movement.speed;
  struct Row {
    float speed_ratio, vert_ratio;
    bool paused;
    float pitch, volume;
  } rows[] = {
      {1.0f, 0.0f, false, 1.0f, 0.05f},                    // level flight
      {0.5f, 0.0f, false, 1.0f, 0.025f},                   // half speed, quieter
      {1.0f, 0.5f, false, 1.6f, (1.0f + 1.75f) * 0.05f},   // climbing raises the pitch
      {1.0f, -0.5f, false, 1.0f, (1.0f + 1.75f) * 0.05f},  // diving: louder, same pitch
      {1.0f, 8.0f, false, 10.0f, (1.0f + 28.0f) * 0.05f},  // the pitch stops at 10
      {1.0f, 0.5f, true, 1.6f, (1.0f + 1.75f) * 0.005f},   // paused: a tenth
  };
  for (const Row& r : rows) {
    if (r.paused) mission->pause();
    ctrl->_speed = r.speed_ratio * full;
    steer(r.vert_ratio);
    step(); // 0.1 s is longer than the tweens' 0.01 s: the targets are reached
    a_Sound3D* s = sound_of(main);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state(), a_Sound3D::Playing) << r.vert_ratio;
    EXPECT_NEAR(s->_volume, r.volume, 1e-4f) << r.speed_ratio << " " << r.vert_ratio << " " << r.paused;
    ASSERT_NE(s->source(), nullptr);
    EXPECT_NEAR(s->_pitch, r.pitch, 1e-4f) << r.vert_ratio;
    // The source takes at most 5 (the audio layer's own limit).
    EXPECT_NEAR(s->source()->pitch(), std::min(r.pitch, 5.0f), 1e-4f) << "as OpenAL holds it, " << r.vert_ratio;
    if (r.paused) mission->resume();
  }
}

TEST_F(MissionSounds, DiveAndTurnSoundsLingerThenFadeOutAndAFallSilencesAllThree)
{
  const game::Handle down = mission->_engine_down.part, turn = mission->_engine_turn.part;
  ASSERT_NE(down, qw::NoHandle);
  ASSERT_NE(turn, qw::NoHandle);
  step();
  EXPECT_FALSE(sound_of(down)->is_playing()) << "level flight: no dive sound";
  EXPECT_FALSE(sound_of(turn)->is_playing());

  // A 1.6-s dive: the dive sound's pitch climbs to 1 + 0.3 (the square of the full dive share).
  steer(-0.5f, 1.0f);
  for (int i = 0; i < 16; ++i) step();
  EXPECT_EQ(sound_of(down)->state(), a_Sound3D::Playing);
  EXPECT_EQ(sound_of(turn)->state(), a_Sound3D::Playing);
  step();
  EXPECT_NEAR(sound_of(down)->_pitch, 1.3f, 1e-4f);

  // Level again: the turn sound lingers 0.2 s, the dive sound 0.25 s, then each fades out.
  steer(0.0f, 0.0f);
  step();
  EXPECT_FALSE(stopping(turn));
  EXPECT_FALSE(stopping(down));
  step();
  EXPECT_TRUE(stopping(turn)) << "0.2 s after the turn";
  EXPECT_FALSE(stopping(down));
  step();
  EXPECT_TRUE(stopping(down)) << "0.25 s after the dive";
  EXPECT_EQ(mission->_engine_down.dive_time, 0.0f);

  // A dive again, then the tank runs dry: the fall stops every engine sound and forgets them.
  steer(-0.5f);
  step();
  ASSERT_FALSE(stopping(down));
  mission->start_fall();
  EXPECT_TRUE(stopping(down)) << "the dive sound fades out too";
  EXPECT_EQ(mission->_engine_main.part, qw::NoHandle);
  EXPECT_EQ(mission->_engine_down.part, qw::NoHandle);
  game::Handle main = qw::NoHandle;
  game::Entity::find_part(&main, mission->_player, FixedName("engine-main"));
  EXPECT_TRUE(stopping(main)) << "fading out over 0.3 s";
  step();
  EXPECT_TRUE(stopping(main)) << "nothing restarts it";
}

TEST_F(MissionSounds, AProximityChannelSoundsWhileItsRunLastsAndAnAbortCutsItShort)
{
  const Vector3 at = mission->player_position() + Vector3(-3.0f, 0.0f, 0.0f);
  mission->start_proximity_fx(1, at);
  qw::ProximityFx& ch = mission->_proximity_fx[1];
  ASSERT_NE(ch.sound, qw::NoHandle) << "the Proximity entity's sfx";
  step(16);
  EXPECT_EQ(sound_of(ch.sound)->state(), a_Sound3D::Playing);

  // An ended run keeps sounding 0.3 s, then fades out.
  mission->end_proximity_fx(1);
  step();
  step();
  EXPECT_FALSE(stopping(ch.sound));
  step();
  step();
  EXPECT_TRUE(stopping(ch.sound));

  // A new run brings it back; an abort stops it at the next tick, and a move while it fades does not
  // restart it.
  mission->start_proximity_fx(1, at);
  EXPECT_FALSE(stopping(ch.sound));
  mission->abort_proximity_fx(1);
  step(16);
  EXPECT_TRUE(stopping(ch.sound));
  mission->start_proximity_fx(1, at);
  EXPECT_TRUE(stopping(ch.sound));
}

TEST_F(MissionSounds, AVoiceLineSpeaksTheNamedLineAtTheVoiceVolumeFromTheShip)
{
  CurProfile_Settings().audio.voice_volume = 0.8f;
  mission->play_voice("damn", 0.05f);
  std::vector<game::Handle> voices;
  game::Entity::pool().for_each_live([&](game::Handle h, game::Entity* e) {
    if (e->_type == FixedName("Voice")) voices.push_back(h);
  });
  ASSERT_EQ(voices.size(), 1u);
  game::Handle line = qw::NoHandle;
  game::Entity::find_part(&line, voices[0], FixedName("line"));
  a_Sound3D* s = sound_of(line);
  ASSERT_NE(s, nullptr);
  a_Sound3D want;
  ASSERT_TRUE(want.set_buffer("v-damn"));
  EXPECT_EQ(s->_buffer, want._buffer) << "the line of that meaning";
  EXPECT_NE(s->_buffer, 0u);
  EXPECT_TRUE(s->is_playing());
  EXPECT_NEAR(s->_volume, 0.05f * 0.8f, 1e-6f);

  // It rides with the ship, and the listener with the camera behind it.
  const Matrix4 moved = Matrix4::translation_matrix(mission->player_position() + Vector3(0.0f, 0.0f, 40.0f));
  game::Entity::set_xform(mission->_player, moved);
  step(16);
  Vector3 voice_at, ship_at;
  game::Entity::get_position(&voice_at, voices[0]);
  game::Entity::get_position(&ship_at, mission->_player);
  EXPECT_LT((voice_at - ship_at).length(), 1e-3f);
  EXPECT_LT((AudioWorld3D::instance().reference_point() - ship_at).length(), 1e-3f);
  // Heard from the camera's distance, the mission's 3-D sounds carry six times their own gain.
  EXPECT_FLOAT_EQ(AudioWorld3D::instance().distance_factor(), 5.0f);
  ASSERT_NE(s->source(), nullptr);
  const float group = AudioSource::group_factor(s->source()->gain_group());
  EXPECT_NEAR(s->source()->applied_gain_a(), 6.0f * 0.04f * group, 1e-5f);
}

} // namespace
