/*
 * Checks the input module as a whole: which devices it creates from a configuration node and from
 * what the platform offers, and how window events reach listeners and an application's stage. Most
 * tests build a node in a DataTree, initialize the module with it, drive it through the window
 * helpers and compare the outcome. Others cover the button map, the cursor counter and the class
 * registries. The last two work on InputDX7 alone, without a window. The refusal of the pad system
 * is global state, so it is set before the object is created and lifted again afterwards.
 */
#include "Driver/input_InputSystem.h"

#include "Driver/input_Gamepad.h"

#include "Core/core_Application.h"
#include "Core/core_Hash.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Driver/input_GamepadButtonMap.h"
#include "Driver/input_InputDX7.h"
#include "Driver/input_KeyboardWin32.h"
#include "Driver/input_MouseDX7.h"
#include "Driver/input_MouseRaw.h"
#include "Driver/input_MouseWin32.h"
#include "Driver/input_TouchPanel.h"
#include "Platform/input/inp_PadSystem.h"
#include "tests/Driver/input_TestWindow.h"

namespace {

using input_test::Events;

class InputSystemTest : public input_test::InputWindow {
protected:
  void TearDown() override
  {
    // Some tests end the module themselves, hence the check. It has to be down before the window
    // goes.
    if (system.initialized()) system.uninitialize();
    // Lifts the refusal even when a failed ASSERT ended a test early, so it doesn't carry over to
    // the next one.
    inp::refuse_pad_system(false);
    InputWindow::TearDown();
  }
  // The module's node: "mouse_class" and "mouse_sensitivity" when given.
  const DataNode* config(const char* mouse_class, const char* sensitivity = nullptr)
  {
    // Each call starts the tree afresh, so a node from an earlier call must not be used any more.
    tree.clear();
    tree.create_root();
    int32_t node = tree.add_node(uint32_t(tree.root()), "InputSystem");
    // Null leaves the attribute out altogether, which lets a test see the module's default.
    if (mouse_class) tree.add_attribute(uint32_t(node), "mouse_class")->set_string(tree.alloc_string(mouse_class));
    if (sensitivity) tree.add_attribute(uint32_t(node), "mouse_sensitivity")->set_number(float(std::atof(sensitivity)));
    return tree.node_at(uint32_t(node));
  }
  // The class hashes in index order, so the number, the kind and the order of the mice are checked
  // in one comparison.
  std::vector<uint32_t> mouse_classes() const
  {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < system.mouse_count(); ++i) out.push_back(system.mouse(i)->class_hash());
    return out;
  }
  // Declared before the module and so destroyed after it: the nodes given to initialize() outlive
  // their reader.
  DataTree tree;
  InputSystem system;
};

