// GameUI cases the main suite leaves out: pixel spans on a 1280 x 720 window, frame arrays that keep their
// capacity, and navigation from scripted input given to the front end's listener operations (WASD, held
// keys, no change from or to nothing, the first arrow snapping back, a click waiting for a listener, a
// panel group, select_next applying once and a restore).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/core_Core.h"
#include "Core/core_Hash.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/gui_GuiInput.h"

namespace {

struct NavWindow final : CoreWindow {
  int w = 640, h = 480;
  bool client_size(int* width, int* height) const override
  {
    *width = w;
    *height = h;
    return true;
  }
  void set_title(const char*) override {}
};

// Every theme call as one line of text.
struct NavTheme final : GameUI::Theme {
  static std::string rect(const GameUI::DrawInfo& i)
  {
    char b[96];
    std::snprintf(b, sizeof b, "%d,%d-%d,%d f%u", i.left, i.top, i.right, i.bottom, unsigned(i.flags));
    return b;
  }
  void draw_pointer(int x, int y) override { calls.push_back("pointer " + std::to_string(x) + "," + std::to_string(y)); }
  void draw_dummy(const GameUI::DrawInfo& i) override { calls.push_back("dummy " + rect(i)); }
  void draw_panel(const GameUI::DrawInfo& i, bool sel) override { calls.push_back("panel " + rect(i) + (sel ? " sel" : "")); }
  void draw_button(const GameUI::DrawInfo& i, const char* t, bool sel) override
  {
    calls.push_back(std::string("button ") + t + " " + rect(i) + (sel ? " sel" : ""));
  }
  void draw_custom(const GameUI::DrawInfo& i, void*) override { calls.push_back("custom " + rect(i)); }
  void draw_text(const GameUI::DrawInfo& i, const char* t) override { calls.push_back(std::string("text ") + t + " " + rect(i)); }
  void draw_range_bar(const GameUI::DrawInfo& i, float, float) override { calls.push_back("range " + rect(i)); }
  void draw_bar(const GameUI::DrawInfo& i, float) override { calls.push_back("bar " + rect(i)); }
  std::vector<std::string> take()
  {
    std::vector<std::string> c;
    c.swap(calls);
    return c;
  }
  std::vector<std::string> calls;
};

struct NavListener final : GameUI::Listener {
  void selection_changed(uint32_t tag) override { events.push_back("changed " + std::to_string(tag)); }
  void activated(uint32_t tag) override { events.push_back("activated " + std::to_string(tag)); }
  std::vector<std::string> take()
  {
    std::vector<std::string> e;
    e.swap(events);
    return e;
  }
  std::vector<std::string> events;
};

class GameUINav : public ::testing::Test {
protected:
  void SetUp() override
  {
    _saved = Core::instance().window(1);
    Core::instance().set_window(&window, 1);
    release_all();
    GuiState live;
    gui().update(0, &live); // without a pad the pointer counts as active from here on
    pointer_to(320, 240);
    GameUI::enable_wasd(false);
    GameUI::reset();
  }
  void TearDown() override
  {
    release_all();
    GameUI::enable_wasd(false);
    GameUI::reset();
    Core::instance().set_window(_saved, 1);
  }
  static const GameUI::Item& item(uint32_t i) { return GameUI::previous_frame()->items[i]; }
  static GuiInput& gui() { return GuiInput::instance(); }
  static void key(uint32_t vk, bool down)
  {
    if (down) gui().on_key_down(vk);
    else gui().on_key_up(vk);
  }
  static void release_all()
  {
    for (uint32_t k = 0; k < 256; ++k) gui().on_key_up(k);
    for (uint32_t b = 0; b < 3; ++b) gui().on_button_up(b);
  }
  static void pointer_to(int x, int y)
  {
    GuiState s;
    gui().capture(&s);
    s.x = x, s.y = y;
    gui().apply(s);
  }

