// The flyers over kit ground: the bot's start, speed-up, bob and its look-ahead through the real sweep
// queue against the kit's wall; the drift's tumble in place.
#include "tests/App/Entities/qw_MonsterFixture.h"

#include <cmath>

#include "App/Entities/qw_MonsterClasses.h"
#include "App/Entities/vexil_Common.h"

namespace qwbehave {

class Flyers : public MonsterCourse {};

TEST_F(Flyers, ABotStartsOnItsHorizontalDistanceSpeedsUpBobsAndLooksAheadOnTime)
{
  // Facing +z, far from the kit's walls: nothing stops it here.
  const Handle e = spawn("Bot", Vector3(0, 20, 400));
  qw::Bot* b = behaviour_of<qw::Bot>(e);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->waiting);
  // 10 units to the side: the horizontal distance, not the depth, is what counts. At 100 units/s the
  // bot starts once the player is within 300 of it.
  place_player(10, 10, 400 - 310);
  fly_frame(100.0f); // sets the player's speed; 309 - 1.67 away, still above 3 s
  EXPECT_TRUE(b->waiting);
  int frames = 0;
  while (b->waiting && frames < 60) {
    fly_frame(100.0f);
    ++frames;
  }
  ASSERT_FALSE(b->waiting);
  const Vector3 p = qw::tracked_player().translation();
  EXPECT_LT(qw::player_horizontal_distance(b->xform.translation()) / 100.0f, 3.0f);
  EXPECT_GT(std::hypot(p.x - 0.0f, p.z - 400.0f) / 100.0f, 3.0f - 2.0f / 60.0f);
  EXPECT_TRUE(b->moving);
  // The player stands from now on; the bot goes on by itself.
  float start_z = b->xform.translation().z;
  float t = 1.0f / 60.0f, min_bob = 0.0f, max_bob = 0.0f, first_post = -1.0f;
  for (int i = 0; i < 180; ++i) {
    const bool pending_before = b->look_ahead_pending;
    still_frame();
    t += 1.0f / 60.0f;
    if (!pending_before && b->look_ahead_pending && first_post < 0.0f) first_post = t;
    min_bob = std::min(min_bob, b->bob.value);
    max_bob = std::max(max_bob, b->bob.value);
    EXPECT_NEAR(position_of(e).y, 20.0f + b->bob.value, 1e-4f);
    if (std::fabs(t - 0.35f) < 0.5f / 60.0f) { EXPECT_NEAR(b->speed.value, 5.0f, 0.2f); }
  }
  EXPECT_FLOAT_EQ(b->speed.value, 10.0f);
  EXPECT_NEAR(first_post, 0.5f, 1.5f / 60.0f) << "the first look-ahead half a second after the start";
  EXPECT_LT(min_bob, -1.0f) << "the first leg goes down";
  EXPECT_GE(min_bob, -3.0f);
  // About 3 s of flight: 0.7 s of speeding up (3.5 units) and the rest at 10 units/s.
  EXPECT_NEAR(b->xform.translation().z - start_z, 3.5f + 10.0f * (3.0f - 0.7f), 0.5f);
  EXPECT_TRUE(b->moving);
  // The legs' lengths are drawn from the bot's own generator, seeded by its handle: the first down leg
  // ends by 2.8 s and the next one is above the middle halfway through its at most 2.3 s, so by 4.5 s
  // the bot has been above its line whatever the draw.
  for (int i = 0; i < 90; ++i) {
    still_frame();
    max_bob = std::max(max_bob, b->bob.value);
    EXPECT_NEAR(position_of(e).y, 20.0f + b->bob.value, 1e-4f);
  }
  EXPECT_LE(max_bob, 3.0f);
  EXPECT_GT(max_bob, 0.0f) << "the second leg goes up";
}

