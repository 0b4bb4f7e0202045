// The monsters on real entities with the content library's rigs and motions: the golem's walk, punch
// and footsteps at its own feet, the dolem's drop, the demon's descent, lock-on and giving up.
#include "tests/App/Entities/qw_MonsterFixture.h"

#include <cmath>
#include <algorithm>
#include <set>

#include "App/Entities/qw_MonsterClasses.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_World.h"

namespace qwbehave {

class Monsters : public MonsterCourse {};

TEST_F(Monsters, ADolemWaitsAboveItsSpotThenEasesDownOntoItAndStays)
{
  struct Case {
    float y, h, range, duration;
  };
  for (const Case& c : {Case{0, 100, 20, 1}, Case{7, 40, 0, 0.5f}}) {
    SCOPED_TRACE(c.y);
    const Handle e = spawn_with("Dolem", {{"height", c.h}, {"descent_range", c.range}, {"descend_duration", c.duration}},
                                Vector3(0, c.y, 300));
    qw::Dolem* d = behaviour_of<qw::Dolem>(e);
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(position_of(e).y, c.y + c.h);
    // 1.2 s away at 100 units/s: waiting; the first frame under 1 s starts it at its first key.
    place_player(0, 10, 300 - 120);
    fly_frame(100.0f);
    EXPECT_FALSE(d->started);
    while (!d->started) fly_frame(100.0f);
    const float u = position_of(e).y - c.y - c.h;
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, std::max(c.range, 1e-6f));
    if (c.range == 0.0f) { EXPECT_EQ(u, 0.0f); }
    // Eased: halfway in time is halfway in height, and the ends are flat.
    const int n = int(c.duration * 60.0f + 0.5f);
    float prev = position_of(e).y;
    for (int i = 1; i <= n; ++i) {
      still_frame();
      const float y = position_of(e).y;
      EXPECT_LE(y, prev + 1e-4f);
      if (i == 1) { EXPECT_LT(prev - y, c.h * 0.01f) << "eases in"; }
      if (i == n / 2) { EXPECT_NEAR(y, c.y + u + c.h / 2.0f, c.h * 0.02f); }
      prev = y;
    }
    EXPECT_NEAR(position_of(e).y, c.y + u, 1e-3f);
    for (int i = 0; i < 30; ++i) still_frame();
    EXPECT_NEAR(position_of(e).y, c.y + u, 1e-3f) << "it stays";
    game::Entity::destroy_all();
    still_frame(0.0f);
  }
}

} // namespace qwbehave