TEST_F(InputSystemTest, DevicesByConfigurationAndByWhatTheMachineOffers)
{
  const uint32_t DX7 = calc_hash("MouseDX7"), Win32 = calc_hash("MouseWin32"), Raw = calc_hash("MouseRaw");
  // One mouse more than the four the module takes.
  const uint32_t five[] = {0, 1, 2, 3, 4};
  // A remote desktop session's mouse, recognized through its device name. With this one passed
  // over no raw mouse is left, and the module falls back to MouseDX7.
  const char* rdp[] = {"\\\\?\\Root#RDP_MOU#0000#{378de44c}"};
  const uint32_t rdp_id[] = {9};
  // One start of the module: what is asked for, what the platform offers, the mice expected and a
  // log text to look for. Null in mouse_class means no attribute, and null in note means no log
  // check.
  struct Case {
    const char* name;
    const char* mouse_class;
    bool pads_refused;
    const uint32_t* raw_ids;
    uint32_t raw_count;
    const char* const* raw_names;
    std::vector<uint32_t> mice;
    const char* note;
  };
  // When the class asked for yields no mouse, MouseDX7 takes its place; without the pad system it
  // is MouseWin32. Five raw mice use up indices 0 to 3, so the last one created is #3.
  const Case cases[] = {
      {"no configuration", nullptr, false, nullptr, 0, nullptr, {DX7}, nullptr},
      {"a named class", "MouseWin32", false, nullptr, 0, nullptr, {Win32}, nullptr},
      {"an unknown class falls back", "MouseBall", false, nullptr, 0, nullptr, {DX7}, nullptr},
      {"raw mice: four of five", "MouseRaw", false, five, 5, nullptr, {Raw, Raw, Raw, Raw},
       "created raw-input mouse #3  \"system mouse\"\n"},
      {"a remote desktop's mouse is skipped", "MouseRaw", false, rdp_id, 1, rdp, {DX7}, "ignoring RDP-mouse"},
      {"no pad system: the window-message mouse whatever is asked", "MouseRaw", true, nullptr, 0, nullptr, {Win32},
       nullptr},
  };
  // Pretends that the machine has a touch digitizer, so that whether a panel exists depends only
  // on the pad system.
  inp::override_digitizer_flags(inp::DigitizerIntegratedTouch);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both overrides come before initialize(), which is where the devices are chosen.
    inp::refuse_pad_system(c.pads_refused);
    inp::set_raw_mice(c.raw_ids, c.raw_count, c.raw_names);
    // Otherwise a message from the row before could satisfy this row's checks.
    log.clear();
    ASSERT_TRUE(system.initialize(config(c.mouse_class)));
    EXPECT_EQ(mouse_classes(), c.mice);
    ASSERT_TRUE(system.keyboard());
    EXPECT_EQ(system.keyboard()->class_hash(), calc_hash("KeyboardWin32"));
    EXPECT_TRUE(log.contains(LogLevel::Note, "InputSystem", "created \"KeyboardWin32\" keyboard\n"));
    if (c.note) {
      EXPECT_TRUE(log.contains(c.note)) << c.note;
    }
    // Touch and pads only come with the pad system.
    EXPECT_EQ(system.get_touch_panel(false) != nullptr, !c.pads_refused);
    EXPECT_EQ(system.get_touch_panel(true), nullptr);
    EXPECT_EQ(system.get_raw_gamepad(0), nullptr);
    EXPECT_EQ(app_services::input(), &system);
    // The same object is initialized again for the next row, so everything it created and
    // published has to be gone here.
    ASSERT_TRUE(system.uninitialize());
    EXPECT_EQ(system.keyboard(), nullptr);
    EXPECT_EQ(system.mouse_count(), 0u);
    EXPECT_EQ(app_services::input(), nullptr);
    EXPECT_FALSE(InputDX7::available());
  }
}

TEST_F(InputSystemTest, ListenersReachTheDevicesAndTheFrameUpdatesTheMice)
{
  ASSERT_TRUE(system.initialize(config(nullptr, "2")));
  ASSERT_EQ(system.mouse_count(), 1u);
  EXPECT_FLOAT_EQ(system.mouse(0)->get_sensitivity(), 2.0f);
  InputServices* in = app_services::input();
  ASSERT_TRUE(in);
  in->keyboard_listeners()->add_listener(&rec);
  in->pointer_listeners()->add_listener(&rec);
  // The key reaches its listener through the window's messages, while the mouse is only read
  // inside update(). That is why the key comes first in the list.
  key(SDL_SCANCODE_B, SDLK_b, true);
  system.update(16);  // the first frame acquires the mouse
  clock.advance_ms(16);
  motion(5, 5, 1, 2);
  system.update(0);  // a zero elapsed time still updates the mice
  // The motion of 1 and 2 times the sensitivity 2 gives 2 and 4; 16 is the time the clock was
  // advanced.
  EXPECT_EQ(rec.take(), (Events{"down 66", "move 2 4 16"}));
  // Taken off before uninitialize(), after which the service is no longer published.
  in->keyboard_listeners()->remove_listener(&rec);
  in->pointer_listeners()->remove_listener(&rec);
  system.uninitialize();
  key(SDL_SCANCODE_B, SDLK_b, false);  // the keyboard is gone from the window's messages
  EXPECT_EQ(rec.take(), Events{});
}

