/*
 * Drives the DirectInput-shaped gamepad classes with SDL virtual joysticks and checks what comes
 * out as listener events, polled state, device properties, log lines and motor levels. A joystick
 * is attached, listed with InputDX7 by its instance id and bound to a pad by its number in that
 * list. A state change then needs a pump before the pad's update can see it. Listener calls are
 * recorded as short strings, so a test compares a whole frame's events and their order at once.
 * The device lists and the button map outlive a test, so the fixture resets them on both sides.
 */
#include "Driver/input_GamepadDX7.h"

#include <cmath>
#include <vector>

#include "Core/da_Attribute.h"
#include "Core/core_Hash.h"
#include "Core/da_DataTree.h"
#include "Platform/input/inp_Events.h"
#include "Driver/input_GamepadButtonMap.h"
#include "Driver/input_InputDX7.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_SimpleGamepadDX7.h"
#include "tests/Driver/input_TestWindow.h"

namespace {

using input_test::Events;
using input_test::num;

// Three decimals keep float noise out of the string comparisons: 0.47370 is recorded as "0.474".
std::string rounded(float v) { return num(std::round(v * 1000) / 1000); }

// One recorder serves both listener interfaces, so a single button override answers for either
// kind of pad. Each string ends with the pad number; sticks and moves put the elapsed milliseconds
// just before it.
struct PadEvents : GamepadListener, SimpleGamepadListener {
  void on_button_down(uint32_t b, uint32_t pad) override { add("bdown " + std::to_string(b) + " " + std::to_string(pad)); }
  void on_button_up(uint32_t b, uint32_t pad) override { add("bup " + std::to_string(b) + " " + std::to_string(pad)); }
  void on_stick(uint32_t s, float dx, float dy, uint32_t ms, uint32_t pad) override
  {
    add("stick " + std::to_string(s) + " " + rounded(dx) + " " + rounded(dy) + " " + std::to_string(ms) + " " + std::to_string(pad));
  }
  void on_dpad_down(uint32_t d, uint32_t pad) override { add("ddown " + std::to_string(d) + " " + std::to_string(pad)); }
  void on_dpad_up(uint32_t d, uint32_t pad) override { add("dup " + std::to_string(d) + " " + std::to_string(pad)); }
  void on_move(float dx, float dy, uint32_t ms, uint32_t pad) override
  {
    add("move " + rounded(dx) + " " + rounded(dy) + " " + std::to_string(ms) + " " + std::to_string(pad));
  }
  void add(std::string s) { events.push_back(std::move(s)); }
  // Hands over the events and leaves the recorder empty, so the next check sees only what came
  // later. Tests also call it just to drop events they do not care about.
  Events take()
  {
    Events e;
    e.swap(events);
    return e;
  }
  Events events;
};

// The last levels SDL sent to one joystick, with a call count that tells "never driven" from
// "driven to zero".
struct Motors {
  uint16_t low = 0, high = 0;
  int calls = 0;
};

// SDL passes back the userdata given at attach time, which is that joystick's own Motors slot.
// Returning 0 reports success to SDL.
int SDLCALL on_motors(void* user, Uint16 low, Uint16 high)
{
  Motors* m = static_cast<Motors*>(user);
  m->low = low, m->high = high, ++m->calls;
  return 0;
}

// The defaults describe a pad whose ids match no special layout, so it takes the configured button
// map. gamepad({}) therefore means six axes, twelve buttons, one hat and working rumble.
struct PadShape {
  uint16_t vendor = 0x1234, product = 0x5678;
  int axes = 6, buttons = 12, hats = 1;
  bool rumble = true;
};

// Virtual joysticks listed for the DirectInput-shaped classes; their state changes reach the devices
// through SDL's queue and the pump.
class DirectInputPadTest : public input_test::InputWindow {
protected:
  void SetUp() override
  {
    InputWindow::SetUp();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // The lists are static, and a pad's number is its position in them; leftovers would shift the
    // numbers that gamepad() relies on.
    InputDX7::clear_device_lists();
    reset_gamepad_button_map();
  }
  void TearDown() override
  {
    // Pads go before the joysticks they read are closed.
    pads.clear();
    simple.clear();
    InputDX7::clear_device_lists();
    for (SDL_Joystick* j : joysticks) SDL_JoystickClose(j);
    // Counts down because detaching a joystick moves the device indices above it; going upwards
    // would skip some.
    for (int i = SDL_NumJoysticks(); i-- > 0;)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    reset_gamepad_button_map();
    InputWindow::TearDown();
  }
  SDL_Joystick* attach(const PadShape& s)
  {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;  // a game controller's triggers would start at -32768
    d.naxes = uint16_t(s.axes);
    d.nbuttons = uint16_t(s.buttons);
    d.nhats = uint16_t(s.hats);
    d.vendor_id = s.vendor;
    d.product_id = s.product;
    d.name = "virtual stick";
    // Without this callback SDL reports no rumble for the joystick, which is how a test gets a pad
    // without force feedback.
    if (s.rumble) d.Rumble = &on_motors;
    // The size before push_back is this joystick's own index, so motors[i] belongs to
    // joysticks[i]. The array has eight slots, which limits a test to eight joysticks.
    d.userdata = &motors[joysticks.size()];
    // Returns a device index, which can change as joysticks come and go. It is used at once to
    // open the joystick; after that the instance id identifies it.
    const int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_TRUE(j) << SDL_GetError();
    joysticks.push_back(j);
    return j;
  }
  // A listed pad, initialised and read twice: the first read acquires it, the second takes the records
  // of SDL's first values.
  GamepadDX7& gamepad(const PadShape& s)
  {
    SDL_Joystick* j = attach(s);
    EXPECT_TRUE(InputDX7::add_gamepad_device(SDL_JoystickInstanceID(j)));
    // Held by pointer so that a reference returned earlier stays valid when the vector grows.
    pads.push_back(std::make_unique<GamepadDX7>());
    GamepadDX7& g = *pads.back();
    // Each call lists one device and adds one pad, so the newest pad's position is also its device
    // number. A test that lists gamepads by other means would break this match.
    EXPECT_TRUE(g.initialize(uint32_t(pads.size() - 1)));
    g.listeners().add_listener(&rec);
    g.update(0.016f);
    pump();
    g.update(0.016f);
    // Drops the events of the starting values, so a test begins with an empty recorder.
    rec.take();
    return g;
  }
  // SDL applies a virtual value only when joysticks are updated, so the pump is part of the
  // helper. To put several changes into one pump, tests call the SDL setters directly.
  void axis(SDL_Joystick* j, int a, int16_t v)
  {
    SDL_JoystickSetVirtualAxis(j, a, v);
    pump();
  }
  void button(SDL_Joystick* j, int b, bool down)
  {
    SDL_JoystickSetVirtualButton(j, b, down ? 1 : 0);
    pump();
  }
  void hat(SDL_Joystick* j, uint8_t v)
  {
    SDL_JoystickSetVirtualHat(j, 0, v);
    pump();
  }
  // Counts lines of the DeviceDI7 channel only, so messages from the pad class itself do not
  // disturb a check for silence.
  size_t device_lines() const
  {
    size_t n = 0;
    for (const support::CapturedLine& l : log.lines()) n += l.channel == "DeviceDI7";
    return n;
  }

