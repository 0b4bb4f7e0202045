// The Dear ImGui glue: its context on "StdMem", the font atlas copied into a render texture, and the
// library's input block fed from key, mouse and finger events pushed through the SDL queue.
#include "Engine/Render2D/dbg_ImGui.h"

#include <imgui.h>

#include <filesystem>

#include "Core/mem_Allocator.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_Mouse.h"
#include "Platform/input/inp_Touch.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/Driver/input_TestWindow.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"

namespace {

// Drives the ImGui glue from input events and reads the results back from the library's IO block
// and the font texture. The window fixture's helpers push SDL events; key and finger results are
// checked straight after the push, while buffered mouse buttons, wheel and relative motion need
// poll_mouse() first. A few values are handed directly to the listeners instead. The input system
// has to be up before the glue, because the glue is fed through the devices' listener lists, and
// teardown undoes the two in reverse order.
class ImGuiGlue : public input_test::InputWindow {
protected:
  void SetUp() override
  {
    support::render_env();
    InputWindow::SetUp();
    // Set before start() initializes the input system, so the finger case finds a touch panel
    // without depending on the machine's hardware.
    inp::override_digitizer_flags(int64_t(inp::DigitizerIntegratedTouch | inp::DigitizerReady));
  }
  void TearDown() override
  {
    // After a case that has already shut the glue down this is a second call, so shutdown has to
    // tolerate being repeated.
    dbg::ImGui::shutdown();
    if (InputSystem::instance().initialized()) InputSystem::instance().uninitialize();
    InputSystem::destroy_instance();
    InputWindow::TearDown();
  }
  void start()
  {
    ASSERT_TRUE(InputSystem::instance().initialize(nullptr));
    pump();
    poll_mouse(); // the buffered mouse acquires at its first update
    dbg::ImGui::init(false);
  }
  // The buffered mouse hands on what SDL queued when it is updated, once a frame.
  void poll_mouse()
  {
    if (Mouse* m = InputSystem::instance().mouse(0)) m->update();
  }
  ImGuiIO& io() { return ::ImGui::GetIO(); }
};

TEST_F(ImGuiGlue, ContextOnStdMemWithTheSettingsAndNoIniFile)
{
  support::TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  // The ini name is relative, so a settings file written by the library would land in this
  // directory, where the check after shutdown looks for it.
  std::filesystem::current_path(dir.path());

  const mem::AllocStats s0 = mem::std_mem().stats();
  start();
  const mem::AllocStats s1 = mem::std_mem().stats();
  EXPECT_GT(s1.alloc_count, s0.alloc_count + 10);
  EXPECT_GT(s1.current, s0.current + 100000); // the context and the atlas pixels
  EXPECT_EQ(io().DisplaySize.x, float(Width));
  EXPECT_EQ(io().DisplaySize.y, float(Height));
  EXPECT_FLOAT_EQ(io().DeltaTime, 1.0f / 60.0f);
  EXPECT_STREQ(io().IniFilename, "imgui.ini");
  // KeyMap holds indices into KeysDown, here the key codes for Tab and Z; -1 leaves a library key
  // unmapped.
  EXPECT_EQ(io().KeyMap[ImGuiKey_Tab], 9);
  EXPECT_EQ(io().KeyMap[ImGuiKey_Z], 90);
  EXPECT_EQ(io().KeyMap[ImGuiKey_Space], -1);
  EXPECT_EQ(io().KeyMap[ImGuiKey_Insert], -1);
  // Three fonts: the library's own, the mono face at 11 and the tiny one at 10 pixels.
  ASSERT_EQ(io().Fonts->Fonts.Size, 3);
  EXPECT_FLOAT_EQ(io().Fonts->Fonts[1]->FontSize, 11.0f);
  EXPECT_FLOAT_EQ(io().Fonts->Fonts[2]->FontSize, 10.0f);
  EXPECT_EQ(io().Fonts->ConfigData[1].OversampleH, 3);
  EXPECT_EQ(io().Fonts->ConfigData[2].OversampleV, 2);
  dbg::ImGui::shutdown();
  EXPECT_EQ(::ImGui::GetCurrentContext(), nullptr);
  // Compared with the level after start(), not before it, because the input system is still up and
  // keeps its own allocations.
  EXPECT_LT(mem::std_mem().stats().current, s1.current - 100000);
  EXPECT_FALSE(dir.exists("imgui.ini"));
  // Step out before dir is destroyed at the end of the case, so it is no longer the current
  // directory by then.
  std::filesystem::current_path(before);
  // Events after the shutdown reach no context.
  key(SDL_SCANCODE_A, SDLK_a, true);
  motion(10, 10, 1, 1);
}

TEST_F(ImGuiGlue, TheAtlasTextureHoldsTheAtlasPixels)
{
  start();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // The atlas owns these pixels; they must not be freed here and are valid only while the context
  // lives.
  io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  const rhi::Handle tex = dbg::ImGui::font_texture();
  ASSERT_NE(tex, rhi::InvalidHandle);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(io().Fonts->TexID), uintptr_t(tex));
  const gpu::test::Image img = gpu::test::read_back(rhi::get_device_texture(tex));
  ASSERT_EQ(img.width, uint32_t(w));
  ASSERT_EQ(img.height, uint32_t(h));
  size_t differ = 0, ink = 0;
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    const uint8_t* p = pixels + 4 * i;
    const uint8_t* q = img.bgra.data() + 4 * i;
    // The atlas is RGBA and the read-back BGRA, so red and blue swap places: atlas bytes 10, 20,
    // 30, 40 must read back as 30, 20, 10, 40.
    differ += q[0] != p[2] || q[1] != p[1] || q[2] != p[0] || q[3] != p[3];
    // Counting texels with non-zero alpha keeps two blank images from passing as a match.
    ink += p[3] != 0;
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(ink, 1000u);
}

