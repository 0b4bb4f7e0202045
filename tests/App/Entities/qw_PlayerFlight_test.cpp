// Scripted flights of the player's ship over a kit course: keys, mouse motion and a virtual pad go
// through SDL's queue and the shell's procedure, walls and obstacles are real Bullet objects, and every
// frame runs at a fixed step in the game's order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "App/Data/qw_ParamDB.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "Engine/Game/g_Entity.h"
#include "tests/App/Entities/qw_ShipFixture.h"
#include "tests/support/support_VirtualPad.h"

namespace ship_test {
namespace {

using game::Handle;
using game::InvalidHandle;
using PC = qw::EntityPart::PlayerCtrl;
using State = qw::PlayerCtrlPart::State;

constexpr float FlightDt = 1.0f / 60.0f;

// Expected shape of the speed ramps: 0 at 0, 0.5 at 0.5 (0.25 * 2) and 1 at 1, flat at both ends.
// Its average over the ramp is one half.
float smooth_ramp(float s) { return s * s * (3.0f - 2.0f * s); }

// Fixture for the scripted flights. A test launches a ship, queues keys or motion, then steps
// frames and reads the part's state through inst(ctrl). Input queued between two frame() calls is
// seen by the later one, so the order of key() and frame() calls is part of each script.
class ShipFlight : public ShipCase {
protected:
  void SetUp() override
  {
    ShipCase::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so it has to be checked here
    // before going on.
    if (HasFatalFailure()) return;
    start_input();
    start_course();
  }
  void TearDown() override
  {
    // ParamDB outlives the test, and one test below changes this penalty; without the restore,
    // later tests would burn fuel at another rate.
    ParamDB.gameplay.world.height_fuel_penalty = saved_penalty;
    ShipCase::TearDown();
  }
  // A fresh ship in flight at the place (the earlier one is gone).
  Handle launch(const std::string& members = "", const Vector3& at = {0, 10, 5})
  {
    // The update of zero length lets the destroy take effect before the next spawn without moving
    // time on, so two ships never share the course.
    if (ship != InvalidHandle) {
      game::Entity::destroy(ship);
      game::Entity::update(0.0f);
    }
    spawn_ship(members, at);
    fly(ctrl);
    return ctrl;
  }
  float horz_angle() { return inst(ctrl)->_horz.angle; }
  float vert_angle() { return inst(ctrl)->_vert.angle; }