  NavWindow window;
  CoreWindow* _saved = nullptr;
};

TEST_F(GameUINav, PixelSpansOnA1280By720Window)
{
  // 1280 x 720: the root is 16/9 wide, x 0.5 w 0.25 spans pixels 360 to 540.
  window.w = 1280, window.h = 720;
  GameUI::reset();
  GameUI::begin_frame();
  GameUI::begin_sizer(1, 0, 0, GameUI::Plain);
  GameUI::begin_sizer(0, 0, 0.25f, GameUI::Plain);
  GameUI::dummy(0.5f, 0);
  GameUI::text("Title", 3, 0.25f, 0);
  GameUI::dummy(0, 0);
  GameUI::end_sizer();
  GameUI::end_sizer();
  GameUI::end_frame(0, nullptr);
  EXPECT_NEAR(item(0).w, 1.7778f, 1e-4f);
  EXPECT_NEAR(item(4).w, 16.0f / 9.0f - 0.75f, 1e-5f);
  NavTheme theme;
  GameUI::draw(&theme);
  // Bit 2 stands for "the parent is the selected panel", and with no panel both ids are 0.
  EXPECT_EQ(theme.take(), (std::vector<std::string>{"dummy 0,0-360,180 f4", "text Title 360,0-540,180 f4",
                                                    "dummy 540,0-1280,180 f4", "pointer 320,240"}));
  EXPECT_EQ(GameUI::scale_by_height(0.25f), 180);
}

TEST_F(GameUINav, FrameArraysKeepTheirCapacity)
{
  uint32_t capacity[2] = {0, 0};
  for (int round = 0; round < 4; ++round) {
    GameUI::begin_frame();
    GameUI::begin_sizer(1, 0, 0, GameUI::Plain);
    for (int i = 0; i < 20; ++i) GameUI::button(("b" + std::to_string(i)).c_str(), 0, 0.04f);
    GameUI::end_sizer();
    GameUI::end_frame(0, nullptr);
    const uint32_t c = GameUI::previous_frame()->items.capacity();
    EXPECT_GE(c, 20u);
    if (round >= 2) {
      EXPECT_EQ(c, capacity[round % 2]);
    }
    capacity[round % 2] = c;
  }
}

// --- selection and navigation --------------------------------------------------------------------
// Input reaches a frame one update late (the frame's copy is taken when the one before it ends), so every
// change of input is followed by two menu updates before it is looked at.

// A menu of three buttons stacked in the root, each a third of the height, tagged 1, 2 and 3.
struct NavMenu {
  bool wrap = true;
  bool select_default = false;
  bool fired[3] = {false, false, false};
  bool last_selected[3] = {false, false, false};
  void run(GameUI::Listener* l)
  {
    GameUI::begin_frame();
    GameUI::begin_sizer(1, 0, 0, GameUI::Plain);
    GameUI::begin_sel_group(wrap);
    const char* names[3] = {"One", "Two", "Three"};
    for (int i = 0; i < 3; ++i) {
      if (select_default && i == 1) GameUI::select_next();
      GameUI::set_next_item_tag(uint32_t(i + 1));
      fired[i] |= GameUI::button(names[i], 0.4f, 0);
      last_selected[i] = GameUI::is_last_item_selected();
    }
    GameUI::end_sel_group();
    GameUI::end_sizer();
    GameUI::end_frame(0.016f, l);
  }
  void step(GameUI::Listener* l = nullptr)
  {
    for (bool& f : fired) f = false;
    run(l);
    run(l);
  }
};

uint32_t nav_selected_tag()
{
  const GameUI::Frame* f = GameUI::previous_frame();
  if (!f || f->selected_index < 0) return 0;
  return f->items[uint32_t(f->selected_index)].tag;
}

TEST_F(GameUINav, ArrowsStepThroughTheGroupOnPressOnly)
{
  struct NavCase {
    bool wrap, wasd;
    uint32_t key;
    uint32_t from, to;
  };
  const NavCase cases[] = {
      {true, false, 40, 3, 1}, {false, false, 40, 3, 3}, {true, false, 38, 1, 3}, {false, false, 38, 1, 1},
      {true, false, 40, 1, 2}, {true, false, 38, 2, 1},  {true, true, 83, 1, 2},   {true, false, 83, 1, 1},
      {true, true, 87, 2, 1},  {true, false, 39, 2, 2},
  };
  for (const NavCase& c : cases) {
    GameUI::reset();
    GameUI::enable_wasd(c.wasd);
    NavMenu m;
    m.wrap = c.wrap;
    pointer_to(100, 80 + 160 * int(c.from - 1)); // over button `from`
    m.step();
    ASSERT_EQ(nav_selected_tag(), c.from);
    key(c.key, true);
    m.step();
    EXPECT_EQ(nav_selected_tag(), c.to) << c.wrap << " " << c.key << " " << c.from;
    m.step(); // held: no further move
    EXPECT_EQ(nav_selected_tag(), c.to) << "held " << c.key;
    key(c.key, false);
    m.step();
    EXPECT_EQ(nav_selected_tag(), c.to);
  }
}

TEST_F(GameUINav, EnterFiresOnReleaseOnlyWhenThePressBeganOnTheButton)
{
  NavMenu m;
  NavListener l;
  pointer_to(100, 80);
  m.step(&l);
  key(13, true);
  m.step(&l);
  EXPECT_FALSE(m.fired[0]);
  m.step(&l); // held
  EXPECT_FALSE(m.fired[0]);
  EXPECT_TRUE(m.last_selected[0]);
  key(13, false);
  m.step(&l);
  EXPECT_TRUE(m.fired[0]);
  EXPECT_EQ(l.take(), (std::vector<std::string>{"activated 1"}));
  m.step(&l);
  EXPECT_FALSE(m.fired[0]);

  // Pressed with nothing under the pointer, released over a button: nothing fires.
  GameUI::reset();
  pointer_to(600, 80);
  m.step(&l);
  key(13, true);
  m.step(&l);
  pointer_to(100, 80);
  m.step(&l);
  key(13, false);
  m.step(&l);
  EXPECT_FALSE(m.fired[0]);
  EXPECT_EQ(l.take(), std::vector<std::string>{});
}

TEST_F(GameUINav, AMousePressReleasedOutsideDoesNotFire)
{
  NavMenu m;
  NavListener l;
  pointer_to(100, 80);
  m.step(&l);
  gui().on_button_down(0u);
  m.step(&l);
  pointer_to(600, 400); // off every button
  m.step(&l);
  gui().on_button_up(0u);
  m.step(&l);
  pointer_to(100, 80); // coming back later does not fire it either
  m.step(&l);
  EXPECT_FALSE(m.fired[0]);
  EXPECT_EQ(l.take(), std::vector<std::string>{});
  // Pressed and released inside.
  gui().on_button_down(0u);
  m.step(&l);
  EXPECT_FALSE(m.fired[0]);
  gui().on_button_up(0u);
  m.step(&l);
  EXPECT_TRUE(m.fired[0]);
  EXPECT_EQ(l.take(), (std::vector<std::string>{"activated 1"}));
}

TEST_F(GameUINav, SelectNextAppliesOnceAndTheStackRestoresTheSavedItem)
{
  NavMenu m;
  m.select_default = true;
  pointer_to(600, 470); // over nothing
  m.step();
  EXPECT_EQ(nav_selected_tag(), 2u);
  EXPECT_TRUE(m.last_selected[1]);
  EXPECT_FALSE(m.last_selected[0]);
  key(40, true);
  m.step();
  key(40, false);
  m.step(); // the request repeated every frame does not pull the selection back
  EXPECT_EQ(nav_selected_tag(), 3u);

  // Into a sub-menu and back: the parent opens on the saved item and ignores its default.
  GameUI::push_selection();
  m.run(nullptr);
  EXPECT_EQ(GameUI::selection_stack_size(), 1u);
  GameUI::reset();
  NavMenu sub;
  pointer_to(100, 80);
  sub.step();
  EXPECT_EQ(nav_selected_tag(), 1u);
  GameUI::reset();
  GameUI::pop_selection();
  m.run(nullptr);
  EXPECT_EQ(GameUI::selection_stack_size(), 0u);
  m.step();
  m.step();
  EXPECT_EQ(nav_selected_tag(), 3u);
  // Until the next reset.
  GameUI::reset();
  pointer_to(600, 470);
  m.step();
  EXPECT_EQ(nav_selected_tag(), 2u);
}

TEST_F(GameUINav, NoSelectionChangeFromOrToNothingAndTheFirstArrowSnaps)
{
  NavMenu m;
  NavListener l;
  pointer_to(100, 240); // on Two
  m.step(&l);
  pointer_to(600, 470); // off: nothing selected
  m.step(&l);
  EXPECT_EQ(nav_selected_tag(), 0u);
  pointer_to(100, 400); // on Three
  m.step(&l);
  EXPECT_EQ(nav_selected_tag(), 3u);
  EXPECT_EQ(l.take(), std::vector<std::string>{});
  key(38, true); // up: Two
  m.step(&l);
  key(38, false);
  m.step(&l);
  EXPECT_EQ(l.take(), (std::vector<std::string>{"changed 2"}));

  // Nothing under the pointer: the first arrow only brings back the last hovered item.
  pointer_to(600, 470);
  m.step(&l);
  ASSERT_EQ(nav_selected_tag(), 0u);
  key(40, true);
  m.step(&l);
  key(40, false);
  m.step(&l);
  EXPECT_EQ(nav_selected_tag(), 2u);
  EXPECT_EQ(GameUI::hovered_id(), calc_hash("Two"));
  EXPECT_EQ(l.take(), std::vector<std::string>{});
}

TEST_F(GameUINav, APendingClickWaitsForAListener)
{
  NavMenu m;
  NavListener l;
  pointer_to(100, 80);
  m.step();
  key(13, true);
  m.step();
  key(13, false);
  m.step();
  EXPECT_TRUE(m.fired[0]);
  m.step();
  m.run(&l);
  EXPECT_EQ(l.take(), (std::vector<std::string>{"activated 1"}));
  m.run(&l);
  EXPECT_EQ(l.take(), std::vector<std::string>{});
}

TEST_F(GameUINav, APanelGroupMovesOnlyThePointersHeight)
{
  auto page = [&](GameUI::Listener* l) {
    GameUI::begin_frame();
    GameUI::begin_sizer(1, 0, 0, GameUI::Plain);
    GameUI::begin_psel_group(false);
    for (int i = 0; i < 3; ++i) {
      GameUI::set_next_item_name(("p" + std::to_string(i)).c_str());
      GameUI::set_next_item_tag(uint32_t(10 + i));
      GameUI::begin_sizer(0, 0, 0, GameUI::HoverPanel);
      GameUI::dummy(0, 0);
      GameUI::end_sizer();
    }
    GameUI::end_psel_group();
    GameUI::end_sizer();
    GameUI::end_frame(0, l);
  };
  NavListener l;
  pointer_to(123, 80); // over p0
  page(&l);
  page(&l);
  page(&l);
  EXPECT_EQ(GameUI::previous_frame()->selected_panel_id, calc_hash("p0"));
  l.take();
  key(40, true);
  page(&l);
  page(&l);
  key(40, false);
  EXPECT_EQ(GameUI::previous_frame()->selected_panel_id, calc_hash("p1"));
  EXPECT_EQ(gui().state().x, 123);
  EXPECT_EQ(gui().state().y, 240);
  page(&l);
  page(&l);
  EXPECT_EQ(GameUI::previous_frame()->selected_panel_id, calc_hash("p1"));
  EXPECT_EQ(l.take(), (std::vector<std::string>{"changed 11"}));
  NavTheme theme;
  GameUI::draw(&theme);
  const std::vector<std::string> calls = theme.take();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[2], "panel 0,160-640,320 f0 sel");
  EXPECT_EQ(calls[3], "dummy 0,160-640,320 f4");
}

} // namespace
