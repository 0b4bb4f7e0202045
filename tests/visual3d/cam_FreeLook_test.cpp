// The free-look camera driven through the real input path: SDL events pushed into the offscreen window
// reach the keyboard through the shell's procedure and the polled mouse through the input module's
// update; a virtual SDL pad drives the gamepad form.
#include "visual3d/cam_FreeLook.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_Keyboard.h"
#include "Driver/input_Mouse.h"
#include "tests/Driver/input_TestWindow.h"
#include "tests/support/support_TempDir.h"
#include "visual3d/cam_Camera.h"

namespace freelook_test {

constexpr float FreeLookTestPi = 3.141592f;

class FreeLookInput : public input_test::PadInputWindow {
protected:
  void SetUp() override
  {
    PadInputWindow::SetUp();
    if (HasFatalFailure()) return;
    look = std::make_unique<cam::FreeLook>();
  }
  void TearDown() override
  {
    look.reset();
    PadInputWindow::TearDown();
  }

  // The module up, the camera at the origin looking along +z, the controller switched on as its owner
  // does it, on the keyboard and first mouse (or the first pad).
  void start(bool pad = false)
  {
    ASSERT_TRUE(InputSystem::instance().initialize(nullptr));
    pump();
    InputSystem::instance().update(0.0f); // the first update acquires the mouse
    look->_camera = &camera;
    if (pad) {
      ASSERT_NE(InputSystem::instance().raw_gamepad(0), nullptr);
      look->attach_gamepad(InputSystem::instance().raw_gamepad(0));
    } else {
      look->attach_input(InputSystem::instance().keyboard(), InputSystem::instance().mouse(0));
    }
    look->reset_from_camera();
    look->set_active(true);
    look->_active = 1;
  }
  void poll(uint32_t ms = 10)
  {
    clock.advance_ms(ms);
    InputSystem::instance().update(float(ms));
  }
  void mouse_move(int32_t dx, int32_t dy)
  {
    clock.advance_ms(10);
    motion(100, 100, dx, dy);
    InputSystem::instance().update(10.0f);
  }
  void right_button(bool down)
  {
    mouse_button(SDL_BUTTON_RIGHT, down);
    poll();
    look->update(1.0f); // the controller's step notices the button
  }
  void press(SDL_Scancode sc, SDL_Keycode sym, bool down, uint16_t mod = 0) { key(sc, sym, down, mod); }
  void axis(SDL_Joystick* j, SDL_GameControllerAxis a, float v)
  {
    SDL_JoystickSetVirtualAxis(j, a, int16_t(v * 32767.0f));
    pump();
  }
  void place(const Vector3& pos, const Vector3& target)
  {
    camera.set_position(pos);
    camera.look_at(target);
    look->reset_from_camera();
  }

