// The mission's HUD and pages in the running stage: keys pushed as SDL events reach the application
// and the GUI input through the input system, the pause menu's page is built every frame (also while
// the time line is frozen), the frame the mission draws is read back from the screen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Game/qw_App.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Game/qw_App_MainMenu.h"
#include "App/Game/qw_App_Mission.h"
#include "App/Game/qw_App_Mission_Render.h"
#include "tests/App/Game/Mission/qw_MissionShip.h"
#include "App/qw_WindowProc.h"
#include "Core/core_Hash.h"
#include "Core/da_TagSet.h"
#include "Core/core_TimeLine.h"
#include "Core/core_Updatable.h"
#include "Driver/input_InputSystem.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_World.h"
#include "Engine/Render2D/dbg_Dashboard.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/gui_GuiInput.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "Platform/input/inp_Events.h"
#include "Platform/input/inp_Keys.h"
#include "Platform/window/win_Window.h"
#include "audio/a_Sound.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_VirtualPad.h"

namespace {

using qw::App_Mission;

// The main menu's place: records that it was entered.
struct MenuStage final : Stage {
  // Counts entries, so a test can tell that the switch to the menu happened once and not twice.
  int entered = 0;
  void enter() override { ++entered; }
};

// Pixels of the fuel arc's lit capsule colour (64, 165, 255).
uint32_t lit_capsule_pixels(const gpu::test::Image& img)
{
  // The mask drops the alpha byte, leaving red in the high byte: 0x40 = 64, 0xA5 = 165, 0xFF =
  // 255. The match is exact, so a capsule pixel blended to another shade is not counted.
  uint32_t n = 0;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      if ((img.at(x, y) & 0xFFFFFFu) == 0x40A5FFu) ++n;
  return n;
}

// Counts every pixel that is not pure black, whatever its alpha, so it gives zero only for an
// entirely black screen.
uint32_t lit_pixels(const gpu::test::Image& img)
{
  uint32_t n = 0;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      if (img.at(x, y) & 0xFFFFFFu) ++n;
  return n;
}

// Looks the item up in the GUI's last finished frame, not the one being built, so at least one
// whole frame must pass before a new page is found. The result is null both when no frame exists
// yet and when the id is absent; the loop condition covers the first case.
const GameUI::Item* ui_item(uint32_t id)
{
  const GameUI::Frame* f = GameUI::previous_frame();
  for (uint32_t i = 0; f && i < f->items.count(); ++i)
    if (f->items[i].id == id) return &f->items[i];
  return nullptr;
}

// Zero stands for "no finished frame" here, so comparing with a real id also fails when nothing
// was built.
uint32_t ui_selected() { return GameUI::previous_frame() ? GameUI::previous_frame()->selected_id : 0; }

// Runs a mission stage inside a real window, with the application and the input system wired
// together. Tests push SDL events and step frame() by hand, then look at the mission's fields, the
// last GUI frame or the screen. Derived fixtures add single-frame key presses and a virtual pad on
// the same setup.
class MissionUi : public support::PlayCaseTest {
protected:
  // The settings test writes this same size into the video settings, so both must change together
  // or applying them would resize the window.
  static constexpr uint32_t W = 640, H = 480;
  enum : uint32_t { VkEnter = 13, VkEscape = 27, VkDown = 40 };

