// The mission's pause, settings and results pages driven by key presses through the GUI input front
// end; the rank lists over a recording store seeded with three other players.
#include "App/Game/qw_MissionMenus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_RankTables.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Game/qw_MainMenuScreens.h"
#include "Core/core_Hash.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/gui_GuiInput.h"
#include "tests/App/Data/qw_ScoreBoardTools.h"

namespace {

namespace MM = qw::MissionMenu;
using MM::Choice;

enum : uint32_t { VkEnter = 13, VkEscape = 27, VkLeft = 37, VkUp = 38, VkRight = 39, VkDown = 40 };

struct Sounds final : GameUI::Listener {
  std::vector<uint32_t> tags;
  void selection_changed(uint32_t) override {}
  void activated(uint32_t tag) override { tags.push_back(tag); }
  bool heard(uint32_t tag) const
  {
    for (uint32_t t : tags)
      if (t == tag) return true;
    return false;
  }
};

const GameUI::Item* find(uint32_t id)
{
  const GameUI::Frame* f = GameUI::previous_frame();
  for (uint32_t i = 0; f && i < f->items.count(); ++i)
    if (f->items[i].id == id) return &f->items[i];
  return nullptr;
}

const GameUI::Item* find_text(const char* text)
{
  const GameUI::Frame* f = GameUI::previous_frame();
  for (uint32_t i = 0; f && i < f->items.count(); ++i)
    if (f->items[i].text && std::string(f->items[i].text) == text) return &f->items[i];
  return nullptr;
}

class MissionMenus : public ::testing::Test {
protected:
  void SetUp() override
  {
    saved = CurProfile_Settings();
    release_all();
    GameUI::reset();
  }
  void TearDown() override
  {
    release_all();
    CurProfile_Settings() = saved;
  }
  static void release_all()
  {
    for (uint32_t k = 0; k < 256; ++k) GuiInput::instance().on_key_up(k);
  }
  // The paused mission's dispatch: the settings page while open, else the pause page.
  void update(int n = 1)
  {
    for (int i = 0; i < n; ++i) {
      const Choice c = settings_open ? MM::settings_page(0.016f, &sounds, nullptr) : MM::pause_page(0.016f, &sounds);
      if (c == Choice::Settings) settings_open = true;
      if (c == Choice::Back) settings_open = false;
      if (c != Choice::None) last = c;
    }
  }
  void tap(uint32_t vk)
  {
    GuiInput::instance().on_key_down(vk);
    update(2);
    GuiInput::instance().on_key_up(vk);
    update(4);
  }
  static uint32_t selected() { return GameUI::previous_frame() ? GameUI::previous_frame()->selected_id : 0; }
  static uint32_t selected_panel() { return GameUI::previous_frame() ? GameUI::previous_frame()->selected_panel_id : 0; }

  qw_Settings saved;
  Sounds sounds;
  bool settings_open = false;
  Choice last = Choice::None;
};

TEST_F(MissionMenus, ThePausePageLeadsToTheSettingsAndEscapeComesBackToTheirButton)
{
  update(2);
  EXPECT_EQ(selected(), calc_hash("p.continue"));
  ASSERT_NE(find(calc_hash("p.abort")), nullptr);
  tap(VkDown);
  tap(VkDown);
  EXPECT_EQ(selected(), calc_hash("p.settings"));
  tap(VkEnter);
  ASSERT_TRUE(settings_open);
  EXPECT_EQ(selected_panel(), 0x4001u);

  // Right on the music row at 1.0 keeps 1.0 and still sounds "select".
  CurProfile_Settings().audio.music_volume = 1.0f;
  tap(VkDown);
  ASSERT_EQ(selected_panel(), 0x4002u);
  sounds.tags.clear();
  tap(VkRight);
  EXPECT_FLOAT_EQ(CurProfile_Settings().audio.music_volume, 1.0f);
  EXPECT_TRUE(sounds.heard(qw::MainMenu::SoundSelect));
  tap(VkLeft);
  EXPECT_NEAR(CurProfile_Settings().audio.music_volume, 0.9f, 1e-6f);

  tap(VkEscape);
  EXPECT_FALSE(settings_open);
  EXPECT_TRUE(sounds.heard(qw::MainMenu::SoundBack));
  EXPECT_EQ(selected(), calc_hash("p.settings"));
  // The group does not wrap: down stops at Abort, up goes back to Resume.
  tap(VkDown);
  tap(VkDown);
  EXPECT_EQ(selected(), calc_hash("p.abort"));
  for (int i = 0; i < 4; ++i) tap(VkUp);
  EXPECT_EQ(selected(), calc_hash("p.continue"));
  tap(VkEnter);
  EXPECT_EQ(last, Choice::Resume);
}

TEST_F(MissionMenus, TheInputTogglesFlipOnAcceptLeftOrRight)
{
  CurProfile_Settings().input.invert_y_axis = 0;
  settings_open = true;
  GameUI::reset();
  update(3);
  for (int i = 0; i < 3 && selected_panel() != 0x4011u; ++i) tap(VkDown);
  ASSERT_EQ(selected_panel(), 0x4011u);
  tap(VkEnter);
  EXPECT_EQ(CurProfile_Settings().input.invert_y_axis, 1);
  tap(VkLeft);
  EXPECT_EQ(CurProfile_Settings().input.invert_y_axis, 0);
}

TEST_F(MissionMenus, ResultsPagesByMode)
{
  // Zen: no page at all.
  EXPECT_EQ(MM::results_page(0.016f, &sounds, MM::Results{2}), Choice::None);
  EXPECT_EQ(GameUI::previous_frame(), nullptr);

  struct Case {
    int32_t mode;
    const char* title;
  };
  MM::Results r;
  r.points = 1234567, r.chain = 42, r.zone_number = 5, r.total_distance = 1999.9f;
  const Case cases[] = {{0, "$MENU__SCORE : 1'234'567"},
                        {1, "$MENU__SCORE : 42"},
                        {3, "$MENU__ZONES_COMPLETED : 4"},
                        {4, "$MENU__YOU_SURVIVED : 1'999 m"}};
  steam::set_client(nullptr);
  for (const Case& c : cases) {
    r.mode = c.mode;
    GameUI::reset();
    for (int i = 0; i < 2; ++i) MM::results_page(0.016f, &sounds, r);
    EXPECT_NE(find_text(c.title), nullptr) << c.title;
    // Retry is the default; without a store the lists say "offline".
    EXPECT_EQ(selected(), calc_hash("lr.fwd")) << c.title;
    if (c.mode != 0) { EXPECT_NE(find_text("$PANEL__OFFLINE"), nullptr) << c.title; }
  }

  // Arcade: the level-up block with the experience still needed (1'250 of 1'300 to go), and Quit / Next
  // after a completed level.
  r.mode = 0, r.completed = true, r.level_before = 2, r.level_after = 3, r.upgrade_points = 4;
  r.xp_before = 10, r.xp_after = 50, r.xp_to_next = 1300;
  GameUI::reset();
  for (int i = 0; i < 2; ++i) MM::results_page(0.016f, &sounds, r);
  const GameUI::Item* tnl = find_text("$MENU__LEVEL_TNL 1'250");
  ASSERT_NE(tnl, nullptr);
  EXPECT_EQ(tnl->tag, MM::TagLevelUp);
  const GameUI::Item* box = find_text("4");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->tag, MM::TagPointBoxLevelUp);
  EXPECT_NE(find(calc_hash("Next")), nullptr);
  EXPECT_EQ(find(calc_hash("lr.giveup")), nullptr);
  r.level_after = 2;
  GameUI::reset();
  for (int i = 0; i < 2; ++i) MM::results_page(0.016f, &sounds, r);
  ASSERT_NE(find_text("$MENU__LEVEL_TNL 1'250"), nullptr);
  EXPECT_EQ(find_text("$MENU__LEVEL_TNL 1'250")->tag, 0u);
  EXPECT_EQ(find_text("4")->tag, MM::TagPointBox);
}

