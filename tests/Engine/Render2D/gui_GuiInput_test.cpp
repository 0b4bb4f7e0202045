// The GUI input front end fed through the real seam: SDL events pushed into the offscreen window, virtual
// SDL pads attached before the input module starts, finger events with the digitizer flags set here.
#include "Engine/Render2D/gui_GuiInput.h"

#include "Core/core_Hash.h"
#include "Engine/Render2D/gui_GameUI.h"

#include <vector>

#include "Driver/input_Gamepad.h"
#include "Driver/input_GamepadRaw.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_Mouse.h"
#include "Driver/input_TouchPanel.h"
#include "tests/Driver/input_TestWindow.h"

namespace {

bool active(const GuiState& s) { return (s.flags & GuiState::PointerActive) != 0; }

class GuiInputSeam : public input_test::PadInputWindow {
protected:
  void start()
  {
    ASSERT_TRUE(InputSystem::instance().initialize(nullptr));
    pump();
    InputSystem::instance().update(0.0f); // the first update acquires the mouse
    gui.initialize();
  }
  const GuiState& frame(float dt = 0.0f)
  {
    gui.update(dt, &out);
    return out;
  }
  // The first mouse is polled by the module's update, one report per frame.
  void poll()
  {
    clock.advance_ms(10);
    InputSystem::instance().update(10.0f);
  }
  void mouse_move(int32_t dx, int32_t dy)
  {
    clock.advance_ms(10); // a report stamped like the one before waits
    motion(10, 10, dx, dy);
    InputSystem::instance().update(10.0f);
  }
  void click(uint8_t button, bool down)
  {
    mouse_button(button, down);
    poll();
  }
  void axis(SDL_Joystick* j, SDL_GameControllerAxis a, float v)
  {
    SDL_JoystickSetVirtualAxis(j, a, int16_t(v * 32767.0f));
    pump();
  }

  GuiInput gui; // a front end of the case's own, on the case's own devices
  GuiState out;
};

TEST_F(GuiInputSeam, RegistersOnceAtTheTopOfEachDeviceAndStartsAtTheCentre)
{
  start();
  InputSystem& in = InputSystem::instance();
  Keyboard* kb = in.keyboard();
  ASSERT_NE(kb, nullptr);
  kb->listeners().add(&rec, 10);
  gui.initialize(); // a second start adds nothing
  ASSERT_EQ(kb->listeners().count(), 2u);
  EXPECT_EQ(kb->listeners().at(0).listener, static_cast<KeyboardListener*>(&gui));
  EXPECT_EQ(kb->listeners().at(0).priority, 1000);
  ASSERT_NE(in.mouse(0), nullptr);
  EXPECT_TRUE(in.mouse(0)->listeners().contains(static_cast<MouseListener*>(&gui)));
  EXPECT_EQ(in.raw_gamepad(0), nullptr);
  // The pointer starts at the window's centre: a relative move goes on from there.
  mouse_move(1, 2);
  EXPECT_EQ(gui.state().x, int32_t(Width / 2 + 1));
  EXPECT_EQ(gui.state().y, int32_t(Height / 2 + 2));
  kb->listeners().remove(&rec);
}

TEST_F(GuiInputSeam, KeysAndModifiersFromKeyEvents)
{
  start();
  key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, KMOD_LSHIFT);
  key(SDL_SCANCODE_DOWN, SDLK_DOWN, true, KMOD_LSHIFT);
  const GuiState& s = frame();
  EXPECT_EQ(s.key[40], 1); // VK_DOWN
  EXPECT_EQ(s.modifiers, GuiState::ModShift);
  key(SDL_SCANCODE_DOWN, SDLK_DOWN, false);
  key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
  EXPECT_EQ(frame().key[40], 0);
  EXPECT_EQ(out.modifiers, GuiState::ModCtrl);
  key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
}

