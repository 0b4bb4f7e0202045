// The debug dashboard driven by key events pushed through the SDL queue into the input system's keyboard
// and by a virtual SDL pad; and one page drawn through the debug layer, checked by its pixels.
#include "Engine/Render2D/dbg_Dashboard.h"

#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "tests/Driver/input_TestWindow.h"
#include "tests/Engine/Render2D/dbg_DrawFixture.h"

namespace {

using input_test::Events;

struct RecordingClient : dbg::Dashboard::Client {
  void on_action(uint32_t instance, uint32_t key) override { log.push_back("action " + name(key) + " " + std::to_string(instance)); }
  void on_toggle(uint32_t, uint32_t key, uint32_t on) override { log.push_back("toggle " + name(key) + " " + std::to_string(on)); }
  std::string name(uint32_t key) const
  {
    for (const char* n : {"view", "tools", "grid", "wire", "reload", "quit", "k1", "k2", "h1", "h2"})
      if (calc_hash(n) == key) return n;
    return "?";
  }
  Events take()
  {
    Events e;
    e.swap(log);
    return e;
  }
  Events log;
};

class DashboardInput : public input_test::PadInputWindow {
protected:

  // The input system with the keyboard and a recorder below the dashboard's priority; the menu:
  // root: view..., tools..., quit (action); view: grid (switch, G), wire (switch, ctrl+W); tools: reload.
  void start(dbg::Dashboard& d)
  {
    ASSERT_TRUE(InputSystem::instance().initialize(nullptr));
    pump();
    Keyboard* kb = InputSystem::instance().keyboard();
    ASSERT_NE(kb, nullptr);
    kb->listeners().add(&rec, 10);
    d.add_page("view").set_text("View");
    d.add_page("tools").set_text("Tools");
    d.add_action("<root>", "quit").set_text("Quit");
    d.add_toggle("view", "grid").set_text("Grid").hotkey = 'G';
    dbg::Dashboard::Item& wire = d.add_toggle("view", "wire").set_text("Wireframe");
    wire.hotkey = 'W';
    wire.hotkey_flags[dbg::Dashboard::hkCtrl] = 1;
    d.add_action("tools", "reload").set_text("Reload");
    d.client = &client;
    d.set_active(true);
  }
  void tap(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0)
  {
    key(sc, sym, true, mod);
    key(sc, sym, false, mod);
  }
  void esc() { tap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); }
  void enter() { tap(SDL_SCANCODE_RETURN, SDLK_RETURN); }
  void down() { tap(SDL_SCANCODE_DOWN, SDLK_DOWN); }
  void up() { tap(SDL_SCANCODE_UP, SDLK_UP); }
  void ctrl(bool held) { key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, held, held ? KMOD_LCTRL : 0); }

  RecordingClient client;
};

TEST_F(DashboardInput, TabCyclesTheSchemesTwoThreeOne)
{
  dbg::Dashboard d;
  start(d);
  EXPECT_EQ(d.nav_key(3), 104u); // scheme 1: keypad 8 moves up
  const uint32_t ups[3] = {38, 87, 104};
  for (uint32_t u : ups) {
    tap(SDL_SCANCODE_TAB, SDLK_TAB);
    EXPECT_EQ(d.nav_key(3), u);
  }
  d.set_active(false);

  // The cycle index is the dashboard's own: a scheme set by hand does not move it.
  dbg::Dashboard other;
  other.add_page("view");
  other.set_nav_scheme(2);
  other.set_nav_scheme(7); // no such scheme: nothing changes
  EXPECT_EQ(other.nav_key(3), 38u);
  other.set_active(true);
  tap(SDL_SCANCODE_TAB, SDLK_TAB);
  EXPECT_EQ(other.nav_key(3), 38u);
  tap(SDL_SCANCODE_TAB, SDLK_TAB);
  EXPECT_EQ(other.nav_key(3), 87u);
  EXPECT_NE(d.instance(), other.instance());
}

