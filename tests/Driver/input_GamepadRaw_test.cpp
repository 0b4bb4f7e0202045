/*
 * Checks gamepads at two levels: profile lookup, value decoding, rumble bytes and dead zones on
 * plain objects, and whole pads fed by SDL virtual controllers. In the fixture's tests the
 * controllers are attached first, start() then initializes the module so that it finds them, and
 * each button or axis change is followed by a pump. What comes out is compared as recorded
 * listener text or as the pad's polled state. Rumble travels the other way, from set_vibration()
 * to the virtual controller's callback, which stores the motor values for the test to read.
 */
#include "Driver/input_GamepadRaw.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Driver/input_InputSystem.h"
#include "Platform/input/inp_Events.h"
#include "Platform/input/inp_Hid.h"
#include "tests/Driver/input_TestWindow.h"

namespace {

using input_test::Events;
using input_test::num;

// Turns each listener call into one line of text, so that the order and the number of events are
// compared along with their content. The pad index comes last, except in the d-pad lines, which
// leave it out.
struct PadRecorder : GamepadListener {
  void on_button_down(uint32_t b, uint32_t pad) override { add("bdown " + std::to_string(b) + " " + std::to_string(pad)); }
  void on_button_up(uint32_t b, uint32_t pad) override { add("bup " + std::to_string(b) + " " + std::to_string(pad)); }
  void on_stick(uint32_t s, float dx, float dy, uint32_t ms, uint32_t pad) override
  {
    // Rounded to thousandths, so that float noise from the axis conversion stays out of the text:
    // 450 / 32767 = 0.01373 becomes 0.014.
    add("stick " + std::to_string(s) + " " + num(std::round(dx * 1000) / 1000) + " " + num(std::round(dy * 1000) / 1000) +
        " " + std::to_string(ms) + " " + std::to_string(pad));
  }
  void on_dpad_down(uint32_t d, uint32_t) override { add("ddown " + std::to_string(d)); }
  void on_dpad_up(uint32_t d, uint32_t) override { add("dup " + std::to_string(d)); }
  void add(std::string s) { events.push_back(std::move(s)); }
  // Hands over the events so far and leaves the list empty, so each comparison covers only what
  // came since the last take().
  Events take()
  {
    Events e;
    e.swap(events);
    return e;
  }
  Events events;
};

// The last motor values asked of one virtual controller. The call count tells a call with zeros
// from no call at all.
struct Rumble {
  uint16_t low = 0, high = 0;
  int calls = 0;
};

// SDL calls this with the userdata set in attach(); returning 0 reports success.
int SDLCALL on_rumble(void* user, Uint16 low, Uint16 high)
{
  Rumble* r = static_cast<Rumble*>(user);
  r->low = low, r->high = high, ++r->calls;
  return 0;
}

// Virtual controllers attached before the module starts; their state changes reach the gamepads through
// SDL's queue, the pump and the shell's procedure.
class GamepadTest : public input_test::InputWindow {
protected:
  void SetUp() override
  {
    InputWindow::SetUp();
    // Virtual controllers can only be attached while the joystick subsystem runs, so this comes
    // before any attach().
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override
  {
    // The module goes first, while the controllers it uses are still open and attached.
    if (system.initialized()) system.uninitialize();
    for (SDL_Joystick* j : joysticks) SDL_JoystickClose(j);
    // Counts down because detaching a device shifts the indices of those after it.
    for (int i = SDL_NumJoysticks(); i-- > 0;)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    InputWindow::TearDown();
  }
  // Creates a virtual controller with SDL's full set of standard axes and buttons and keeps it
  // open, since its handle is needed to change its state. The two ids decide which profile the pad
  // gets. The tests call it before start(), because the module takes its controllers when it is
  // initialized.
  SDL_Joystick* attach(uint16_t vendor, uint16_t product)
  {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.vendor_id = vendor;
    d.product_id = product;
    // One bit for each button, and below for each axis: (1 << n) - 1 sets bits 0 to n - 1, so six
    // axes give 0x3F.
    d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.name = "virtual pad";
    d.Rumble = &on_rumble;
    // joysticks.size() is the index this controller is about to get, so rumbles[i] belongs to
    // joysticks[i]. SDL keeps the pointer, hence a fixed array that never moves; its 16 places
    // limit the attach() calls in one test.
    d.userdata = &rumbles[joysticks.size()];
    const int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_TRUE(j) << SDL_GetError();
    joysticks.push_back(j);
    return j;
  }
  void start()
  {
    ASSERT_TRUE(system.initialize(nullptr));
    // Clears what attaching may have queued before the test makes its own input.
    pump();
  }
  // Dereferences the module's pointer unchecked, so i must be the index of an existing pad.
  GamepadRaw& pad(uint32_t i) { return *static_cast<GamepadRaw*>(system.raw_gamepad(i)); }
  // Pumps after the single change, so each call arrives by itself and events come in the order of
  // the calls.
  void press(SDL_Joystick* j, SDL_GameControllerButton b, bool down)
  {
    SDL_JoystickSetVirtualButton(j, b, down ? 1 : 0);
    pump();
  }
  void stick(SDL_Joystick* j, SDL_GameControllerAxis a, int16_t v)
  {
    SDL_JoystickSetVirtualAxis(j, a, v);
    pump();
  }

  InputSystem system;
  std::vector<SDL_Joystick*> joysticks;
  Rumble rumbles[16];
  PadRecorder rec;
  input_test::Recorder rec_keys;
};

TEST(GamepadProfiles, ByVendorAndProduct)
{
  struct Case {
    uint16_t vendor, product;
    bool known;
    // vibration is the kind of rumble report: 1 makes 32 bytes, 2 makes 8 and 0 makes none, as
    // GamepadRumbleReports shows.
    uint32_t vibration, start_usage;
  };
  // The ids in the last row are unknown, yet they get a usable profile with the same values as the
  // first row.
  const Case cases[] = {
      {0x045E, 0x028E, true, 2, 8},  {0x24C6, 0xFAFE, true, 2, 8},  {0x054C, 0x05C4, true, 1, 14},
      {0x054C, 0x09CC, true, 1, 14}, {0x054C, 0x0268, true, 0, 14}, {0x046D, 0xC216, true, 0, 10},
      {0x1234, 0x5678, false, 2, 8},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a lookup that leaves the flag untouched
    // fails.
    bool known = !c.known;
    const GamepadProfile& p = gamepad_profile(c.vendor, c.product, &known);
    EXPECT_EQ(known, c.known) << std::hex << c.vendor << ":" << c.product;
    EXPECT_EQ(p.vibration, c.vibration) << std::hex << c.vendor << ":" << c.product;
    EXPECT_EQ(p.button_usage[Gamepad::vb_PS_Start], c.start_usage) << std::hex << c.vendor << ":" << c.product;
  }
}

// Value inputs as a device describes them: the decoder keeps 16 at most, sign-extends a negative logical
// minimum, keeps all bits of a 32-bit field and reads an input without a range as centred.
TEST(GamepadValueInputs, RangesFromTheCaps)
{
  bool known = false;
  const GamepadProfile& p = gamepad_profile(0x045E, 0x028E, &known);
  const uint32_t x = p.axis_usage[0];
  struct Case {
    int32_t min, max;
    uint16_t bits;
    uint32_t value;
    float stick;
  };
  // The range maps to -1..1: 255 in 0..255 gives 2 * 255 / 255 - 1 = 1. The range 5..5 has no
  // width to divide by and gives 0. The first value is 0xFFFF8000, the 32-bit form of -32768.
  const Case cases[] = {
      {-32768, 32767, 16, uint32_t(-32768), -1.0f}, {-32768, 32767, 16, 32767, 1.0f},
      {0, 0x7FFFFFFF, 32, 0x7FFFFFFF, 1.0f},         {0, 255, 8, 255, 1.0f},
      {5, 5, 8, 5, 0.0f},
  };
  for (const Case& c : cases) {
    // A new pad for each row, so that no stick value is left over from the row before.
    GamepadRaw pad;
    inp::HidValueCap cap;
    cap.usage = uint16_t(x), cap.logical_min = c.min, cap.logical_max = c.max, cap.bit_size = c.bits;
    pad.use_value_caps(p, &cap, 1);
    ASSERT_EQ(pad.value_input_count(), 1u);
    EXPECT_EQ(pad.value_input(0).minimum, uint32_t(c.min)) << c.min;
    inp::HidReport r;
    r.value_count = 1;
    r.values[0].usage = uint16_t(x);
    r.values[0].value = c.value;
    // Handed over directly, so no device, queue or focus takes part in this test.
    pad.on_report(r);
    EXPECT_NEAR(pad.sticks[0], c.stick, 1e-4f) << c.min << " " << c.max << " " << c.value;
  }
  support::CaptureLog log;
  inp::HidValueCap many[20];
  GamepadRaw pad;
  pad.use_value_caps(p, many, 20);
  EXPECT_EQ(pad.value_input_count(), GamepadRaw::MaxValueInputs);
  EXPECT_TRUE(log.contains(LogLevel::Error, "GamepadRaw", "more than 16 value inputs, keeping the first\n"));
}

TEST(GamepadRumbleReports, BytesAsThePadsReadThem)
{
  uint8_t r[32];
  // Strengths outside 0..1 are clamped: 1.5 becomes 1 and is sent as 0xFF, -0.2 becomes 0.
  ASSERT_EQ(GamepadRaw::vibration_report(1, 1.5f, -0.2f, r), 32u);
  uint8_t ds4[32] = {0x05, 0x01, 0x00, 0x00, 0xFF, 0x00};
  EXPECT_EQ(std::memcmp(r, ds4, 32), 0);
  // 0.5 * 255 = 127.5 is cut to 127, which is 0x7F.
  ASSERT_EQ(GamepadRaw::vibration_report(2, 0.5f, 1.0f, r), 8u);
  const uint8_t x360[8] = {0x00, 0x08, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(r, x360, 8), 0);
  EXPECT_EQ(GamepadRaw::vibration_report(0, 1.0f, 1.0f, r), 0u);  // no report for a pad without one
}

TEST(GamepadSticks, DeadZoneTable)
{
  struct Case {
    float x, y, ox, oy;
  };
  // The zone is measured on the length of the vector and the rest is stretched to reach 1: 0.65
  // gives (0.65 - 0.3) / (1 - 0.3) = 0.5. The corner (1, 1) has length 1.414 and is shortened to 1
  // in the same direction. A length equal to the zone still gives 0.
  const Case cases[] = {
      {0.2f, 0, 0, 0}, {1, 0, 1, 0}, {0.65f, 0, 0.5f, 0}, {1, 1, 0.70710678f, 0.70710678f}, {0, -0.3f, 0, 0},
  };
  GamepadRaw p;
  for (const Case& c : cases) {
    p.sticks[2] = c.x, p.sticks[3] = c.y;  // the right stick
    Vector2 out;
    p.get_stick(&out, 1, 0.3f);
    EXPECT_NEAR(out.x, c.ox, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(out.y, c.oy, 1e-5f) << c.x << "," << c.y;
  }
}

TEST_F(GamepadTest, PadsTakeTheControllersInOrderWithTheirProfiles)
{
  attach(0x054C, 0x05C4);
  attach(0x045E, 0x028E);
  attach(0x1234, 0x5678);
  start();
  ASSERT_EQ(system.raw_gamepad_count(), 3u);
  EXPECT_TRUE(log.contains(LogLevel::Note, "InputSystem", "3 gamepads detected\n"));
  const uint32_t vibration[3] = {1, 2, 2};
  for (uint32_t i = 0; i < 3; ++i) {
    // Compared by instance id, which stays with a controller while its device index may shift.
    EXPECT_EQ(pad(i).device(), uint32_t(SDL_JoystickInstanceID(joysticks[i]))) << i;
    EXPECT_EQ(pad(i).profile().vibration, vibration[i]) << i;
    EXPECT_EQ(pad(i).value_input_count(), 5u);
  }
  // Exactly one fallback: the two known controllers must not log it, and the third does so with
  // its ids in hexadecimal.
  EXPECT_EQ(log.count("using X360-profile"), 1u);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "GamepadRaw", "unknown vendor/product : 1234 5678, using X360-profile\n"));
  EXPECT_EQ(app_services::input()->get_raw_gamepad(0), system.raw_gamepad(0));
  EXPECT_EQ(system.get_raw_gamepad(3), nullptr);
  // A device is taken once: a fourth pad finds none left.
  GamepadRaw late;
  late.initialize(3);
  EXPECT_EQ(late.device(), GamepadRaw::NoDevice);
}

TEST_F(GamepadTest, ElevenControllersMakeEightPads)
{
  // Eight pads are the limit, so 11 - 8 = 3 controllers are left out.
  for (int i = 0; i < 11; ++i) attach(0x045E, 0x028E);
  start();
  EXPECT_TRUE(log.contains(LogLevel::Warning, "InputSystem", "11 HID-devices detected, ignoring last 3"));
  EXPECT_EQ(system.raw_gamepad_count(), 8u);
}

TEST_F(GamepadTest, ButtonsHatAndSticksThroughTheQueue)
{
  SDL_Joystick* j = attach(0x054C, 0x05C4);
  start();
  pad(0).listeners().add_listener(&rec);
  rec.take();
  press(j, SDL_CONTROLLER_BUTTON_A, true);  // Cross: usage 2 on this profile
  // On this profile an axis can act as a button: the left trigger at 30000 of 32767 comes out as
  // usage 7, which is L2.
  stick(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000);  // held across a second report: no new down
  EXPECT_EQ(rec.take(), (Events{"bdown 2 0", "bdown 7 0"}));
  EXPECT_TRUE(pad(0).is_down(Gamepad::vb_PS_Cross));
  EXPECT_TRUE(pad(0).is_down(Gamepad::vb_PS_L2));
  press(j, SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_EQ(rec.take(), (Events{"bup 2 0"}));

  press(j, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  EXPECT_EQ(rec.take(), (Events{"ddown 0"}));
  // A diagonal counts as both directions at once. With up still held only the new direction goes
  // down, and each later release brings up only its own.
  press(j, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);  // north-east
  press(j, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  press(j, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  EXPECT_EQ(rec.take(), (Events{"ddown 1", "dup 0", "dup 1"}));

  // Drifts below a hundredth add up; the event carries the whole change.
  const int16_t step = 150;  // about 0.0046
  // 150 / 32767 = 0.0046 and 300 / 32767 = 0.0092 stay below 0.01, so no event is sent and
  // sticks[0] itself doesn't move. 450 / 32767 = 0.0137 is over it and is sent as a single change
  // from 0.
  stick(j, SDL_CONTROLLER_AXIS_LEFTX, step);
  stick(j, SDL_CONTROLLER_AXIS_LEFTX, 2 * step);
  EXPECT_EQ(rec.take(), Events{});
  EXPECT_NEAR(pad(0).sticks[0], 0.0f, 1e-3f);
  stick(j, SDL_CONTROLLER_AXIS_LEFTX, 3 * step);
  EXPECT_EQ(rec.take(), (Events{"stick 0 0.014 0 0 0"}));
  stick(j, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
  EXPECT_EQ(rec.take(), (Events{"stick 1 0 -1 0 0"}));
  EXPECT_FLOAT_EQ(pad(0).sticks[3], -1.0f);
  pad(0).listeners().remove_listener(&rec);
}

TEST_F(GamepadTest, TriggersAreNoButtonsOnTheXbox360Profile)
{
  SDL_Joystick* j = attach(0x045E, 0x028E);
  start();
  stick(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  press(j, SDL_CONTROLLER_BUTTON_START, true);
  // The same trigger that is a button on the DualShock 4 profile is none here, even at full
  // travel. Start, pressed meanwhile, proves that the reports do arrive.
  EXPECT_FALSE(pad(0).is_down(Gamepad::vb_PS_L2));
  EXPECT_TRUE(pad(0).is_down(Gamepad::vb_PS_Start));
  EXPECT_FALSE(pad(0).is_down(Gamepad::vb_PS_Up));  // the d-pad is read from the d-pad state
  EXPECT_FALSE(pad(0).is_down(40));
}

TEST_F(GamepadTest, RumbleReachesThePadsMotors)
{
  attach(0x054C, 0x05C4);
  attach(0x045E, 0x028E);
  attach(0x054C, 0x0268);  // no rumble report of its own
  start();
  pad(0).set_vibration(0.5f, 1.0f);  // DualShock 4: a weak, b strong
  pad(1).set_vibration(0.5f, 1.0f);  // Xbox 360: a strong, b weak
  pad(2).set_vibration(1.0f, 1.0f);
  // SDL's low value drives the strong, low-frequency motor, so b = 1.0 lands in low on the first
  // pad and in high on the second. A strength byte is widened to 16 bits by 257: 0.5 becomes 127
  // and then 32639, while 255 * 257 = 0xFFFF.
  EXPECT_EQ(rumbles[0].calls, 1);
  EXPECT_EQ(rumbles[0].low, 0xFFFF);
  EXPECT_EQ(rumbles[0].high, 127 * 257);
  EXPECT_EQ(rumbles[1].calls, 1);
  EXPECT_EQ(rumbles[1].low, 127 * 257);
  EXPECT_EQ(rumbles[1].high, 0xFFFF);
  EXPECT_EQ(rumbles[2].calls, 0);
}

// SDL ends a rumble after its longest duration (65.5 s). Held with no input event coming in, the
// rumble is renewed by the module's update, so after 70 s it still runs.
TEST_F(GamepadTest, ARumbleHeldSeventySecondsStillRuns)
{
  SDL_Joystick* j = attach(0x054C, 0x05C4);
  start();
  const uint32_t handle = uint32_t(SDL_JoystickInstanceID(j));
  const uint32_t t0 = inp::ticks_ms();
  pad(0).set_vibration(0.5f, 1.0f);
  ASSERT_EQ(rumbles[0].calls, 1);
  // Nothing is pumped inside the loop, so only system.update() can renew the rumble. Without a
  // renewal the check fails at step 66 at the latest, when 65.5 s have passed.
  for (int s = 1; s <= 70; ++s) {
    clock.advance_s(1.0);
    system.update(1000.0f);
    uint32_t until = 0;
    ASSERT_TRUE(inp::hid_rumble_until(handle, &until)) << s << " s";
    EXPECT_GT(until, inp::ticks_ms()) << "the rumble ran out after " << s << " s";
  }
  // Shows that the ticks follow the test's clock, so the loop covered seventy seconds without
  // waiting for them.
  EXPECT_EQ(inp::ticks_ms() - t0, 70000u);
  // Switched off, nothing renews it.
  pad(0).set_vibration(0.0f, 0.0f);
  clock.advance_s(40.0);
  system.update(1000.0f);
  uint32_t until = 0;
  EXPECT_FALSE(inp::hid_rumble_until(handle, &until));
  EXPECT_EQ(rumbles[0].low, 0);
  EXPECT_EQ(rumbles[0].high, 0);
}

// A key or pad button pressed and released between two updates is seen as down by code that reads
// the state during the next update, once; a key held across updates is seen exactly while held.
TEST_F(GamepadTest, ATapBetweenTwoUpdatesIsSeenOnce)
{
  SDL_Joystick* j = attach(0x054C, 0x05C4);
  start();
  Keyboard* kb = system.keyboard();
  ASSERT_NE(kb, nullptr);
  kb->listeners().add_listener(&rec_keys);
  // Runs three updates and notes after each whether the state reads as down, which tells a tap
  // seen once from one missed, seen late or stuck.
  auto updates_seeing = [&](auto down) {
    std::vector<bool> seen;
    for (int u = 0; u < 3; ++u) {
      system.update(16.0f);
      seen.push_back(down());
    }
    return seen;
  };
  const std::vector<bool> once = {true, false, false};
  key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
  // The key is up again before any update runs, so reading only the live state would give false
  // all three times.
  key(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
  EXPECT_EQ(updates_seeing([&] { return Keyboard::is_pressed(kb, ' '); }), once);
  // Holding the state over for one update adds no events: the listeners hear one down and one up.
  EXPECT_EQ(rec_keys.take(), (Events{"down 32", "up 32"}));

  press(j, SDL_CONTROLLER_BUTTON_A, true);
  press(j, SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_EQ(updates_seeing([&] { return pad(0).is_down(Gamepad::vb_PS_Cross); }), once);

  // Held over two updates, released before the third: seen in the two, not after.
  key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
  system.update(16.0f);
  EXPECT_TRUE(Keyboard::is_pressed(kb, ' '));
  system.update(16.0f);
  EXPECT_TRUE(Keyboard::is_pressed(kb, ' '));
  key(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
  // The earlier updates have already shown the key as down, so this release isn't held over for
  // another one.
  EXPECT_EQ(updates_seeing([&] { return Keyboard::is_pressed(kb, ' '); }), (std::vector<bool>{false, false, false}));
  kb->listeners().remove_listener(&rec_keys);
}

// Without the focus the window hears no controller, as it hears no key.
TEST_F(GamepadTest, NoReportsWithoutTheFocus)
{
  SDL_Joystick* j = attach(0x054C, 0x05C4);
  start();
  pad(0).listeners().add_listener(&rec);
  focus(false);
  press(j, SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(rec.take(), Events{});
  focus(true);
  press(j, SDL_CONTROLLER_BUTTON_B, true);
  // The press of A was withheld, not lost: the first report after the focus returns carries the
  // whole button state, so A's down comes along with B's.
  EXPECT_EQ(rec.take(), (Events{"bdown 2 0", "bdown 3 0"}));
  pad(0).listeners().remove_listener(&rec);
}

} // namespace