TEST_F(GuiInputSeam, AKeyCodePastTheTableIsReportedAndIgnored)
{
  start();
  GuiState before;
  gui.capture(&before);
  gui.on_key_down(300);
  gui.on_key_up(256);
  EXPECT_EQ(log.count("key code 300 out of range"), 1u);
  EXPECT_EQ(log.count("key code 256 out of range"), 1u);
  GuiState after;
  gui.capture(&after);
  // Field by field: the record's padding is nobody's.
  EXPECT_EQ(std::memcmp(before.key, after.key, sizeof before.key), 0);
  EXPECT_EQ(std::memcmp(before.pad, after.pad, sizeof before.pad), 0);
  EXPECT_EQ(std::memcmp(before.mouse, after.mouse, sizeof before.mouse), 0);
  EXPECT_EQ(before.x, after.x);
  EXPECT_EQ(before.y, after.y);
  EXPECT_EQ(before.flags, after.flags);
}

TEST_F(GuiInputSeam, AReleaseBetweenCaptureAndApplyIsKept)
{
  start();
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  click(SDL_BUTTON_LEFT, true);
  GuiState taken;
  gui.capture(&taken);
  EXPECT_EQ(taken.key[13], 1);
  EXPECT_EQ(taken.mouse[0], 1);
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
  click(SDL_BUTTON_LEFT, false);
  taken.x = 30, taken.y = 40;
  gui.apply(taken);
  EXPECT_EQ(gui.state().key[13], 0);
  EXPECT_EQ(gui.state().mouse[0], 0);
  EXPECT_EQ(gui.state().x, 30);
  EXPECT_EQ(gui.state().y, 40);
  mouse_move(1, 1); // the pointer floats took the record's position too
  EXPECT_EQ(gui.state().x, 31);
}

TEST_F(GuiInputSeam, RelativeMovesAddToThePointerAndTruncate)
{
  start();
  Mouse* m = InputSystem::instance().mouse(0);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->mode(), Mouse::Relative);
  GuiState at;
  gui.capture(&at);
  at.x = 100, at.y = 200;
  gui.apply(at);
  mouse_move(5, -3);
  EXPECT_EQ(gui.state().x, 105);
  EXPECT_EQ(gui.state().y, 197);
  // Ignored, the mouse moves and presses nothing.
  gui.set_ignore_mouse(true);
  mouse_move(50, 50);
  click(SDL_BUTTON_LEFT, true);
  EXPECT_EQ(gui.state().x, 105);
  EXPECT_EQ(gui.state().mouse[0], 0);
  gui.set_ignore_mouse(false);
  click(SDL_BUTTON_RIGHT, true);
  EXPECT_EQ(gui.state().mouse[1], 1);
  frame(); // read down: the release that follows shows at once
  click(SDL_BUTTON_RIGHT, false);
  EXPECT_EQ(gui.state().mouse[1], 0);
  // A click let go before the next read is read down once, then up.
  mouse_button(SDL_BUTTON_LEFT, true);
  mouse_button(SDL_BUTTON_LEFT, false);
  poll();
  EXPECT_EQ(frame().mouse[0], 1);
  EXPECT_EQ(frame().mouse[0], 0);
}

TEST_F(GuiInputSeam, PointerActivityWithAndWithoutAPad)
{
  start();
  // Without a pad the pointer counts as active however long nothing happens.
  EXPECT_TRUE(active(frame(10.0f)));
  EXPECT_TRUE(active(frame(10.0f)));
  InputSystem::instance().uninitialize();
  InputSystem::destroy_instance();

  attach_pad();
  start();
  ASSERT_NE(InputSystem::instance().raw_gamepad(0), nullptr);
  EXPECT_TRUE(active(frame(1.0f)));
  EXPECT_TRUE(active(frame(0.5f)));
  EXPECT_FALSE(active(frame(0.5f))); // 2.0 s after the start
  click(SDL_BUTTON_LEFT, true);         // any mouse use restarts the timer
  EXPECT_TRUE(active(frame(1.5f)));
  mouse_move(1, 1);
  EXPECT_TRUE(active(frame(1.5f)));
  EXPECT_FALSE(active(frame(0.6f)));
  // A cursor move made by apply does not count as use.
  gui.apply(out);
  EXPECT_FALSE(active(frame(0.0f)));
}