TEST_F(DashboardInput, EscapeLeavesSubPagesWithTheirEntrySelectedAndHidesOnTheRoot)
{
  dbg::Dashboard d;
  start(d);
  d.set_nav_scheme(2);
  EXPECT_EQ(d.top_page(), dbg::Dashboard::root_key());
  down();
  EXPECT_EQ(d.selected_key(), calc_hash("tools"));
  enter();
  EXPECT_EQ(d.top_page(), calc_hash("tools"));
  EXPECT_EQ(d.page_depth(), 2u);
  EXPECT_EQ(d.selected_key(), calc_hash("reload"));
  enter();
  EXPECT_EQ(client.take(), (Events{"action reload " + std::to_string(d.instance())}));
  esc();
  EXPECT_EQ(d.top_page(), dbg::Dashboard::root_key());
  EXPECT_EQ(d.selected_key(), calc_hash("tools"));
  EXPECT_EQ(d.selected_index(), 1u);
  EXPECT_TRUE(d.is_active());
  esc();
  EXPECT_FALSE(d.is_active());
  // Hidden, the dashboard hears nothing and the listener below it hears everything.
  rec.take();
  down();
  EXPECT_EQ(rec.take(), (Events{"down 40", "up 40"}));
  EXPECT_EQ(d.selected_key(), 0u);
  // Shown again by its owner, it opens the root page again.
  d.set_active(true);
  EXPECT_EQ(d.top_page(), dbg::Dashboard::root_key());
  EXPECT_EQ(d.selected_key(), calc_hash("view"));
}

TEST_F(DashboardInput, SelectionWrapsAndListenersBelowHearNothingWhileShown)
{
  dbg::Dashboard d;
  start(d);
  d.set_nav_scheme(2);
  rec.take();
  up();
  EXPECT_EQ(d.selected_key(), calc_hash("quit"));
  down();
  EXPECT_EQ(d.selected_key(), calc_hash("view"));
  down();
  down();
  down();
  EXPECT_EQ(d.selected_key(), calc_hash("view"));
  tap(SDL_SCANCODE_X, SDLK_x);
  // Presses and releases stop at the dashboard; double presses are no business of its.
  Events below;
  for (const std::string& e : rec.take())
    if (e.rfind("double", 0) != 0) below.push_back(e);
  EXPECT_EQ(below, Events{});
  // The keypad of scheme 1: 8 up, 5 and 2 down, 6 and + activate.
  d.set_nav_scheme(1);
  tap(SDL_SCANCODE_KP_8, SDLK_KP_8);
  EXPECT_EQ(d.selected_key(), calc_hash("quit"));
  tap(SDL_SCANCODE_KP_2, SDLK_KP_2);
  tap(SDL_SCANCODE_KP_5, SDLK_KP_5);
  EXPECT_EQ(d.selected_key(), calc_hash("tools"));
  tap(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS);
  EXPECT_EQ(d.top_page(), calc_hash("tools"));
  tap(SDL_SCANCODE_KP_4, SDLK_KP_4);
  EXPECT_EQ(d.top_page(), dbg::Dashboard::root_key());
}

TEST_F(DashboardInput, HotkeysMatchTheirModifiersExactlyAndTheFirstOfTwoWins)
{
  dbg::Dashboard d;
  start(d);
  d.set_nav_scheme(2);
  enter(); // into "view"
  ASSERT_EQ(d.top_page(), calc_hash("view"));
  tap(SDL_SCANCODE_G, SDLK_g);
  EXPECT_EQ(client.take(), (Events{"toggle grid 1"}));
  EXPECT_TRUE(d.find_item(calc_hash("grid")).is_on());
  ctrl(true);
  tap(SDL_SCANCODE_G, SDLK_g, KMOD_LCTRL);
  EXPECT_EQ(client.take(), Events{});
  tap(SDL_SCANCODE_W, SDLK_w, KMOD_LCTRL);
  ctrl(false);
  EXPECT_EQ(client.take(), (Events{"toggle wire 1"}));
  tap(SDL_SCANCODE_W, SDLK_w);
  EXPECT_EQ(client.take(), Events{});
  // Hotkeys belong to the open page: G on the root page does nothing.
  esc();
  tap(SDL_SCANCODE_G, SDLK_g);
  EXPECT_EQ(client.take(), Events{});
  d.set_active(false);

  // Two entries with one hotkey: only the first in insertion order fires; without a client only the
  // value changes; the placeholder answers unknown keys.
  dbg::Dashboard two;
  two.add_toggle("<root>", "h1").hotkey = 'H';
  two.add_toggle("<root>", "h2").hotkey = 'H';
  two.set_active(true);
  tap(SDL_SCANCODE_H, SDLK_h);
  EXPECT_TRUE(two.find_item(calc_hash("h1")).is_on());
  EXPECT_FALSE(two.find_item(calc_hash("h2")).is_on());
  EXPECT_FALSE(two.find_item(calc_hash("nothing")).is_on());
  EXPECT_EQ(two.find_item(calc_hash("nothing")).type, 0u);
  EXPECT_STREQ(two.find_item(calc_hash("nothing")).page_name, "dummy");
}