  std::vector<SDL_Joystick*> joysticks;
  std::vector<std::unique_ptr<GamepadDX7>> pads;
  std::vector<std::unique_ptr<SimpleGamepadDX7>> simple;
  Motors motors[8];
  PadEvents rec;
};

// With nothing listed even number 0 is out of range, and each class reports the size of its own
// list.
TEST_F(DirectInputPadTest, EmptyListsRefuseEveryNumber)
{
  GamepadDX7 g;
  EXPECT_FALSE(g.initialize(0));
  EXPECT_TRUE(log.contains(LogLevel::Error, "GamepadDX7", "0 gamepads exists, but no.0 is queried\n"));
  SimpleGamepadDX7 s;
  EXPECT_FALSE(s.initialize(0));
  EXPECT_TRUE(log.contains(LogLevel::Error, "GamepadDX7", "0 simple gamepads exists, but no.0 is queried\n"));
  g.update(0.016f);  // unbound: reads nothing
  EXPECT_FALSE(g.bound());
  EXPECT_EQ(g.number(), -1);
}

TEST_F(DirectInputPadTest, LayoutsChooseKindAxesAndButtonMap)
{
  // A five-axis pad (X, Y, Z, Rx, Ry) reads its right stick from Rx/Ry and has no L2.
  GamepadDX7& five = gamepad({0x045E, 0x028E, 5, 10, 1});
  EXPECT_TRUE(five.five_axis_layout());
  EXPECT_EQ(five.kind(), 2u);
  EXPECT_EQ(five.map_button(Gamepad::vb_PS_Cross), 0u);
  // 1111 is what map_button returns for a virtual button that has no device button.
  EXPECT_EQ(five.map_button(Gamepad::vb_PS_L2), 1111u);
  EXPECT_TRUE(log.contains(LogLevel::Note, "DeviceDI7", "device initialized, using \"virtual stick\"\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "GamepadDX7", "switched to absolute mode, calibrated data\n"));
  // Every device button is held, so L2 can read as up only because it is unmapped, not because
  // nothing is pressed.
  for (int b = 0; b < 10; ++b) SDL_JoystickSetVirtualButton(joysticks[0], b, 1);
  SDL_JoystickSetVirtualAxis(joysticks[0], 3, 32767);  // Rx
  // Pushed the opposite way to Rx: a right stick wrongly read from Z would give -1 in sticks[2]
  // instead of 1.
  SDL_JoystickSetVirtualAxis(joysticks[0], 2, -32768); // Z: not a stick here
  pump();
  five.update(0.016f);
  EXPECT_FALSE(five.is_down(Gamepad::vb_PS_L2));
  EXPECT_TRUE(five.is_down(Gamepad::vb_PS_Cross));
  EXPECT_FALSE(five.is_down(16));  // past the map
  EXPECT_NEAR(five.sticks[2], 1.0f, 1e-4f);
  EXPECT_NEAR(five.sticks[3], 0.0f, 1e-4f);

  // A DualShock 4 by its ids; the right stick from Z and Rz.
  GamepadDX7& ds4 = gamepad({0x054C, 0x05C4, 6, 14, 1});
  EXPECT_TRUE(ds4.is_dualshock4());
  EXPECT_EQ(ds4.kind(), 1u);
  EXPECT_EQ(ds4.map_button(Gamepad::vb_PS_Start), 13u);
  axis(joysticks[1], 5, 32767);  // Rz
  ds4.update(0.016f);
  EXPECT_NEAR(ds4.sticks[3], 1.0f, 1e-4f);

  // Anything else takes the configured map: a "button" node in capitals, the rest none.
  DataTree tree;
  tree.create_root();
  const uint32_t map = uint32_t(tree.add_node(uint32_t(tree.root()), "gamepad_button_map"));
  const uint32_t n = uint32_t(tree.add_node(map, "button"));
  tree.add_attribute(n, "vb")->set_string(tree.alloc_string("VB_PS_START"));
  tree.add_attribute(n, "id")->set_number(9);
  // Loaded before the generic pad is initialised; TearDown puts the default map back.
  load_gamepad_button_map(tree.node_at(map));
  GamepadDX7& generic = gamepad({0x1234, 0x5678, 6, 12, 1});
  EXPECT_EQ(generic.kind(), 0u);
  EXPECT_EQ(generic.map_button(Gamepad::vb_PS_Start), 9u);
  EXPECT_EQ(generic.map_button(Gamepad::vb_PS_Cross), 1111u);
  // Device button 0 is really down here, so an unmapped button that fell back to index 0 would
  // show up as pressed.
  button(joysticks[2], 0, true);
  generic.update(0.016f);
  EXPECT_FALSE(generic.is_down(Gamepad::vb_PS_Cross));  // unmapped: never down, not device button 0
}

// A two-axis pad is asked about six axes. The four missing ones must still fill lo and hi, which
// start uninitialised, and must not log a failure.
TEST_F(DirectInputPadTest, MissingAxesKeepTheAskedRangeSilently)
{
  GamepadDX7& g = gamepad({0x1234, 0x0001, 2, 4, 1});
  log.clear();
  int32_t lo[6], hi[6];
  g.set_axis_ranges(10000, lo, hi);
  for (int a = 0; a < 6; ++a) {
    EXPECT_EQ(lo[a], -10000) << a;
    EXPECT_EQ(hi[a], 10000) << a;
  }
  EXPECT_EQ(device_lines(), 0u);
  EXPECT_EQ(g.axis_count(), 2u);
}

TEST_F(DirectInputPadTest, PropertiesAreClampedBeforeTheyAreSent)
{
  GamepadDX7& g = gamepad({});
  inp::DiDevice* d = g.device();
  EXPECT_EQ(d->property(inp::di::DeadZone), 500u);  // what initialisation sets
  EXPECT_EQ(g.buffer_size(), 256u);
  struct Case {
    float fraction;
    uint32_t sent;
  };
  // The property is the fraction times 10000, held to 0..10000: 0.05 gives 500, -1 gives 0 and 250
  // gives 10000. Out-of-range input is corrected rather than refused, so the setter still returns
  // true.
  for (const Case& c : {Case{-1.0f, 0}, Case{0.05f, 500}, Case{0.5f, 5000}, Case{1.0f, 10000}, Case{250.0f, 10000}}) {
    EXPECT_TRUE(g.set_dead_zone(c.fraction)) << c.fraction;
    EXPECT_EQ(d->property(inp::di::DeadZone), c.sent) << c.fraction;
  }
  // Clamped in the same way: 1000 is accepted but 256 is what the device gets.
  EXPECT_TRUE(g.set_buffer_size(1000));
  EXPECT_EQ(g.buffer_size(), 256u);
  EXPECT_EQ(d->property(inp::di::BufferSize), 256u);
  EXPECT_TRUE(g.set_axis_mode(false));
  EXPECT_EQ(d->property(inp::di::AxisMode), 1u);

  // The dead zone is a software one: inside it the axis reads centred.
  g.set_dead_zone(0.05f);
  // 32767 / 25 is 1310, about 0.04 of full travel and so inside the 0.05 zone. The zone had to be
  // set again first, because the last case above left it covering the whole axis.
  axis(joysticks[0], 0, 32767 / 25);  // 4 %
  g.update(0.016f);
  EXPECT_EQ(g.sticks[0], 0.0f);
  axis(joysticks[0], 0, 32767);
  g.update(0.016f);
  EXPECT_NEAR(g.sticks[0], 1.0f, 1e-4f);

  // A setter without a device logs its own line only.
  GamepadDX7 unbound;
  log.clear();
  EXPECT_FALSE(unbound.set_buffer_size(8));
  // The log was cleared after the unbound pad was made, so exactly one line means the failed
  // setter adds no second, lower-level message.
  ASSERT_EQ(device_lines(), 1u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "DeviceDI7", "FAILED to set buffer size property\n"));
}

TEST_F(DirectInputPadTest, EventsComeFromRecordsInOrder)
{
  GamepadDX7& g = gamepad({});
  rec.take();
  // A north-east hat is up and then right; both leave in the same order.
  hat(joysticks[0], SDL_HAT_RIGHTUP);
  g.update(0.016f);
  // Each hat direction is reported twice, as button 100 + direction and then as a dpad event: up
  // is 0 and 100, right is 1 and 101.
  EXPECT_EQ(rec.take(), (Events{"bdown 100 0", "ddown 0 0", "bdown 101 0", "ddown 1 0"}));
  EXPECT_TRUE(g.is_down(8));
  EXPECT_TRUE(g.is_down(100));
  EXPECT_TRUE(g.is_down(Gamepad::vb_PS_Right));
  EXPECT_FALSE(g.is_down(102));
  hat(joysticks[0], SDL_HAT_CENTERED);
  g.update(0.016f);
  EXPECT_EQ(rec.take(), (Events{"bup 100 0", "dup 0 0", "bup 101 0", "dup 1 0"}));

  // Buttons in record order, the state from the immediate read.
  button(joysticks[0], 3, true);
  button(joysticks[0], 1, true);
  button(joysticks[0], 3, false);
  g.update(0.016f);
  // Button 3 went down and up within one frame. Both events arrive because they come from the
  // buffered records, while buttons[3] shows only the final, released state.
  EXPECT_EQ(rec.take(), (Events{"bdown 3 0", "bdown 1 0", "bup 3 0"}));
  EXPECT_EQ(g.buttons[1], 1);
  EXPECT_EQ(g.buttons[3], 0);

  // Sticks: the change since the frame's start; both sticks in one frame, the right one with elapsed 0.
  axis(joysticks[0], 0, 32767);  // left x
  g.update(0.016f);
  // Takes the move to full right out of the way; the next event must report only the change from
  // there.
  rec.take();
  clock.advance_ms(40);
  SDL_JoystickSetVirtualAxis(joysticks[0], 0, 0);
  SDL_JoystickSetVirtualAxis(joysticks[0], 5, -32768);  // Rz: right y
  pump();
  g.update(0.016f);
  // Left x falls from 1 to 0, so dx is -1 over the 40 ms the clock advanced; right y goes from 0
  // to -1.
  EXPECT_EQ(rec.take(), (Events{"stick 0 -1 0 40 0", "stick 1 0 -1 0 0"}));
  EXPECT_NEAR(g.sticks[3], -1.0f, 1e-4f);
  clock.advance_ms(25);
  axis(joysticks[0], 0, 16384);
  g.update(0.016f);
  // 16384 / 32767 is about 0.5, and the default dead zone of 0.05 is cut off and the rest
  // rescaled: (0.5 - 0.05) / 0.95 = 0.474.
  EXPECT_EQ(rec.take(), (Events{"stick 0 0.474 0 25 0"}));

  // A frame without records fires nothing.
  g.update(0.016f);
  EXPECT_TRUE(rec.take().empty());
}

TEST_F(DirectInputPadTest, LostInputIsAcquiredAgainWithoutAMessage)
{
  GamepadDX7& g = gamepad({});
  rec.take();
  log.clear();
  // This press is queued before the input is lost and never reaches the listener; only the later
  // release does, as a "bup" without its "bdown".
  button(joysticks[0], 2, true);
  g.device()->lose_input();
  g.update(0.016f);  // the read fails, the device is acquired again
  EXPECT_TRUE(rec.take().empty());
  EXPECT_EQ(device_lines(), 0u);
  button(joysticks[0], 2, false);
  g.update(0.016f);
  EXPECT_EQ(rec.take(), (Events{"bup 2 0"}));

  // Losing the focus loses the input; without the focus nothing is read at all.
  focus(false);
  // Pressed while unfocused and kept down, so the state can be picked up once the device is
  // acquired again.
  button(joysticks[0], 4, true);
  g.update(0.016f);
  EXPECT_TRUE(rec.take().empty());
  EXPECT_EQ(g.buttons[4], 0);
  focus(true);
  g.update(0.016f);  // the loss is reported now, and the device acquired again
  EXPECT_EQ(g.buttons[4], 0);
  // Recovery takes two updates: the one before only reacquires and leaves the button at 0, this
  // one reads it as held.
  g.update(0.016f);
  EXPECT_EQ(g.buttons[4], 1);
  EXPECT_EQ(device_lines(), 0u);
}

TEST_F(DirectInputPadTest, AFrameReadsAtMostTheBuffer)
{
  GamepadDX7& g = gamepad({});
  rec.take();
  // Each pass flips the button and pumps, giving 300 separate records. The 256-entry buffer keeps
  // the first frame's worth and the other 44 are lost, which is why the second update finds
  // nothing.
  for (int i = 0; i < 300; ++i) button(joysticks[0], 0, i % 2 == 0);
  g.update(0.016f);
  EXPECT_EQ(rec.take().size(), 256u);
  g.update(0.016f);
  EXPECT_TRUE(rec.take().empty());  // the rest overflowed the device buffer
}

TEST_F(DirectInputPadTest, SimpleGamepadMovesAndPresses)
{
  SDL_Joystick* j = attach({0x1234, 0x0002, 2, 8, 0});
  ASSERT_TRUE(InputDX7::add_simple_gamepad_device(SDL_JoystickInstanceID(j)));
  SimpleGamepadDX7 s;
  ASSERT_TRUE(s.initialize(0));
  s.listeners().add_listener(&rec);
  // The same start as in gamepad(): the first update acquires the device, the second takes the
  // starting values, and take() drops their events.
  s.update();
  pump();
  s.update();
  rec.take();
  clock.advance_ms(10);
  axis(j, 1, 32767);
  button(j, 7, true);
  s.update();
  // The button comes first although the axis was moved before it. This is the first reported move,
  // so its elapsed time is the whole tick count rather than the 10 ms just added; the test clock
  // stands still between the update and this line.
  EXPECT_EQ(rec.take(), (Events{"bdown 7 0", "move 0 1 " + std::to_string(inp::ticks_ms()) + " 0"}));
  EXPECT_NEAR(s.y, 1.0f, 1e-4f);
  EXPECT_EQ(s.buttons[7], 1);
  s.uninitialize();
  EXPECT_FALSE(s.bound());
}

TEST_F(DirectInputPadTest, TheModuleUpdatesAndUninitialisesListedPads)
{
  GamepadDX7& g = gamepad({});
  InputSystem system;
  ASSERT_TRUE(system.initialize(nullptr));
  ASSERT_TRUE(system.add_gamepad(&g));
  rec.take();
  button(joysticks[0], 5, true);
  // The pad is never updated directly here, so the event proves that the module passes its update
  // on.
  system.update(16.0f);
  EXPECT_EQ(rec.take(), (Events{"bdown 5 0"}));
  Gamepad* made = InputSystem::create_gamepad("GamepadDX7");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->class_hash(), calc_hash("GamepadDX7"));
  // Objects from the create functions are destroyed through tmp_mem, not with delete.
  mem::tmp_mem().destroy(made);
  SimpleGamepad* simple_made = InputSystem::create_simple_gamepad("SimpleGamepadDX7");
  ASSERT_TRUE(simple_made);
  mem::tmp_mem().destroy(simple_made);
  system.uninitialize();
  EXPECT_FALSE(g.bound());  // uninitialised, not deleted
  // Uninitialising releases the device but keeps its list entry: the lookup gives null while the
  // count stays 1.
  EXPECT_EQ(InputDX7::gamepad_device(0), nullptr);
  EXPECT_EQ(InputDX7::gamepad_count(), 1u);
}

// Force feedback over the pad's rumble motors: the levels are what SDL's Rumble callback receives.
TEST_F(DirectInputPadTest, ForceFeedbackRefusals)
{
  PadShape silent;
  silent.rumble = false;
  // The warning checked next is logged while the pad is being initialised; the pad itself still
  // binds and can be read.
  GamepadDX7& g = gamepad(silent);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ForceFeedbackDeviceDI7", "Device do not support Force Feedback\n"));
  // The same sine effect is created without trouble on a rumble pad in the tests below, so the
  // refusal comes from the device and not from the type.
  EXPECT_FALSE(g.create_effect(3));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ForceFeedbackDeviceDI7", "Unsupported effect (Sine)\n"));
  GamepadDX7& r = gamepad({});
  EXPECT_TRUE(r.force_feedback());
  // 9 is no known effect type, so its name is logged as Unknown.
  EXPECT_FALSE(r.create_effect(9));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ForceFeedbackDeviceDI7", "Unsupported effect (Unknown)\n"));
  EXPECT_FALSE(r.create_effect(2));  // SDL plays no square wave
  EXPECT_TRUE(log.contains(LogLevel::Error, "ForceFeedbackDeviceDI7", "Unsupported effect (Square)\n"));
}

TEST_F(DirectInputPadTest, EffectParameters)
{
  GamepadDX7& g = gamepad({});
  using Effect = ForceFeedbackDeviceDI7::EffectDI7;
  std::unique_ptr<ForceFeedbackEffect> constant(g.create_effect(0));
  std::unique_ptr<ForceFeedbackEffect> ramp(g.create_effect(1));
  std::unique_ptr<ForceFeedbackEffect> sine(g.create_effect(3));
  ASSERT_TRUE(constant && ramp && sine);
  // Pending flags and the description are not in the general effect interface, so the tests look
  // at the concrete type.
  const Effect& c = static_cast<const Effect&>(*constant);
  const Effect& rp = static_cast<const Effect&>(*ramp);
  const Effect& s = static_cast<const Effect&>(*sine);
  EXPECT_EQ(c.pending(), Effect::NoDownload);
  EXPECT_EQ(s.description().period_us, 1000000u);
  EXPECT_EQ(rp.description().ramp_end, 10000);

  struct Gain {
    float in;
    uint32_t gain;
  };
  // Gain is scaled by 10000 and held to 0..10000: 0.25 gives 2500, and 1.0005, which would be
  // 10005, gives 10000.
  for (const Gain& t : {Gain{1.5f, 10000}, Gain{1.0005f, 10000}, Gain{0.25f, 2500}, Gain{-0.0005f, 0}, Gain{-3.0f, 0}}) {
    constant->set_gain(t.in);
    EXPECT_EQ(c.description().gain, t.gain) << t.in;
  }
  struct Magnitude {
    float in;
    int32_t constant, periodic;
  };
  // A constant force keeps its sign, with a range of -10000..10000, while a periodic one starts at
  // 0: -2 becomes -10000 for the first and 0 for the second.
  for (const Magnitude& t : {Magnitude{-2.0f, -10000, 0}, Magnitude{0.5f, 5000, 5000}, Magnitude{1.0005f, 10000, 10000}}) {
    EXPECT_TRUE(constant->set_magnitude(t.in));
    EXPECT_TRUE(sine->set_magnitude(t.in));
    EXPECT_EQ(c.description().magnitude, t.constant) << t.in;
    EXPECT_EQ(s.description().magnitude, t.periodic) << t.in;
  }
  struct Direction {
    Vector3 v;
    int32_t x, y;
  };
  // x is negated, z becomes the device's y, and the vector's own y is ignored; the result is
  // scaled by 10000 without normalising. So (0.5, 0, 0.5) gives -5000, 5000.
  for (const Direction& t : {Direction{{1, 0, 0}, -10000, 0}, Direction{{0.5f, 0, 0.5f}, -5000, 5000},
                             Direction{{0, 1, -0.25f}, 0, -2500}}) {
    constant->set_direction(t.v);
    EXPECT_EQ(c.description().direction[0], t.x);
    EXPECT_EQ(c.description().direction[1], t.y);
  }
  // Setters only change the description and add a flag; the flags pile up until download() sends
  // them.
  EXPECT_EQ(c.pending(), Effect::NoDownload | Effect::Gain | Effect::TypeSpecific | Effect::Direction);

  // Operations of another kind refuse and change nothing.
  EXPECT_FALSE(ramp->set_period(500));
  EXPECT_FALSE(ramp->set_magnitude(0.5f));
  EXPECT_FALSE(sine->set_magnitude(0.1f, 0.2f));
  // The refused calls must leave no flag behind, or the next download would send parameters that
  // never changed.
  EXPECT_EQ(rp.pending(), Effect::NoDownload);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ForceFeedbackDeviceDI7::EffectDI7",
                           "set_magnitude(float) can be used only for periodic and constant effects\n"));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ForceFeedbackDeviceDI7::EffectDI7",
                           "set_magnitude(float, float) can be used only for ramp effects\n"));
  EXPECT_TRUE(ramp->set_magnitude(-1.5f, 0.5f));
  EXPECT_EQ(rp.description().ramp_start, -10000);
  EXPECT_EQ(rp.description().ramp_end, 5000);
  // Times are given in milliseconds and stored in microseconds: 500 becomes 500000.
  EXPECT_TRUE(sine->set_period(500));
  EXPECT_EQ(s.description().period_us, 500000u);

  // Levels and times are clamped separately: 1.5 stops at 10000, 100 ms becomes 100000 us, and the
  // negative fade time becomes 0.
  sine->set_envelope({1.5f, 100, 0.25f, -5});
  EXPECT_TRUE(s.description().has_envelope);
  EXPECT_EQ(s.description().attack_level, 10000u);
  EXPECT_EQ(s.description().attack_us, 100000u);
  EXPECT_EQ(s.description().fade_level, 2500u);
  EXPECT_EQ(s.description().fade_us, 0u);
  // The conversion to microseconds would overflow 32 bits, so the value stops at the largest
  // finite duration instead of wrapping to a short one.
  sine->set_duration(0xFFFFFFFFu);
  EXPECT_EQ(s.description().duration_us, 0xFFFFFFFEu);  // a finite duration never becomes the endless one
}

