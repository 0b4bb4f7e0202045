// GameUI from scripted input: layout by numbers, drawing through a recording theme, selection and
// navigation, activation, the selection stack; and the input front end's own rules.
#include "Engine/Render2D/gui_GameUI.h"

#include <gtest/gtest.h>

#include "Core/core_Hash.h"
#include "Engine/Render2D/gui_GuiInput.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_GameUITheme.h"

namespace gui_GameUI_test_local {

using namespace GameUI;

struct CountingListener : Listener {
  std::vector<uint32_t> changed, fired;
  void selection_changed(uint32_t tag) override { changed.push_back(tag); }
  void activated(uint32_t tag) override { fired.push_back(tag); }
};

class GameUITest : public ::testing::Test {
protected:
  void SetUp() override
  {
    static bool initialized = (GuiInput::instance().initialize(), true);
    (void)initialized;
    GuiInput& in = GuiInput::instance();
    for (uint32_t k = 0; k < 256; ++k) in.on_key_up(k);
    in.on_button_up(0u);
    reset();
  }
  // A menu of three buttons (tags 1, 2, 3) in a selection group; returns which fired.
  std::vector<bool> menu(bool wrap, bool default_second, Listener* l = nullptr)
  {
    std::vector<bool> fired(3);
    begin_frame();
    begin_sizer(Vertical, 0, 0, Plain);
    begin_sel_group(wrap);
    const char* names[3] = {"One", "Two", "Three"};
    for (int i = 0; i < 3; ++i) {
      if (default_second && i == 1) select_next();
      set_next_item_tag(uint32_t(i + 1));
      fired[i] = button(names[i], 0.5f, 0.1f);
    }
    end_sel_group();
    end_sizer();
    end_frame(0.016f, l);
    return fired;
  }
  static uint32_t selected() { return previous_frame() ? previous_frame()->selected_id : 0; }
  static void press(uint32_t key) { GuiInput::instance().on_key_down(key); }
  static void release(uint32_t key) { GuiInput::instance().on_key_up(key); }
};

const Item* item(const Frame* f, uint32_t i) { return f && i < f->items.count() ? &f->items[i] : nullptr; }

} // namespace gui_GameUI_test_local
using namespace gui_GameUI_test_local;

TEST_F(GameUITest, FlexibleChildrenShareWhatTheFixedOnesLeave)
{
  struct Case {
    float widths[3];
    float want_x[3], want_w[3];
  };
  const Case cases[] = {
      {{0.2f, 0, 0}, {0, 0.2f, 0.6f}, {0.2f, 0.4f, 0.4f}},
      {{0.7f, 0.6f, 0}, {0, 0.7f, 1.3f}, {0.7f, 0.6f, -0.3f}}, // nothing clamps a negative share
      {{0, 0, 0}, {0, 1.0f / 3, 2.0f / 3}, {1.0f / 3, 1.0f / 3, 1.0f / 3}},
  };
  for (const Case& c : cases) {
    reset();
    begin_frame();
    begin_sizer(Vertical, 0, 0, Plain);
    begin_sizer(Horizontal, 1.0f, 0.1f, Plain);
    for (float w : c.widths) dummy(w, 0);
    end_sizer();
    end_sizer();
    end_frame(0, nullptr);
    const Frame* f = previous_frame();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->items.count(), 5u);
    for (int i = 0; i < 3; ++i) {
      const Item* it = item(f, uint32_t(2 + i));
      EXPECT_NEAR(it->x, c.want_x[i], 1e-5) << i;
      EXPECT_NEAR(it->w, c.want_w[i], 1e-5) << i;
      EXPECT_NEAR(it->h, 0.1f, 1e-6) << i;             // the sizer's height
      EXPECT_TRUE(it->flags & Item::Visible) << i;
      EXPECT_EQ(it->level, 2u);
      EXPECT_EQ(it->direction, int32_t(Horizontal));
    }
  }
  // The root spans the window's width in height units.
  EXPECT_NEAR(item(previous_frame(), 0)->w, 640.0f / 480.0f, 1e-5);
  EXPECT_FLOAT_EQ(unit(), 1.0f);
  EXPECT_EQ(scale_by_height(0.25f), 120);
}

