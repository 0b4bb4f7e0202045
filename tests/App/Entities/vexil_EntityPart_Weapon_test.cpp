// Weapon parts on the play harness: when each firing mode shoots, which way and from where the
// projectile entities leave (and that they fly in the physics world), the muzzle effect, the
// deviations, and the mends for short bursts, missing sockets and vertical shots.
#include "App/Entities/vexil_EntityPart_Weapon.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "App/Data/vexil_Level.h"
#include "tests/App/Entities/qw_BehaviourFixture.h"
#include "tests/support/support_ExpectNear.h"

namespace qwbehave {
namespace {

using Weapon = vexil::EntityPart::Weapon;

Matrix4 world_of(Handle e)
{
  Matrix4 m;
  game::Entity::get_world_xform(&m, e);
  return m;
}

float degrees(float radians) { return radians / 0.017453289f; }

class Weapons : public BehaviourWorld {
protected:
  void SetUp() override
  {
    BehaviourWorld::SetUp();
    game::Entity::register_part_class(Weapon::get_part_class());
    ASSERT_NO_FATAL_FAILURE(lay_floor());
    ASSERT_TRUE(prototype("Bolt", R"(part { type = "Projectile" ; id = "pj" ; contact_event = "" ; movement { velocity = 60 } })"));
    ASSERT_TRUE(prototype("Flash", ""));
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    BehaviourWorld::TearDown();
  }
  // An owner at the transform whose weapon has the members (after the projectile type "Bolt").
  Handle gun(const std::string& members, const Matrix4& at = Matrix4::translation_matrix(Vector3(0, 20, 100)),
             Handle* owner = nullptr)
  {
    const std::string type = "Gun" + std::to_string(++_guns);
    EXPECT_TRUE(prototype(type, R"(part { type = "vexil.Weapon" ; id = "gun" ; projectile_type = "Bolt" )" + members + " }"));
    Handle e = InvalidHandle;
    game::Entity::spawn(&e, FixedName(type.c_str()), at);
    if (owner) *owner = e;
    Handle p = InvalidHandle;
    game::Entity::find_part(&p, e, FixedName("gun"));
    return p;
  }
  // The bolts in the world, oldest first by the order they were seen.
  std::vector<Handle> bolts()
  {
    for (Handle b : live_of_type("Bolt"))
      if (std::find(_bolts.begin(), _bolts.end(), b) == _bolts.end()) _bolts.push_back(b);
    std::vector<Handle> live;
    for (Handle b : _bolts)
      if (game::Entity::is_valid(b)) live.push_back(b);
    return live;
  }
  size_t shots() { return bolts().size(); }
  // n frames of dt; the shots after each.
  std::vector<size_t> frames(int n, float dt = 0.03f)
  {
    std::vector<size_t> out;
    for (int i = 0; i < n; ++i) {
      still_frame(dt);
      out.push_back(shots());
    }
    return out;
  }
  // The forward axis of the newest bolt.
  Vector3 last_forward()
  {
    const std::vector<Handle> b = bolts();
    return b.empty() ? Vector3{} : world_of(b.back()).column(2);
  }