  // Read when the fixture is constructed, before a test body can change the value.
  float saved_penalty = ParamDB.gameplay.world.height_fuel_penalty;
};

TEST_F(ShipFlight, WithoutInputTheSpeedRampsUpAndTheFuelDrains)
{
  launch();
  const Vector3 start = ship_pos();
  float t = 0.0f;
  for (int i = 1; i <= 600; ++i) {
    frame(FlightDt);
    t += FlightDt;
    // Halfway up the ramp, at t = 0.05 (frame 3), the speed is 20 * 0.5 = 10. Both branches meet
    // at 20, so it does not matter on which side of 0.1 the summed t lands at frame 6.
    const float want = t < 0.1f ? 20.0f * smooth_ramp(t / 0.1f) : 20.0f;
    ASSERT_NEAR(inst(ctrl)->_speed, want, 1e-4f) << i;
  }
  const Vector3 end = ship_pos();
  // 20 t less the 1 unit that the 0.1 s ramp lags behind.
  EXPECT_NEAR(end.z, start.z + 20.0f * t - 1.0f, 0.2f);
  // Exact on purpose: without steering not even a rounding error may leak into x or y.
  EXPECT_EQ(end.x, start.x);
  EXPECT_EQ(end.y, start.y);
  // The drain runs from the first frame, through the ramp too: 10 s at 10 per second leave about
  // 400 of 500.
  EXPECT_NEAR(PC::get_fuel(ctrl), 500.0f - 10.0f * t, 0.01f);
  EXPECT_TRUE(events.got.empty());
  EXPECT_EQ(PC::get_speed_ratio(ctrl), 1.0f);
  EXPECT_EQ(PC::get_direction(ctrl), (Vector3{0, 0, 1}));
}

TEST_F(ShipFlight, KeysSteerWithinTheAnglesAndTheLimits)
{
  // Left held: -30 after 0.6 s and no further, the ship drifting left; released, back along (1 - t / 0.5)^5.
  launch();
  key(SDL_SCANCODE_LEFT, true);
  float last_x = ship_pos().x;
  for (int i = 1; i <= 48; ++i) {
    frame(FlightDt);
    // 50 degrees per second for 18 frames (0.3 s) gives 15, and the cap of 30 is reached after 36
    // frames (0.6 s).
    if (i == 18) { EXPECT_NEAR(horz_angle(), -15.0f, 1e-3f); }
    if (i == 36) { EXPECT_NEAR(horz_angle(), -30.0f, 1e-3f); }
    if (i > 36) { EXPECT_EQ(horz_angle(), -30.0f) << i; }
    if (i > 2) { EXPECT_LT(ship_pos().x, last_x) << i; }
    last_x = ship_pos().x;
  }
  EXPECT_EQ(PC::get_horz_angle_ratio(ctrl), -1.0f);
  EXPECT_TRUE(PC::is_steering_horz(ctrl));
  key(SDL_SCANCODE_LEFT, false);
  for (int i = 1; i <= 30; ++i) {
    frame(FlightDt);
    const float t = float(i) * FlightDt;
    const float u = 1.0f - t / 0.5f;
    // The return is steep at first: halfway, at t = 0.25, u is 0.5 and u^5 is 1/32, leaving about
    // -0.94 of the -30 degrees.
    EXPECT_NEAR(horz_angle(), t >= 0.5f ? 0.0f : -30.0f * u * u * u * u * u, 1e-3f) << i;
  }
  EXPECT_EQ(horz_angle(), 0.0f);
  EXPECT_FALSE(PC::is_steering_horz(ctrl));

  // One case is a setup applied to a fresh ship, one key held for a time, and the angles that must
  // result. At 50 degrees per second, 0.2 s gives 10, or 20 with agility 2.
  struct Case {
    const char* name;
    std::function<void(Handle)> setup;
    SDL_Scancode key;
    float seconds;
    float horz, vert; // angles reached
  };
  const Case cases[] = {
      {"agility 2 doubles the rate", [](Handle h) { PC::set_agility(h, 2.0f); }, SDL_SCANCODE_D, 0.2f, 20.0f, 0.0f},
      {"up pitches up", [](Handle) {}, SDL_SCANCODE_UP, 0.2f, 0.0f, 10.0f},
      {"invert_y: up pitches down", [](Handle h) { PC::set_invert_y(h, 1); }, SDL_SCANCODE_W, 0.2f, 0.0f, -10.0f},
      {"up refused 1.5 below the top", [](Handle h) { PC::set_limits(h, -1000, 1000, -1000, 11.5f); }, SDL_SCANCODE_UP,
       0.2f, 0.0f, 0.0f},
      {"down still works there", [](Handle h) { PC::set_limits(h, -1000, 1000, -1000, 11.5f); }, SDL_SCANCODE_DOWN,
       0.2f, 0.0f, -10.0f},
      {"left refused 1.5 inside the left limit", [](Handle h) { PC::set_limits(h, 1.5f, 1000, -1000, 1000); },
       SDL_SCANCODE_A, 0.2f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start at x = 3, y = 10 is what the limits are measured from: a top of 11.5 and a left
    // limit of 1.5 both lie 1.5 away.
    launch("", {3, 10, 5});
    c.setup(ctrl);
    frame(FlightDt);
    key(c.key, true);
    // The 0.5 rounds to the nearest frame count. Plain truncation could turn 0.2 s into 11 frames
    // instead of 12, and the angle would come to 9.17 instead of 10.
    for (int i = 0; i < int(c.seconds / FlightDt + 0.5f); ++i) frame(FlightDt);
    EXPECT_NEAR(horz_angle(), c.horz, 1e-3f);
    EXPECT_NEAR(vert_angle(), c.vert, 1e-3f);
    // The release is pumped in a frame of its own, so the next case does not start with this key
    // down.
    key(c.key, false);
    frame(FlightDt);
  }

  // Pitching up into the top limit: never above it.
  launch();
  PC::set_limits(ctrl, -1000, 1000, -1000, 14.0f);
  key(SDL_SCANCODE_UP, true);
  for (int i = 0; i < 120; ++i) {
    frame(FlightDt);
    ASSERT_LE(ship_pos().y, 14.0f) << i;
  }
  // Shows that the ship really climbed from 10; a ship that refused to pitch at all would also
  // pass the check in the loop.
  EXPECT_GT(ship_pos().y, 12.0f);
  key(SDL_SCANCODE_UP, false);
}

TEST_F(ShipFlight, FlyingAtTheTopCostsTheHeightPenalty)
{
  ParamDB.gameplay.world.height_fuel_penalty = 1.0f;
  // Between 0.8 of the top and the top the surcharge grows in a straight line: at y = 9 under a
  // top of 10 it is (9 - 8) / (10 - 8) = 0.5, so the rate is 10 * 1.5 = 15.
  struct Case {
    float y, y_max, rate;
  };
  // At the top the rate doubles; at 0.8 of it and below it is the plain 10.
  const Case cases[] = {{10.0f, 10.0f, 20.0f}, {9.0f, 10.0f, 15.0f}, {8.0f, 10.0f, 10.0f}, {5.0f, 10.0f, 10.0f},
                        // No room between the penalty's start and the top: the plain rate, no division.
                        {0.0f, 0.0f, 10.0f}};
  for (const Case& c : cases) {
    launch("", {0, c.y, 5});
    PC::set_limits(ctrl, -1000, 1000, -1000, c.y_max);
    // Read after the launch and the limits, so only the 30 measured frames count. They last half a
    // second, hence the rate times 0.5 below.
    const float before = PC::get_fuel(ctrl);
    frames(30, FlightDt);
    EXPECT_NEAR(before - PC::get_fuel(ctrl), c.rate * 0.5f, 1e-3f) << "y " << c.y;
  }
}

TEST_F(ShipFlight, ShiftAndAnArrowDodgeTenUnitsAtAnyFrameRate)
{
  // The distance must not depend on the step, so the same dodge is flown with coarse, normal and
  // fine frames.
  for (float fps : {30.0f, 60.0f, 144.0f}) {
    SCOPED_TRACE(fps);
    const float dt = 1.0f / fps;
    launch();
    PC::set_dodge_allowed(ctrl, 1, 0);
    frames(10, dt);
    const Vector3 before = ship_pos();
    const float fuel = PC::get_fuel(ctrl);
    const uint32_t frame0 = events.frame;
    // Events pile up over the whole test; clearing them makes the counts below hold for this frame
    // rate alone.
    events.got.clear();
    // Shift goes down one frame ahead of the arrow, so it is already held when the arrow arrives.
    key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    frame(dt);
    // The arrow is queued after this frame has ended, so the next frame number is the one in which
    // the dodge must start.
    const uint32_t pressed = events.frame + 1;
    key(SDL_SCANCODE_RIGHT, true, KMOD_LSHIFT);
    // Press and release are queued for the same frame: a tap has to be enough, without holding the
    // arrow.
    key(SDL_SCANCODE_RIGHT, false, KMOD_LSHIFT);
    key(SDL_SCANCODE_LSHIFT, false);
    frame(dt);
    ASSERT_EQ(events.count("qw.DodgeStarted"), 1u);
    EXPECT_EQ(events.first("qw.DodgeStarted")->frame, pressed) << "at the world update after the key";
    EXPECT_EQ(events.first("qw.DodgeStarted")->entity, ship);
    while (inst(ctrl)->_state == State::Dodge) frame(dt);
    EXPECT_NEAR(ship_pos().x - before.x, 10.0f, 1e-3f);
    EXPECT_EQ(ship_pos().y, before.y);
    // The dodge costs 50 once, and the normal drain of 10 per second goes on for every frame since
    // frame0, including those before the arrow.
    EXPECT_NEAR(fuel - PC::get_fuel(ctrl), 50.0f + 10.0f * dt * float(events.frame - frame0), 1e-3f);
    // Vertical dodges were not allowed.
    key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    key(SDL_SCANCODE_UP, true, KMOD_LSHIFT);
    key(SDL_SCANCODE_UP, false, KMOD_LSHIFT);
    key(SDL_SCANCODE_LSHIFT, false);
    frame(dt);
    // Still one event: the refused vertical dodge must not announce itself.
    EXPECT_EQ(events.count("qw.DodgeStarted"), 1u);
  }
}

TEST_F(ShipFlight, SpaceBrakesDownToTheFactorAndRampsBack)
{
  launch();
  PC::set_brake_allowed(ctrl, 1);
  frames(20, FlightDt);
  key(SDL_SCANCODE_SPACE, true);
  // Released before any frame runs, so the brake follows the press and then runs its full time
  // without the key.
  key(SDL_SCANCODE_SPACE, false);
  float z = ship_pos().z;
  frame(FlightDt); // the brake is granted while this frame's events are pumped, and its first step runs
  EXPECT_EQ(inst(ctrl)->_state, State::Brake);
  // Twenty frames of flight plus this one drain 3.5, and the brake costs 50 at its start, which
  // leaves 446.5.
  EXPECT_NEAR(PC::get_fuel(ctrl), 500.0f - 50.0f - 21.0f * FlightDt * 10.0f, 1e-3f);
  // Starts at one step, not at zero, because the frame above already ran the first step of the
  // brake.
  float t = FlightDt;
  while (inst(ctrl)->_state == State::Brake) {
    const float s = t / 0.5f;
    // The speed is taken from the distance moved. It falls with the square of the elapsed share:
    // at s = 0.5 the factor is 1 - 0.8 * 0.25 = 0.8, so 16, and at s = 1 it would be 4.
    EXPECT_NEAR((ship_pos().z - z) / FlightDt, 20.0f * (s * s * (0.2f - 1.0f) + 1.0f), 1e-2f) << t;
    z = ship_pos().z;
    frame(FlightDt);
    t += FlightDt;
  }
  // The ramp back starts from 0.2 of the speed.
  for (float r = FlightDt; r < 0.1f; r += FlightDt) {
    frame(FlightDt);
    // Same ramp as at launch but from 4 up to 20: at r = 0.05 it stands at 4 + 0.5 * 16 = 12.
    EXPECT_NEAR(inst(ctrl)->_speed, 4.0f + smooth_ramp(r / 0.1f) * 16.0f, 1e-3f) << r;
  }
  frame(FlightDt);
  EXPECT_EQ(inst(ctrl)->_speed, 20.0f);
}

TEST_F(ShipFlight, AWallStopsTheShipAndPushesItBack)
{
  launch();
  // One second of straight flight lays a trail behind the ship, which the push-back direction is
  // later taken from.
  frames(60, FlightDt);
  key(SDL_SCANCODE_LEFT, true);
  Vector3 hit_at{0, 0, 0};
  // The frame cap makes a wall that is never hit fail the assertion below instead of hanging the
  // test.
  for (int i = 0; i < 300 && !PC::is_hit_responding(ctrl); ++i) {
    frame(FlightDt);
    // The wall's face is at x = -20 and the ship's centre has to keep 1 unit from it, in the very
    // frame of the hit as well.
    ASSERT_GE(ship_pos().x, -20.0f + 1.0f - 1e-3f) << "inside the wall at frame " << i;
    hit_at = ship_pos();
  }
  key(SDL_SCANCODE_LEFT, false);
  ASSERT_TRUE(PC::is_hit_responding(ctrl));
  frame(FlightDt);
  ASSERT_EQ(events.count("qw.PlayerHitWall"), 1u);
  const ShipEvents::Got* hit = events.first("qw.PlayerHitWall");
  EXPECT_EQ(hit->entity, ship);
  // A wall of the course reports no obstacle handle; the block in the next test reports its
  // collider.
  EXPECT_EQ(hit->obstacle, InvalidHandle);
  EXPECT_GT(hit->normal.x, 0.9f);
  const qw::PlayerCtrlPart* p = inst(ctrl);
  // Pushed back along the way it came: towards an older trail point farther than the offset.
  EXPECT_LT(p->_push_dir.z, -0.5f);
  EXPECT_NEAR(p->_push_dir.length(), 1.0f, 1e-5f);
  while (PC::is_hit_responding(ctrl)) {
    ASSERT_GE(ship_pos().x, -20.0f + 1.0f - 1e-3f);
    frame(FlightDt);
  }
  // The response ends in the first frame that reaches 0.8 s, so the time may overshoot by up to
  // one step.
  EXPECT_NEAR(p->_hit_time, 0.8f, FlightDt + 1e-5f);
  // At 20 units per second one frame covers 0.33, so 0.4 allows for about one frame of normal
  // flight around the response.
  EXPECT_NEAR((ship_pos() - p->_push_dir * 0.0f - hit_at).length(), 8.0f, 0.4f);
  EXPECT_EQ(p->_state, State::Flight);
  // The ship starts the response touching the wall, and that contact must not raise a second
  // event.
  EXPECT_EQ(events.count("qw.PlayerHitWall"), 1u);

  // With nothing far enough behind it, the ship goes back along the wall's normal by exactly the offset.
  launch("", {-18.5f, 10, 5});
  key(SDL_SCANCODE_LEFT, true);
  while (!PC::is_hit_responding(ctrl)) frame(FlightDt);
  key(SDL_SCANCODE_LEFT, false);
  const Vector3 from = inst(ctrl)->_hit_pos;
  EXPECT_GT(inst(ctrl)->_push_dir.x, 0.9f);
  while (PC::is_hit_responding(ctrl)) frame(FlightDt);
  EXPECT_NEAR((ship_pos() - from).length(), 8.0f, 0.4f);
}

TEST_F(ShipFlight, AnObstacleNamesItsColliderAndAFallWaitsForTheImpact)
{
  // The block is centred at z = 30 with an extent of 1 in z, which puts its near face at 29; with
  // the ship's own 1 unit, the centre may not pass 28.
  const char* text = "entity { type = \"block\" part { type = \"Collider\" ; id = \"box\" "
                     "collision { group = \"obstacle\" ; mask = \"*\" ; shape { type = \"Box\" ; extent { x = 3 ; y = 3 ; z = 1 } } } } }";
  DataTree tree;
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text, uint32_t(std::strlen(text)), tree, DataParser::FormatText, "block"));
  ASSERT_TRUE(game::Entity::add_prototype(tree.root_node()->child(0)));
  Handle block, box;
  game::Entity::spawn(&block, FixedName("block"), Matrix4::translation_matrix(Vector3{0, 10, 30}));
  game::Entity::find_part(&box, block, FixedName("box"));
  // Runs a frame with the block in the world before the ship is launched towards it.
  frame(FlightDt);
  launch();
  while (!PC::is_hit_responding(ctrl)) {
    frame(FlightDt);
    // Stops the loop if the ship never meets the block.
    ASSERT_LT(events.frame, 200u);
    ASSERT_LE(ship_pos().z, 29.0f - 1.0f + 1e-3f);
  }
  frame(FlightDt);
  const ShipEvents::Got* hit = events.first("qw.PlayerHitWall");
  ASSERT_NE(hit, nullptr);
  // The handle is that of the Collider part, not of the block entity that owns it.
  EXPECT_EQ(hit->obstacle, box);
  EXPECT_LT(hit->normal.z, -0.9f);