TEST_F(DirectInputPadTest, EffectsDriveTheMotors)
{
  GamepadDX7& g = gamepad({});
  std::unique_ptr<ForceFeedbackEffect> e(g.create_effect(0));
  ASSERT_TRUE(e);
  // An effect has to be downloaded before it can start or stop; a refused call must not touch the
  // motors, hence the zero call count.
  EXPECT_FALSE(e->start(1));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ForceFeedbackDeviceDI7::EffectDI7", "Effect is not bound\n"));
  EXPECT_FALSE(e->stop());
  EXPECT_EQ(motors[0].calls, 0);

  e->set_magnitude(-0.5f);
  e->set_gain(0.5f);
  ASSERT_TRUE(e->download());
  // A successful download clears the collected flags.
  EXPECT_EQ(static_cast<ForceFeedbackDeviceDI7::EffectDI7&>(*e).pending(), ForceFeedbackDeviceDI7::EffectDI7::NoDownload);
  ASSERT_TRUE(e->start(1));
  // 0.5 x 0.5 x 65535 is 16383.75, which rounds to 16384.
  EXPECT_EQ(motors[0].low, 16384);  // |-0.5| x 0.5 of both motors
  EXPECT_EQ(motors[0].high, 16384);
  ASSERT_TRUE(e->stop());
  EXPECT_EQ(motors[0].low, 0);
  EXPECT_EQ(motors[0].high, 0);

  std::unique_ptr<ForceFeedbackEffect> sine(g.create_effect(3));
  ASSERT_TRUE(sine);
  sine->set_magnitude(1.0f);
  ASSERT_TRUE(sine->download());
  ASSERT_TRUE(sine->start(1));
  // No gain was set on this effect, so the maximum level also shows that a new effect starts at
  // full gain.
  EXPECT_EQ(motors[0].low, 65535);
  ASSERT_TRUE(sine->unload());  // off the device: the motors stop
  EXPECT_EQ(motors[0].low, 0);
  // After unload the effect is back to being unbound, and start is refused as it was before the
  // first download.
  EXPECT_FALSE(sine->start(1));
}

} // namespace