namespace qwbehave {

namespace {

// Every golem step event, with where the golem's own socket was when it came.
struct StepRecorder final : game::EventListener {
  struct Step {
    Handle motion;
    bool left;
    Vector3 socket;
  };
  std::vector<Step> steps;
  std::vector<std::string> others;
  void on_event(const game::Event& e) override
  {
    const bool left = e.id == calc_hash("golem.LFootStep");
    if (!left && e.id != calc_hash("golem.RFootStep")) {
      if (std::string(e.name).rfind("golem.", 0) == 0) others.push_back(e.name);
      return;
    }
    const Handle motion = e.params.get_handle(calc_hash("motion"));
    Handle golem = InvalidHandle;
    game::Entity::from_part(&golem, motion);
    Matrix4 m;
    EXPECT_TRUE(game::EntityPart::SkeletalMesh::get_socket_xform(part_of_class(golem, "SkeletalMesh"),
                                                                 left ? "LFootGround" : "RFootGround", &m));
    steps.push_back({motion, left, m.translation()});
  }
};

uint32_t listeners_in_use()
{
  uint32_t n = 0;
  for (uint32_t i = 0; i < game::World::ListenerSlots; ++i) n += game::World::instance()->listener_slots()[i] != nullptr;
  return n;
}

bool mesh_hidden(Handle e)
{
  const game::SkeletalMeshPart* m = game::EntityPart::SkeletalMesh::get_class()->get(part_of_class(e, "SkeletalMesh"));
  EXPECT_NE(m, nullptr);
  return m && m->mesh.is_hidden();
}

bool near(const Vector3& a, const Vector3& b, float tol = 1e-3f)
{
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol && std::fabs(a.z - b.z) < tol;
}

} // namespace

TEST_F(Monsters, AGolemWalksAtItsSpeedPunchesWithinReachStopsAndThenIdles)
{
  // Facing -x from 150 to the side of the standing player.
  const Handle g = spawn("Golem", Vector3(150, 0, 300), Matrix4::rotation_y(-1.5707963f));
  qw::Golem* b = behaviour_of<qw::Golem>(g);
  ASSERT_NE(b, nullptr);
  place_player(0, 10, 300);
  float x = 150.0f;
  int frames = 0;
  while (!b->attacking && frames < 100) {
    still_frame(0.1f);
    ++frames;
    x -= 1.0f;
    ASSERT_NEAR(position_of(g).x, x, 1e-3f) << frames;
    if (!b->attacking) { EXPECT_EQ(playing(g), "golem'walk"); }
  }
  ASSERT_TRUE(b->attacking);
  EXPECT_NEAR(x, 99.0f, 1e-3f) << "the frame it comes under 100 it punches";
  EXPECT_EQ(playing(g), "golem'punch");
  StepRecorder rec;
  rec.set_listening(true);
  // The punch plays to its end (1.2 s), then the golem idles; it never walks again.
  for (int i = 0; i < 10; ++i) {
    still_frame(0.1f);
    EXPECT_EQ(playing(g), "golem'punch") << i;
  }
  for (int i = 0; i < 20; ++i) still_frame(0.1f);
  rec.set_listening(false);
  EXPECT_EQ(playing(g), "golem'idle");
  // The whole punch played: its swing and its grind came once each.
  EXPECT_EQ(rec.others, (std::vector<std::string>{"golem.AttackWhoosh", "golem.Grind"}));
  EXPECT_NEAR(position_of(g).x, 99.0f, 1e-3f);
}

TEST_F(Monsters, EachGolemsStepsComeOutAtItsOwnFeet)
{
  StepRecorder rec;
  rec.set_listening(true);
  const Handle a = spawn("Golem", Vector3(300, 0, 300), Matrix4::rotation_y(-1.5707963f));
  const Handle b = spawn("Golem", Vector3(-300, 0, 320), Matrix4::rotation_y(1.5707963f));
  place_player(0, 10, 300);
  for (int i = 0; i < 180; ++i) still_frame();
  rec.set_listening(false);

  const Handle ma = part_of_class(a, "KeyframedMotion"), mb = part_of_class(b, "KeyframedMotion");
  size_t of_a = 0, of_b = 0, left = 0;
  for (const auto& s : rec.steps) {
    of_a += s.motion == ma;
    of_b += s.motion == mb;
    left += s.left;
  }
  // A 1 s walk cycle with a step at each quarter past: about three of each foot per golem in 3 s.
  EXPECT_GE(of_a, 5u);
  EXPECT_GE(of_b, 5u);
  EXPECT_EQ(of_a + of_b, rec.steps.size());
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, rec.steps.size());
  // One step effect per event, each where the socket of the golem that stepped was.
  const std::vector<Handle> fx = live_of_type("c1.GolemStep");
  ASSERT_EQ(fx.size(), rec.steps.size());
  std::vector<bool> used(fx.size(), false);
  for (const auto& s : rec.steps) {
    bool found = false;
    for (size_t i = 0; i < fx.size() && !found; ++i)
      if (!used[i] && near(position_of(fx[i]), s.socket)) used[i] = found = true;
    EXPECT_TRUE(found) << "a step at (" << s.socket.x << ", " << s.socket.y << ", " << s.socket.z << ")";
  }
  // Left and right feet are apart: the sockets are 3 apart across the golem.
  for (const auto& s : rec.steps) EXPECT_NEAR(s.socket.y, 0.0f, 0.5f);
}