  // A hit fall asked for during the push-back waits for the impact time.
  PC::start_hit_fall(ctrl);
  EXPECT_TRUE(PC::is_hit_responding(ctrl));
  EXPECT_FALSE(PC::is_hit_fall_done(ctrl));
  while (inst(ctrl)->_hit_time <= 0.4f) {
    EXPECT_TRUE(PC::is_hit_responding(ctrl)) << inst(ctrl)->_hit_time;
    frame(FlightDt);
  }
  EXPECT_EQ(inst(ctrl)->_state, State::HitFall);
  EXPECT_EQ(inst(ctrl)->_prev_state, State::HitResponse);
}

// The input module takes the pads attached when it starts.
class ShipPad : public ShipFlight {
protected:
  void SetUp() override
  {
    // Calls the base of ShipFlight directly, because ShipFlight::SetUp would start the input
    // before the pad is attached.
    ShipCase::SetUp();
    if (HasFatalFailure()) return;
    pad = support::attach_virtual_pad();
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    pads.push_back(pad);
    start_input();
    ASSERT_NE(InputSystem::instance().raw_gamepad(0), nullptr);
    start_course();
  }
  SDL_Joystick* pad = nullptr;
};

TEST_F(ShipPad, TheStickSteersCircleBrakesTheRightStickDodges)
{
  // Maps -1..1 to the 16-bit range of an SDL axis: 0.475 becomes 15564. The value stays until it
  // is set again, so each use puts the stick back to zero.
  auto stick = [&](SDL_GameControllerAxis a, float v) { SDL_JoystickSetVirtualAxis(pad, a, int16_t(std::lround(v * 32767.0f))); };

  struct Case {
    float x;
    float angle; // after 0.4 s
  };
  // Raw 0.475 reads (0.475 - 0.3) / 0.7 = 0.25 of the rate; 0.35 reads 0.07, below the steering threshold.
  for (const Case& c : {Case{0.475f, 0.25f * 50.0f * 0.4f}, Case{0.35f, 0.0f}, Case{-0.475f, -5.0f}}) {
    launch();
    stick(SDL_CONTROLLER_AXIS_LEFTX, c.x);
    // 24 frames are 0.4 s, so a quarter of the 50 degree rate turns the ship by 5 degrees.
    frames(24, FlightDt);
    EXPECT_NEAR(horz_angle(), c.angle, 0.01f) << c.x;
    stick(SDL_CONTROLLER_AXIS_LEFTX, 0.0f);
    frames(40, FlightDt);
  }

  // Circle brakes.
  launch();
  PC::set_brake_allowed(ctrl, 1);
  frames(5, FlightDt);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
  frame(FlightDt);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 0);
  frame(FlightDt);
  EXPECT_EQ(inst(ctrl)->_state, State::Brake);
  // 40 frames are 0.67 s, longer than the 0.5 s brake, so the dodge below starts from normal
  // flight.
  frames(40, FlightDt);