TEST_F(GuiInputSeam, SticksAsDpadPressOnceHoldAndRelease)
{
  SDL_Joystick* j = attach_pad();
  start();
  gui.set_sticks_as_dpad(true);
  struct StickStep {
    SDL_GameControllerAxis axis;
    float value;
    uint8_t up, down, left, right;
  };
  const StickStep steps[] = {
      {SDL_CONTROLLER_AXIS_LEFTY, 0.9f, 0, 1, 0, 0},   // down pressed
      {SDL_CONTROLLER_AXIS_LEFTY, 0.95f, 0, 1, 0, 0},  // held
      {SDL_CONTROLLER_AXIS_LEFTY, 0.5f, 0, 0, 0, 0},   // back: released
      {SDL_CONTROLLER_AXIS_RIGHTY, -0.9f, 1, 0, 0, 0}, // the right stick drives it too
      {SDL_CONTROLLER_AXIS_RIGHTY, 0.0f, 0, 0, 0, 0},
      {SDL_CONTROLLER_AXIS_LEFTX, -0.9f, 0, 0, 1, 0},
      {SDL_CONTROLLER_AXIS_LEFTX, 0.9f, 0, 0, 0, 1}, // crossed back from the left and on to the right
      {SDL_CONTROLLER_AXIS_LEFTX, 0.7f, 0, 0, 0, 0},
  };
  for (const StickStep& s : steps) {
    axis(j, s.axis, s.value);
    const GuiState& st = frame(0.016f);
    EXPECT_EQ(st.pad[vb_PS_Up], s.up) << s.axis << " " << s.value;
    EXPECT_EQ(st.pad[vb_PS_Down], s.down) << s.axis << " " << s.value;
    EXPECT_EQ(st.pad[vb_PS_Left], s.left) << s.axis << " " << s.value;
    EXPECT_EQ(st.pad[vb_PS_Right], s.right) << s.axis << " " << s.value;
  }
  // Off, the sticks press nothing.
  gui.set_sticks_as_dpad(false);
  axis(j, SDL_CONTROLLER_AXIS_LEFTY, 0.9f);
  EXPECT_EQ(frame(0.016f).pad[vb_PS_Down], 0);
}