TEST_F(GameUITest, ClippingPanelsHideChildrenThatOnlyTouchTheirEdge)
{
  begin_frame();
  begin_sizer(Vertical, 0, 0, Plain);
  begin_sizer(Vertical, 0.5f, 0.2f, ClippingPanel);
  dummy(0, 0.1f);
  dummy(0, 0.05f);
  dummy(0, 0.1f);  // 0.15 .. 0.25 crosses the bottom edge
  dummy(0, 0.1f);  // 0.25 .. lies outside
  end_sizer();
  begin_sizer(Vertical, 0.5f, 0.1f, ClippingPanel);
  dummy(0, 0.1f);
  dummy(0, 0.1f);  // its top is the panel's bottom: only touching
  end_sizer();
  end_sizer();
  end_frame(0, nullptr);
  const Frame* f = previous_frame();
  const bool want[] = {true, true, true, false};
  for (int i = 0; i < 4; ++i) EXPECT_EQ((item(f, uint32_t(2 + i))->flags & Item::Visible) != 0, want[i]) << i;
  EXPECT_TRUE(item(f, 7)->flags & Item::Visible);
  EXPECT_FALSE(item(f, 8)->flags & Item::Visible);
  support::RecordingTheme t;
  draw(&t);
  size_t dummies = 0, panels = 0;
  for (const auto& c : t.calls) dummies += c.op == "dummy", panels += c.op == "panel";
  EXPECT_EQ(dummies, 4u);
  EXPECT_EQ(panels, 2u); // the root is plain
}

TEST_F(GameUITest, BarsClampIdsFollowTextsAndNothingDrawsEarly)
{
  support::RecordingTheme t;
  draw(&t);
  EXPECT_TRUE(t.calls.empty()); // no completed frame yet
  begin_frame();
  text("before the root", 0, 0.1f, 0.1f); // belongs to no sizer
  begin_sizer(Vertical, 0, 0, Plain);
  const float values[] = {1.0005f, 1.2f, -0.0005f, -0.5f};
  for (float v : values) bar(v, 0, 0.05f);
  range_bar(-1, 2, 0, 0.05f);
  button("Same", 0.2f, 0.05f);
  button("Same", 0.2f, 0.05f);
  set_next_item_name("Other");
  button("Same", 0.2f, 0.05f);
  set_last_item_tag(77);
  end_sizer();
  end_frame(0, nullptr);
  const Frame* f = previous_frame();
  EXPECT_FALSE(item(f, 0)->flags & Item::Visible);
  const float want[] = {1.0005f, 1.0f, -0.0005f, 0.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(item(f, uint32_t(2 + i))->bar_value0, want[i]);
  EXPECT_FLOAT_EQ(item(f, 6)->bar_value0, 0.0f);
  EXPECT_FLOAT_EQ(item(f, 6)->bar_value1, 1.0f);
  EXPECT_EQ(item(f, 7)->id, calc_hash("Same"));
  EXPECT_EQ(item(f, 8)->id, calc_hash("Same"));
  EXPECT_EQ(item(f, 9)->id, calc_hash("Other"));
  EXPECT_EQ(item(f, 9)->tag, 77u);
  draw(&t);
  ASSERT_GE(t.calls.size(), 8u);
  EXPECT_EQ(t.calls[0].op, "bar");
  EXPECT_EQ(t.calls[4].op, "range_bar");
  EXPECT_EQ(t.calls[5].op, "button");
  EXPECT_EQ(t.calls[5].text, "Same");
  // 480 pixels high: the first bar spans rows 0 to 24.
  EXPECT_EQ(t.calls[0].info.top, 0);
  EXPECT_EQ(t.calls[0].info.bottom, 24);
  EXPECT_EQ(t.calls.back().op, "pointer"); // no gamepad: the pointer is always active
}

TEST_F(GameUITest, MisuseIsReportedAndIgnored)
{
  support::CaptureLog log;
  begin_frame();
  begin_sizer(Vertical, 0, 0, Plain);
  end_sizer();
  end_sizer();
  end_frame(0, nullptr);
  EXPECT_TRUE(log.contains("end_sizer without an open sizer ignored"));
  // A frame without sizers is not laid out and draws nothing.
  begin_frame();
  dummy(0.1f, 0.1f);
  end_frame(0, nullptr);
  support::RecordingTheme t;
  draw(&t);
  ASSERT_EQ(t.calls.size(), 1u);
  EXPECT_EQ(t.calls[0].op, "pointer");
}

// A screen replaced at once: this frame's panel takes the id the frame before gave a button. The
// button has no scroll to hand over, and the panel starts unscrolled without an assertion (the test
// main's handler would fail the case); a panel under a panel's id keeps that panel's scroll.
TEST_F(GameUITest, APanelUnderTheIdOfAnotherKindOfItemStartsUnscrolled)
{
  begin_frame();
  begin_sizer(Vertical, 0, 0, Plain);
  button("Shared", 0.5f, 0.1f);
  end_sizer();
  end_frame(0.016f, nullptr);
  for (int round = 0; round < 2; ++round) {
    begin_frame();
    begin_sizer(Vertical, 0, 0, Plain);
    set_next_item_name("Shared");
    begin_sizer(Vertical, 0.5f, 0.5f, ClippingPanel);
    dummy(0.1f, 0.1f);
    end_sizer();
    end_sizer();
    end_frame(0.016f, nullptr);
    const Frame* f = previous_frame();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->sizer.count(), 2u);
    EXPECT_EQ(f->sizer[1].scroll_x, 0.0f);
    EXPECT_EQ(f->sizer[1].scroll_y, 0.0f);
  }
}