  // The right stick dodges, the left one does not; swapped, the roles change.
  PC::set_dodge_allowed(ctrl, 1, 1);
  events.got.clear();
  stick(SDL_CONTROLLER_AXIS_RIGHTX, 0.9f);
  frame(FlightDt);
  EXPECT_EQ(inst(ctrl)->_state, State::Dodge);
  EXPECT_EQ(inst(ctrl)->_dodge_dir, (Vector3{1, 0, 0}));
  stick(SDL_CONTROLLER_AXIS_RIGHTX, 0.0f);
  frames(40, FlightDt);
  PC::set_swap_sticks(ctrl, 1);
  // SDL counts a vertical axis positive downwards, so 0.95 has to dodge down, along -y.
  stick(SDL_CONTROLLER_AXIS_LEFTY, 0.95f);
  frame(FlightDt);
  EXPECT_EQ(inst(ctrl)->_state, State::Dodge);
  EXPECT_EQ(inst(ctrl)->_dodge_dir, (Vector3{0, -1, 0}));
  stick(SDL_CONTROLLER_AXIS_LEFTY, 0.0f);
  frame(FlightDt);
  // One event for each deflection: the stick's way back to the centre must not start another
  // dodge.
  EXPECT_EQ(events.count("qw.DodgeStarted"), 2u);
}