TEST_F(Monsters, AGolemHoldsOneListenerSlotUntilItGoesAndWalksWithoutStepsWhenTheTableIsFull)
{
  const uint32_t before = listeners_in_use();
  const Handle g = spawn("Golem", Vector3(300, 0, 300), Matrix4::rotation_y(-1.5707963f));
  EXPECT_EQ(listeners_in_use(), before + 1);
  game::Entity::destroy(g);
  EXPECT_EQ(listeners_in_use(), before);

  struct Idle final : game::EventListener {
    void on_event(const game::Event&) override {}
  };
  std::vector<std::unique_ptr<Idle>> fill;
  while (listeners_in_use() < game::World::ListenerSlots) {
    fill.push_back(std::make_unique<Idle>());
    fill.back()->set_listening(true);
  }
  support::CaptureLog log;
  const Handle late = spawn("Golem", Vector3(300, 0, 300), Matrix4::rotation_y(-1.5707963f));
  place_player(0, 10, 300);
  for (int i = 0; i < 120; ++i) still_frame();
  EXPECT_EQ(log.count("listener slots are taken"), 1u);
  EXPECT_EQ(log.count("do_reg"), 0u) << "no failed assertion";
  EXPECT_LT(position_of(late).x, 300.0f - 15.0f) << "it walks all the same";
  EXPECT_TRUE(live_of_type("c1.GolemStep").empty());
  game::Entity::destroy(late);
  for (auto& l : fill) l->set_listening(false);
  EXPECT_EQ(listeners_in_use(), before);
}

TEST_F(Monsters, ADemonDescendsLocksOnTurnsTowardsThePlayerAndGivesUpWhenThePlayerDies)
{
  const Handle e = spawn("Demon19", Vector3(0, 10, 300));
  qw::Demon19* d = behaviour_of<qw::Demon19>(e);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(mesh_hidden(e));
  // At 100 units/s the demon comes on under 0.5 s, 50 ahead; then the player stands.
  place_player(0, 10, 300 - 55);
  fly_frame(100.0f);
  EXPECT_EQ(d->state, qw::Demon19::Hidden);
  while (d->state == qw::Demon19::Hidden) fly_frame(100.0f);
  EXPECT_FALSE(mesh_hidden(e));
  EXPECT_NEAR(position_of(e).y, 110.0f, 1e-3f);
  EXPECT_EQ(playing(e), "demon19'descend");
  const vexil::EntityPart::WeaponPart* gun = vexil::EntityPart::Weapon::instance(part_of_class(e, "vexil.Weapon"));
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->_mode, vexil::EntityPart::Weapon::Auto);
  EXPECT_TRUE(gun->_firing);
  // Automatic fire from activation: a projectile every 0.2 s (12 or 13 frames).
  std::vector<int> shot_frames;
  size_t seen = live_of_type("Missile0").size();
  EXPECT_LE(seen, 1u);
  if (seen) shot_frames.push_back(0);
  float idle_at = -1.0f, t = 0.0f;
  for (int i = 1; i <= 30; ++i) {
    still_frame();
    t += 1.0f / 60.0f;
    if (idle_at < 0.0f && playing(e) == "demon19'idle") idle_at = t;
    for (; seen < live_of_type("Missile0").size(); ++seen) shot_frames.push_back(i);
  }
  ASSERT_GE(shot_frames.size(), 2u);
  EXPECT_LE(shot_frames[0], 1);
  for (size_t i = 1; i < shot_frames.size(); ++i) {
    EXPECT_GE(shot_frames[i] - shot_frames[i - 1], 12);
    EXPECT_LE(shot_frames[i] - shot_frames[i - 1], 13);
  }
  EXPECT_NEAR(position_of(e).y, 9.5f, 0.05f) << "the last key, 10 at 0.625 s, never takes effect";
  EXPECT_GT(idle_at, 0.35f);
  EXPECT_LE(idle_at, 0.35f + 1.5f / 60.0f);
  still_frame();
  EXPECT_EQ(d->state, qw::Demon19::LockedOn);
  // Locked on: the player's height followed at 4 per second.
  place_player(0, 30, qw::tracked_player().translation().z);
  const float y0 = position_of(e).y;
  still_frame();
  EXPECT_NEAR(position_of(e).y, y0 + (30.0f - y0) * 4.0f / 60.0f, 1e-3f);
  for (int i = 0; i < 120; ++i) still_frame();
  EXPECT_NEAR(position_of(e).y, 30.0f, 0.1f);
  // Facing the player (standing: no lead), x and z kept.
  Matrix4 m;
  game::Entity::get_world_xform(&m, e);
  const Vector3 to = (qw::tracked_player().translation() - m.translation());
  const Vector3 f = m.column(2), dir = to * (1.0f / to.length());
  EXPECT_GT(f.x * dir.x + f.y * dir.y + f.z * dir.z, 0.999f);
  EXPECT_FLOAT_EQ(m.translation().x, 0.0f);
  EXPECT_FLOAT_EQ(m.translation().z, 300.0f);
  // The player dies: the trigger is released and the part is gone in the same update.
  EXPECT_TRUE(gun->_firing);
  qw::mark_player_dead();
  still_frame();
  EXPECT_FALSE(gun->_firing);
  EXPECT_EQ(brain(e), InvalidHandle);
  const std::vector<Handle> before = live_of_type("Missile0");
  for (int i = 0; i < 30; ++i) still_frame();
  for (Handle h : live_of_type("Missile0"))
    EXPECT_NE(std::find(before.begin(), before.end(), h), before.end()) << "a shot after the trigger was released";
  EXPECT_TRUE(game::Entity::is_valid(e));
}