  int _guns = 0;
  std::vector<Handle> _bolts;
};

TEST_F(Weapons, SingleShotsWaitForTheirInterval)
{
  const Handle w = gun("firing { single_mode { min_interval = 0.1 } }");
  Weapon::fire(w);
  EXPECT_EQ(shots(), 1u) << "at once";
  still_frame(0.05f);
  Weapon::fire(w);
  EXPECT_EQ(shots(), 1u) << "0.05 s later";
  still_frame(0.05f);
  Weapon::fire(w);
  EXPECT_EQ(shots(), 2u) << "once the timer has run out";
  EXPECT_FALSE(Weapon::instance(w)->_firing);
  // Nothing more comes by itself.
  EXPECT_EQ(frames(10).back(), 2u);

  support::CaptureLog log;
  Weapon::get_part_class()->dump(w, 2);
  EXPECT_TRUE(log.contains("  prj.type = \"Bolt\"\n")) << log.text();
}

TEST_F(Weapons, BurstsAndAutomaticFire)
{
  const std::string modes = "firing { burst_mode { available = yes ; min_interval = 0.1 ; count = 3 } "
                            "auto_mode { available = yes ; min_interval = 0.1 } }";
  // A burst: the shot of fire, then one on each frame the timer runs out (0.1 s at 0.03 s a frame).
  const Handle b = gun(modes);
  Weapon::set_firing_mode(b, Weapon::Burst);
  Weapon::fire(b);
  EXPECT_EQ(shots(), 1u);
  Weapon::cease_fire(b); // changes nothing in a burst
  EXPECT_EQ(frames(12), (std::vector<size_t>{1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3}));

  // A second fire during a burst: no shot at once, the count starts again.
  Weapon::fire(b);
  EXPECT_EQ(shots(), 4u);
  frames(4);
  EXPECT_EQ(shots(), 5u);
  Weapon::fire(b);
  EXPECT_EQ(shots(), 5u);
  frames(20);
  EXPECT_EQ(shots(), 8u) << "three timed shots after the second request";

  // Automatic: every interval until cease_fire; fire right after it shoots at once.
  const Handle a = gun(modes);
  Weapon::set_firing_mode(a, Weapon::Auto);
  const size_t before = shots();
  Weapon::fire(a);
  frames(20); // 0.6 s: the shot at once and five more
  EXPECT_EQ(shots() - before, 6u);
  Weapon::cease_fire(a);
  frames(8);
  EXPECT_EQ(shots() - before, 6u);
  Weapon::fire(a);
  EXPECT_EQ(shots() - before, 7u);

  // Switching modes does not stop a series: Single keeps the flag but shoots nothing, Auto resumes.
  Weapon::set_firing_mode(a, Weapon::Single);
  frames(8);
  EXPECT_EQ(shots() - before, 7u);
  EXPECT_TRUE(Weapon::instance(a)->_firing);
  Weapon::set_firing_mode(a, Weapon::Auto);
  frames(1);
  EXPECT_EQ(shots() - before, 8u);
}

TEST_F(Weapons, ShortBurstsEndWithTheirFirstShot)
{
  for (int count : {1, 0, -2}) {
    const Handle w = gun("firing { burst_mode { available = yes ; count = " + std::to_string(count) + " } }");
    Weapon::set_firing_mode(w, Weapon::Burst);
    const size_t before = shots();
    Weapon::fire(w);
    frames(20);
    EXPECT_EQ(shots() - before, 1u) << count;
    EXPECT_FALSE(Weapon::instance(w)->_firing) << count;
  }
}

TEST_F(Weapons, WhichWayTheShotsLeave)
{
  struct Case {
    const char* what;
    std::string members;
    Matrix4 owner;
    Vector3 forward; // of the projectile
  };
  const Matrix4 place = Matrix4::translation_matrix(Vector3(3, 20, 100));
  const Matrix4 heading = Matrix4::rotation_y(0.6f), pitched_down = Matrix4::rotation_x(0.5f);
  const Vector3 compass{std::sin(0.6f), 0.0f, std::cos(0.6f)};
  const Case cases[] = {
      {"level owner", "", place, {0, 0, 1}},
      {"pitched owner shoots level, in its compass direction", "", place * heading * pitched_down, compass},
      {"pitched owner, straight forward off", "firing { fire_straight_forward = no }", place * heading * pitched_down,
       (heading * pitched_down).column(2)},
      // Straight down leaves no compass direction: the shot goes down.
      {"vertical forward", "", place * Matrix4::rotation_x(1.5707964f), Matrix4::rotation_x(1.5707964f).column(2)},
  };
  for (const Case& c : cases) {
    const Handle w = gun(c.members, c.owner);
    Weapon::fire(w);
    support::expect_near(last_forward(), c.forward, 1e-5f);
    EXPECT_NEAR(last_forward().length(), 1.0f, 1e-5f) << c.what;
  }

  // The bolt flies along its forward axis in the physics world.
  const Handle w = gun("", place * heading);
  Weapon::fire(w);
  const Handle bolt = bolts().back();
  const Vector3 from = world_of(bolt).translation();
  for (int i = 0; i < 30; ++i) still_frame(1.0f / 60.0f);
  const Vector3 moved = world_of(bolt).translation() - from;
  EXPECT_NEAR(moved.length(), 30.0f, 1.5f);
  support::expect_near(moved * (1.0f / moved.length()), compass, 1e-3f);
}

TEST_F(Weapons, TheMuzzleAndItsEffect)
{
  // attach_pos is in world axes: one unit up, even on an owner rolled on its side.
  Handle owner = InvalidHandle;
  const Matrix4 rolled = Matrix4::translation_matrix(Vector3(5, 20, 100)) * Matrix4::rotation_z(1.5707964f);
  const Handle w = gun(R"(projectile_offset = 2 ; shot { fx_type = "Flash" ; attach_pos { x = 0 ; y = 1 ; z = 0 } })", rolled, &owner);
  Weapon::fire(w);
  // The projectile 2 further along the shot; the effect at the muzzle itself.
  support::expect_near(world_of(bolts().back()).translation(), Vector3(5, 21, 102), 1e-4f);
  const std::vector<Handle> flashes = live_of_type("Flash");
  ASSERT_EQ(flashes.size(), 1u);
  support::expect_near(world_of(flashes[0]).translation(), Vector3(5, 21, 100), 1e-4f);
  // It follows its owner.
  game::Entity::set_position(owner, 15.0f, 25.0f, 90.0f);
  still_frame();
  support::expect_near(world_of(flashes[0]).translation(), Vector3(15, 26, 90), 1e-3f);

  // A socket on an owner without a skeletal mesh: attach_pos, with a warning.
  support::CaptureLog log;
  const Handle s = gun(R"(shot { attach_pos { x = 0 ; y = 2 ; z = 0 } ; attach_locator { name = "muzzle" } })",
                       Matrix4::translation_matrix(Vector3(-4, 20, 100)));
  Weapon::fire(s);
  support::expect_near(world_of(bolts().back()).translation(), Vector3(-4, 22, 100), 1e-4f);
  EXPECT_TRUE(log.contains(LogLevel::Warning, Weapon::Channel, "no skeletal mesh")) << log.text();
}

TEST_F(Weapons, DeviationsPerShot)
{
  // Two entries for a three-shot burst: the third shot takes the second.
  const Handle w = gun("firing { fire_straight_forward = no ; burst_mode { available = yes ; min_interval = 0.01 ; "
                       "shot { deviation = 30 } shot { deviation = 0 } } }");
  Weapon::set_firing_mode(w, Weapon::Burst);
  Weapon::fire(w);
  EXPECT_EQ(shots(), 1u);
  frames(4);
  const std::vector<Handle> b = bolts();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_LT(world_of(b[0]).column(2).z, 0.999999f) << "the first turned";
  support::expect_near(world_of(b[1]).column(2), Vector3(0, 0, 1), 1e-6f);
  support::expect_near(world_of(b[2]).column(2), Vector3(0, 0, 1), 1e-6f);

  // 1 000 automatic shots with a deviation of 10: yaw and pitch each within +-10 degrees, spread over it.
  const Handle a = gun("firing { fire_straight_forward = no ; auto_mode { available = yes ; shot { deviation = 10 } } }",
                       Matrix4::translation_matrix(Vector3(0, 20, 100)) * Matrix4::rotation_y(1.0f));
  Weapon::set_firing_mode(a, Weapon::Auto);
  float max_yaw = 0.0f, max_pitch = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    Weapon::fire(a);
    Weapon::cease_fire(a);
    const Handle bolt = bolts().back();
    const Vector3 f = world_of(bolt).column(2);
    const float yaw = degrees(std::atan2(f.x, f.z)) - degrees(1.0f), pitch = degrees(std::asin(f.y));
    ASSERT_LE(std::fabs(yaw), 10.0001f) << i;
    ASSERT_LE(std::fabs(pitch), 10.0001f) << i;
    max_yaw = std::max(max_yaw, std::fabs(yaw));
    max_pitch = std::max(max_pitch, std::fabs(pitch));
    game::Entity::destroy(bolt);
    if (i % 100 == 99) game::Entity::update(0.0f);
  }
  EXPECT_GT(max_yaw, 9.0f);
  EXPECT_GT(max_pitch, 9.0f);
}

TEST_F(Weapons, AReusedSlotGoesOnWithItsSequence)
{
  Handle owner = InvalidHandle;
  const std::string members = "firing { auto_mode { available = yes ; shot { deviation = 5 } } }";
  const Handle first = gun(members, Matrix4::translation_matrix(Vector3(0, 20, 100)), &owner);
  Weapon::set_firing_mode(first, Weapon::Auto);
  Weapon::fire(first);
  const Random left = Weapon::instance(first)->_rng;
  game::Entity::destroy(owner);
  game::Entity::update(0.0f);
  const Handle second = gun(members);
  ASSERT_EQ(game::handle_index(second), game::handle_index(first)) << "the slot is reused";
  Random a = left, b = Weapon::instance(second)->_rng;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.rand_float(1.0f), b.rand_float(1.0f)) << i;
  EXPECT_EQ(Weapon::instance(second)->_mode, uint32_t(Weapon::Single));
  EXPECT_FLOAT_EQ(Weapon::instance(second)->_timer, 0.0f);
}

} // namespace
} // namespace qwbehave