TEST_F(GuiInputSeam, PadButtonsAndDirectionsThroughTheMap)
{
  SDL_Joystick* j = attach_pad();
  start();
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  pump();
  EXPECT_EQ(frame().pad[vb_PS_Cross], 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  pump();
  EXPECT_EQ(gui.state().pad[vb_PS_Cross], 0); // read while down: the release is at once
  EXPECT_EQ(frame().pad[vb_PS_Down], 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
  pump();
  EXPECT_EQ(gui.state().pad[vb_PS_Down], 0);

  // Two virtual buttons on one device button: the later one is what it drives.
  GamepadRaw* pad = static_cast<GamepadRaw*>(InputSystem::instance().raw_gamepad(0));
  GamepadProfile p = pad->profile();
  p.button_usage[Gamepad::vb_PS_Cross] = 9;
  p.button_usage[Gamepad::vb_PS_Circle] = 9;
  pad->use_value_caps(p, nullptr, 0);
  gui.initialize();
  EXPECT_EQ(gui.mapped(9), int32_t(vb_PS_Circle));
  gui.on_button_down(9u, 0u);
  EXPECT_EQ(gui.state().pad[vb_PS_Circle], 1);
  EXPECT_EQ(gui.state().pad[vb_PS_Cross], 0);
  gui.on_button_down(63u, 0u); // in no slot
  EXPECT_EQ(gui.mapped(63), -1);
}

TEST_F(GuiInputSeam, TheFirstFingerDrivesThePointerAndASecondIsIgnored)
{
  inp::override_digitizer_flags(inp::DigitizerIntegratedTouch | inp::DigitizerReady);
  start();
  ASSERT_NE(InputSystem::instance().get_touch_panel(false), nullptr);
  finger(SDL_FINGERDOWN, 1, 0.25f, 0.5f);
  EXPECT_EQ(gui.state().x, 80);
  EXPECT_EQ(gui.state().y, 120);
  EXPECT_EQ(gui.state().mouse[0], 1);
  EXPECT_LT(gui.timer(), 0.0f);
  finger(SDL_FINGERDOWN, 2, 0.75f, 0.75f);
  finger(SDL_FINGERMOTION, 2, 0.9f, 0.9f);
  EXPECT_EQ(gui.state().x, 80);
  finger(SDL_FINGERUP, 2, 0.9f, 0.9f);
  EXPECT_EQ(gui.state().mouse[0], 1);
  finger(SDL_FINGERMOTION, 1, 0.5f, 0.25f);
  EXPECT_EQ(gui.state().x, 160);
  EXPECT_EQ(gui.state().y, 60);
  finger(SDL_FINGERUP, 1, 0.5f, 0.25f);
  EXPECT_EQ(gui.state().mouse[0], 0);
  finger(SDL_FINGERDOWN, 2, 0.75f, 0.75f); // now the next finger takes the pointer
  EXPECT_EQ(gui.state().x, 240);
  finger(SDL_FINGERUP, 2, 0.75f, 0.75f);
}

struct SeamListener final : GameUI::Listener {
  void selection_changed(uint32_t tag) override { events.push_back("changed " + std::to_string(tag)); }
  void activated(uint32_t tag) override { events.push_back("activated " + std::to_string(tag)); }
  input_test::Events events;
};

// The module's own front end on the input system's keyboard, and a menu on the window: key events pushed
// through SDL's queue move the selection and fire a button.
TEST_F(GuiInputSeam, AMenuRunsEndToEndOnKeyEvents)
{
  start();
  GuiInput::instance().initialize();
  ASSERT_TRUE(InputSystem::instance().keyboard()->listeners().contains(static_cast<KeyboardListener*>(&GuiInput::instance())));
  GameUI::reset();
  SeamListener listener;
  bool fired[3] = {false, false, false};
  auto menu = [&](int updates) {
    for (bool& f : fired) f = false;
    for (int u = 0; u < updates; ++u) {
      GameUI::begin_frame();
      GameUI::begin_sizer(GameUI::Vertical, 0, 0, GameUI::Plain);
      GameUI::begin_sel_group(true);
      const char* names[3] = {"Play", "Options", "Quit"};
      for (int i = 0; i < 3; ++i) {
        if (i == 0) GameUI::select_next();
        GameUI::set_next_item_tag(uint32_t(i + 1));
        fired[i] |= GameUI::button(names[i], 0.5f, 0);
      }
      GameUI::end_sel_group();
      GameUI::end_sizer();
      GameUI::end_frame(0.016f, &listener);
    }
  };
  auto selected = [] { return GameUI::previous_frame()->selected_id; };
  menu(2);
  EXPECT_EQ(selected(), calc_hash("Play"));
  // Each change of input shows in the second update after it: a frame's copy is taken at its switch.
  key(SDL_SCANCODE_DOWN, SDLK_DOWN, true);
  menu(3);
  key(SDL_SCANCODE_DOWN, SDLK_DOWN, false);
  menu(2);
  EXPECT_EQ(selected(), calc_hash("Options"));
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  menu(2);
  EXPECT_FALSE(fired[1]);
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
  menu(2);
  EXPECT_TRUE(fired[1]);
  key(SDL_SCANCODE_UP, SDLK_UP, true);
  key(SDL_SCANCODE_UP, SDLK_UP, false); // down and up between two updates: the press counts, once
  menu(3);
  EXPECT_EQ(selected(), calc_hash("Play"));
  EXPECT_EQ(listener.events, (input_test::Events{"changed 2", "activated 2", "changed 1"}));
  key(SDL_SCANCODE_UP, SDLK_UP, true);
  menu(2);
  key(SDL_SCANCODE_UP, SDLK_UP, false);
  menu(2);
  EXPECT_EQ(selected(), calc_hash("Quit")); // the group wraps
  EXPECT_EQ(listener.events, (input_test::Events{"changed 2", "activated 2", "changed 1", "changed 3"}));
  // A tap of Return within one update fires the button once.
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
  int fired_quit = 0;
  for (int u = 0; u < 4; ++u) {
    menu(1);
    fired_quit += fired[2];
  }
  EXPECT_EQ(fired_quit, 1);
  EXPECT_EQ(listener.events.back(), "activated 3");
}

} // namespace
