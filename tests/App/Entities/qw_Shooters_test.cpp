// The spire shooters and the turret over kit ground: the bogs' rhythm and where their spires come out,
// what stops each kind, the base handing its rate on, the turret's firing window, its series and the
// collider that ends it.
#include "tests/App/Entities/qw_MonsterFixture.h"

#include <cmath>

#include "App/Entities/qw_MonsterClasses.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EntityPart_Projectile.h"

namespace qwbehave {

// Cases that put the player near a shooter, step the world and judge it by its shot counter, its
// state and the live entities of the types it puts out.
class Shooters : public MonsterCourse {
protected:
  // The player flies at 100 units/s for a frame: a bog at 50 ahead with the default 1 s starts.
  void approach(Handle e)
  {
    const Vector3 p = position_of(e);
    // Level with the shooter in x and 60 short of it in z; the one moving frame covers 100 / 60,
    // about 1.7, so the player ends some 58 short.
    place_player(p.x, 10, p.z - 60);
    play->dt = 1.0f / 60.0f;
    play->speed = 100.0f;
    play->frame();
    // Speed goes back to zero so that the player doesn't fly on past the shooter, which would end
    // its shooting.
    play->speed = 0.0f;
  }
  // Seconds from now at which the shooter's shot count rose, over `seconds` of frames of dt.
  std::vector<float> shot_times(const qw::BogShooter* b, float seconds, float dt)
  {
    std::vector<float> at;
    // Starts from the present count, so shots fired before the call are not listed.
    uint32_t n = b->shots;
    float t = 0.0f;
    // The added half rounds to the nearest frame count: 3 s of 1/60 s frames gives 180 even if the
    // division lands just below it.
    for (int i = 0; i < int(seconds / dt + 0.5f); ++i) {
      still_frame(dt);
      t += dt;
      // Two shots within one frame both get that frame's end time, so a time can be late by up to
      // one dt.
      for (; n < b->shots; ++n) at.push_back(t);
    }
    return at;
  }
};

TEST_F(Shooters, ABogShootsInItsRhythmFromItsBonesUntilThePlayerHasPassed)
{
  struct Case {
    float rate; // 0: no fire_rate
    float dt, first_min, first_max, gap_min, gap_max;
  };
  // A rate of 2 means an interval of 0.5 s: the first shot is due after half of it, 0.25 s, and
  // later gaps run from 0.51 to 0.66 s. Without a rate the interval is 0.1 s, giving 0.05 s and
  // 0.11 to 0.14 s. Shots are seen only at frame ends, hence the frames of tolerance, and the
  // short interval gets shorter frames to keep that tolerance small beside its range.
  for (const Case& c : {Case{2.0f, 1.0f / 60.0f, 0.25f, 0.25f + 1.0f / 60.0f, 0.51f - 1.0f / 60.0f, 0.66f + 2.0f / 60.0f},
                        Case{0.0f, 1.0f / 240.0f, 0.05f, 0.05f + 1.0f / 240.0f, 0.11f - 1.0f / 240.0f, 0.14f + 2.0f / 240.0f}}) {
    SCOPED_TRACE(c.rate);
    const Vector3 at(0, 0, 500);
    const Handle e = c.rate > 0.0f ? spawn_with("Bog", {{"fire_rate", c.rate}}, at) : spawn("Bog", at);
    qw::Bog* b = behaviour_of<qw::Bog>(e);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->interval, c.rate > 0.0f ? 0.5f : 0.1f);
    approach(e);
    ASSERT_EQ(b->state, qw::BogShooter::Shooting);
    const size_t spires_before = live_of_type("f1.BogSpire").size();
    const std::vector<float> t = shot_times(b, 3.0f, c.dt);
    // The checks below read t[0] and the gaps between neighbours, so a short list has to stop the
    // case here.
    ASSERT_GT(t.size(), 3u);
    EXPECT_GE(t[0], c.first_min - 1e-4f);
    EXPECT_LE(t[0], c.first_max + 1e-4f);
    for (size_t i = 1; i < t.size(); ++i) {
      EXPECT_GE(t[i] - t[i - 1], c.gap_min - 1e-4f) << i;
      EXPECT_LE(t[i] - t[i - 1], c.gap_max + 1e-4f) << i;
    }
    // Live entities are counted, so this relies on no spire going away during the three seconds.
    EXPECT_EQ(live_of_type("f1.BogSpire").size() - spires_before, t.size()) << "a spire per shot";
    EXPECT_EQ(live_of_type("f1.SpireShot").size(), live_of_type("f1.BogSpire").size()) << "each with its shot effect";
    // Every spire stands on one of the ring's bones: 2 from the middle, 2 up.
    Handle mesh = part_of_class(e, "SkeletalMesh");
    for (Handle s : live_of_type("f1.BogSpire")) {
      const Vector3 p = position_of(s);
      bool on_bone = false;
      for (uint32_t i = 0; i < qw::BogShooter::BoneCount; ++i) {
        Matrix4 m;
        ASSERT_TRUE(game::EntityPart::SkeletalMesh::get_bone_xform(mesh, qw::BogShooter::bone_name(i), &m));
        const Vector3 q = m.translation();
        // One bone has to match on all three axes; matches on separate axes from different bones
        // don't add up.
        on_bone = on_bone || (std::fabs(q.x - p.x) < 1e-3f && std::fabs(q.y - p.y) < 1e-3f && std::fabs(q.z - p.z) < 1e-3f);
      }
      EXPECT_TRUE(on_bone);
      EXPECT_NEAR(std::hypot(p.x - at.x, p.z - at.z), 2.0f, 1e-3f);
      EXPECT_NEAR(p.y, at.y + 2.0f, 1e-3f);
    }
    // The player dead changes nothing for a bog; the player past it ends the shooting for good.
    qw::mark_player_dead();
    EXPECT_FALSE(shot_times(b, 1.0f, c.dt).empty());
    qw::reset_behaviour_state();
    // The bog stands at z = 500, so one unit beyond it already counts as passed.
    place_player(0, 10, 501);
    still_frame();
    EXPECT_EQ(b->state, qw::BogShooter::Done);
    EXPECT_TRUE(shot_times(b, 1.0f, c.dt).empty());
    // live_of_type looks at the whole world, so this round's bog and spires have to be gone before
    // the next round counts its own.
    game::Entity::destroy_all();
    still_frame(0.0f);
  }
}