TEST_F(Monsters, ADemonTurnsByAThirdOfTheArcPerFrameTowardsWhereThePlayerWillBe)
{
  const Handle e = spawn_with("Demon19", {{"activation_time", 100}}, Vector3(0, 10, 300));
  qw::Demon19* d = behaviour_of<qw::Demon19>(e);
  ASSERT_NE(d, nullptr);
  // Flying along z at 100 with the demon 60 ahead and 60 aside: the lead of 0.2 s is 20 along z.
  place_player(60, 10, 240);
  fly_frame(100.0f);
  for (int i = 0; i < 2; ++i) fly_frame(100.0f);
  auto angle = [](const Vector3& a, const Vector3& b) {
    return std::acos(std::min(1.0f, (a.x * b.x + a.y * b.y + a.z * b.z) / (a.length() * b.length())));
  };
  const Vector3 before = d->aim.current;
  fly_frame(100.0f);
  ASSERT_GT(angle(before, d->aim.to), 0.05f);
  EXPECT_NEAR(angle(before, d->aim.current) / angle(before, d->aim.to), 1.0f / 3.0f, 0.01f);
  fly_frame(100.0f, 0.05f);
  Matrix4 m;
  game::Entity::get_world_xform(&m, e);
  const Vector3 want = (qw::tracked_player().translation() + qw::tracked_player_velocity() * 0.2f) - m.translation();
  const Vector3 w = want * (1.0f / want.length());
  const Vector3 f = m.column(2);
  EXPECT_GT(f.x * w.x + f.y * w.y + f.z * w.z, 0.9999f) << "a step of 0.05 s or more snaps onto the target";
}

TEST_F(Monsters, ADemonReachedBeforeItCameOnIsNeverShown)
{
  const Handle e = spawn("Demon19", Vector3(0, 10, 300));
  place_player(0, 10, 296);
  still_frame();
  EXPECT_EQ(brain(e), InvalidHandle);
  for (int i = 0; i < 30; ++i) fly_frame(100.0f);
  EXPECT_TRUE(mesh_hidden(e));
  EXPECT_TRUE(live_of_type("Missile0").empty()) << "nor fired";
  EXPECT_NEAR(position_of(e).y, 10.0f, 1e-4f);
}

} // namespace qwbehave
