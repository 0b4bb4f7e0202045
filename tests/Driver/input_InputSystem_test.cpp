#include "Driver/input_InputSystem.h"

#include "Core/core_Hash.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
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
    if (system.initialized()) system.uninitialize();
    inp::refuse_pad_system(false);
    InputWindow::TearDown();
  }
  // The module's node: "mouse_class" and "mouse_sensitivity" when given.
  const DataNode* config(const char* mouse_class, const char* sensitivity = nullptr)
  {
    tree.clear();
    tree.create_root();
    int32_t node = tree.add_node(uint32_t(tree.root()), "InputSystem");
    if (mouse_class) tree.add_attribute(uint32_t(node), "mouse_class")->set_string(tree.alloc_string(mouse_class));
    if (sensitivity) tree.add_attribute(uint32_t(node), "mouse_sensitivity")->set_number(float(std::atof(sensitivity)));
    return tree.node_at(uint32_t(node));
  }
  std::vector<uint32_t> mouse_classes() const
  {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < system.mouse_count(); ++i) out.push_back(system.mouse(i)->class_hash());
    return out;
  }
  DataTree tree;
  InputSystem system;
};

TEST_F(InputSystemTest, DevicesByConfigurationAndByWhatTheMachineOffers)
{
  const uint32_t DX7 = calc_hash("MouseDX7"), Win32 = calc_hash("MouseWin32"), Raw = calc_hash("MouseRaw");
  const uint32_t five[] = {0, 1, 2, 3, 4};
  const char* rdp[] = {"\\\\?\\Root#RDP_MOU#0000#{378de44c}"};
  const uint32_t rdp_id[] = {9};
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
  inp::override_digitizer_flags(inp::DigitizerIntegratedTouch);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inp::refuse_pad_system(c.pads_refused);
    inp::set_raw_mice(c.raw_ids, c.raw_count, c.raw_names);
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
  key(SDL_SCANCODE_B, SDLK_b, true);
  system.update(16);  // the first frame acquires the mouse
  clock.advance_ms(16);
  motion(5, 5, 1, 2);
  system.update(0);  // a zero elapsed time still updates the mice
  EXPECT_EQ(rec.take(), (Events{"down 66", "move 2 4 16"}));
  in->keyboard_listeners()->remove_listener(&rec);
  in->pointer_listeners()->remove_listener(&rec);
  system.uninitialize();
  key(SDL_SCANCODE_B, SDLK_b, false);  // the keyboard is gone from the window's messages
  EXPECT_EQ(rec.take(), Events{});
}

TEST_F(InputSystemTest, TheCursorCounterMovesOneStepAtMost)
{
  EXPECT_TRUE(input_cursor_shown());
  input_show_cursor(true);  // shown already: nothing
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  input_show_cursor(false);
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
  mem::tmp_mem().destroy(m);
  EXPECT_EQ(InputSystem::create_mouse("KeyboardWin32"), nullptr);
  EXPECT_EQ(InputSystem::create_keyboard("MouseDX7"), nullptr);
  // A registered name can be given to another factory.
  InputSystem::register_mouse_class("MouseBall", []() -> Mouse* { return nullptr; });
  EXPECT_EQ(InputSystem::create_mouse("MouseBall"), nullptr);
}

} // namespace