TEST_F(Shooters, ABogTurretStopsAtOnceWhenThePlayerDies)
{
  const Handle e = spawn_with("BogTurret", {{"fire_rate", 4}}, Vector3(0, 0, 500));
  qw::BogTurret* b = behaviour_of<qw::BogTurret>(e);
  ASSERT_NE(b, nullptr);
  approach(e);
  EXPECT_FALSE(shot_times(b, 1.0f, 1.0f / 60.0f).empty());
  // The turret shares the bog's shooting states but puts out a different spire type, so the bog's
  // type must stay absent.
  EXPECT_GE(live_of_type("d5.spire").size(), 1u);
  EXPECT_TRUE(live_of_type("f1.BogSpire").empty());
  qw::mark_player_dead();
  // A single frame is enough: unlike the bog above, the turret gives up as soon as the player is
  // marked dead.
  still_frame();
  EXPECT_EQ(b->state, qw::BogShooter::Done);
  EXPECT_TRUE(shot_times(b, 1.0f, 1.0f / 60.0f).empty());
}

TEST_F(Shooters, ABogWithoutItsBonesOrWithoutAMeshNeverShoots)
{
  // This prototype has a mesh, but one whose skeleton lacks the shot bones; the bare marker below
  // has the behaviour and no mesh at all.
  ASSERT_TRUE(prototype("WrongBog", R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "golem" }
      part { type = "Behaviour" ; id = "brain" ; class_id = "qw.Bog" })"));
  const Handle wrong = spawn("WrongBog", Vector3(0, 0, 500));
  const Handle bare = marker("qw.Bog", "", Matrix4::translation_matrix(Vector3(5, 0, 500)));
  // Both stand at z = 500, so one approach starts both of them.
  approach(wrong);
  support::CaptureLog log;
  // Sixty default frames make about one second, many times the default interval of 0.1 s, so
  // several shots fall due.
  for (int i = 0; i < 60; ++i) still_frame();
  // A shot that finds no bone doesn't end the shooting: both stay in the state and simply put
  // nothing out.
  EXPECT_EQ(behaviour_of<qw::Bog>(wrong)->state, qw::BogShooter::Shooting);
  EXPECT_EQ(behaviour_of<qw::Bog>(bare)->state, qw::BogShooter::Shooting);
  EXPECT_TRUE(live_of_type("f1.BogSpire").empty());
  EXPECT_TRUE(live_of_type("f1.SpireShot").empty());
  EXPECT_GT(log.count("skeleton has no bone named \"shot"), 0u) << "the mesh says which bone it lacks";
}

TEST_F(Shooters, ABogBasePutsOutABogAboveItselfWithItsRate)
{
  for (float rate : {3.0f, 0.0f}) {
    SCOPED_TRACE(rate);
    const Vector3 at(10, 4, 300);
    const Handle base = rate > 0.0f ? spawn_with("BogBase", {{"fire_rate", rate}}, at) : spawn("BogBase", at);
    // Looked up before any frame has run, so the bog has to come out while the base is being
    // spawned.
    const std::vector<Handle> bogs = live_of_type("f1.Bog");
    ASSERT_EQ(bogs.size(), 1u);
    const Vector3 p = position_of(bogs[0]);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    // The base's own height of 4 plus 15.
    EXPECT_FLOAT_EQ(p.y, 19.0f);
    EXPECT_FLOAT_EQ(p.z, 300.0f);
    // A rate of 3 reaches the bog as an interval of 1/3 s; a base without a rate leaves the bog at
    // its default of 0.1 s.
    EXPECT_NEAR(behaviour_of<qw::Bog>(bogs[0])->interval, rate > 0.0f ? 1.0f / 3.0f : 0.1f, 1e-6f);
    EXPECT_NE(brain(base), InvalidHandle);
    still_frame();
    EXPECT_EQ(brain(base), InvalidHandle) << "the base takes its part off in its first update";
    EXPECT_TRUE(game::Entity::is_valid(base));
    game::Entity::destroy_all();
    still_frame(0.0f);
  }
}