TEST_F(ImGuiGlue, KeysCharactersButtonsAndTheWheel)
{
  start();
  key(SDL_SCANCODE_A, SDLK_a, true);
  EXPECT_TRUE(io().KeysDown[65]);
  key(SDL_SCANCODE_A, SDLK_a, false);
  EXPECT_FALSE(io().KeysDown[65]);
  // A code past the key table changes nothing.
  bool before[512];
  std::memcpy(before, io().KeysDown, sizeof before);
  // Called on the listeners directly, since 600 has to arrive unchanged to test the bound of the
  // 512-entry table.
  for (uint32_t i = 0; i < InputSystem::instance().keyboard()->listeners().count(); ++i)
    InputSystem::instance().keyboard()->listeners().at(i).listener->on_key_down(600);
  EXPECT_EQ(std::memcmp(before, io().KeysDown, sizeof before), 0);
  InputSystem::instance().keyboard()->listeners().dispatch(&KeyboardListener::on_char, 0x263Au);
  // A size of exactly one also shows that the earlier A press queued no character of its own.
  EXPECT_EQ(io().InputQueueCharacters.Size, 1);
  EXPECT_EQ(io().InputQueueCharacters[0], 0x263A);
  mouse_button(SDL_BUTTON_RIGHT, true);
  poll_mouse();
  // SDL numbers the right button 3, while the library's MouseDown has it at index 1.
  EXPECT_TRUE(io().MouseDown[1]);
  mouse_button(SDL_BUTTON_RIGHT, false);
  poll_mouse();
  EXPECT_FALSE(io().MouseDown[1]);
  Mouse* m = InputSystem::instance().mouse(0);
  m->listeners().dispatch(&MouseListener::on_button_down, 3u);
  EXPECT_FALSE(io().MouseDown[3]);
  clock.advance_ms(10);
  wheel(1);
  poll_mouse();
  EXPECT_FLOAT_EQ(io().MouseWheel, 1.0f);
  m->listeners().dispatch(&MouseListener::on_wheel, -2.0f, 0u);
  // Adding would have given 1 - 2 = -1.
  EXPECT_FLOAT_EQ(io().MouseWheel, -2.0f); // set, not added
}