TEST_F(GameUITest, DumpPrintsTheSizerTree)
{
  begin_frame();
  begin_sizer(Vertical, 0, 0, Plain);
  button("B", 0.5f, 0.25f);
  begin_sizer(Horizontal, 0, 0.25f, Panel);
  text("T", 0, 0.5f, 0);
  end_sizer();
  end_sizer();
  end_frame(0, nullptr);
  support::CaptureLog log;
  dump();
  const std::string want = "\ngui-- \nframe\n"
                           "  panel-vert  (0.000 0.000) 1.333 x 1.000  lev.0\n"
                           "    button  (0.000 0.000) 0.500 x 0.250  lev.1\n"
                           "    panel-horz  (0.000 0.250) 1.333 x 0.250  lev.1\n"
                           "      text  (0.000 0.250) 0.500 x 0.250  lev.2\n";
  EXPECT_EQ(log.text(), want);
}

TEST_F(GameUITest, KeysStepThroughTheGroupWrapOrStopAndFireOnRelease)
{
  CountingListener l;
  menu(true, true, &l);
  menu(true, true, &l);
  EXPECT_EQ(selected(), calc_hash("Two")); // the request applies once
  struct Step {
    uint32_t key;
    const char* want;
  };
  // Down to Three, Down wraps to One, Up wraps back to Three.
  for (const Step& s : {Step{40, "Three"}, Step{40, "One"}, Step{38, "Three"}}) {
    press(s.key);
    menu(true, true, &l);
    menu(true, true, &l); // held: no second move
    release(s.key);
    menu(true, true, &l);
    EXPECT_EQ(selected(), calc_hash(s.want)) << s.want;
  }
  EXPECT_EQ(l.changed, (std::vector<uint32_t>{3, 1, 3}));
  // Enter fires on its release, on the item where it went down. Input reaches a frame at its switch,
  // so what changed shows in the second frame after.
  press(13);
  menu(true, true, &l);
  EXPECT_EQ(menu(true, true, &l), (std::vector<bool>{false, false, false}));
  release(13);
  menu(true, true, &l);
  EXPECT_EQ(menu(true, true, &l), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(l.fired, (std::vector<uint32_t>{3}));

  // Without wrap nothing moves past the end.
  reset();
  menu(false, false, &l);
  menu(false, false, &l);
  press(40);
  menu(false, false, &l);
  release(40);
  menu(false, false, &l);
  const uint32_t at = selected();
  for (int i = 0; i < 3; ++i) {
    press(40);
    menu(false, false, &l);
    release(40);
    menu(false, false, &l);
  }
  EXPECT_EQ(selected(), calc_hash("Three")) << at;
}

TEST_F(GameUITest, AMousePressFiresOnlyWhenReleasedInside)
{
  GuiInput& in = GuiInput::instance();
  in.apply([] {
    GuiState s;
    s.x = 50, s.y = 60; // inside "Two" (rows 48 .. 96)
    return s;
  }());
  menu(true, false);
  menu(true, false);
  EXPECT_EQ(selected(), calc_hash("Two"));
  in.on_button_down(0u);
  menu(true, false);
  menu(true, false);
  in.on_move(0, 200, 0); // out of the button
  in.on_button_up(0u);
  menu(true, false);
  EXPECT_EQ(menu(true, false), (std::vector<bool>{false, false, false}));
  in.on_move(0, -200, 0); // back: the abandoned press fires nothing
  menu(true, false);
  EXPECT_EQ(menu(true, false), (std::vector<bool>{false, false, false}));
  in.on_button_down(0u);
  menu(true, false);
  menu(true, false);
  in.on_button_up(0u);
  menu(true, false);
  EXPECT_EQ(menu(true, false), (std::vector<bool>{false, true, false}));
}

TEST_F(GameUITest, PushPopRestoresTheSavedItemAndHoldsOffSelectNext)
{
  menu(true, true);
  menu(true, true);
  press(40);
  menu(true, true);
  release(40);
  menu(true, true);
  ASSERT_EQ(selected(), calc_hash("Three"));
  push_selection();
  menu(true, true);
  EXPECT_EQ(selection_stack_size(), 1u);
  // A sub-menu.
  reset();
  for (int i = 0; i < 2; ++i) {
    begin_frame();
    begin_sizer(Vertical, 0, 0, Plain);
    button("Back", 0.5f, 0.1f);
    end_sizer();
    end_frame(0.016f, nullptr);
  }
  pop_selection();
  reset(); // the parent screen returns; reset keeps nothing of the restore, so pop after it
  pop_selection();
  menu(true, true);
  menu(true, true);
  EXPECT_EQ(selected(), calc_hash("Three"));
  EXPECT_EQ(selection_stack_size(), 0u);
}

TEST(GuiInputFrontEnd, KeysOutOfRangeAreIgnoredAndApplyKeepsLiveKeys)
{
  GuiInput& in = GuiInput::instance();
  support::CaptureLog log;
  in.on_key_down(300);
  EXPECT_TRUE(log.contains("key code 300 out of range, ignored"));
  in.on_key_down(40);
  GuiState frame_copy;
  in.capture(&frame_copy);
  in.on_key_up(40); // released after the frame's copy was taken
  frame_copy.x = 11, frame_copy.y = 12;
  in.apply(frame_copy);
  EXPECT_EQ(in.state().key[40], 0);
  EXPECT_EQ(in.state().x, 11);
  EXPECT_EQ(in.state().y, 12);
  // Relative moves accumulate in floats and truncate.
  in.on_move(100.4f - 11, 200.9f - 12, 0);
  in.on_move(5, -3, 0);
  EXPECT_EQ(in.state().x, 105);
  EXPECT_EQ(in.state().y, 197);
  GuiState out;
  in.update(0.5f, &out);
  EXPECT_TRUE(out.flags & GuiState::PointerActive); // no gamepad: always active
}