TEST_F(Shooters, ATurretOnTheFloorFiresOnlyInItsWindow)
{
  struct Case {
    float short_by, side;
    bool fires;
  };
  // The cases bracket the window's edges: the far one lies between 19 and 25 short, the near one
  // between 4 and 10 short, and the sideways one between 49 and 51. The last case has the player
  // 10 past the turret.
  for (const Case& c : {Case{25, 0, false}, Case{19, 0, true}, Case{10, 49, true}, Case{10, -51, false},
                        Case{4, 0, false}, Case{-10, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.short_by << " short, " << c.side << " aside");
    // The course is laid under the turret before it looks for the ground.
    place_player(0, 10, 150);
    still_frame(0.0f);
    // Spawned 30 up on purpose, so that ending at height 0 shows it was moved down to the floor.
    const Handle t = spawn("Turret", Vector3(0, 30, 200));
    EXPECT_NEAR(position_of(t).y, 0.0f, 1e-3f) << "put on the kit floor";
    // A case of 19 short puts the player at z = 181, before the turret at 200.
    place_player(c.side, 10, 200 - c.short_by);
    still_frame();
    const std::vector<Handle> shots = live_of_type("Missile0");
    ASSERT_EQ(shots.size(), c.fires ? 1u : 0u);
    if (c.fires) {
      Matrix4 m;
      game::Entity::get_world_xform(&m, shots[0]);
      EXPECT_NEAR(m.translation().y, 2.0f, 1e-3f);
      // Column 2 is the missile's forward axis in the world, so a y of 1 means it points straight
      // up.
      EXPECT_NEAR(m.column(2).y, 1.0f, 1e-5f) << "fired upwards";
      const game::ProjectilePart* p = game::EntityPart::Projectile::get_class()->get(part_of_class(shots[0], "Projectile"));
      ASSERT_NE(p, nullptr);
      EXPECT_GE(p->activation_countdown, 0.15f - 1e-6f);
      // The upper bound is 1.3 times the lower one, the same spread the gaps of the turret's
      // series show.
      EXPECT_LT(p->activation_countdown, 0.195f);
      still_frame();
      EXPECT_EQ(brain(t), InvalidHandle) << "its one projectile fired, the turret goes quiet";
      EXPECT_TRUE(game::Entity::is_valid(t));
    }
    game::Entity::destroy_all();
    still_frame(0.0f);
  }
}

TEST_F(Shooters, ATurretFiresItsSeriesAndACollidersActionEndsIt)
{
  const Handle t = spawn_with("Turret", {{"projectile_count", 3}}, Vector3(0, 0, 200));
  place_player(0, 10, 190);
  // A time is added whenever the live missiles outnumber the list, so a missile that vanished
  // before the next one came would hide a shot.
  std::vector<float> at;
  float time = 0.0f;
  // Two seconds are enough for the series: the first shot comes in the first frame and two gaps of
  // at most about 0.67 s follow, ending near 1.35 s.
  for (int i = 0; i < 120; ++i) {
    still_frame();
    time += 1.0f / 60.0f;
    while (at.size() < live_of_type("Missile0").size()) at.push_back(time);
  }
  ASSERT_EQ(at.size(), 3u);
  EXPECT_FLOAT_EQ(at[0], 1.0f / 60.0f);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_GE(at[i] - at[i - 1], 0.5f - 1e-4f);
    EXPECT_LE(at[i] - at[i - 1], 0.65f + 1.0f / 60.0f + 1e-4f);
  }
  // With its series of three fired, the turret drops its behaviour part just as the single-shot
  // one does.
  EXPECT_EQ(brain(t), InvalidHandle);

  // Something of the player's group touching the trigger sends "turret_destroy".
  const Handle other = spawn("Turret", Vector3(0, 0, 400));
  still_frame();
  ASSERT_TRUE(game::Entity::is_valid(other));
  ASSERT_TRUE(prototype("Probe", R"(part { type = "Collider" ; id = "c" ; collision { group = "player" ; mask = "*" ;
      shape { type = "Box" ; extent { x = 1 ; y = 1 ; z = 1 } } } })"));
  // Extents are half sizes, so at height 1 the probe's box spans 0 to 2 and rests on the floor
  // where the turret stands.
  spawn("Probe", Vector3(0, 1, 400));
  // The contact, its event and the removal may not all fall in one frame, so up to three are
  // allowed.
  for (int i = 0; i < 3 && game::Entity::is_valid(other); ++i) still_frame();
  EXPECT_FALSE(game::Entity::is_valid(other));
}

} // namespace qwbehave