TEST_F(ShipFlight, TheMouseStickSteersPastATenthOfTheWindow)
{
  // Type 2: the summed motion against 0.1 x 240 = 24; moving up (negative y) steers up.
  struct Case {
    int dx, dy;
    int horz, vert; // signs of the rates
  };
  // In turn: 30 passes 24 to the right; 20 falls short; of 10 and -30 only the upward part counts;
  // -25 and 25 pass on both axes, left and down.
  const Case cases[] = {{30, 0, 1, 0}, {20, 0, 0, 0}, {10, -30, 0, 1}, {-25, 25, -1, -1}};
  for (const Case& c : cases) {
    launch();
    PC::set_mouse_ctrl_type(ctrl, 2);
    frame(FlightDt);
    motion(c.dx, c.dy);
    frames(2, FlightDt);
    const qw::PlayerCtrlPart* p = inst(ctrl);
    EXPECT_EQ(p->_horz.rate > 0 ? 1 : p->_horz.rate < 0 ? -1 : 0, c.horz) << c.dx << "," << c.dy;
    EXPECT_EQ(PC::get_vert_steer_sign(ctrl), c.vert) << c.dx << "," << c.dy;
  }
  // Motion sums: 20 and 20 more cross the threshold, and the virtual stick stays out there.
  launch();
  PC::set_mouse_ctrl_type(ctrl, 2);
  frame(FlightDt);
  // 20 alone stays below 24; the second 20 brings the sum to 40, and steering begins.
  motion(20, 0);
  frames(2, FlightDt);
  EXPECT_FALSE(PC::is_steering_horz(ctrl));
  motion(20, 0);
  frames(2, FlightDt);
  EXPECT_TRUE(PC::is_steering_horz(ctrl));
  frames(10, FlightDt);
  EXPECT_TRUE(PC::is_steering_horz(ctrl));
  // Type 1 steps: only a frame's own motion beyond 1 counts.
  PC::set_mouse_ctrl_type(ctrl, 1);
  frames(2, FlightDt);
  EXPECT_FALSE(PC::is_steering_horz(ctrl));
  motion(-3, 0);
  frame(FlightDt);
  EXPECT_LT(inst(ctrl)->_horz.rate, 0.0f);
  // No motion was queued for this frame, so the step of -3 must not carry on as the summed offset
  // of type 2 does.
  frame(FlightDt);
  EXPECT_FALSE(PC::is_steering_horz(ctrl));
  // A new part in the slot does not inherit the offset.
  launch();
  PC::set_mouse_ctrl_type(ctrl, 2);
  frames(3, FlightDt);
  EXPECT_FALSE(PC::is_steering_horz(ctrl));
}

