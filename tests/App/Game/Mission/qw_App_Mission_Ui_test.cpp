// The mission's HUD and pages in the running stage: keys pushed as SDL events reach the application
// and the GUI input through the input system, the pause menu's page is built every frame (also while
// the time line is frozen), the frame the mission draws is read back from the screen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Game/qw_App.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Game/qw_App_Mission.h"
#include "tests/App/Game/Mission/qw_MissionShip.h"
#include "App/qw_WindowProc.h"
#include "Core/core_Hash.h"
#include "Core/core_TimeLine.h"
#include "Core/core_Updatable.h"
#include "Driver/input_InputSystem.h"
#include "Engine/Game/g_World.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/gui_GuiInput.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "Platform/input/inp_Keys.h"
#include "Platform/window/win_Window.h"
#include "audio/a_Sound.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_RenderScene.h"

namespace {

using qw::App_Mission;

// The main menu's place: records that it was entered.
struct MenuStage final : Stage {
  int entered = 0;
  void enter() override { ++entered; }
};

// Pixels of the fuel arc's lit capsule colour (64, 165, 255).
uint32_t lit_capsule_pixels(const gpu::test::Image& img)
{
  uint32_t n = 0;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      if ((img.at(x, y) & 0xFFFFFFu) == 0x40A5FFu) ++n;
  return n;
}

uint32_t lit_pixels(const gpu::test::Image& img)
{
  uint32_t n = 0;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      if (img.at(x, y) & 0xFFFFFFu) ++n;
  return n;
}

const GameUI::Item* ui_item(uint32_t id)
{
  const GameUI::Frame* f = GameUI::previous_frame();
  for (uint32_t i = 0; f && i < f->items.count(); ++i)
    if (f->items[i].id == id) return &f->items[i];
  return nullptr;
}

uint32_t ui_selected() { return GameUI::previous_frame() ? GameUI::previous_frame()->selected_id : 0; }

class MissionUi : public support::PlayCaseTest {
protected:
  static constexpr uint32_t W = 640, H = 480;
  enum : uint32_t { VkEnter = 13, VkEscape = 27, VkDown = 40 };

  void SetUp() override
  {
    PlayCaseTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ship.load());
    saved_param = ParamDB;
    saved_settings = CurProfile_Settings();
    qw::reset_switches();
    qw::set_game_mode(qw::ModeArcade);
    ParamDB.gameplay.zone.segment.resize(1);
    qw::cur_profile().needs_tutorial = 0;
    inp::release_all_keys();
    if (!Render2D::instance().is_initialized()) Render2D::instance().initialize(nullptr);

    ASSERT_TRUE(shell.window.create("mission", W, H, win::Style::Windowed, &qw::wnd_proc, &shell, false))
        << win::last_error();
    shell.window.show();
    Core::instance().set_window(&shell.core_window, 0);
    Core::instance().set_window(&shell.core_window, 1);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = shell.window.id();
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(focus);
    ASSERT_TRUE(InputSystem::instance().initialize(nullptr));
    GuiInput::instance().initialize();
    GameUI::reset();