// The application base listens to the real devices and hands their events to its stage.
TEST_F(InputSystemTest, TheApplicationsStageHearsTheKeyboardAndTheMouse)
{
  // Overrides four of the stage's handlers: key down, key up, pointer button down and pointer
  // move. The release of the right button therefore leaves no trace in the list.
  struct RecStage : Stage {
    void on_key_event_1(uint32_t vk) override { seen.push_back("key1 " + std::to_string(vk)); }
    void on_key_event_2(uint32_t vk) override { seen.push_back("key2 " + std::to_string(vk)); }
    void on_pointer_event_1(uint32_t b) override { seen.push_back("ptr1 " + std::to_string(b)); }
    void on_pointer_event_3(float dx, float dy, uint32_t ms) override
    {
      seen.push_back("ptr3 " + input_test::num(dx) + " " + input_test::num(dy) + " " + std::to_string(ms));
    }
    Events seen;
  } stage;
  struct Game : Application {} app;
  // The module must be running before app.initialize(), which adds the application to the devices'
  // listeners. app.uninitialize() takes it off again, as the counts of 0 at the end show.
  ASSERT_TRUE(system.initialize(config("MouseWin32")));
  app.add_stage(&stage, 1);
  app.initialize();
  app.switch_to(1);
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
  // The first motion only gives the mouse a position to measure from; the second is reported as 13
  // - 10 = 3 and 14 - 10 = 4.
  motion(10, 10, 0, 0);
  motion(13, 14, 3, 4);
  mouse_button(SDL_BUTTON_RIGHT, true);
  mouse_button(SDL_BUTTON_RIGHT, false);
  EXPECT_EQ(stage.seen, (Events{"key1 13", "key2 13", "ptr3 3 4 0", "ptr1 1"}));
  EXPECT_EQ(app.last_input_kind(), Application::InputKeyboard);  // all at running time 0: the keyboard wins ties
  app.uninitialize();
  EXPECT_EQ(system.keyboard()->listeners().count(), 0u);
  EXPECT_EQ(system.mouse(0)->listeners().count(), 0u);
}

// The module hands its "gamepad_button_map" node over at start-up.
TEST_F(InputSystemTest, TheConfiguredButtonMap)
{
  // The map is global and outlives the module, so it is emptied here and again at the end to keep
  // the tests apart.
  reset_gamepad_button_map();
  const DataNode* cfg = config(nullptr);
  // The map's nodes are added below the module's node before initialize(), since that is when they
  // are read.
  const uint32_t module = uint32_t(tree.node_id(cfg));
  const uint32_t map = uint32_t(tree.add_node(module, "gamepad_button_map"));
  struct Button {
    const char* vb;
    float id;  // < 0: no "id"
  };
  const Button buttons[] = {
      {"VB_PS_CROSS", 3},  // any case
      {"vb_ps_start", 9},
      {"vb_PS_Start", 12},  // a later node wins
      {"vb_PS_L2", -1},     // without an id: skipped
      {"vb_PS_Turbo", 4},   // no such button
  };
  for (const Button& b : buttons) {
    const uint32_t n = uint32_t(tree.add_node(map, "button"));
    tree.add_attribute(n, "vb")->set_string(tree.alloc_string(b.vb));
    if (b.id >= 0) tree.add_attribute(n, "id")->set_number(b.id);
  }
  // A child that isn't a "button": it has an id but names no button to give it to.
  tree.add_attribute(uint32_t(tree.add_node(map, "other")), "id")->set_number(1);
  ASSERT_TRUE(system.initialize(cfg));
  EXPECT_EQ(configured_gamepad_button(Gamepad::vb_PS_Cross), 3u);
  EXPECT_EQ(configured_gamepad_button(Gamepad::vb_PS_Start), 12u);
  EXPECT_EQ(configured_gamepad_button(Gamepad::vb_PS_L2), GamepadButtonNone);
  EXPECT_EQ(configured_gamepad_button(Gamepad::vb_PS_Square), GamepadButtonNone);  // unmapped means none
  EXPECT_EQ(configured_gamepad_button(16), GamepadButtonNone);
  load_gamepad_button_map(nullptr);  // changes nothing
  EXPECT_EQ(configured_gamepad_button(Gamepad::vb_PS_Cross), 3u);
  reset_gamepad_button_map();
}