  cam::Camera camera;
  // Made once the window is there: the controller reads the window's size when it is made.
  std::unique_ptr<cam::FreeLook> look;
};

void expect_vec(const Vector3& got, const Vector3& want, float tol, const char* what)
{
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

} // namespace freelook_test

using freelook_test::FreeLookInput;
using freelook_test::FreeLookTestPi;
using freelook_test::expect_vec;

TEST(FreeLookSettings, SettersClampAndReduce)
{
  cam::FreeLook f;
  struct Case {
    void (cam::FreeLook::*set)(float);
    float cam::FreeLookSettings::*field;
    float in, stored;
  };
  const Case cases[] = {
      {&cam::FreeLook::set_velocity, &cam::FreeLookSettings::velocity, 0.0f, 0.0f},
      {&cam::FreeLook::set_velocity, &cam::FreeLookSettings::velocity, 5e-7f, 0.0f},
      {&cam::FreeLook::set_velocity, &cam::FreeLookSettings::velocity, 0.5f, 0.5f},
      {&cam::FreeLook::set_horz_sensitivity, &cam::FreeLookSettings::horz_sensitivity, -2.0f, 0.0f},
      {&cam::FreeLook::set_vert_sensitivity, &cam::FreeLookSettings::vert_sensitivity, 2.5f, 2.5f},
      {&cam::FreeLook::set_accelerate_changestep, &cam::FreeLookSettings::accelerate_changestep, 0.0f, 1.0f},
      {&cam::FreeLook::set_accelerate_changestep, &cam::FreeLookSettings::accelerate_changestep, 0.002f, 0.002f},
      {&cam::FreeLook::set_turbo, &cam::FreeLookSettings::turbo, -1.0f, 1.0f},
      {&cam::FreeLook::set_threshold, &cam::FreeLookSettings::threshold, 7.0f, 7.0f - 6.283184f},
      {&cam::FreeLook::set_threshold, &cam::FreeLookSettings::threshold, 13.0f, 13.0f - 2 * 6.283184f},
      {&cam::FreeLook::set_threshold, &cam::FreeLookSettings::threshold, -1.0f, 6.283184f - 1.0f},
      {&cam::FreeLook::set_threshold, &cam::FreeLookSettings::threshold, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    (f.*c.set)(c.in);
    EXPECT_NEAR(f.settings().*c.field, c.stored, 1e-5f) << c.in;
  }
}

TEST(FreeLookSettings, TextFileRoundTripAndPartialNodes)
{
  support::TempDir tmp;
  cam::FreeLook a;
  a.set_velocity(0.25f);
  a.set_turbo(3.0f);
  a.set_threshold(0.5f);
  a.set_vert_sensitivity(2.0f);
  a._settings.gamepad_deadzone = 0.3f;
  a._settings.keyboard_delta = 4.0f;
  const std::string path = tmp.path() + "/freelook->tc";
  a.save_settings(path.c_str());

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  ASSERT_NE(s.find("freelook-camera"), std::string::npos) << s;
  ASSERT_NE(s.find("keyboard_delta"), std::string::npos) << s;

  DataTree tree;
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(s.data(), uint32_t(s.size()), tree, DataParser::FormatText, "freelook->tc")) << s;
  cam::FreeLook b;
  b.load_settings(tree.root_node()->find_child("freelook-camera"));
  const cam::FreeLookSettings& x = a.settings();
  const cam::FreeLookSettings& y = b.settings();
  EXPECT_FLOAT_EQ(y.velocity, x.velocity);
  EXPECT_FLOAT_EQ(y.accelerate_changestep, x.accelerate_changestep);
  EXPECT_FLOAT_EQ(y.turbo, x.turbo);
  EXPECT_FLOAT_EQ(y.threshold, x.threshold);
  EXPECT_FLOAT_EQ(y.horz_sensitivity, x.horz_sensitivity);
  EXPECT_FLOAT_EQ(y.vert_sensitivity, x.vert_sensitivity);
  EXPECT_FLOAT_EQ(y.gamepad_x_mult, x.gamepad_x_mult);
  EXPECT_FLOAT_EQ(y.gamepad_y_mult, x.gamepad_y_mult);
  EXPECT_FLOAT_EQ(y.gamepad_deadzone, x.gamepad_deadzone);
  EXPECT_FLOAT_EQ(y.keyboard_delta, x.keyboard_delta);

  // A node with one key changes that key only.
  const char partial[] = "freelook-camera { turbo = 8 }";
  DataTree t2;
  ASSERT_TRUE(parser.parse_memory(partial, uint32_t(sizeof(partial) - 1), t2, DataParser::FormatText, "partial.tc"));
  b.load_settings(t2.root_node()->find_child("freelook-camera"));
  EXPECT_FLOAT_EQ(b.settings().turbo, 8.0f);
  EXPECT_FLOAT_EQ(b.settings().velocity, 0.25f);
  EXPECT_FLOAT_EQ(b.settings().keyboard_delta, 4.0f);
}

// Arrow speeds follow their targets at accelerate_changestep per millisecond: Up held from rest is at
// full speed after exactly one second of sub-steps, and the camera has glided half a second's worth.
TEST_F(FreeLookInput, UpHeldReachesFullSpeedAfterOneSecond)
{
  start();
  press(SDL_SCANCODE_UP, SDLK_UP, true);
  look->update(900.0f);
  EXPECT_NEAR(look->speed(cam::FreeLook::spForward), 0.9f, 1e-4f);
  EXPECT_LT(look->speed(cam::FreeLook::spForward), 1.0f);
  look->update(100.0f);
  EXPECT_FLOAT_EQ(look->speed(cam::FreeLook::spForward), 1.0f);
  // Velocity 0.01 per ms times the mean speed over the second (0.5, plus the sub-steps' lead).
  EXPECT_NEAR(camera.position().z, 5.0f, 0.4f);
  EXPECT_NEAR(camera.position().x, 0.0f, 1e-5f);

  press(SDL_SCANCODE_UP, SDLK_UP, false);
  look->update(1000.0f);
  EXPECT_FLOAT_EQ(look->speed(cam::FreeLook::spForward), 0.0f);
  // Left and Right steer the other entries.
  press(SDL_SCANCODE_LEFT, SDLK_LEFT, true);
  look->update(100.0f);
  EXPECT_NEAR(look->speed(cam::FreeLook::spLeft), 0.1f, 1e-4f);
  EXPECT_FLOAT_EQ(look->speed(cam::FreeLook::spRight), 0.0f);
  press(SDL_SCANCODE_LEFT, SDLK_LEFT, false);
}

// Ctrl + arrow is a simulated mouse movement of keyboard_delta: the same yaw and the same camera as a
// real mouse report of (10, 0).
TEST_F(FreeLookInput, CtrlRightTurnsLikeAMouseMoveOfTen)
{
  start();
  press(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
  press(SDL_SCANCODE_RIGHT, SDLK_RIGHT, true, KMOD_LCTRL);
  EXPECT_FLOAT_EQ(look->speed(cam::FreeLook::spRight), 0.0f);
  const float want_yaw = FreeLookTestPi * 10.0f / float(Width);
  EXPECT_NEAR(look->yaw(), want_yaw, 1e-6f);
  look->update(16.0f);
  const Vector3 by_keys = camera.dir();
  EXPECT_GT(by_keys.x, 0.0f); // turned to the right
  press(SDL_SCANCODE_RIGHT, SDLK_RIGHT, false, KMOD_LCTRL);
  press(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
  look->update(16.0f);

  place(Vector3{0, 0, 0}, Vector3{0, 0, 1});
  look->_yaw = 0.0f;
  mouse_move(10, 0);
  EXPECT_NEAR(look->yaw(), want_yaw, 1e-6f);
  look->update(16.0f);
  expect_vec(camera.dir(), by_keys, 1e-6f, "mouse move (10, 0)");
  EXPECT_NEAR(camera.dir().x, std::sin(want_yaw), 1e-5f);

  // Ctrl + Up is a move of (0, -10): the camera pitches up.
  place(Vector3{0, 0, 0}, Vector3{0, 0, 1});
  press(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
  press(SDL_SCANCODE_UP, SDLK_UP, true, KMOD_LCTRL);
  look->update(16.0f);
  EXPECT_NEAR(look->pitch(), FreeLookTestPi * 10.0f / float(Height), 1e-5f);
  EXPECT_GT(camera.dir().y, 0.0f);
  press(SDL_SCANCODE_UP, SDLK_UP, false, KMOD_LCTRL);
  press(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
}

// Beyond 89 degrees the pitch stays where it was, but the yaw of the same report still turns.
TEST_F(FreeLookInput, PitchStopsAtTheLimitWhileYawStillTurns)
{
  start();
  look->_pitch = 1.5f;
  mouse_move(20, -40); // pitch change -pi/6: 1.5 + 0.52 is past the limit
  EXPECT_FLOAT_EQ(look->pitch(), 1.5f);
  EXPECT_NEAR(look->yaw(), FreeLookTestPi * 20.0f / float(Width), 1e-6f);
  look->update(16.0f);
  EXPECT_GT(camera.dir().x, 0.0f);
  EXPECT_GT(camera.dir().y, 0.99f); // held at 1.5 rad up
}

// The wheel sets the fly speed only while the right button holds mouse look, in steps of 10 between 1
// and 100; holding the button hides the cursor and takes the capture, letting go gives both back.
TEST_F(FreeLookInput, WheelWorksOnlyInMouseLookAndStopsAt100)
{
  start();
  auto wheel_step = [&](int32_t steps) {
    clock.advance_ms(10);
    wheel(steps);
    InputSystem::instance().update(10.0f);
  };
  wheel_step(1);
  EXPECT_FLOAT_EQ(look->fly_speed(), 10.0f);

  right_button(true);
  EXPECT_EQ(look->mouse_flags() & cam::FreeLook::mfLook, cam::FreeLook::mfLook);
  EXPECT_FALSE(input_cursor_shown());
  wheel_step(1);
  EXPECT_FLOAT_EQ(look->fly_speed(), 20.0f);
  for (int i = 0; i < 19; ++i) wheel_step(1);
  EXPECT_FLOAT_EQ(look->fly_speed(), 100.0f);
  for (int i = 0; i < 15; ++i) wheel_step(-1);
  EXPECT_FLOAT_EQ(look->fly_speed(), 1.0f);

  right_button(false);
  EXPECT_EQ(look->mouse_flags() & cam::FreeLook::mfLook, 0);
  EXPECT_TRUE(input_cursor_shown());
  wheel_step(1);
  EXPECT_FLOAT_EQ(look->fly_speed(), 1.0f);
}

// In mouse look W moves along the horizontal part of the view: pitched 45 degrees down that is 0.707 s;
// Q lifts straight up. With Shift, Alt or Ctrl held nothing flies, but the arrows run at turbo speed.
TEST_F(FreeLookInput, MouseLookFliesHorizontallyAndModifiersBlockIt)
{
  start();
  place(Vector3{0, 10, 0}, Vector3{0, 9, 1}); // 45 degrees down
  right_button(true);
  const Vector3 p0 = camera.position();
  press(SDL_SCANCODE_W, SDLK_w, true);
  look->update(100.0f); // s = 0.1 s x 10 units per second
  expect_vec(camera.position() - p0, Vector3{0, 0, 0.70710678f}, 2e-4f, "W at 45 degrees down");
  press(SDL_SCANCODE_W, SDLK_w, false);

  struct FlyCase {
    SDL_Scancode sc;
    SDL_Keycode sym;
    Vector3 move;
  };
  const FlyCase fly[] = {
      {SDL_SCANCODE_S, SDLK_s, {0, 0, -0.70710678f}},
      {SDL_SCANCODE_D, SDLK_d, {1, 0, 0}},
      {SDL_SCANCODE_A, SDLK_a, {-1, 0, 0}},
      {SDL_SCANCODE_Q, SDLK_q, {0, 1, 0}},
      {SDL_SCANCODE_E, SDLK_e, {0, -1, 0}},
  };
  for (const FlyCase& c : fly) {
    const Vector3 before = camera.position();
    press(c.sc, c.sym, true);
    look->update(100.0f);
    expect_vec(camera.position() - before, c.move, 2e-4f, SDL_GetScancodeName(c.sc));
    press(c.sc, c.sym, false);
  }

  struct Modifier {
    SDL_Scancode sc;
    SDL_Keycode sym;
    uint16_t mod;
  };
  const Modifier mods[] = {{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT},
                           {SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT},
                           {SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL}};
  for (const Modifier& m : mods) {
    press(m.sc, m.sym, true, m.mod);
    for (const FlyCase& c : fly) {
      const Vector3 before = camera.position();
      press(c.sc, c.sym, true, m.mod);
      look->update(100.0f);
      expect_vec(camera.position(), before, 1e-6f, SDL_GetScancodeName(m.sc));
      press(c.sc, c.sym, false, m.mod);
    }
    press(m.sc, m.sym, false);
  }

  // Shift makes the arrows four times as fast: full speed for 100 ms is 0.01 x 4 x 100 along the view.
  look->_settings.accelerate_changestep = 1.0f;
  press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, KMOD_LSHIFT);
  EXPECT_TRUE(look->turbo_on());
  press(SDL_SCANCODE_UP, SDLK_UP, true, KMOD_LSHIFT);
  const Vector3 before = camera.position();
  look->update(100.0f);
  expect_vec(camera.position() - before, camera.dir() * 4.0f, 1e-4f, "turbo arrows");
  press(SDL_SCANCODE_UP, SDLK_UP, false, KMOD_LSHIFT);
  press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  EXPECT_FALSE(look->turbo_on());
}

// Switched off, the controller ignores keys, moves and updates; switching on takes the capture and
// puts the first mouse in relative mode, switching off gives them back.
TEST_F(FreeLookInput, InactiveIgnoresInputAndActivationTakesTheMouse)
{
  start();
  EXPECT_EQ(look->mouse_flags() & cam::FreeLook::mfCaptured, cam::FreeLook::mfCaptured);
  EXPECT_EQ(InputSystem::instance().mouse(0)->mode(), uint32_t(Mouse::Relative));
  look->set_active(false);
  look->_active = 0;
  EXPECT_EQ(look->mouse_flags() & cam::FreeLook::mfCaptured, 0);

  press(SDL_SCANCODE_UP, SDLK_UP, true);
  mouse_move(30, 30);
  look->update(500.0f);
  EXPECT_FLOAT_EQ(look->yaw(), 0.0f);
  EXPECT_FLOAT_EQ(look->speed(cam::FreeLook::spForward), 0.0f);
  expect_vec(camera.position(), Vector3{0, 0, 0}, 1e-6f, "inactive");
  expect_vec(camera.dir(), Vector3{0, 0, 1}, 1e-6f, "inactive");
  press(SDL_SCANCODE_UP, SDLK_UP, false);

  // Detached, the devices call it no more.
  look->set_active(true);
  look->_active = 1;
  look->detach_input();
  mouse_move(30, 0);
  EXPECT_FLOAT_EQ(look->yaw(), 0.0f);
}

// The pad form: the left stick moves (beyond its 0.2 dead zone), the right stick turns (beyond
// gamepad_deadzone), button 1 is turbo.
TEST_F(FreeLookInput, VirtualPadSticksDriveTheCamera)
{
  SDL_Joystick* j = attach_pad();
  start(true);
  Gamepad* pad = InputSystem::instance().raw_gamepad(0);

  axis(j, SDL_CONTROLLER_AXIS_LEFTY, -1.0f); // pushed forward
  look->update(100.0f);
  EXPECT_NEAR(look->speed(cam::FreeLook::spForward), 1.0f, 1e-3f);
  EXPECT_NEAR(camera.position().z, 1.0f, 2e-3f); // 100 ms x 0.01 at full speed
  axis(j, SDL_CONTROLLER_AXIS_LEFTY, 0.1f); // inside the dead zone
  axis(j, SDL_CONTROLLER_AXIS_LEFTX, 0.5f);
  look->update(100.0f);
  EXPECT_FLOAT_EQ(look->speed(cam::FreeLook::spForward), 0.0f);
  EXPECT_NEAR(look->speed(cam::FreeLook::spRight), 0.5f, 1e-3f);
  EXPECT_NEAR(camera.position().x, 0.5f, 2e-3f);
  axis(j, SDL_CONTROLLER_AXIS_LEFTX, 0.0f);

  axis(j, SDL_CONTROLLER_AXIS_RIGHTX, 0.1f); // inside gamepad_deadzone: no turn
  look->update(16.0f);
  expect_vec(camera.dir(), Vector3{0, 0, 1}, 1e-6f, "right stick in its dead zone");
  axis(j, SDL_CONTROLLER_AXIS_RIGHTX, 1.0f);
  look->update(16.0f);
  EXPECT_NEAR(look->yaw(), 0.05f / FreeLookTestPi, 1e-3f);
  EXPECT_GT(camera.dir().x, 0.0f);
  axis(j, SDL_CONTROLLER_AXIS_RIGHTX, 0.0f);

  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_X, 1);
  pump();
  ASSERT_EQ(pad->buttons[1], 1);
  EXPECT_TRUE(look->turbo_on());
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_X, 0);
  pump();
  EXPECT_FALSE(look->turbo_on());
}
