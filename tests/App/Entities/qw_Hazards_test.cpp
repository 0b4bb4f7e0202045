// The hazards on real physics over kit ground: the shard's fall, landing and event, the stone's push,
// the launcher's rhythm, direction and rock types.
#include "tests/App/Entities/qw_BehaviourFixture.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "App/Entities/qw_BehaviourClasses.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_World.h"
#include "Platform/os/os_Time.h"
#include "audio/audio_AudioSource.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Tone.h"

namespace qwbehave {

namespace qw_Hazards_test_local {

const char* const RockBody = R"(part { type = "RigidBody" ; id = "rb" collision { group = "debris" ; mask = "*" ;
    shape { type = "Box" ; extent { x = 1 ; y = 1 ; z = 1 } } } body { mass = 1 } })";

// Every "qw.ShardHit" the world sends, with the shard's fall time when it came.
struct HitListener final : game::EventListener {
  std::vector<float> at;
  const qw::ShardFall* shard = nullptr;
  void on_event(const game::Event& e) override
  {
    if (e.id == calc_hash("qw.ShardHit")) at.push_back(shard ? shard->time : -1.0f);
  }
};

} // namespace qw_Hazards_test_local
using namespace qw_Hazards_test_local;

class Hazards : public BehaviourWorld {
protected:
  void SetUp() override
  {
    BehaviourWorld::SetUp();
    ASSERT_NO_FATAL_FAILURE(lay_floor(10.0f));
    ASSERT_TRUE(prototype("ShardHitFx", ""));
    ASSERT_TRUE(prototype("Rock", RockBody));
    ASSERT_TRUE(prototype("RockA", RockBody));
    ASSERT_TRUE(prototype("RockB", RockBody));
    // The course is laid ahead of the player from z = 0 before anything probes for ground.
    still_frame(0.0f);
  }
  void TearDown() override
  {
    hits.set_listening(false);
    BehaviourWorld::TearDown();
  }
  Handle shard(const std::string& vars, float z, const std::string& more_parts = "")
  {
    const std::string type = "Shard" + std::to_string(++_shards);
    EXPECT_TRUE(prototype(type, "var { " + vars + R"( } part { type = "StaticMesh" ; id = "mesh" }
        part { type = "Behaviour" ; id = "brain" ; class_id = "qw.ShardFall" })" + more_parts));
    Handle h = InvalidHandle;
    game::Entity::spawn(&h, FixedName(type.c_str()), Matrix4::translation_matrix(Vector3(0, 30, z)));
    return h;
  }
  static bool mesh_hidden(Handle e)
  {
    Handle p = InvalidHandle;
    game::Entity::find_part(&p, e, FixedName("mesh"));
    const viz3::StaticMesh* m = game::EntityPart::StaticMesh::get_class()->get(p);
    return m && m->is_hidden();
  }
  HitListener hits;
  uint32_t _shards = 0;
};

TEST_F(Hazards, AShardFallsBouncesAndSettlesWithItsEventOnTime)
{
  place_player(0, 40, -500);
  const Handle s = shard("penetration = 4 ; fx_type = \"ShardHitFx\"", 100);
  auto* b = static_cast<qw::ShardFall*>(object_of(s));
  ASSERT_NE(b, nullptr);
  hits.shard = b;
  hits.set_listening(true);
  EXPECT_FLOAT_EQ(position_of(s).y, 210.0f);
  EXPECT_FLOAT_EQ(b->end.y, 6.0f);
  EXPECT_TRUE(mesh_hidden(s));
  EXPECT_GE(b->threshold, 68.0f);
  EXPECT_LT(b->threshold, 92.0f);

  // 100 short in depth: nothing; 60 short: the fall starts, and only that.
  still_frame();
  EXPECT_FALSE(b->falling);
  place_player(0, 40, 40);
  still_frame();
  ASSERT_TRUE(b->falling);
  EXPECT_FALSE(mesh_hidden(s));
  EXPECT_FLOAT_EQ(position_of(s).y, 210.0f);

  struct Step {
    float dt, height;
    size_t hits;
  };
  // To 0.64 s: falling, no hit; the first update past 0.65 s lands (0.7 s, at 6), then the bounce.
  for (const Step& st : {Step{0.32f, 210.0f - 204.0f * 0.32f / 0.7f, 0}, Step{0.32f, 210.0f - 204.0f * 0.64f / 0.7f, 0},
                         Step{0.06f, 6.0f, 1}, Step{0.15f, 7.0f, 1}, Step{0.05f, 6.5f, 1}}) {
    SCOPED_TRACE(b->time + st.dt);
    still_frame(st.dt);
    EXPECT_NEAR(position_of(s).y, st.height, 2e-3f);
    EXPECT_EQ(hits.at.size(), st.hits);
    EXPECT_FLOAT_EQ(position_of(s).x, b->end.x);
  }
  ASSERT_EQ(hits.at.size(), 1u);
  EXPECT_GT(hits.at[0], 0.65f);
  EXPECT_EQ(live_of_type("ShardHitFx").size(), 1u);
  EXPECT_FLOAT_EQ(position_of(live_of_type("ShardHitFx")[0]).y, 6.0f);
  // Past 0.95 s: at rest on its end point and the behaviour is gone, the shard stays.
  still_frame(0.06f);
  EXPECT_FLOAT_EQ(position_of(s).y, 6.0f);
  EXPECT_EQ(brain(s), InvalidHandle);
  EXPECT_TRUE(game::Entity::is_valid(s));
  EXPECT_EQ(hits.at.size(), 1u);
}

TEST_F(Hazards, AShardWithoutEffectStillSendsItsEventAndDeviatesWithinItsRange)
{
  hits.set_listening(true);
  place_player(0, 40, 0);
  std::vector<Handle> shards;
  for (int i = 0; i < 20; ++i) shards.push_back(shard("pos_deviation = 5 ; threshold_distance = 1000", 50));
  for (Handle s : shards) {
    const auto* b = static_cast<qw::ShardFall*>(object_of(s));
    ASSERT_NE(b, nullptr);
    EXPECT_LE(std::fabs(b->end.x), 5.0f);
    EXPECT_LE(std::fabs(b->end.z - 50.0f), 5.0f);
    EXPECT_FLOAT_EQ(b->end.y, 10.0f);
  }
  for (int f = 0; f < 70; ++f) still_frame(0.02f);
  EXPECT_EQ(hits.at.size(), shards.size());
  EXPECT_TRUE(live_of_type("ShardHitFx").empty());
  for (Handle s : shards) EXPECT_EQ(brain(s), InvalidHandle);
}

// The fall sound on a real device (OpenAL's null back end): it fades in as the fall starts and fades out
// at the landing, after which the part's stop watch stops it.
TEST_F(Hazards, AShardsSoundFadesInWithTheFallAndOutAtTheLanding)
{
  ASSERT_TRUE(AudioSystem::instance().initialize(nullptr));
  ASSERT_TRUE(AudioWorld3D::instance().initialize(nullptr));
  support::TestPackage tones("shard-tones");
  pack::AudioBufferData tone;
  tone.pcm = pack::sine_pcm16(600.0, 1.0, 44100, 1, 0.5);
  tones.add("AudioBuffer", "fall", pack::write_AudioBuffer(tone), pack::AudioBufferVersion);
  ASSERT_TRUE(tones.load());
  // Real frames of the audio world beside the game's: the fades run on the clock.
  auto audio_frame = [this](float dt) {
    still_frame(dt);
    os::sleep_ms(10);
    AudioWorld3D::instance().on_update(10.0f);
  };

  place_player(0, 40, -500);
  // Looped, so only the stop ends it, however slow the frames run.
  const Handle s = shard("penetration = 4", 100, R"( part { type = "Sound3D" ; id = "sfx.fall" ; rc_name = "fall" ; is_looped = true })");
  auto* b = static_cast<qw::ShardFall*>(object_of(s));
  ASSERT_NE(b, nullptr);
  a_Sound3D* sound = game::EntityPart::Sound3D::sound(b->sound);
  ASSERT_NE(sound, nullptr);
  audio_frame(1.0f / 60.0f);
  EXPECT_FALSE(sound->is_playing()) << "silent until the fall";

  place_player(0, 40, 40);
  audio_frame(1.0f / 60.0f);
  ASSERT_TRUE(b->falling);
  ASSERT_EQ(sound->state(), a_Sound3D::Playing);
  ASSERT_NE(sound->source(), nullptr);
  EXPECT_FALSE(sound->source()->fade_finished()) << "fading in";
  for (int i = 0; i < 15; ++i) audio_frame(0.0f);
  EXPECT_TRUE(sound->source()->fade_finished()) << "in after 0.1 s";

  // Timed from before the landing frame, which may itself take a while.
  const double faded = os::clock().seconds();
  audio_frame(0.69f);
  ASSERT_TRUE(b->landed);
  const game::Sound3DPart* part = game::EntityPart::Sound3D::get_class()->get(b->sound);
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(part->stopping());
  EXPECT_TRUE(sound->is_playing()) << "fading out";
  while (sound->is_playing() && os::clock().seconds() - faded < 2.0) audio_frame(0.0f);
  EXPECT_FALSE(sound->is_playing()) << "stopped once the fade-out ended";
  EXPECT_GT(os::clock().seconds() - faded, 0.08);

  game::Entity::destroy(s);
  still_frame(0.0f);
  tones.unload();
  AudioWorld3D::instance().uninitialize();
  AudioSystem::instance().uninitialize();
}

TEST_F(Hazards, AStoneIsLiftedThenPushedIntoARollAlongItsForwardAxis)
{
  ASSERT_TRUE(prototype("Stone", std::string("var { activation_distance = 100 ; impulse = 4 } ") + RockBody +
                                     R"( part { type = "Behaviour" ; id = "brain" ; class_id = "qw.RollingStone" })"));
  place_player(0, 40, -300);
  // Facing +x.
  Matrix4 at = Matrix4::rotation_y(1.570796f);
  at.set_translation(Vector3(0, 12, 150));
  Handle stone = InvalidHandle;
  game::Entity::spawn(&stone, FixedName("Stone"), at);
  EXPECT_FLOAT_EQ(position_of(stone).y, 200.0f);
  auto* b = static_cast<qw::RollingStone*>(object_of(stone));
  ASSERT_NE(b, nullptr);
  EXPECT_NEAR(b->forward.x, 1.0f, 1e-5f);
  still_frame();
  EXPECT_FALSE(b->launched);
  place_player(60, 40, 80); // 60 x 70 apart: 92 units
  still_frame();
  EXPECT_TRUE(b->launched);
  const Vector3 start = position_of(stone);
  for (int f = 0; f < 720; ++f) still_frame();
  const Vector3 end = position_of(stone);
  // Down on the floor (top at 10, half height 1) and well along +x, hardly sideways.
  EXPECT_NEAR(end.y, 11.0f, 0.5f);
  EXPECT_GT(end.x - start.x, 5.0f);
  EXPECT_LT(std::fabs(end.z - start.z), 0.25f * (end.x - start.x));
}

TEST_F(Hazards, ALauncherThrowsItsRocksInCyclesAlongItsAxisThenGoes)
{
  Matrix4 at = Matrix4::rotation_y(1.570796f); // forward +x
  at.set_translation(Vector3(0, 20, 300));
  const Handle l = marker("qw.RockLauncher",
                          "rock_count = 3 ; rock_interval = 1 ; impulse = 30 ; rock_dir_deviation = 20 ; "
                          "rock_back_offset = 2 ; rock_type_0 = \"Rock\"",
                          at);
  place_player(0, 40, 0);
  play->speed = 100.0f;
  const float dt = 1.0f / 60.0f;
  play->dt = dt;
  float clock = 0.0f, activated_at = -1.0f;
  std::vector<float> thrown;
  std::vector<Handle> rocks;
  std::set<Handle> known;
  bool gone_right_after = false;
  while (clock < 10.0f && game::Entity::is_valid(l)) {
    const auto* b = static_cast<qw::RockLauncher*>(object_of(l));
    const bool was_active = b && b->active;
    play->frame();
    clock += dt;
    if (!was_active && b && b->active) {
      activated_at = clock;
      // Activated 100 units ahead at 100 units a second; then the player waits, so that the course
      // does not clear the rocks away behind it.
      EXPECT_NEAR(play->player_position().z, 200.0f, 2.0f);
      play->speed = 0.0f;
    }
    for (Handle r : live_of_type("Rock"))
      if (known.insert(r).second) {
        thrown.push_back(clock);
        rocks.push_back(r);
      }
    if (thrown.size() == 3 && !game::Entity::is_valid(l)) gone_right_after = clock == thrown.back();
  }
  ASSERT_GT(activated_at, 0.0f);
  ASSERT_EQ(thrown.size(), 3u);
  EXPECT_NEAR(thrown[0] - activated_at, dt, 1e-4f);
  EXPECT_NEAR(thrown[1] - thrown[0], 1.002f, dt + 1e-3f);
  EXPECT_GE(thrown[2] - thrown[1], 0.702f - dt);
  EXPECT_LE(thrown[2] - thrown[1], 1.202f + dt);
  EXPECT_TRUE(gone_right_after);
  // Thrown from 2 behind the launcher along its forward axis, whatever each rock's tilt.
  for (Handle r : rocks) {
    const Vector3 p = position_of(r);
    EXPECT_GT(p.x, -2.0f);
  }
  still_frame(0.0f);
  const Vector3 a = position_of(rocks.back());
  for (int f = 0; f < 10; ++f) still_frame();
  const Vector3 b = position_of(rocks.back());
  EXPECT_GT(b.x - a.x, 1.0f);
  EXPECT_LT(std::fabs(b.z - a.z), 0.1f * (b.x - a.x));
}

TEST_F(Hazards, LauncherRockTypesSkipGapsAndArePickedEvenly)
{
  // All launchers see the player 50 away at 100 units a second.
  qw::set_tracked_player(Matrix4::translation_matrix(Vector3(0, 40, -50)));
  for (int i = 0; i < 200; ++i)
    marker("qw.RockLauncher", "rock_type_1 = \"RockA\" ; rock_type_4 = \"RockB\"",
           Matrix4::translation_matrix(Vector3(float(i % 20) * 4.0f - 40.0f, 30, 50.0f + float(i / 20) * 3.0f)));
  qw::track_player(Matrix4::translation_matrix(Vector3(0, 40, 0)), 0.5f);
  play->script = nullptr;
  play->speed = 0.0f;
  play->dt = 1.0f / 60.0f;
  play->place_player(0, 40, 0);
  play->frame(); // activation
  play->frame(); // the throw
  const size_t a = live_of_type("RockA").size(), b = live_of_type("RockB").size();
  EXPECT_EQ(a + b, 200u);
  EXPECT_GT(a, 70u);
  EXPECT_GT(b, 70u);
}

TEST_F(Hazards, ALauncherWithNothingToThrowTakesItselfOff)
{
  qw::set_tracked_player(Matrix4::translation_matrix(Vector3(0, 40, -50)));
  qw::track_player(Matrix4::translation_matrix(Vector3(0, 40, 0)), 0.5f);
  for (const char* vars : {"rock_count = 0 ; rock_type_0 = \"Rock\"", "rock_count = 2", "rock_count = -4 ; rock_type_0 = \"Rock\""}) {
    SCOPED_TRACE(vars);
    support::CaptureLog log;
    const Handle l = marker("qw.RockLauncher", vars, Matrix4::translation_matrix(Vector3(0, 30, 50)));
    play->script = nullptr;
    play->speed = 0.0f;
    play->frame();
    EXPECT_EQ(log.count("qw.RockLauncher: no rocks to throw"), 1u);
    EXPECT_EQ(brain(l), InvalidHandle);
    EXPECT_TRUE(game::Entity::is_valid(l));
    play->frame();
    EXPECT_TRUE(live_of_type("Rock").empty());
  }
}

} // namespace qwbehave