  void SetUp() override
  {
    PlayCaseTest::SetUp();
    // A failed ASSERT in the base only returns from the base's own function; without this check
    // the setup would go on over a broken harness.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ship.load());
    // The tests write straight into the global parameters and the profile's settings. Both copies
    // go back in TearDown, so no case sees another's values.
    saved_param = ParamDB;
    saved_settings = CurProfile_Settings();
    qw::reset_switches();
    qw::set_game_mode(qw::ModeArcade);
    ParamDB.gameplay.zone.segment.resize(1);
    qw::cur_profile().needs_tutorial = 0;
    inp::release_all_keys();
    // The 2-D renderer is shared by the cases: the first one initialises it, TearDown leaves it up
    // and later cases skip this.
    if (!Render2D::instance().is_initialized()) Render2D::instance().initialize(nullptr);

    ASSERT_TRUE(shell.window.create("mission", W, H, win::Style::Windowed, &qw::wnd_proc, &shell, false))
        << win::last_error();
    shell.window.show();
    // Both slots point into the fixture's own shell, so TearDown has to clear them before the
    // fixture is destroyed.
    Core::instance().set_window(&shell.core_window, 0);
    Core::instance().set_window(&shell.core_window, 1);
    // The focus gain is sent by hand, so the test does not depend on the desktop giving the window
    // focus. It is only queued here and is delivered by the first frame().
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = shell.window.id();
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(focus);
    if (with_pad) {
      // The render device brought SDL's video up before the window: the input hints are set here.
      inp::set_hints();
      // The virtual pad has to be attached before the input system is initialised below, which
      // must then present it as raw gamepad 0; the listener further down is added to that gamepad.
      ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
      pad = support::attach_virtual_pad();
      ASSERT_NE(pad, nullptr) << SDL_GetError();
    }
    ASSERT_TRUE(InputSystem::instance().initialize(nullptr));
    GuiInput::instance().initialize();
    GameUI::reset();

    app = std::make_unique<qw::App>();
    if (with_pad) {
      RawGamepad* raw = InputSystem::instance().get_raw_gamepad(0);
      ASSERT_NE(raw, nullptr);
      // The cast selects the application's gamepad listener base. TearDown must remove the
      // listener through the same cast, or the pointer may differ from the one stored.
      raw->listeners().add(static_cast<GamepadListener*>(app.get()), Application::ListenerPriority);
    }
    // The fixture owns this raw pointer: the application is handed it as a stage, and TearDown
    // deletes it before the application goes.
    mission = new App_Mission(app.get());
    app->add_stage(&menu, qw::StageMainMenu);
    app->add_stage(mission, qw::StageMission);
    InputSystem::instance().keyboard_listeners()->add(static_cast<KeyboardListener*>(app.get()),
                                                      Application::ListenerPriority);
    mission->init();
    // The HUD's capsule on a white texture of its own (the content's images are not loaded here).
    rhi::TextureDesc d;
    // 8 x 8 gives the 64 pixels of the vector below, all opaque white. White leaves the tint the
    // HUD draws with unchanged, which is what lets lit_capsule_pixels look for one exact colour.
    d.format = rhi::tfA8R8G8B8;
    d.width = d.height = 8;
    std::vector<uint32_t> px(64, 0xFFFFFFFFu);
    d.data[0] = px.data();
    white = rhi::create_texture(d);
    mission->_hud.image(qw::HudCapsule).assign(white, 0, 0, 1, 1, false);
    // Entering the stage comes last, once the input listeners, the mission's init and the HUD
    // image are all in place.
    app->switch_to(qw::StageMission);
  }
  // Also runs after a setup that stopped at a failed ASSERT, so the mission, the application, the
  // pad and the texture are checked before use. The order matters: the mission goes first, then
  // the listeners, the input system, the pad, the application and the window.
  void TearDown() override
  {
    if (mission) {
      // Some cases end on the main menu, having left the mission already; only a mission that is
      // still the current stage is left here.
      if (app && app->current_stage() == mission) mission->leave();
      delete mission;
    }
    // The listener lists hold plain pointers into the application, so it is taken out of them
    // before app.reset() destroys it.
    if (InputSystem::instance().initialized()) {
      if (auto* keys = InputSystem::instance().keyboard_listeners()) keys->remove(static_cast<KeyboardListener*>(app.get()));
      if (RawGamepad* raw = InputSystem::instance().get_raw_gamepad(0))
        raw->listeners().remove(static_cast<GamepadListener*>(app.get()));
      InputSystem::instance().uninitialize();
    }
    InputSystem::destroy_instance();
    // The joystick is closed before its virtual device is detached, and the subsystem is quit only
    // after both.
    if (pad) {
      SDL_JoystickClose(pad);
      support::detach_virtual_pads();
      SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }
    app.reset();
    // The HUD's capsule image refers to this texture, so it is destroyed only after the mission
    // has been deleted.
    if (white != rhi::InvalidHandle) rhi::destroy_texture(white);
    shell.window.destroy();
    // Pumps at most four times, stopping early at the first call that returns true. The flush then
    // throws away whatever is still queued, so the next case's window does not receive this one's
    // events.
    for (int i = 0; i < 4 && !win::pump_messages(); ++i) {}
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Core::instance().set_window(nullptr, 0);
    Core::instance().set_window(nullptr, 1);
    inp::release_all_keys();
    // The GUI input outlives the fixture. Releasing all 256 codes keeps a key that a failed case
    // left down from counting as held in the next one.
    for (uint32_t k = 0; k < 256; ++k) GuiInput::instance().on_key_up(k);
    GameUI::reset();
    // A case may end paused or with the dashboard up; a time line left frozen would make frame()
    // skip the world and the application in later cases.
    TimeLine::instance().set_frozen(false);
    qw::set_game_mode(qw::ModeArcade);
    CurProfile_Settings() = saved_settings;
    ParamDB = saved_param;
    a_Sound::clear_all();
    PlayCaseTest::TearDown();
  }

  // SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a negative
  // value on error. The ASSERT leaves only this helper: the calling test is marked failed but goes
  // on.
  void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  // One frame as the frame loop runs it: events, input, the application (not while the time line is
  // frozen), then the updatables.
  void frame(int ms = 16)
  {
    // Pumping comes first, so an event pushed before the call is delivered within this frame and
    // not the next.
    win::pump_messages();
    InputSystem::instance().on_update(float(ms));
    // Checked after the input step: when a key freezes the time line there, the ship and the
    // application already stand still in this same frame.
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
    // Five frames in all, two with the key down and three after its release. The last ones let a
    // page opened or closed by the key reach the GUI's finished frame, which ui_item and
    // ui_selected read.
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
  bool ctrl_paused()
  {
    return qw::EntityPart::PlayerCtrl::get_class()->with_part(
        mission->_player_ctrl, false, [](const qw::PlayerCtrlPart& p) { return p.flag(qw::PlayerCtrlPart::Paused); });
  }
  void save_on_failure(const gpu::test::Image& img, const char* name)
  {
    // Saves only when the case has already failed, so call it after the checks on the image.
    // HasFailure covers the whole case: one early failure makes every later call save its frame
    // too.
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
  bool with_pad = false;
  SDL_Joystick* pad = nullptr;
};

TEST_F(MissionUi, EscapePausesUnderItsPageAndResumeBringsTheHudBack)
{
  ASSERT_EQ(app->current_stage(), mission);
  frames(3);
  gpu::test::Image flying = shot();
  EXPECT_GT(lit_capsule_pixels(flying), 0u) << "the fuel arc of a full tank is drawn over the flight";
  save_on_failure(flying, "mission-flying");

  escape();
  // The two states are checked separately because they are not the same thing: the dashboard
  // freezes the time line without setting the mission's pause.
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

// The settings reach the player's ship: a ship tagged "HumanControlled" gets the control options on its
// flight part (the dodge controls always on); an untagged one keeps its own.
TEST_F(MissionUi, AppliedSettingsReachTheControlOfEveryHumanControlledShip)
{
  frames(2);
  ASSERT_NE(mission->_player, game::InvalidHandle);
  ASSERT_NE(mission->_player_ctrl, game::InvalidHandle);
  // Tag sets outlast a single case, so the set is registered only if nothing has done so before.
  if (!da::TagSet::is_registered("game.Entity.Tags")) da::TagSet::register_set("game.Entity.Tags");
  da::TagSet::register_tag("game.Entity.Tags", "HumanControlled");
  const uint32_t human = game::Entity::parse_tags("HumanControlled");
  ASSERT_NE(human, 0u);
  qw_Settings& s = CurProfile_Settings();
  // The window as it is, so applying the settings leaves it alone.
  s.video.fullscreen = 0, s.video.window_width = int32_t(W), s.video.window_height = int32_t(H);
  // Packs both values into one number for a single comparison: the input flags in the low bits and
  // the mouse control type from bit 8 up. Mouse type 2 adds 2 << 8 = 512. The flags have to stay
  // below bit 8 for the two not to mix.
  auto flags = [&](game::Handle ctrl) {
    return qw::EntityPart::PlayerCtrl::get_class()->with_part(ctrl, -1, [](qw::PlayerCtrlPart& p) {
      return int32_t(p._input_flags) | (p._mouse_ctrl_type << 8);
    });
  };
  using PC = qw::PlayerCtrlPart;
  // Untagged: applying changes nothing on it.
  qw::EntityPart::PlayerCtrl::set_dodge_controls(mission->_player_ctrl, 0);
  // Invert and swap are switched on, and the dodge controls were just switched off, so settings
  // that wrongly reached the untagged ship would change its flags.
  s.input.invert_y_axis = 1, s.input.swap_sticks = 1, s.input.mouse_ctrl_type = 0;
  const int32_t before = flags(mission->_player_ctrl);
  app->apply_settings();
  EXPECT_EQ(flags(mission->_player_ctrl), before);

  game::Entity::add_tags(mission->_player, human);
  // The rows run on the same ship one after another. The second has to clear the invert bit the
  // first one set, and the last has to clear the swap bit and the mouse type, leaving only the
  // dodge controls.
  struct Case {
    uint8_t invert, swap;
    int32_t mouse;
    int32_t want;
  } cases[] = {{1, 0, 0, PC::InvertY | PC::DodgeControls},
               {0, 1, 2, PC::SwapSticks | PC::DodgeControls | (2 << 8)},
               {0, 0, 0, PC::DodgeControls}};
  for (const Case& c : cases) {
    s.input.invert_y_axis = c.invert, s.input.swap_sticks = c.swap, s.input.mouse_ctrl_type = c.mouse;
    app->apply_settings();
    EXPECT_EQ(flags(mission->_player_ctrl), c.want) << int(c.invert) << int(c.swap) << c.mouse;
  }
}

TEST_F(MissionUi, AbortEndsTheFlightAndTheMainMenuComes)
{
  support::CaptureLog log;
  frames(2);
  escape();
  // The page opens on Resume; two steps down reach Settings and the third reaches Abort.
  for (int i = 0; i < 3; ++i) down();
  ASSERT_EQ(ui_selected(), calc_hash("p.abort"));
  enter_key();
  EXPECT_EQ(app->current_stage(), &menu);
  EXPECT_EQ(menu.entered, 1);
  EXPECT_FALSE(mission->has_flag(App_Mission::MissionRunning));
  // Leaving from the pause page has to thaw the time line, or the application's update would stay
  // skipped under the main menu.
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
  // The selection returns to the item the page was opened from, not to the top of the pause menu.
  EXPECT_EQ(ui_selected(), calc_hash("p.settings"));
}

TEST_F(MissionUi, TheResultsPageFollowsTheFallAndRetryFliesAgain)
{
  // A Challenge run out of fuel: the fall, then the results with Retry selected.
  mission->leave();
  // The mode is set between leaving and entering the stage, so that the level starts in it.
  qw::set_game_mode(qw::ModeChallenge);
  app->switch_to(qw::StageMission);
  frames(2);
  qw::EntityPart::PlayerCtrl::consume_fuel(mission->_player_ctrl, 1e9f);
  // The wait is capped at 400 frames of 16 ms, 6.4 seconds of flight, so a fall that never ends
  // fails the check below instead of hanging the run.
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
  // The item must be missing from the last finished frame: the results page is no longer built
  // once the flight runs again.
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
  // Drops frames finished before the end, so an item found below can only have been built after
  // it.
  GameUI::reset();
  mission->end_mission(App_Mission::EndAborted);
  frames(3);
  // No finished frame and a frame without items both count as no page.
  EXPECT_EQ(GameUI::previous_frame() ? GameUI::previous_frame()->items.count() : 0u, 0u);
  EXPECT_EQ(lit_pixels(shot()), 0u);
}

// The developer keys and the dashboard on the same stage.
class MissionKeys : public MissionUi {
protected:
  // One frame down and one frame up, shorter than tap. The release needs its own frame because
  // some keys, such as god mode's G, act on it. The modifier stays in the event for both halves.
  void press(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0)
  {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = shell.window.id();
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    push(e);
    frame();
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    push(e);
    frame();
  }
  // Sends only one half of a key press; the caller must send the matching release, with other
  // presses in between if needed.
  void hold(SDL_Scancode sc, SDL_Keycode sym, bool down)
  {
    key(sc, sym, down);
    frame();
  }
  // Opens the dashboard by its key, then calls the mission's handler directly with the dashboard's
  // own instance, since an action from another instance is ignored. Carrying out the action must
  // close the dashboard.
  void set_active_and_act(const char* action)
  {
    press(SDL_SCANCODE_1, SDLK_1);
    ASSERT_TRUE(mission->_dashboard->is_active());
    mission->on_action(mission->_dashboard->instance(), calc_hash(action));
    EXPECT_FALSE(mission->_dashboard->is_active());
  }
  // Space is pressed only when the tutorial is up, so the call is harmless without one. It returns
  // true when no tutorial is left on the screen.
  bool tutorial_dismissed()
  {
    if (!mission->_tutorial_shown) return true;
    press(SDL_SCANCODE_SPACE, SDLK_SPACE);
    return !mission->_tutorial_shown;
  }
};

TEST_F(MissionKeys, UnderTheLockOnlyThePlayKeysAct)
{
  frames(2);
  struct Case {
    bool locked;
    bool hud_visible, god_mode, dashboard;
    int32_t fuel;
  };
  for (const Case& c : {Case{false, false, true, true, 900}, Case{true, true, false, false, 1000}}) {
    // Set again for each row: the unlocked row leaves the HUD hidden and god mode on, which would
    // spoil the expectations of the locked one.
    mission->_hud_visible = true, mission->_god_mode = false;
    qw::EntityPart::PlayerCtrl::set_max_fuel(mission->_player_ctrl, 1000.0f);
    mission_test::set_fuel(*mission, 1000.0f);
    app->set_dev_locked(c.locked);
    press(SDL_SCANCODE_U, SDLK_u);         // the HUD flag
    press(SDL_SCANCODE_MINUS, SDLK_MINUS); // 100 fuel off
    press(SDL_SCANCODE_G, SDLK_g);         // god mode, on the key's release
    EXPECT_EQ(mission->_hud_visible, c.hud_visible) << c.locked;
    EXPECT_EQ(mission->_god_mode, c.god_mode) << c.locked;
    EXPECT_NEAR(mission_test::fuel(*mission), c.god_mode ? 1000.0f : float(c.fuel), 1.0f) << c.locked;
    press(SDL_SCANCODE_1, SDLK_1); // the dashboard
    EXPECT_EQ(mission->_dashboard->is_active(), c.dashboard) << c.locked;
    // An open dashboard takes the keys, so it has to be closed before the play keys are tried.
    if (mission->_dashboard->is_active()) press(SDL_SCANCODE_1, SDLK_1);
    ASSERT_FALSE(mission->_dashboard->is_active());

    // The play keys act either way: Y, Escape, F1.
    const uint8_t invert = CurProfile_Settings().input.invert_y_axis;
    press(SDL_SCANCODE_Y, SDLK_y);
    EXPECT_NE(CurProfile_Settings().input.invert_y_axis, invert) << c.locked;
    // The message names the new state while invert holds the old one: an old value of 1 means the
    // key has just switched the inversion off, so "NO" and the normal controls are expected. Each
    // row flips the setting once, so the two rows see both texts.
    EXPECT_STREQ(mission->_message_title.c_str(), invert ? "$OPT__INVERT_Y : $OPT__NO" : "$OPT__INVERT_Y : $OPT__YES");
    EXPECT_STREQ(mission->_message_subtitle.c_str(), invert ? "$HUD__CONTROLS_NORMAL" : "$HUD__CONTROLS_INVERTED");
    escape();
    EXPECT_TRUE(mission->_mission_paused) << c.locked;
    escape();
    EXPECT_FALSE(mission->_mission_paused) << c.locked;
    press(SDL_SCANCODE_F1, SDLK_F1);
    EXPECT_TRUE(mission->_tutorial_shown) << c.locked;
    EXPECT_TRUE(mission->_mission_paused) << c.locked;
    EXPECT_TRUE(tutorial_dismissed());
    EXPECT_FALSE(mission->_mission_paused) << c.locked;
  }
}

TEST_F(MissionKeys, EscapeDuringAFallDoesNothing)
{
  frames(2);
  qw::EntityPart::PlayerCtrl::consume_fuel(mission->_player_ctrl, 1e9f);
  frames(2);
  // Makes sure the empty tank really started the fall; otherwise the Escape below would be tried
  // in ordinary flight.
  ASSERT_TRUE(mission->falling());
  escape();
  EXPECT_FALSE(mission->_mission_paused);
  EXPECT_FALSE(TimeLine::instance().frozen());
}

TEST_F(MissionKeys, TheSkinCycleWrapsAfterFive)
{
  support::CaptureLog log;
  frames(2);
  // The cycle has five skins and begins at "base": the first press gives "red", the fifth comes
  // back to "base" and the sixth shows the wrap.
  const char* const expected[] = {"red", "green", "blue", "orange", "base", "red"};
  for (const char* name : expected) {
    press(SDL_SCANCODE_V, SDLK_v);
    EXPECT_STREQ(App_Mission::skin_name(mission->_skin_index), name);
    EXPECT_TRUE(log.contains(std::string("skin : ") + name)) << name;
  }
}

TEST_F(MissionKeys, TheScoreCheatCountsTheMultiplierRoundedDownAndHeldToItsMaximum)
{
  frames(2);
  ParamDB.gameplay.score_calc.multiplier.max_value = 4;
  // The step is small enough that adding it does not carry any multiplier in the table past a
  // whole number: 2.7 becomes 2.71 and still counts as 2.
  ParamDB.gameplay.score_calc.multiplier.inc_value = 0.01f;
  ParamDB.gameplay.speed_class.resize(1);
  ParamDB.gameplay.speed_class[0].score_multiplier = 1.5f;
  qw::cur_profile().cur_speedclass_i = 0;
  struct Case {
    SDL_Scancode sc;
    SDL_Keycode sym;
    float multiplier;
    int32_t gained;
  };
  // The gain is the key's base times the whole multiplier times the speed class's 1.5. Key 2 has a
  // base of 300000: 2.7 counts as 2, giving 300000 x 2 x 1.5 = 900000, and 9.0 is held to 4,
  // giving 1800000. Key 3 has a base of 1000: 3.2 counts as 3, giving 4500.
  const Case cases[] = {
      {SDL_SCANCODE_2, SDLK_2, 0.5f, 450000},   // below 1 counts as 1
      {SDL_SCANCODE_2, SDLK_2, 2.7f, 900000},   // rounded down
      {SDL_SCANCODE_2, SDLK_2, 9.0f, 1800000},  // held to the maximum
      {SDL_SCANCODE_3, SDLK_3, 3.2f, 4500},
  };
  for (const Case& c : cases) {
    mission->_score._points = 0;
    mission->_score._multiplier = c.multiplier;
    // The chain is not reset between rows, so each press is compared with the value just before
    // it.
    const uint32_t chain = mission->_score._chain;
    press(c.sc, c.sym);
    EXPECT_EQ(mission->_score._points, c.gained) << c.multiplier;
    EXPECT_EQ(mission->_score._chain, chain + 1) << c.multiplier;
  }
}

TEST_F(MissionKeys, TheDashboardHoldsTheFlightWhileUpButLeavesThePauseAlone)
{
  frames(2);
  press(SDL_SCANCODE_1, SDLK_1);
  ASSERT_TRUE(mission->_dashboard->is_active());
  EXPECT_TRUE(TimeLine::instance().frozen());
  EXPECT_TRUE(ctrl_paused());
  EXPECT_FALSE(mission->_mission_paused);
  // The dashboard has the keys: the HUD flag stays.
  press(SDL_SCANCODE_U, SDLK_u);
  EXPECT_TRUE(mission->_hud_visible);
  press(SDL_SCANCODE_1, SDLK_1);
  EXPECT_FALSE(mission->_dashboard->is_active());
  EXPECT_FALSE(TimeLine::instance().frozen());
  EXPECT_FALSE(ctrl_paused());
  EXPECT_FALSE(mission->_mission_paused);

  // Opened and closed over a pause, the pause is still there.
  escape();
  ASSERT_TRUE(mission->_mission_paused);
  press(SDL_SCANCODE_1, SDLK_1);
  press(SDL_SCANCODE_1, SDLK_1);
  EXPECT_FALSE(mission->_dashboard->is_active());
  EXPECT_TRUE(mission->_mission_paused);
  // Closing the dashboard must not thaw a time line that the pause still needs frozen.
  EXPECT_TRUE(TimeLine::instance().frozen());
  escape();
  EXPECT_FALSE(mission->_mission_paused);
  EXPECT_FALSE(TimeLine::instance().frozen());
}

TEST_F(MissionKeys, TheDashboardsActionsWinOrLoseTheMission)
{
  frames(2);
  mission->on_action(mission->_dashboard->instance() + 1, calc_hash("g-win-mission")); // not ours
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionRunning));
  set_active_and_act("g-lose-mission");
  // Losing only starts the way to the end, so frames are run until the mission reports it, up to
  // the cap.
  for (int i = 0; i < 400 && !mission->has_flag(App_Mission::MissionEnded); ++i) frame();
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionEnded));
  EXPECT_FALSE(mission->has_flag(App_Mission::MissionCompleted));
  EXPECT_FALSE(TimeLine::instance().frozen());