TEST_F(DashboardInput, CircleGoesBackAndCrossActivatesOnTheFirstPad)
{
  SDL_Joystick* j = attach_pad();
  ASSERT_NE(j, nullptr);
  dbg::Dashboard d;
  start(d);
  ASSERT_NE(InputSystem::instance().raw_gamepad(0), nullptr);
  auto press = [&](SDL_GameControllerButton b) {
    SDL_JoystickSetVirtualButton(j, b, 1);
    pump();
    SDL_JoystickSetVirtualButton(j, b, 0);
    pump();
  };
  press(SDL_CONTROLLER_BUTTON_A); // Cross: into "view"
  EXPECT_EQ(d.top_page(), calc_hash("view"));
  press(SDL_CONTROLLER_BUTTON_A); // Cross on "grid"
  EXPECT_EQ(client.take(), (Events{"toggle grid 1"}));
  press(SDL_CONTROLLER_BUTTON_B); // Circle: back to the root
  EXPECT_EQ(d.top_page(), dbg::Dashboard::root_key());
  EXPECT_EQ(d.selected_key(), calc_hash("view"));
  press(SDL_CONTROLLER_BUTTON_B);
  EXPECT_FALSE(d.is_active());
  EXPECT_FALSE(InputSystem::instance().raw_gamepad(0)->listeners().contains(nullptr));
}

TEST_F(DashboardInput, LimitsAreReportedAndRefused)
{
  dbg::Dashboard d;
  // 40 entries on the root: 32 listed; down from the last listed wraps to the first.
  for (int i = 0; i < 40; ++i) d.add_action("<root>", ("a" + std::to_string(i)).c_str());
  // A chain of 20 pages, each opening the next.
  for (int i = 0; i < 20; ++i) d.add_action(("p" + std::to_string(i)).c_str(), "x");
  d.set_active(true);
  EXPECT_EQ(d.visible_count(), 32u);
  EXPECT_TRUE(log.contains("more than 32 entries"));
  for (int i = 0; i < 20; ++i) d.enter_page(calc_hash(("p" + std::to_string(i)).c_str()));
  EXPECT_EQ(d.page_depth(), 16u);
  EXPECT_TRUE(log.contains("more than 16 pages open, page not entered"));
  EXPECT_EQ(d.top_page(), calc_hash("p14"));
  // An empty page opens and closes at once.
  d.enter_page(calc_hash("nowhere"));
  EXPECT_EQ(d.page_depth(), 16u);
}