    app = std::make_unique<qw::App>();
    mission = new App_Mission(app.get());
    app->add_stage(&menu, qw::StageMainMenu);
    app->add_stage(mission, qw::StageMission);
    InputSystem::instance().keyboard_listeners()->add(static_cast<KeyboardListener*>(app.get()),
                                                      Application::ListenerPriority);
    mission->init();
    // The HUD's capsule on a white texture of its own (the content's images are not loaded here).
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = d.height = 8;
    std::vector<uint32_t> px(64, 0xFFFFFFFFu);
    d.data[0] = px.data();
    white = rhi::create_texture(d);
    mission->_hud.image(qw::HudCapsule).assign(white, 0, 0, 1, 1, false);
    app->switch_to(qw::StageMission);
  }
  void TearDown() override
  {
    if (mission) {
      if (app && app->current_stage() == mission) mission->leave();
      delete mission;
    }
    if (InputSystem::instance().initialized()) {
      if (auto* keys = InputSystem::instance().keyboard_listeners()) keys->remove(static_cast<KeyboardListener*>(app.get()));
      InputSystem::instance().uninitialize();
    }
    InputSystem::destroy_instance();
    app.reset();
    if (white != rhi::InvalidHandle) rhi::destroy_texture(white);
    shell.window.destroy();
    for (int i = 0; i < 4 && !win::pump_messages(); ++i) {}
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Core::instance().set_window(nullptr, 0);
    Core::instance().set_window(nullptr, 1);
    inp::release_all_keys();
    for (uint32_t k = 0; k < 256; ++k) GuiInput::instance().on_key_up(k);
    GameUI::reset();
    TimeLine::instance().set_frozen(false);
    qw::set_game_mode(qw::ModeArcade);
    CurProfile_Settings() = saved_settings;
    ParamDB = saved_param;
    a_Sound::clear_all();
    PlayCaseTest::TearDown();
  }

  void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  // One frame as the frame loop runs it: events, input, the application (not while the time line is
  // frozen), then the updatables.
  void frame(int ms = 16)
  {
    win::pump_messages();
    InputSystem::instance().on_update(float(ms));
    if (!TimeLine::instance().frozen()) {
      game::World::instance()->on_update(float(ms)); // the core's modules: the ship's flight part
      app->update(ms);
    }
    Updatable::update_all(float(ms));
  }
  void frames(int n)
  {
    for (int i = 0; i < n; ++i) frame();
  }
  void key(SDL_Scancode sc, SDL_Keycode sym, bool down)
  {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = shell.window.id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    push(e);
  }
  // Held over two frames, so the GUI's frames see it.
  void tap(SDL_Scancode sc, SDL_Keycode sym)
  {
    key(sc, sym, true);
    frames(2);
    key(sc, sym, false);
    frames(3);
  }
  void escape() { tap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); }
  void enter_key() { tap(SDL_SCANCODE_RETURN, SDLK_RETURN); }
  void down() { tap(SDL_SCANCODE_DOWN, SDLK_DOWN); }
  // The mission's own frame, read back from the screen (the application's draw would end it first).
  gpu::test::Image shot()
  {
    mission->draw();
    return support::end_frame_with_screenshot();
  }
  void save_on_failure(const gpu::test::Image& img, const char* name)
  {
    if (HasFailure()) ADD_FAILURE() << "frame saved as " << gpu::test::save_png(img, ::testing::TempDir() + name);
  }

  mission_test::MissionShip ship;
  qw_Param saved_param;
  qw_Settings saved_settings;
  qw::Shell shell;
  std::unique_ptr<qw::App> app;
  App_Mission* mission = nullptr;
  MenuStage menu;
  rhi::Handle white = rhi::InvalidHandle;
};

TEST_F(MissionUi, EscapePausesUnderItsPageAndResumeBringsTheHudBack)
{
  ASSERT_EQ(app->current_stage(), mission);
  frames(3);
  gpu::test::Image flying = shot();
  EXPECT_GT(lit_capsule_pixels(flying), 0u) << "the fuel arc of a full tank is drawn over the flight";
  save_on_failure(flying, "mission-flying");

  escape();
  EXPECT_TRUE(mission->_mission_paused);
  EXPECT_TRUE(TimeLine::instance().frozen());
  // The pause page is built every frame while the time line is frozen.
  ASSERT_NE(ui_item(calc_hash("p.continue")), nullptr);
  EXPECT_EQ(ui_selected(), calc_hash("p.continue"));
  gpu::test::Image paused = shot();
  EXPECT_EQ(lit_capsule_pixels(paused), 0u) << "no HUD while paused";
  EXPECT_GT(lit_pixels(paused), 0u) << "the pause page is drawn";
  save_on_failure(paused, "mission-paused");

  enter_key(); // Resume
  EXPECT_FALSE(mission->_mission_paused);
  EXPECT_FALSE(TimeLine::instance().frozen());
  frames(2);
  gpu::test::Image again = shot();
  EXPECT_GT(lit_capsule_pixels(again), 0u);
  // GameUI keeps its last frame: the page must not stay on the screen once it is no longer built.
  EXPECT_EQ(lit_pixels(again), lit_pixels(flying));
  save_on_failure(again, "mission-resumed");

  // Escape again pauses, and Escape on the pause page resumes.
  escape();
  EXPECT_TRUE(mission->_mission_paused);
  escape();
  EXPECT_FALSE(mission->_mission_paused);
}