TEST_F(Flyers, ALookAheadThatMeetsTheKitWallStopsTheBotForGood)
{
  // Facing +x, 30 from the wall at x = 60: the first look-ahead (5 units ahead of full speed, a
  // sphere of 5) misses, one a little later reaches the wall.
  const Handle e = spawn("Bot", Vector3(30, 10, 30), Matrix4::rotation_y(1.5707963f));
  qw::Bot* b = behaviour_of<qw::Bot>(e);
  ASSERT_NE(b, nullptr);
  place_player(0, 10, 0);
  fly_frame(100.0f);
  fly_frame(100.0f);
  ASSERT_TRUE(b->moving);
  play->speed = 0.0f;
  int frames = 0;
  bool stopped_when_read = false;
  while (b->moving && frames < 600) {
    const bool pending = b->look_ahead_pending;
    const bool done = b->look_ahead.done(), hit = b->look_ahead.was_hit();
    still_frame();
    ++frames;
    // The frame that reads a hit is the one that stops it.
    if (pending && done && hit) stopped_when_read = !b->moving;
  }
  ASSERT_FALSE(b->moving) << "never stopped";
  EXPECT_TRUE(stopped_when_read);
  const float x = b->xform.translation().x;
  EXPECT_LT(x, 60.0f - 1.0f);
  EXPECT_GT(x, 40.0f);
  const Vector3 at = position_of(e);
  for (int i = 0; i < 60; ++i) still_frame();
  EXPECT_EQ(position_of(e).x, at.x);
  EXPECT_EQ(position_of(e).y, at.y) << "a stopped bot hovers without bobbing";
  EXPECT_FALSE(b->look_ahead_pending);
}

TEST_F(Flyers, ABotDestroyedWhileItsLookAheadIsQueuedLeavesNoRequest)
{
  std::vector<Handle> bots;
  for (int i = 0; i < 20; ++i) bots.push_back(spawn("Bot", Vector3(float(i * 2 - 20), 20, 100)));
  place_player(0, 10, 0);
  fly_frame(100.0f);
  fly_frame(100.0f);
  // Twenty bots post at once; ten a frame are worked off, so some wait.
  for (int i = 0; i < 60 && vexil::sweep_request_count() == 0; ++i) still_frame();
  ASSERT_GT(vexil::sweep_request_count(), 0u);
  for (Handle h : bots) game::Entity::destroy(h);
  EXPECT_EQ(vexil::sweep_request_count(), 0u);
  still_frame();
  EXPECT_EQ(vexil::sweep_request_count(), 0u);
}

TEST_F(Flyers, ADriftTurnsAtItsSpeedAboutItsAxisWithoutMoving)
{
  const Handle e = spawn_with("Drift", {{"velocity", 90}}, Vector3(5, 15, 80));
  qw::Drift* d = behaviour_of<qw::Drift>(e);
  ASSERT_NE(d, nullptr);
  EXPECT_NEAR(d->axis.length(), 1.0f, 1e-5f);
  for (int i = 0; i < 60; ++i) still_frame();
  Matrix4 m;
  game::Entity::get_world_xform(&m, e);
  EXPECT_NEAR(d->angle, 90.0f, 1e-3f);
  // A quarter turn about the axis: the axis stays, a vector across it turns by 90 degrees.
  const Vector3 a = d->axis;
  const Vector3 across = std::fabs(a.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
  const Vector3 u = (across - a * (across.x * a.x + across.y * a.y + across.z * a.z));
  const Vector3 un = u * (1.0f / u.length());
  const Vector3 ta = m.transform_vector(a), tu = m.transform_vector(un);
  EXPECT_NEAR(ta.x, a.x, 1e-4f);
  EXPECT_NEAR(ta.y, a.y, 1e-4f);
  EXPECT_NEAR(ta.z, a.z, 1e-4f);
  EXPECT_NEAR(tu.x * un.x + tu.y * un.y + tu.z * un.z, 0.0f, 1e-4f);
  EXPECT_NEAR(tu.length(), 1.0f, 1e-4f) << "no shrinking";
  const Vector3 p = position_of(e);
  EXPECT_FLOAT_EQ(p.x, 5.0f);
  EXPECT_FLOAT_EQ(p.y, 15.0f);
  EXPECT_FLOAT_EQ(p.z, 80.0f);
}

TEST_F(Flyers, ADriftWithoutAnAxisTurnsAboutTheVerticalWithAWarning)
{
  support::CaptureLog log;
  const Handle e = spawn_with("Drift", {{"velocity", 90}, {"axis_x", 0}, {"axis_y", 0}, {"axis_z", 0}},
                              Vector3(0, 15, 80));
  EXPECT_EQ(log.count("no tumbling axis"), 1u);
  for (int i = 0; i < 60; ++i) still_frame();
  Matrix4 m;
  game::Entity::get_world_xform(&m, e);
  const Vector3 x = m.column(0), y = m.column(1);
  EXPECT_NEAR(y.y, 1.0f, 1e-5f);
  EXPECT_NEAR(x.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(x.z, -1.0f, 1e-4f) << "a quarter turn about +y takes x to -z";
  EXPECT_EQ(log.count(LogLevel::Error), 0u);
}

} // namespace qwbehave