TEST_F(ShipFlight, TheSameScriptGivesTheSameFlight)
{
  // One run flies a new ship through a fixed script of steering, brake and dodge, and records six
  // floats per frame.
  auto run = [&] {
    launch();
    PC::set_dodge_allowed(ctrl, 1, 1);
    PC::set_brake_allowed(ctrl, 1);
    std::vector<float> trace;
    for (int i = 0; i < 240; ++i) {
      if (i == 10) key(SDL_SCANCODE_RIGHT, true);
      if (i == 40) key(SDL_SCANCODE_RIGHT, false);
      if (i == 60) key(SDL_SCANCODE_SPACE, true), key(SDL_SCANCODE_SPACE, false);
      if (i == 100) key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT), key(SDL_SCANCODE_A, true, KMOD_LSHIFT);
      if (i == 101) key(SDL_SCANCODE_A, false, KMOD_LSHIFT), key(SDL_SCANCODE_LSHIFT, false);
      if (i == 150) key(SDL_SCANCODE_LEFT, true);
      frame(FlightDt);
      const Vector3 p = ship_pos();
      trace.insert(trace.end(), {p.x, p.y, p.z, PC::get_fuel(ctrl), inst(ctrl)->_speed, float(inst(ctrl)->_state)});
    }
    // The script ends with Left held; releasing it and pumping a frame lets the second run start
    // with the same keys as the first.
    key(SDL_SCANCODE_LEFT, false);
    frame(FlightDt);
    return trace;
  };
  const std::vector<float> a = run();
  const std::vector<float> b = run();
  ASSERT_EQ(a.size(), b.size());
  // Compares bits, not values: even a difference between 0 and -0, which == would accept, counts
  // as a different flight.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
  // Guards against an empty match: both runs together must have dodged at least twice, so the
  // compared traces are not just straight flight.
  EXPECT_GE(events.count("qw.DodgeStarted"), 2u);
}

} // namespace
} // namespace ship_test