  // The lost mission has ended, so the stage is left and entered again to give the win a running
  // one.
  mission->leave();
  app->switch_to(qw::StageMission);
  frames(2);
  set_active_and_act("g-win-mission");
  // Checked without running a frame: the win is recorded within the action itself.
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionCompleted));
  EXPECT_FALSE(mission->_dashboard->is_active());
  EXPECT_FALSE(TimeLine::instance().frozen());

  // The switches set the panels' flags.
  mission->on_toggle(mission->_dashboard->instance(), calc_hash("game-stats"), 1);
  mission->on_toggle(mission->_dashboard->instance(), calc_hash("rendertonemap"), 1);
  EXPECT_TRUE(mission->_show_game_stats);
  EXPECT_TRUE(mission->_show_tonemap_curve);
}

TEST_F(MissionKeys, AScreenshotLeavesTheDebugLinesAndF4TogglesThem)
{
  frames(2);
  ASSERT_NE(mission->_render, nullptr);
  const bool lines = mission->_render->_phys_debug_lines, world = mission->_render->_phys_debug_world;
  press(SDL_SCANCODE_F2, SDLK_F2);
  mission->draw();
  rhi::end_frame(); // the screenshot is taken at the frame's end
  bool written = false;
  // Accepts a .png in the working directory whose name starts with the prefix; rfind with position
  // 0 can match only at the start of the name.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
    written |= e.path().extension() == ".png" && e.path().filename().string().rfind("quillwind-", 0) == 0;
  EXPECT_TRUE(written);
  EXPECT_EQ(mission->_render->_phys_debug_lines, lines);
  press(SDL_SCANCODE_F4, SDLK_F4);
  EXPECT_NE(mission->_render->_phys_debug_lines, lines);
  // The two debug switches are independent: F4 changes only the lines and F3 only the world.
  EXPECT_EQ(mission->_render->_phys_debug_world, world);
  press(SDL_SCANCODE_F3, SDLK_F3);
  EXPECT_NE(mission->_render->_phys_debug_world, world);
}

