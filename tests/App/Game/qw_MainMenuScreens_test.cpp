// The main menu's screens driven by key presses through the GUI input front end, on the shipped
// characters, worlds and tuning parameters: where each entry leads, what the option pages change, the
// change log, the upgrade rules and the stage's own keys.
#include "App/Game/qw_MainMenuScreens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_RankTables.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Game/qw_App.h"
#include "Core/core_Hash.h"
#include "Core/core_Localization.h"
#include "Core/core_Utf.h"
#include "Core/da_Serializable.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/gui_GuiInput.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

namespace MM = qw::MainMenu;

enum : uint32_t { VkEnter = 13, VkEscape = 27, VkLeft = 37, VkUp = 38, VkRight = 39, VkDown = 40 };

std::string read_source(const std::string& path)
{
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

struct Sounds final : GameUI::Listener {
  std::vector<uint32_t> activated_tags;
  void selection_changed(uint32_t) override {}
  void activated(uint32_t tag) override { activated_tags.push_back(tag); }
  // The menu's own request comes before GameUI's activation of the button that made it.
  bool heard(uint32_t tag) const
  {
    for (uint32_t t : activated_tags)
      if (t == tag) return true;
    return false;
  }
  uint32_t last() const { return activated_tags.empty() ? 0 : activated_tags.back(); }
};

// The mission's place in the application: only whether it was entered.
struct MissionProbe final : Stage {
  int entered = 0;
  void enter() override { ++entered; }
};

class MainMenuScreens : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    qw::reset_switches();
    qw::use_text_save_data(true);
    qw::clear_catalogs();
    const std::string params =
        tmp.write("param.tc", read_source(std::string(TARNIS_CONTENT_DIR) + "/data/config/param.tc"));
    qw::load_param_db(params.c_str());
    for (const char* f : {"char-01.tc", "char-02.tc", "world-01.tc", "world-02.tc", "world-03.tc"})
      tmp.write(f, read_source(std::string(TARNIS_CONTENT_DIR) + "/game/" + f));
    tmp.write("music/original-menu.ogg", "OggS");
    tmp.write("music/original-level.ogg", "OggS");
    ASSERT_TRUE(qw::load_characters());
    ASSERT_TRUE(qw::load_worlds());
    qw::init_arcade_ranks();
    SaveData_Load();
    qw_Settings& s = CurProfile_Settings();
    s.need_language_select = 0;
    // Windowed at the size GameUI lays out in without a window, so applying settings changes nothing.
    s.video.fullscreen = 0;
    s.video.window_width = 640, s.video.window_height = 480;
    release_all();
    app.add_stage(&mission, qw::StageMission);
    menu.set_sound_listener(&sounds);
    menu.initialize();
    menu.enter();
    update(2);
  }
  void TearDown() override
  {
    release_all();
    menu.leave();
    da::Serializable::clear_bindings();
    qw::reset_switches();
    support::InTempDirTest::TearDown();
  }
  static void release_all()
  {
    for (uint32_t k = 0; k < 256; ++k) GuiInput::instance().on_key_up(k);
  }
  void update(int n = 1)
  {
    for (int i = 0; i < n; ++i) menu.update(16);
  }
  // Held over updates: a press and release within one update does not reach GameUI.
  void tap(uint32_t vk)
  {
    GuiInput::instance().on_key_down(vk);
    update(2);
    GuiInput::instance().on_key_up(vk);
    // The release reaches a frame one update later; two more let a screen it opened lay itself out
    // and its panel find the pointer.
    update(4);
  }
  static uint32_t selected_id() { return GameUI::previous_frame() ? GameUI::previous_frame()->selected_id : 0; }
  static uint32_t selected_panel() { return GameUI::previous_frame() ? GameUI::previous_frame()->selected_panel_id : 0; }
  static bool has_item(uint32_t id)
  {
    const GameUI::Frame* f = GameUI::previous_frame();
    for (uint32_t i = 0; f && i < f->items.count(); ++i)
      if (f->items[i].id == id) return true;
    return false;
  }
  static const char* footer_tip()
  {
    const GameUI::Frame* f = GameUI::previous_frame();
    for (uint32_t i = 0; f && i < f->items.count(); ++i)
      if (f->items[i].id == MM::TagFooter) return f->items[i].text;
    return nullptr;
  }
  // Down until the entry is selected (at most 12 steps).
  void select(uint32_t id)
  {
    for (int i = 0; i < 12 && selected_id() != id && selected_panel() != id; ++i) tap(VkDown);
    ASSERT_TRUE(selected_id() == id || selected_panel() == id) << std::hex << id;
  }
  void select(const char* label) { select(calc_hash(label)); }
  qw::App_MainMenu::ScreenFn top() const { return menu.top_screen().fn; }

  qw::App app;
  MissionProbe mission;
  qw::App_MainMenu menu{&app};
  Sounds sounds;
};