TEST_F(ImGuiGlue, ARelativeMouseMovesThePointerFromTheCentre)
{
  start();
  Mouse* m = InputSystem::instance().mouse(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(dbg::ImGui::pointer_x(), Width / 2.0f);
  EXPECT_EQ(dbg::ImGui::pointer_y(), Height / 2.0f);
  // The mouse may start in either mode; an absolute one is checked first and then switched, so the
  // rest runs in relative mode both ways.
  if (m->mode() == Mouse::Absolute) {
    // The pointer follows the mouse's own position.
    motion(100, 50, 5, -3);
    EXPECT_EQ(io().MousePos.x, m->get_position().x);
    EXPECT_EQ(io().MousePos.y, m->get_position().y);
    m->set_mode(Mouse::Relative);
  }
  // Read after the branch above, which may have moved the pointer off the centre.
  const float x0 = dbg::ImGui::pointer_x(), y0 = dbg::ImGui::pointer_y();
  ASSERT_EQ(m->mode(), uint32_t(Mouse::Relative));
  // At sensitivity 1 a motion of 5, -3 moves the pointer by exactly that many pixels; the event's
  // position of 200, 100 must play no part.
  m->set_sensitivity(1.0f);
  clock.advance_ms(10);
  motion(200, 100, 5, -3);
  poll_mouse();
  EXPECT_EQ(io().MousePos.x, x0 + 5.0f);
  EXPECT_EQ(io().MousePos.y, y0 - 3.0f);
  EXPECT_EQ(dbg::ImGui::pointer_x(), x0 + 5.0f);
}

TEST_F(ImGuiGlue, TheFirstFingerIsTheMouseUntilItLifts)
{
  start();
  ASSERT_NE(InputSystem::instance().get_touch_panel(false), nullptr);
  // SDL gives finger positions as fractions of the window, so 0.25, 0.5 becomes a quarter of the
  // width and half the height in pixels.
  finger(SDL_FINGERDOWN, 1, 0.25f, 0.5f);
  EXPECT_TRUE(io().MouseDown[0]);
  EXPECT_NEAR(io().MousePos.x, 0.25f * Width, 0.01f);
  EXPECT_NEAR(io().MousePos.y, 0.5f * Height, 0.01f);
  // While finger 1 is held, a second finger may neither move the pointer nor, on lifting, release
  // the button.
  finger(SDL_FINGERDOWN, 2, 0.75f, 0.75f);
  finger(SDL_FINGERMOTION, 2, 0.8f, 0.8f);
  EXPECT_NEAR(io().MousePos.x, 0.25f * Width, 0.01f);
  finger(SDL_FINGERUP, 2, 0.8f, 0.8f);
  EXPECT_TRUE(io().MouseDown[0]);
  finger(SDL_FINGERMOTION, 1, 0.5f, 0.25f);
  EXPECT_NEAR(io().MousePos.x, 0.5f * Width, 0.01f);
  EXPECT_NEAR(io().MousePos.y, 0.25f * Height, 0.01f);
  finger(SDL_FINGERUP, 1, 0.5f, 0.25f);
  EXPECT_FALSE(io().MouseDown[0]);
  // -1 means no finger is being followed, which lets the next one that lands take over.
  EXPECT_EQ(dbg::ImGui::tracked_touch(), -1);
  // The next new finger takes over.
  finger(SDL_FINGERDOWN, 3, 0.1f, 0.1f);
  EXPECT_TRUE(io().MouseDown[0]);
  EXPECT_NEAR(io().MousePos.x, 0.1f * Width, 0.01f);
  finger(SDL_FINGERUP, 3, 0.1f, 0.1f);
}

TEST_F(ImGuiGlue, TheRenderFlagAsserts)
{
  ASSERT_TRUE(InputSystem::instance().initialize(nullptr));
  // In place before init so that it catches the assertion; start() is not used because it passes
  // false.
  support::AssertProbe probe;
  dbg::ImGui::init(true);
  EXPECT_TRUE(probe.reported("!render"));
}

} // namespace