TEST_F(MissionKeys, TheKeyWordCheatsPickUpLettersInOrder)
{
  frames(2);
  qw::KeyWord::set("kite");
  const uint32_t n = qw::KeyWord::key_count();
  ASSERT_GE(n, 2u);
  press(SDL_SCANCODE_K, SDLK_k);
  EXPECT_TRUE(qw::KeyWord::is_collected(0));
  EXPECT_FALSE(qw::KeyWord::is_collected(1));
  // With Shift a wrong letter: nothing collected, the letters shake.
  hold(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
  // Events pushed by hand do not change SDL's own modifier state, so Shift is given twice: as a
  // held key and in the event's modifier field.
  press(SDL_SCANCODE_K, SDLK_k, KMOD_LSHIFT);
  EXPECT_FALSE(qw::KeyWord::is_collected(1));
  EXPECT_GT(mission->_hud.key_wobble().count, 0u);
  // Shift + P: every letter.
  press(SDL_SCANCODE_P, SDLK_p, KMOD_LSHIFT);
  hold(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  for (uint32_t j = 0; j + 1 < n; ++j) EXPECT_TRUE(qw::KeyWord::is_collected(j)) << j;
  // P alone collects every letter (and opens a Zone level's portal).
  qw::KeyWord::set("kite");
  // Setting the word again has to clear the letters collected above, or the next check would pass
  // without the key doing anything.
  ASSERT_FALSE(qw::KeyWord::is_complete());
  press(SDL_SCANCODE_P, SDLK_p);
  EXPECT_TRUE(qw::KeyWord::is_complete());
}

// A virtual SDL pad on raw gamepad 0, heard by the application and the GUI input.
class MissionPad : public MissionKeys {
protected:
  void SetUp() override
  {
    // Must be set before the base setup runs, because that is where the pad is attached and its
    // listener added.
    with_pad = true;
    MissionKeys::SetUp();
  }
  void button(SDL_GameControllerButton b, bool down)
  {
    // The call only stores the button's state on the virtual device; SDL reports the change when
    // it next updates its joysticks, hence the frame that follows.
    SDL_JoystickSetVirtualButton(pad, b, down ? 1 : 0);
    frame();
  }
  void click(SDL_GameControllerButton b)
  {
    // Same timing as tap for keys: two frames down, then three after the release.
    button(b, true);
    frame();
    button(b, false);
    frames(2);
  }
};

TEST_F(MissionPad, StartPausesAndResumesAndTriangleTogglesInvertY)
{
  frames(2);
  click(SDL_CONTROLLER_BUTTON_START);
  EXPECT_TRUE(mission->_mission_paused);
  ASSERT_NE(ui_item(calc_hash("p.continue")), nullptr);
  click(SDL_CONTROLLER_BUTTON_START);
  EXPECT_FALSE(mission->_mission_paused);
  EXPECT_FALSE(TimeLine::instance().frozen());
  // Under the developer lock too.
  app->set_dev_locked(true);
  const uint8_t invert = CurProfile_Settings().input.invert_y_axis;
  click(SDL_CONTROLLER_BUTTON_Y);
  EXPECT_NE(CurProfile_Settings().input.invert_y_axis, invert);
}

TEST_F(MissionPad, SelectAndStartHeldFreezeTheMainMenu)
{
  // This menu is separate from the application's stages: frame() does not update it, so its time
  // moves only with the explicit update calls here.
  qw::App_MainMenu main_menu(nullptr);
  main_menu.initialize();
  main_menu.enter();
  main_menu.update(16);
  const float t = main_menu.envelope().time;
  button(SDL_CONTROLLER_BUTTON_BACK, true);
  button(SDL_CONTROLLER_BUTTON_START, true);
  // Five updates of 16 ms would move the envelope on by 80 ms if holding both buttons did not
  // freeze it.
  for (int i = 0; i < 5; ++i) main_menu.update(16);
  EXPECT_TRUE(main_menu.frozen());
  EXPECT_FLOAT_EQ(main_menu.envelope().time, t);
  // Letting go of one of the two buttons is enough to thaw the menu; Start is still held here.
  button(SDL_CONTROLLER_BUTTON_BACK, false);
  main_menu.update(16);
  EXPECT_FALSE(main_menu.frozen());
  EXPECT_GT(main_menu.envelope().time, t);
  button(SDL_CONTROLLER_BUTTON_START, false);
  main_menu.leave();
}

} // namespace