TEST_F(MainMenuScreens, TitleLeadsThroughPlayAndTheWorldScreenToTheMission)
{
  EXPECT_EQ(top(), &MM::title);
  EXPECT_EQ(selected_id(), calc_hash("$MENU__PLAY"));
  EXPECT_STREQ(footer_tip(), "$TIP__GO_FOR_A_FLIGHT");
  tap(VkEnter);
  ASSERT_EQ(top(), &MM::play);
  EXPECT_EQ(selected_id(), calc_hash("$MENU__ARCADE"));

  // Arcade (and Zen) show the world screen; Escape comes back to the entry that led there.
  for (const char* mode : {"$MENU__ARCADE", "$MENU__ZEN"}) {
    select(mode);
    tap(VkEnter);
    ASSERT_EQ(top(), &MM::world) << mode;
    EXPECT_EQ(selected_id(), calc_hash("$MENU__PLAY")) << mode;
    tap(VkEscape);
    EXPECT_EQ(top(), &MM::play) << mode;
    EXPECT_EQ(selected_id(), calc_hash(mode)) << mode;
    EXPECT_EQ(sounds.last(), MM::SoundBack);
  }
  EXPECT_EQ(mission.entered, 0);
  // The world screen's Play starts the flight in the mode chosen (the first world is open), after the
  // screen's frame is closed (starting inside it left its groups open, an assertion in the program).
  support::AssertProbe asserts;
  select("$MENU__ARCADE");
  tap(VkEnter);
  tap(VkEnter);
  EXPECT_EQ(qw::get_game_mode(), qw::ModeArcade);
  EXPECT_EQ(mission.entered, 1);
  EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(MainMenuScreens, ZoneGoesStraightToTheMission)
{
  support::AssertProbe asserts;
  tap(VkEnter);
  select("$MENU__ZONE");
  tap(VkEnter);
  EXPECT_EQ(qw::get_game_mode(), qw::ModeZone);
  EXPECT_EQ(mission.entered, 1);
  EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(MainMenuScreens, ALockedWorldPlaysTheFailSoundAndStays)
{
  tap(VkEnter);
  tap(VkEnter); // Arcade
  ASSERT_EQ(top(), &MM::world);
  // To a world the fresh profile has not opened.
  select(calc_hash("zsel"));
  int steps = 0;
  while (qw::is_world_unlocked(qw::cur_world().uid) && steps++ < 4) tap(VkRight);
  ASSERT_FALSE(qw::is_world_unlocked(qw::cur_world().uid));
  EXPECT_EQ(sounds.last(), MM::SoundSelect);
  sounds.activated_tags.clear();
  tap(VkEnter);
  EXPECT_TRUE(sounds.heard(MM::SoundFail));
  EXPECT_EQ(mission.entered, 0);
  EXPECT_EQ(top(), &MM::world);
}

TEST_F(MainMenuScreens, TheCharacterEntryOnlyWithMoreThanOneCharacter)
{
  ASSERT_GT(qw::char_count(), 1u);
  EXPECT_TRUE(has_item(calc_hash("char")));
  const int32_t first = qw::cur_char_index();
  select(calc_hash("char"));
  EXPECT_STREQ(footer_tip(), "$TIP__SEL_CHARACTER");
  tap(VkRight);
  EXPECT_NE(qw::cur_char_index(), first);
  EXPECT_EQ(sounds.last(), MM::SoundSelect);

  // One character: no entry, and the list goes from Play to Settings.
  menu.leave();
  qw::clear_catalogs();
  tmp.write("char-02.tc", "");
  std::remove((tmp / "char-02.tc").c_str());
  ASSERT_TRUE(qw::load_characters());
  ASSERT_EQ(qw::char_count(), 1u);
  menu.enter();
  update(2);
  EXPECT_FALSE(has_item(calc_hash("char")));
  tap(VkDown);
  EXPECT_EQ(selected_id(), calc_hash("$MENU__SETTINGS"));
}

TEST_F(MainMenuScreens, VolumesStepByATenthWithinTheirEndsAndTheMusicStyleWraps)
{
  struct Case {
    float from;
    int32_t direction;
    float to;
  };
  const Case cases[] = {{0.95f, 1, 1.0f}, {0.05f, -1, 0.0f}, {1.0f, 1, 1.0f}, {0.0f, -1, 0.0f}, {0.5f, 1, 0.6f},
                        {0.9995f, -1, 0.8995f}};
  for (const Case& c : cases) EXPECT_NEAR(MM::step_level(c.from, c.direction), c.to, 1e-6f) << c.from;
  EXPECT_EQ(MM::wrap_index(2, 1, 3), 0u);
  EXPECT_EQ(MM::wrap_index(0, -1, 3), 2u);
  EXPECT_EQ(MM::wrap_index(1, 1, 3), 2u);

  // Title > Settings > Audio: Right on the music row at 1.0 keeps 1.0 and still sounds "select".
  CurProfile_Settings().audio.music_volume = 1.0f;
  select("$MENU__SETTINGS");
  tap(VkEnter);
  ASSERT_EQ(top(), &MM::settings);
  select(MM::IdAudio);
  tap(VkEnter);
  ASSERT_EQ(top(), &MM::audio);
  EXPECT_EQ(selected_panel(), uint32_t(MM::IdSfxVolume));
  select(MM::IdMusicVolume);
  sounds.activated_tags.clear();
  tap(VkRight);
  EXPECT_FLOAT_EQ(CurProfile_Settings().audio.music_volume, 1.0f);
  EXPECT_EQ(sounds.last(), MM::SoundSelect);
  tap(VkLeft);
  EXPECT_NEAR(CurProfile_Settings().audio.music_volume, 0.9f, 1e-6f);

  // The style: Left from the first goes to the last, Right from there back to the first.
  const uint32_t styles = qw::music_style_count();
  ASSERT_GE(styles, 1u);
  CurProfile_Settings().audio.music_style = 0;
  select(MM::IdMusicStyle);
  tap(VkLeft);
  EXPECT_EQ(CurProfile_Settings().audio.music_style, int32_t(styles - 1));
  tap(VkRight);
  EXPECT_EQ(CurProfile_Settings().audio.music_style, 0);

  // Escape leaves the page, then the settings, and the title has Settings selected again.
  tap(VkEscape);
  EXPECT_EQ(top(), &MM::settings);
  EXPECT_EQ(selected_id(), uint32_t(MM::IdAudio));
  tap(VkEscape);
  EXPECT_EQ(top(), &MM::title);
  EXPECT_EQ(selected_id(), calc_hash("$MENU__SETTINGS"));
}

TEST_F(MainMenuScreens, VideoQualitiesStayWithinTheirListsAndTogglesFlip)
{
  qw_Settings& s = CurProfile_Settings();
  s.video.shadows_quality = 4, s.video.flowfx_quality = 0, s.input.invert_y_axis = 0;
  select("$MENU__SETTINGS");
  tap(VkEnter);
  tap(VkEnter); // Video
  ASSERT_EQ(top(), &MM::video);
  EXPECT_EQ(selected_panel(), uint32_t(MM::IdFullscreen));
  select(MM::IdShadows);
  tap(VkRight);
  EXPECT_EQ(s.video.shadows_quality, 4);
  tap(VkLeft);
  EXPECT_EQ(s.video.shadows_quality, 3);
  select(MM::IdFlowFx);
  tap(VkLeft);
  EXPECT_EQ(s.video.flowfx_quality, 0);
  tap(VkEnter);
  EXPECT_EQ(s.video.flowfx_quality, 1);
  tap(VkRight);
  EXPECT_EQ(s.video.flowfx_quality, 1);
  tap(VkEscape);
  select(MM::IdGeneral);
  tap(VkEnter);
  ASSERT_EQ(top(), &MM::general);
  select(MM::IdInvertY);
  EXPECT_STREQ(footer_tip(), "$TIP__INVERT_Y");
  tap(VkLeft);
  EXPECT_EQ(s.input.invert_y_axis, 1);
  tap(VkEnter);
  EXPECT_EQ(s.input.invert_y_axis, 0);
}

TEST_F(MainMenuScreens, TheChangeLogOpensOnItsFirstEntryAndStopsAtBothEnds)
{
  const char text[] = "heading before any entry\r\nbuild#531\r\nnew\rline\r\n\r\nlast of 531\nbuild#530\nold\n";
  char* copy = static_cast<char*>(mem::tmp_mem().alloc(sizeof text));
  std::memcpy(copy, text, sizeof text);
  menu.use_change_log_text(copy, uint32_t(sizeof text - 1));
  const auto& log = menu.change_log();
  ASSERT_EQ(log.count(), 2u);
  EXPECT_EQ(log[0].build, 531u);
  ASSERT_EQ(log[0].line_count, 3u);
  EXPECT_STREQ(log[0].line[0], "new line");
  EXPECT_STREQ(log[0].line[1], "");
  EXPECT_STREQ(log[0].line[2], "last of 531");
  EXPECT_EQ(log[1].build, 530u);
  ASSERT_EQ(log[1].line_count, 1u);
  EXPECT_STREQ(log[1].line[0], "old");

  EXPECT_EQ(qw::save_data().last_build_seen, 0);
  const GameUI::Frame* f = GameUI::previous_frame();
  bool flagged = false;
  for (uint32_t i = 0; f && i < f->items.count(); ++i)
    flagged = flagged || (f->items[i].id == calc_hash("$MENU__CHANGE_LOG") && f->items[i].tag == MM::TagNewBuild);
  EXPECT_TRUE(flagged);
  select("$MENU__CHANGE_LOG");
  tap(VkEnter);
  ASSERT_EQ(top(), &MM::change_log);
  const std::vector<uint32_t> keys = {VkLeft, VkRight, VkRight, VkLeft, VkLeft};
  const std::vector<uint32_t> shown = {0, 1, 1, 0, 0};
  for (size_t i = 0; i < keys.size(); ++i) {
    tap(keys[i]);
    EXPECT_EQ(menu.change_log_index(), shown[i]) << i;
  }
  // Leaving marks this build seen: the entry loses its tag.
  tap(VkEscape);
  EXPECT_EQ(top(), &MM::title);
  EXPECT_EQ(qw::save_data().last_build_seen, int32_t(qw::BuildNumber));
}

TEST_F(MainMenuScreens, AnEntryOfSeventeenLinesKeepsSixteenWithOneWarning)
{
  std::string text = "build#7\n";
  for (int i = 0; i < 17; ++i) text += "line " + std::to_string(i) + "\n";
  text += "build#8\nx";
  char* copy = static_cast<char*>(mem::tmp_mem().alloc(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  support::CaptureLog log;
  menu.use_change_log_text(copy, uint32_t(text.size()));
  const auto& entries = menu.change_log();
  ASSERT_EQ(entries.count(), 2u);
  EXPECT_EQ(entries[0].line_count, 16u);
  EXPECT_STREQ(entries[0].line[15], "line 15");
  EXPECT_EQ(entries[1].line_count, 1u);
  EXPECT_STREQ(entries[1].line[0], "x");
  EXPECT_EQ(log.count("lines past the 16"), 1u);
}

TEST_F(MainMenuScreens, UpgradesBuyOnlyTheNextLevelWhenThePointsCoverIt)
{
  const auto& groups = ParamDB.gameplay.player_ability;
  ASSERT_GE(groups.count(), 1u);
  ASSERT_GE(groups[0].level.count(), 2u);
  const FixedName uid = groups[0].uid;
  save::Profile& p = qw::cur_profile();
  const int32_t start = qw::ability_level(uid);
  const uint32_t next = uint32_t(start), later = next + 1;
  ASSERT_LT(later, groups[0].level.count());
  const int32_t cost = groups[0].level[next].cost;

  p.upgrade_points = cost - 1;
  EXPECT_FALSE(MM::can_buy_level(0, next));
  p.upgrade_points = 100;
  EXPECT_TRUE(MM::can_buy_level(0, next));
  EXPECT_FALSE(MM::can_buy_level(0, later)); // not the next one
  EXPECT_FALSE(MM::can_buy_level(0, 99));
  EXPECT_FALSE(MM::can_buy_level(99, 0));

  // Through the page: Accept on a level past the next fails, on the next one succeeds and spends.
  p.upgrade_points = cost;
  select("$MENU__CUSTOMIZE");
  tap(VkEnter);
  tap(VkEnter);
  ASSERT_EQ(top(), &MM::upgrade);
  select(MM::IdUpgradeLevel0 + later);
  sounds.activated_tags.clear();
  tap(VkEnter);
  EXPECT_TRUE(sounds.heard(MM::SoundFail));
  EXPECT_EQ(qw::ability_level(uid), start);
  tap(VkUp);
  ASSERT_EQ(selected_panel(), MM::IdUpgradeLevel0 + next);
  tap(VkEnter);
  EXPECT_EQ(sounds.last(), MM::SoundSuccess);
  EXPECT_EQ(qw::ability_level(uid), start + 1);
  EXPECT_EQ(qw::ability_equipped_level(uid), start + 1);
  EXPECT_EQ(p.upgrade_points, 0);
  // Accept on the active level puts it aside; again puts it back.
  tap(VkEnter);
  EXPECT_EQ(qw::ability_equipped_level(uid), start);
  EXPECT_EQ(sounds.last(), MM::SoundSuccess);
  tap(VkEnter);
  EXPECT_EQ(qw::ability_equipped_level(uid), start + 1);
}

TEST_F(MainMenuScreens, ALockedUpgradeSaysWhatItWaitsFor)
{
  const auto& groups = ParamDB.gameplay.player_ability;
  ASSERT_GE(groups.count(), 1u);
  ASSERT_GE(groups[0].level.count(), 2u);
  const FixedName uid = groups[0].uid;
  save::Profile& p = qw::cur_profile();
  const int32_t start = qw::ability_level(uid);
  const uint32_t next = uint32_t(start), later = next + 1;
  ASSERT_LT(later, groups[0].level.count());
  const int32_t cost = groups[0].level[next].cost;
  ASSERT_GE(cost, 1);
  const std::string next_text = qw::ui_data_text(groups[0].level[next].description.c_str());
  const std::string next_name = qw::ui_data_text(groups[0].level[next].display_name.c_str());
  const std::string later_text = qw::ui_data_text(groups[0].level[later].description.c_str());
  const std::string sep = next_text.empty() ? "" : "   ";
  char out[512];
  struct Case {
    int32_t points, char_level;
    uint32_t level;
    std::string want;
  };
  const Case cases[] = {
      // Short of points: what it costs, what the player has, the character level that brings the rest.
      {0, 1, next, next_text + sep + "$UPGRADE__LOCKED_POINTS_NEEDED " + std::to_string(cost) +
                       ", $UPGRADE__LOCKED_POINTS_HAVE 0, $UPGRADE__LOCKED_AT_LEVEL " + std::to_string(1 + cost)},
      {cost - 1, 4, next, next_text + sep + "$UPGRADE__LOCKED_POINTS_NEEDED " + std::to_string(cost) +
                              ", $UPGRADE__LOCKED_POINTS_HAVE " + std::to_string(cost - 1) +
                              ", $UPGRADE__LOCKED_AT_LEVEL 5"},
      // Affordable: only the description.
      {cost, 1, next, next_text},
      // A level past the next one names the level to buy first, whatever the points.
      {100, 9, later, later_text + (later_text.empty() ? "" : "   ") + "$UPGRADE__LOCKED_BUY_FIRST " + next_name},
  };
  for (const Case& c : cases) {
    p.upgrade_points = c.points;
    p.cur_char_level = c.char_level;
    EXPECT_EQ(std::string(MM::upgrade_footer(0, c.level, out, sizeof out)), c.want) << c.points << " " << c.level;
  }
  EXPECT_STREQ(MM::upgrade_footer(99, 0, out, sizeof out), "");

  // On the page: the footer of the selected locked level, read in English from the shipped table.
  p.upgrade_points = 0;
  p.cur_char_level = 2;
  const std::string file = std::string(TARNIS_CONTENT_DIR) + "/data/text/GUI-EN.inf";
  ASSERT_TRUE(Localization::load_string_table("EN", nullptr, file.c_str()));
  Localization::set_locale("EN", nullptr);
  select("$MENU__CUSTOMIZE");
  tap(VkEnter);
  tap(VkEnter);
  ASSERT_EQ(top(), &MM::upgrade);
  select(MM::IdUpgradeLevel0 + next);
  ASSERT_NE(footer_tip(), nullptr);
  char16_t wide[1024];
  Localization::expand_vars_utf8(footer_tip(), wide, 1024);
  char shown[2048];
  utf16_to_utf8(wide, sizeof shown, shown);
  const std::string expect = "upgrade points needed " + std::to_string(cost) + ", you have 0, enough at level " +
                             std::to_string(2 + cost);
  EXPECT_NE(std::string(shown).find(expect), std::string::npos) << shown;
  // Bought now: the reason is gone.
  p.upgrade_points = cost;
  tap(VkEnter);
  EXPECT_EQ(std::string(footer_tip()).find("$UPGRADE__LOCKED"), std::string::npos) << footer_tip();
  // The table is this test's own: the next tests start without it.
  Localization::shutdown();
}

TEST_F(MainMenuScreens, DeveloperShortcutsOpenTheCheatRoomUnlessLocked)
{
  struct Case {
    uint32_t second_modifier;
    bool locked;
    bool shows;
  };
  const Case cases[] = {{0x12, false, true}, {0x10, false, true}, {0x12, true, false}, {0, false, false}};
  for (const Case& c : cases) {
    qw::App a;
    qw::App_MainMenu m(&a);
    a.set_dev_locked(c.locked);
    m.set_sound_listener(&sounds);
    m.initialize();
    m.enter();
    GuiInput::instance().on_key_down(0x11);
    if (c.second_modifier) GuiInput::instance().on_key_down(c.second_modifier);
    m.on_key_event_1(0x70);
    release_all();
    EXPECT_EQ(m.cheat_menu_enabled(), c.shows) << c.second_modifier << " " << c.locked;
    for (int i = 0; i < 2; ++i) m.update(16);
    EXPECT_EQ(has_item(calc_hash("Cheat Room")), c.shows) << c.second_modifier << " " << c.locked;
    m.leave();
  }
}

TEST_F(MainMenuScreens, TheHowToReplacesTheScreensUntilAnyButton)
{
  select("$MENU__HOW_TO_PLAY");
  tap(VkEnter);
  EXPECT_TRUE(menu.howto_shown());
  EXPECT_EQ(menu.screen_count(), 0u);
  menu.on_gamepad_event_1(0, 3);
  EXPECT_FALSE(menu.howto_shown());
  EXPECT_EQ(top(), &MM::title);
  EXPECT_FALSE(qw::needs_tutorial());
}

TEST_F(MainMenuScreens, TheLanguageScreenComesFirstUntilOneIsChosen)
{
  menu.leave();
  CurProfile_Settings().need_language_select = 1;
  // Names past Latin-1 and with letters of two bytes: each button reads as its locale writes it.
  const std::pair<const char*, const char*> names[] = {
      {"EN", "English"}, {"ES", "Espa\u00f1ol"}, {"RU", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"},
      {"JA", "\u65e5\u672c\u8a9e"}};
  for (const auto& [code, name] : names) {
    const std::string file =
        tmp.write(std::string("lang-") + code + ".inf",
                  std::string("[Strings]\nIDI_STRINGCOUNT = 1\nMENU_LANGUAGE_NAME = \"") + name + "\"\n");
    ASSERT_TRUE(Localization::load_string_table(code, nullptr, file.c_str())) << code;
  }
  app.init_languages();
  menu.enter();
  update(2);
  EXPECT_EQ(top(), &MM::language);
  for (const auto& [code, name] : names) {
    const GameUI::Frame* f = GameUI::previous_frame();
    const char* shown = nullptr;
    for (uint32_t i = 0; f && i < f->items.count(); ++i)
      if (f->items[i].tag == calc_hash(code)) shown = f->items[i].text;
    EXPECT_STREQ(shown, name) << code;
  }
  tap(VkDown);
  tap(VkEnter);
  EXPECT_EQ(top(), &MM::title);
  EXPECT_EQ(CurProfile_Settings().need_language_select, 0);
  EXPECT_TRUE(sounds.heard(MM::SoundSelect));
  EXPECT_STREQ(CurProfile_Settings().language.c_str(), app.languages()[1].code);
}

} // namespace

namespace {

TEST_F(MainMenuScreens, TheLastBuildSeenIsKeptAndOlderFilesLoadZero)
{
  tmp.write("savedata.tc", "qw_SaveData { version = 520; profile { char_uid = 1 } }\n");
  SaveData_Load();
  EXPECT_EQ(qw::save_data().last_build_seen, 0);
  qw::save_data().last_build_seen = 531;
  ASSERT_TRUE(SaveData_Save());
  qw::save_data().last_build_seen = 0;
  SaveData_Load();
  EXPECT_EQ(qw::save_data().last_build_seen, 531);
}

} // namespace

namespace {

// Every screen of the menu in each of the seven languages, with the shipped string tables: each text an
// item shows must come out of that language's own table. A text that reads as its English one is a
// leftover unless it is a name or a word the language shares with English (below); a bare key name in
// the text (what expansion leaves for a key a table lacks) is a missing string.
class MainMenuLanguages : public MainMenuScreens {
protected:
  static std::string expanded(const char* text)
  {
    char16_t wide[1024];
    Localization::expand_vars_utf8(text, wide, 1024);
    char out[2048];
    utf16_to_utf8(wide, sizeof out, out);
    // Style markup ("<BUILD>...</>") is not text; the title's "build#N" is the build's number.
    std::string s;
    for (const char* p = out; *p; ++p) {
      if (*p == '<') {
        while (*p && *p != '>') ++p;
        if (!*p) break;
        continue;
      }
      s += *p;
    }
    const size_t b = s.find("build#");
    if (b != std::string::npos) s.erase(b);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static bool has_letters(const std::string& s)
  {
    for (char c : s)
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (uint8_t(c) & 0x80u)) return true;
    return false;
  }
  // The texts of the last frame's items, as the keys and formats the screens gave them.
  static std::vector<std::string> item_texts()
  {
    std::vector<std::string> out;
    const GameUI::Frame* f = GameUI::previous_frame();
    for (uint32_t i = 0; f && i < f->items.count(); ++i) {
      const GameUI::Item& it = f->items[i];
      // The change log's lines are the build notes of one file, written in English for every player.
      if (!it.text || !it.text[0] || it.tag == MM::TagLogLine) continue;
      out.push_back(it.text);
    }
    return out;
  }
  void show(qw::App_MainMenu::ScreenFn fn)
  {
    menu.replace_screen(fn);
    update(3);
  }
};

TEST_F(MainMenuLanguages, EveryScreenShowsEachLanguageWithoutEnglishLeftOver)
{
  const char* const codes[] = {"EN", "DE", "ES", "FR", "RU", "JA", "ZHS"};
  for (const char* code : codes) {
    const std::string file = std::string(TARNIS_CONTENT_DIR) + "/data/text/GUI-" + code + ".inf";
    ASSERT_TRUE(Localization::load_string_table(code, nullptr, file.c_str())) << file;
  }
  app.init_languages();
  // Names, and words these languages write as English does.
  std::vector<std::string> shared = {"Quillwind", "Zen", "Wren", "Kestrel"};
  for (const char* code : codes) {
    Localization::set_locale(code, nullptr);
    shared.push_back(expanded("$MENU_LANGUAGE_NAME"));
  }
  const struct {
    const char* code;
    std::vector<std::string> words;
  } same_as_english[] = {{"DE", {"Arcade", "Engine", "Blond", "Original"}},
                         {"ES", {"Arcade", "No", "General", "Original"}},
                         {"FR", {"Arcade", "Style", "Volume", "Canyon", "Blond", "Original"}}};

  using Walk = std::vector<std::string>;
  auto walk = [&](const char* code) {
    Localization::set_locale(code, nullptr);
    Walk texts;
    // Screens replaced at once, without the menu's own way between them: a screen's panel may take the id
    // of another kind of item the screen before drew, and starts unscrolled (no assertion: the handler
    // would fail the case).
    auto take = [&] {
      for (const std::string& t : item_texts()) texts.push_back(t);
    };
    for (auto fn : {&MM::language, &MM::title, &MM::settings, &MM::video, &MM::audio, &MM::general, &MM::customize,
                    &MM::upgrade, &MM::dress_up, &MM::change_log, &MM::credits}) {
      show(fn);
      take();
    }
    // The play screen with each mode's description, and the world screen of each mode that has one.
    show(&MM::play);
    for (int i = 0; i < 5; ++i) {
      take();
      tap(VkDown);
    }
    for (int32_t mode : {qw::ModeArcade, qw::ModeChallenge, qw::ModeDarkFlight, qw::ModeZen}) {
      qw::set_game_mode(mode);
      show(&MM::world);
      take();
    }
    // The footers of the upgrade page: each level's description.
    show(&MM::upgrade);
    for (int i = 0; i < 12; ++i) {
      tap(VkDown);
      if (const char* tip = footer_tip()) texts.push_back(tip);
    }
    return texts;
  };

  // What English players read on these screens (a mode's description comes already in its language).
  std::vector<std::string> english;
  for (const std::string& t : walk("EN")) english.push_back(expanded(t.c_str()));
  for (const char* code : codes) {
    SCOPED_TRACE(code);
    const Walk texts = walk(code);
    ASSERT_GT(texts.size(), 100u);
    std::vector<std::string> allowed = shared;
    for (const auto& s : same_as_english)
      if (!std::strcmp(s.code, code)) allowed.insert(allowed.end(), s.words.begin(), s.words.end());
    Localization::set_locale(code, nullptr);
    for (const std::string& text : texts) {
      const std::string mine = expanded(text.c_str());
      EXPECT_EQ(mine.find("__"), std::string::npos) << "\"" << text << "\" gives \"" << mine << "\"";
      EXPECT_EQ(mine.find('$'), std::string::npos) << "\"" << text << "\" gives \"" << mine << "\"";
      if (!std::strcmp(code, "EN") || !has_letters(mine)) continue;
      bool english_text = false, ok = false;
      for (const std::string& e : english) english_text = english_text || e == mine;
      for (const std::string& a : allowed) ok = ok || a == mine;
      EXPECT_TRUE(!english_text || ok) << "\"" << text << "\" reads \"" << mine << "\" as in English";
    }
  }
  // The tables are this test's own: the next tests start without them.
  Localization::shutdown();
}

} // namespace