TEST_F(InputSystemTest, TheCursorCounterMovesOneStepAtMost)
{
  EXPECT_TRUE(input_cursor_shown());
  input_show_cursor(true);  // shown already: nothing
  // SDL_QUERY reads the cursor's state without changing it.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  input_show_cursor(false);
  // Hiding twice must not count twice: the single call to show it below has to bring the cursor
  // back.
  input_show_cursor(false);
  EXPECT_FALSE(input_cursor_shown());
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  input_show_cursor(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(InputSystemTest, TheOneInstanceAndTheClassRegistries)
{
  InputSystem& a = InputSystem::instance();
  EXPECT_EQ(&a, &InputSystem::instance());
  EXPECT_STREQ(a.name(), "InputSystem");
  EXPECT_TRUE(a.update_when_frozen());
  InputSystem::destroy_instance();
  ASSERT_TRUE(system.initialize(nullptr));  // fills the registries
  Mouse* m = InputSystem::create_mouse("MouseWin32");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->class_hash(), calc_hash("MouseWin32"));
  // The caller owns what create_mouse() returns and has to destroy it through tmp_mem().
  mem::tmp_mem().destroy(m);
  // Mice and keyboards have separate registries, so a name from one is unknown to the other, and
  // an unknown name gives null.
  EXPECT_EQ(InputSystem::create_mouse("KeyboardWin32"), nullptr);
  EXPECT_EQ(InputSystem::create_keyboard("MouseDX7"), nullptr);
  // A registered name can be given to another factory.
  InputSystem::register_mouse_class("MouseBall", []() -> Mouse* { return nullptr; });
  EXPECT_EQ(InputSystem::create_mouse("MouseBall"), nullptr);
}

} // namespace

namespace {

TEST(InputDX7, ResultTexts)
{
  EXPECT_STREQ(InputDX7::error_text(0x8007001E), "Access to the device has been lost: it must be acquired again.");
  EXPECT_STREQ(InputDX7::error_text(0), "The operation completed successfully.");
  const char* first = InputDX7::error_text(0x12345678);
  EXPECT_STREQ(first, "Unrecongnized DInput error [12345678]");
  // Unknown codes share one buffer: the next one overwrites the text already handed out.
  const char* second = InputDX7::error_text(0xDEADBEEF);
  // Compares the two addresses, not the texts, which is what shows the shared buffer. A caller who
  // needs a text for longer has to copy it.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "Unrecongnized DInput error [DEADBEEF]");
  EXPECT_EQ(InputDX7::gamepad_count(), 0u);
  EXPECT_EQ(InputDX7::gamepad_device(0), nullptr);
}

// A repeated create() or destroy() succeeds as well, and the log counts show that the work behind
// it was done once.
TEST(InputDX7, CreatedOnceAndDestroyed)
{
  support::CaptureLog log;
  ASSERT_TRUE(InputDX7::create());
  ASSERT_TRUE(InputDX7::create());
  EXPECT_EQ(log.count("DInput7 created, using version 7.0\n"), 1u);
  EXPECT_TRUE(InputDX7::destroy());
  EXPECT_TRUE(InputDX7::destroy());
  EXPECT_EQ(log.count("DInput destroyed\n"), 1u);
  // The refusal is tried only after the object is destroyed, because create() simply succeeds
  // while one exists.
  inp::refuse_pad_system(true);
  EXPECT_FALSE(InputDX7::create());
  EXPECT_TRUE(log.contains(LogLevel::Error, "Input-DX7", "FAILED to create direct input object:\n"));
  // No fixture lifts the refusal here, so the test has to do it itself.
  inp::refuse_pad_system(false);
}

} // namespace
