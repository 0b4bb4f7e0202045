// The player's ship flown over a kit course by real SDL events through the shell's procedure, a virtual
// pad and real Bullet sweeps: the part's life and operations, its requests, the flight's steering,
// speed, dodges, brakes, wall hits and fuel, and the same script giving the same flight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "App/Data/qw_ParamDB.h"
#include "Driver/input_InputSystem.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "tests/App/Entities/qw_ShipFixture.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_VirtualPad.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tools/pack/pack_TestShip.h"

namespace ship_test {
namespace {

using game::Handle;
using game::InvalidHandle;
using PC = qw::EntityPart::PlayerCtrl;
using KFM = game::EntityPart::KeyframedMotion;
using State = qw::PlayerCtrlPart::State;

constexpr float Dt = 1.0f / 60.0f;

template <class L>
uint32_t listed(ListenerList<L>& list, const void* who)
{
  uint32_t n = 0;
  list.for_each([&](L* l) { n += static_cast<const void*>(l) == who; });
  return n;
}

class ShipControl : public ShipCase {
protected:
  const char* motion_of(Handle part) { return KFM::get_class()->get(part)->_motion_name.c_str(); }
  Handle primary() { return inst(ctrl)->_player_primary_motion; }
};

TEST_F(ShipControl, AShipMovesOnlyBetweenStartAndRelease)
{
  start_input();
  start_course();
  spawn_ship();
  const Vector3 at = ship_pos();
  frames(10, Dt);
  EXPECT_EQ(ship_pos(), at) << "created but never started";
  PC::start(ctrl);
  frames(10, Dt);
  EXPECT_EQ(ship_pos(), at) << "started, still paused";
  PC::set_paused(ctrl, 3); // only the lowest bit counts
  frames(5, Dt);
  EXPECT_EQ(ship_pos(), at);
  PC::set_paused(ctrl, 2);
  frames(10, Dt);
  EXPECT_GT(ship_pos().z, at.z + 1.0f);

  KeyboardListener* as_keys = inst(ctrl);
  Keyboard* kb = InputSystem::instance().keyboard();
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(listed(kb->listeners(), as_keys), 1u);
  PC::release_input(ctrl);
  EXPECT_EQ(listed(kb->listeners(), as_keys), 0u);
  EXPECT_EQ(PC::get_speed_ratio(ctrl), 0.0f);
  const Vector3 released = ship_pos();
  // A released part is inert for good: start neither moves it nor lists it again.
  PC::start(ctrl);
  PC::set_paused(ctrl, 0);
  frames(10, Dt);
  EXPECT_EQ(ship_pos(), released);
  EXPECT_EQ(listed(kb->listeners(), as_keys), 0u);

  // A destroyed part leaves every device: a key afterwards reaches no dead part.
  spawn_ship();
  fly(ctrl);
  qw::PlayerCtrlPart* p = inst(ctrl);
  EXPECT_EQ(listed(kb->listeners(), static_cast<KeyboardListener*>(p)), 1u);
  EXPECT_EQ(listed(InputSystem::instance().mouse(0)->listeners(), static_cast<MouseListener*>(p)), 1u);
  game::Entity::destroy(ship);
  frame(Dt);
  EXPECT_EQ(listed(kb->listeners(), static_cast<KeyboardListener*>(p)), 0u);
  EXPECT_EQ(listed(InputSystem::instance().mouse(0)->listeners(), static_cast<MouseListener*>(p)), 0u);
  ship = InvalidHandle;
  key(SDL_SCANCODE_SPACE, true);
  key(SDL_SCANCODE_SPACE, false);
  frame(Dt);
}

TEST_F(ShipControl, FuelOperationsAndTheEmptyTank)
{
  start_input();
  start_course();
  spawn_ship();
  fly(ctrl);
  EXPECT_EQ(PC::get_fuel(ctrl), 500.0f);
  PC::set_max_fuel(ctrl, 300.0f);
  EXPECT_EQ(PC::get_fuel(ctrl), 300.0f);
  EXPECT_EQ(PC::get_max_fuel(ctrl), 300.0f);
  PC::add_fuel(ctrl, 50.0f);
  EXPECT_EQ(PC::get_fuel(ctrl), 300.0f);
  PC::consume_fuel(ctrl, 100.0f);
  PC::add_fuel(ctrl, 40.0f);
  EXPECT_EQ(PC::get_fuel(ctrl), 240.0f);
  EXPECT_EQ(events.count("vexil.FuelDepleted"), 0u);
  // Below zero: at once, within the call, with the part's handle.
  PC::consume_fuel(ctrl, 250.0f);
  ASSERT_EQ(events.count("vexil.FuelDepleted"), 1u);
  EXPECT_EQ(events.first("vexil.FuelDepleted")->part, ctrl);
  EXPECT_EQ(events.first("vexil.FuelDepleted")->frame, 0u);

  // A tank drained in flight: one report from the frame that empties it, then the ship stands still
  // and only further checks report again, until a fall starts.
  events.got.clear();
  spawn_ship();
  fly(ctrl);
  PC::set_max_fuel(ctrl, 1.0f);
  PC::start(ctrl);
  PC::set_paused(ctrl, 0);
  frames(6, Dt); // 6 x 10 / 60 = 1: the sixth frame may or may not reach the bottom
  frames(2, Dt);
  EXPECT_EQ(events.count("vexil.FuelDepleted"), 1u);
  EXPECT_LT(PC::get_fuel(ctrl), 0.0f);
  const Vector3 stopped = ship_pos();
  frames(10, Dt);
  EXPECT_EQ(ship_pos(), stopped);
  EXPECT_EQ(events.count("vexil.FuelDepleted"), 1u);
  PC::consume_fuel(ctrl, 0.0f);
  EXPECT_EQ(events.count("vexil.FuelDepleted"), 2u);
  PC::start_out_fall(ctrl);
  PC::consume_fuel(ctrl, 1.0f);
  frames(3, Dt);
  EXPECT_EQ(events.count("vexil.FuelDepleted"), 2u);
}

TEST_F(ShipControl, RequestsFollowTheAbilitiesTheStateAndTheFuel)
{
  start_input();
  start_course();
  spawn_ship();
  PC::set_brake_allowed(ctrl, 1);
  PC::set_dodge_allowed(ctrl, 1, 1);
  qw::PlayerCtrlPart* p = inst(ctrl);
  // Before start nobody hears a request.
  PC::request_brake(*p);
  PC::request_dodge(*p, {1, 0, 0});
  EXPECT_EQ(p->_state, 0);
  fly(ctrl);
  frame(Dt);

  // Paused: neither the keyboard nor a direct request does anything.
  PC::set_paused(ctrl, 1);
  const float fuel = PC::get_fuel(ctrl);
  key(SDL_SCANCODE_SPACE, true);
  key(SDL_SCANCODE_SPACE, false);
  key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
  key(SDL_SCANCODE_RIGHT, true, KMOD_LSHIFT);
  key(SDL_SCANCODE_RIGHT, false, KMOD_LSHIFT);
  key(SDL_SCANCODE_LSHIFT, false);
  frames(2, Dt);
  EXPECT_EQ(p->_state, State::Flight);
  EXPECT_EQ(PC::get_fuel(ctrl), fuel);
  EXPECT_EQ(events.count("qw.DodgeStarted"), 0u);
  PC::set_paused(ctrl, 0);

  // A brake with exactly its cost left is refused; one more unit grants it.
  p->_fuel = p->_desc->movement.brake.fuel_cost;
  PC::request_brake(*p);
  EXPECT_EQ(p->_state, State::Flight);
  p->_fuel += 1.0f;
  PC::request_brake(*p);
  EXPECT_EQ(p->_state, State::Brake);
  EXPECT_FLOAT_EQ(p->_fuel, 1.0f);
  PC::request_brake(*p); // already braking
  EXPECT_FLOAT_EQ(p->_fuel, 1.0f);

  // A dodge is granted whatever the fuel, and it ends the brake: a later brake is possible again.
  PC::request_dodge(*p, {0, 0, 0});
  EXPECT_EQ(p->_state, State::Dodge);
  EXPECT_FALSE(p->_braking);
  EXPECT_FLOAT_EQ(p->_fuel, 1.0f - p->_desc->movement.dodge.fuel_cost);
  // A dodge during a dodge: refused, no second event.
  PC::request_dodge(*p, {1, 0, 0});
  // (An empty tank would hold the ship where it is.)
  PC::add_fuel(ctrl, 200.0f);
  frame(Dt);
  EXPECT_EQ(events.count("qw.DodgeStarted"), 1u);
  EXPECT_EQ(events.first("qw.DodgeStarted")->entity, ship);
  frames(40, Dt);
  EXPECT_EQ(p->_state, State::Flight);
  PC::request_brake(*p);
  EXPECT_EQ(p->_state, State::Brake);

  // Brake requests that the abilities refuse.
  frames(40, Dt);
  PC::set_brake_allowed(ctrl, 0);
  PC::request_brake(*p);
  EXPECT_EQ(p->_state, State::Flight);
}

TEST_F(ShipControl, RatiosAndFallsAtTheirBoundaries)
{
  start_input();
  start_course();
  spawn_ship("movement { vert { min_angle = -60 ; max_angle = 30 } } death_fall { out { motion = \"damage\" } hit { motion = \"fall\" } }",
             {0, 30, 5});
  PC::set_speed(ctrl, 40.0f);
  fly(ctrl);
  frames(30, Dt);
  EXPECT_EQ(inst(ctrl)->_speed, 40.0f);
  EXPECT_EQ(PC::get_speed_ratio(ctrl), 1.0f) << "an override of twice the speed";
  key(SDL_SCANCODE_DOWN, true);
  frames(80, Dt); // 1.33 s at 50 degrees a second: the full -60
  EXPECT_EQ(PC::get_vert_angle_ratio(ctrl), -2.0f);
  EXPECT_EQ(PC::get_vert_steer_sign(ctrl), -1);
  key(SDL_SCANCODE_DOWN, false);
  frames(2, Dt);
  EXPECT_EQ(PC::get_vert_steer_sign(ctrl), 0);

  // The hit fall: done at exactly its duration, playing its motion at length / duration.
  PC::start_hit_fall(ctrl);
  EXPECT_STREQ(motion_of(primary()), "fall");
  EXPECT_NEAR(KFM::get_duration(primary()), 0.8f, 1e-5f);
  EXPECT_EQ(PC::get_speed_ratio(ctrl), 0.0f);
  frame(0.4f);
  EXPECT_FALSE(PC::is_hit_fall_done(ctrl));
  frame(0.4f);
  EXPECT_TRUE(PC::is_hit_fall_done(ctrl));

  // The out fall: done only after its duration; the freefall motion replaces another one at the next update.
  PC::start_out_fall(ctrl);
  EXPECT_STREQ(motion_of(primary()), "damage");
  EXPECT_FALSE(PC::is_hit_fall_done(ctrl));
  frame(0.4f);
  EXPECT_STREQ(motion_of(primary()), "idle");
  frame(0.4f);
  EXPECT_FALSE(PC::is_out_fall_done(ctrl));
  frame(0.001f);
  EXPECT_TRUE(PC::is_out_fall_done(ctrl));

  // With the defaults the fall keeps its motion ("idle" both).
  spawn_ship();
  fly(ctrl);
  frame(Dt);
  PC::start_out_fall(ctrl);
  EXPECT_STREQ(motion_of(primary()), "idle");
  frame(Dt);
  EXPECT_STREQ(motion_of(primary()), "idle");
}

TEST_F(ShipControl, MeshesAreFoundInPartOrderUpToEight)
{
  start_course();
  std::string text = pack::test_ship_prototype_text("nine", "ship.mesh", 1.0f, "", false);
  std::string extra;
  for (int i = 1; i < 9; ++i)
    extra += "part { type = \"SkeletalMesh\" ; id = \"m" + std::to_string(i) + "\" ; rc_name = \"ship.mesh\" }\n";
  // The part finds what comes before it in the prototype.
  text.insert(text.find("part { type = \"qw.PlayerCtrl\""), extra);
  DataTree tree;
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "nine"));
  ASSERT_TRUE(game::Entity::add_prototype(tree.root_node()->child(0)));
  game::Entity::spawn(&ship, FixedName("nine"), Matrix4::translation_matrix(Vector3{0, 10, 5}));
  game::Entity::find_part(&ctrl, ship, FixedName("ctrl"));
  qw::PlayerCtrlPart* p = inst(ctrl);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->_player_mesh_count, 8u);
  Handle body, eighth, ninth;
  game::Entity::find_part(&body, ship, FixedName("body"));
  game::Entity::find_part(&eighth, ship, FixedName("m7"));
  game::Entity::find_part(&ninth, ship, FixedName("m8"));
  EXPECT_EQ(p->_player_mesh[0], body);
  EXPECT_EQ(p->_player_mesh[7], eighth);
  for (Handle h : p->_player_mesh) EXPECT_NE(h, ninth);
}

} // namespace
} // namespace ship_test