TEST_F(MissionMenus, RankListsHighlightTheOwnRowAndSayWhileTheyLoad)
{
  test::BoardRig rig;
  for (int i = 0; i < 3; ++i) rig.client.seed("Zone", 100 + i, ("other-%s" + std::to_string(i)).c_str(), 900 - 200 * i);
  qw::ZoneRankRequest zone;
  zone.submit(800); // between the first and the second other player
  auto list = [&] {
    GameUI::reset();
    for (int i = 0; i < 2; ++i) {
      GameUI::begin_frame();
      GameUI::begin_sizer(GameUI::Vertical, 0, 0, GameUI::Plain);
      MM::rank_list(&zone);
      GameUI::end_sizer();
      GameUI::end_frame(0.016f, nullptr);
    }
  };
  list();
  EXPECT_NE(find_text("$PANEL__LOADING"), nullptr);
  rig.pump(8);
  ASSERT_TRUE(zone.is_ready());
  list();
  // Three rows around the player: rank 1 another, 2 the player, 3 another; names as they are.
  const GameUI::Item* own = find_text("#2");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->tag, MM::TagOwnRow);
  EXPECT_EQ(own->value, 2);
  EXPECT_EQ(find_text("#1")->tag, MM::TagOtherRow);
  EXPECT_EQ(find_text("#3")->tag, MM::TagOtherRow);
  const GameUI::Item* name = find_text("other-%s0");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->tag, MM::TagOtherRow);
  // The rank ends right in its cell, the name begins left in its own: a gap lies between the two.
  const GameUI::Item* first = find_text("#1");
  EXPECT_GT(name->x - (first->x + first->w), 0.02f) << "\"#1\" runs into the name";
  EXPECT_NE(find_text("me"), nullptr);
}

TEST_F(MissionMenus, AnEmptyRankRangeIsAFailedDownloadAndTheListSaysOffline)
{
  test::BoardRig rig; // no player on any board: an unranked player asks for the top, which is empty
  qw::GlobalRankRequest global;
  auto list = [&] {
    GameUI::reset();
    for (int i = 0; i < 2; ++i) {
      GameUI::begin_frame();
      GameUI::begin_sizer(GameUI::Vertical, 0, 0, GameUI::Plain);
      MM::rank_list(&global);
      GameUI::end_sizer();
      GameUI::end_frame(0.016f, nullptr);
    }
  };
  global.request_ranks(3);
  list();
  EXPECT_NE(find_text("$PANEL__LOADING"), nullptr);
  rig.pump(8);
  EXPECT_FALSE(global.is_pending());
  EXPECT_FALSE(global.is_ready());
  list();
  EXPECT_EQ(find_text("$PANEL__LOADING"), nullptr);
  EXPECT_NE(find_text("$PANEL__OFFLINE"), nullptr) << "an empty answer is not an empty board";
  EXPECT_EQ(find_text("#1"), nullptr);
}

} // namespace