TEST(DashboardNames, HotkeyColumnTexts)
{
  struct Case {
    uint32_t key;
    uint8_t shift, ctrl, alt;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, 0, ""},          {'G', 0, 0, 0, "G"},        {'G', 1, 0, 0, "shift+G"},
      {121, 0, 1, 1, "ctrl+alt+"}, {112, 1, 1, 1, "ctrl+alt+shift+F1"}, {120, 0, 0, 0, "F9"},
      {'0', 0, 1, 0, "ctrl+0"},  {32, 0, 0, 1, "alt+Space"}, {'a', 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    dbg::Dashboard::Item it(dbg::Dashboard::itAction, "<root>", "x");
    it.hotkey = c.key;
    it.hotkey_flags[0] = c.shift, it.hotkey_flags[1] = c.ctrl, it.hotkey_flags[2] = c.alt;
    char out[28];
    dbg::Dashboard::hotkey_name(it, out);
    EXPECT_STREQ(out, c.text) << c.key;
  }
  // Items cut their names at 27 and labels at 59 characters; an absent name has key 0.
  dbg::Dashboard::Item it(dbg::Dashboard::itSwitch, "<root>", std::string(40, 'n').c_str());
  EXPECT_EQ(std::string(it.name).size(), 27u);
  EXPECT_EQ(it.key, calc_hash(std::string(40, 'n').c_str()));
  it.set_text(std::string(80, 't').c_str());
  EXPECT_EQ(it.text_length, 59u);
  it.set_text(nullptr);
  EXPECT_EQ(it.text_length, 59u);
  EXPECT_EQ(dbg::Dashboard::Item(dbg::Dashboard::itAction, nullptr, nullptr).key, 0u);
}

class DashboardDrawing : public dbg_test::DrawFrames {};

TEST_F(DashboardDrawing, APageDrawsItsColumnsAndTheSelectedRow)
{
  dbg::Dashboard d;
  d.add_page("view").set_text("View");
  d.add_action("<root>", "quit").set_text("Quit");
  d.add_toggle("view", "grid").set_text("Grid").hotkey = 'G';
  d.set_active(true);
  d.set_nav_scheme(2);
  d.on_key_up(13); // into "view"
  ASSERT_EQ(d.page_depth(), 2u);
  d.draw();
  frame();
  const gpu::test::Image img = picture();
  using gpu::test::argb;
  // Root column: K 0, L 7 ("View..."), V 0, so W = 69; rows at y 10..26 and 28..44 from x 10 to 79;
  // its background (black at half alpha) from (4, 0) to (85, 52). The selection lives on the top page.
  auto over = [](float r, float g, float b, float a, float br, float bg, float bb, float* out) {
    out[0] = r * a + br * (1 - a), out[1] = g * a + bg * (1 - a), out[2] = b * a + bb * (1 - a);
  };
  float column[3], row[3], top[3], selected[3];
  over(0, 0, 0, 0.5f, 0, 0, 1, column);
  over(0.3f, 0.3f, 0.3f, 0.5f, column[0], column[1], column[2], row);
  // Top column at (91, 10): K 1 ("G"), L 4, V 2 ("no"), W = 79; background (85, 0) to (176, 34); its one
  // row from (91, 10) to (170, 26) in the selected-row colour.
  over(0.1f, 0.1f, 0.2f, 0.5f, 0, 0, 1, top);
  over(0.5f, 0.4f, 0.1f, 0.5f, top[0], top[1], top[2], selected);
  // Every layer leaves its source alpha squared: 127/255 squared.
  auto c = [](const float* v) { return argb(v[0], v[1], v[2], 63.0f / 255.0f); };
  EXPECT_TRUE(gpu::test::pixels_match(img,
                                      {
                                          {6, 12, c(column)},      // left of the rows
                                          {60, 27, c(column)},     // between the two rows
                                          {70, 20, c(row)},        // the "View" row, right of its text
                                          {70, 40, c(row)},        // the "Quit" row
                                          {60, 48, c(column)},     // below the rows
                                          {88, 50, argb(0, 0, 1)},  // between and below the columns
                                          {165, 20, c(selected)},  // the "Grid" row, right of "no"
                                          {165, 30, c(top)},       // below it
                                      },
                                      2));
  // Label ink ("View" from x 21) and value ink ("no" from x 147 in the top column).
  int label = 0, value = 0;
  for (uint32_t y = 11; y < 24; ++y) {
    for (uint32_t x = 21; x < 49; ++x) label += (img.at(x, y) >> 16 & 0xFF) > 200;
    for (uint32_t x = 147; x < 161; ++x) value += (img.at(x, y) >> 16 & 0xFF) > 140;
  }
  EXPECT_GT(label, 10);
  EXPECT_GT(value, 5);
  if (label <= 10) gpu::test::save_png(img, "dashboard-page");
  d.set_active(false);
}

} // namespace