namespace ship_test {
namespace {

TEST_F(ShipControl, BlendNodesOrTurnedMeshesShowTheSteering)
{
  start_input();
  start_course();
  // A primary motion without the seven blend nodes: the meshes turn with the flight direction.
  spawn_ship();
  fly(ctrl);
  key(SDL_SCANCODE_LEFT, true);
  frames(20, Dt);
  Handle body;
  game::Entity::find_part(&body, ship, FixedName("body"));
  const Vector3 dir = PC::get_direction(ctrl);
  EXPECT_LT(dir.x, -0.1f);
  const Vector3 forward = game::EntityPart::SkeletalMesh::get_xform(body).column(2);
  EXPECT_NEAR(forward.x, dir.x, 1e-5f);
  EXPECT_NEAR(forward.y, dir.y, 1e-5f);
  EXPECT_NEAR(forward.z, dir.z, 1e-5f);
  key(SDL_SCANCODE_LEFT, false);
  frame(Dt);

  // With them the meshes keep their rest and the nodes carry the smoothed ratios.
  spawn_ship("movement { motion = \"run7\" }");
  fly(ctrl);
  frame(Dt);
  game::Entity::find_part(&body, ship, FixedName("body"));
  const Matrix4 rest = inst(ctrl)->_player_mesh_rest[0];
  key(SDL_SCANCODE_LEFT, true);
  frames(20, Dt);
  key(SDL_SCANCODE_LEFT, false);
  EXPECT_STREQ(motion_of(primary()), "run7");
  const Matrix4 now = game::EntityPart::SkeletalMesh::get_xform(body);
  EXPECT_EQ(std::memcmp(&now, &rest, sizeof now), 0);
  game::KeyframedMotionPart* m = KFM::get_class()->get(primary());
  const qw::PlayerCtrlPart* p = inst(ctrl);
  auto param = [&](const char* name) {
    const int32_t i = KFM::find_node(primary(), FixedName(name));
    EXPECT_GE(i, 0) << name;
    return i >= 0 ? m->_motion_node_id[uint32_t(i)]->param(0) : -99.0f;
  };
  EXPECT_LT(p->_horz_ratio.value, -0.3f);
  EXPECT_EQ(param("horz"), p->_horz_ratio.value);
  EXPECT_EQ(param("vert"), p->_vert_ratio.value);
  EXPECT_FLOAT_EQ(param("root"), 0.0f) << "all sideways: |nx| = 1";
  const float l = p->_left.value;
  EXPECT_GT(l, 0.3f);
  EXPECT_FLOAT_EQ(param("left"), l * l * (3 - 2 * l));
  EXPECT_EQ(param("right"), 0.0f);
}

TEST_F(ShipControl, DetailsPlayInFlightForTheirDrawnDurations)
{
  start_input();
  start_course();
  spawn_ship("movement { detail { motion = \"flap\" ; target_part = \"motion.detail\" ; duration_min = 0.3 ; "
             "duration_max = 0.5 ; pause_min = 0.1 ; pause_max = 0.2 } }");
  fly(ctrl);
  Handle detail;
  game::Entity::find_part(&detail, ship, FixedName("motion.detail"));
  const qw::PlayerCtrlPart* p = inst(ctrl);
  ASSERT_EQ(p->_detail_count, 1u);
  EXPECT_EQ(p->_detail[0].motion_part, detail);
  uint32_t starts = 0;
  float last_elapsed = 1e9f;
  for (int i = 0; i < 180; ++i) {
    frame(Dt);
    const qw::PlayerDetailSlot& s = p->_detail[0];
    ASSERT_TRUE(s.active);
    if (s.timing.elapsed < last_elapsed) {
      ++starts;
      // The motion lasts the drawn duration: its rate is its length over it.
      const float dur = KFM::get_duration(detail);
      EXPECT_GE(dur, 0.3f - 1e-4f);
      EXPECT_LT(dur, 0.5f + 1e-4f);
      // Fading in over pause_min + the duration + a pause drawn below pause_max - pause_min.
      EXPECT_GE(s.timing.fade_in - 0.1f - dur, -1e-4f);
      EXPECT_LT(s.timing.fade_in - 0.1f - dur, 0.1f + 1e-4f);
      EXPECT_STREQ(motion_of(detail), "flap");
    }
    last_elapsed = s.timing.elapsed;
  }
  // Each round lasts at most 0.1 + 0.5 + 0.1 plus the short hold, fade and tail.
  EXPECT_GE(starts, 4u);
  EXPECT_LE(starts, 8u);
}

} // namespace
} // namespace ship_test