TEST_F(MissionUi, AbortEndsTheFlightAndTheMainMenuComes)
{
  support::CaptureLog log;
  frames(2);
  escape();
  for (int i = 0; i < 3; ++i) down();
  ASSERT_EQ(ui_selected(), calc_hash("p.abort"));
  enter_key();
  EXPECT_EQ(app->current_stage(), &menu);
  EXPECT_EQ(menu.entered, 1);
  EXPECT_FALSE(mission->has_flag(App_Mission::MissionRunning));
  EXPECT_FALSE(TimeLine::instance().frozen());
  EXPECT_TRUE(log.contains("mission failed : Abort"));
}

TEST_F(MissionUi, TheSettingsPageClosesWithEscapeWithoutResumingTheFlight)
{
  frames(2);
  escape();
  down();
  down();
  enter_key(); // Settings
  ASSERT_TRUE(mission->_settings_open);
  ASSERT_NE(ui_item(0x40FFu), nullptr);
  escape(); // the page's Back, not the mission's resume
  EXPECT_FALSE(mission->_settings_open);
  EXPECT_TRUE(mission->_mission_paused);
  EXPECT_EQ(ui_selected(), calc_hash("p.settings"));
}

TEST_F(MissionUi, TheResultsPageFollowsTheFallAndRetryFliesAgain)
{
  // A Challenge run out of fuel: the fall, then the results with Retry selected.
  mission->leave();
  qw::set_game_mode(qw::ModeChallenge);
  app->switch_to(qw::StageMission);
  frames(2);
  qw::EntityPart::PlayerCtrl::consume_fuel(mission->_player_ctrl, 1e9f);
  for (int i = 0; i < 400 && !mission->has_flag(App_Mission::MissionEnded); ++i) frame();
  ASSERT_TRUE(mission->has_flag(App_Mission::MissionEnded));
  frames(2);
  ASSERT_NE(ui_item(calc_hash("lr.giveup")), nullptr);
  EXPECT_EQ(ui_selected(), calc_hash("lr.fwd"));
  const gpu::test::Image results = shot();
  EXPECT_GT(lit_pixels(results), 0u);
  save_on_failure(results, "mission-results");

  enter_key(); // Retry
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionRunning));
  EXPECT_FALSE(mission->has_flag(App_Mission::MissionEnded));
  EXPECT_EQ(app->current_stage(), mission);
  frames(2);
  EXPECT_EQ(ui_item(calc_hash("lr.fwd")), nullptr);

  // Give up leaves for the main menu.
  mission->end_mission(App_Mission::EndFell);
  frames(2);
  tap(SDL_SCANCODE_LEFT, SDLK_LEFT);
  ASSERT_EQ(ui_selected(), calc_hash("lr.giveup"));
  enter_key();
  EXPECT_EQ(app->current_stage(), &menu);
}

TEST_F(MissionUi, AZenEndShowsNoPage)
{
  mission->leave();
  qw::set_game_mode(qw::ModeZen);
  app->switch_to(qw::StageMission);
  frames(2);
  GameUI::reset();
  mission->end_mission(App_Mission::EndAborted);
  frames(3);
  EXPECT_EQ(GameUI::previous_frame() ? GameUI::previous_frame()->items.count() : 0u, 0u);
  EXPECT_EQ(lit_pixels(shot()), 0u);
}

} // namespace
