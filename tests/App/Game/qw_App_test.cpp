// The developer configuration's keys and file, without a running program.
#include "App/Game/qw_App.h"

#include <gtest/gtest.h>
#include <string>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Driver/input_InputSystem.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VirtualPad.h"

namespace {

using qw::DevSettings;

DevSettings read_text(const std::string& text, uint32_t* taken = nullptr)
{
  DataTree tree;
  DataParser parser;
  EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "dev.tc"));
  DevSettings s;
  const DataNode* node = tree.find_node("/qw");
  EXPECT_NE(node, nullptr);
  uint32_t n = node ? qw::read_dev_settings(*node, s) : 0;
  if (taken) *taken = n;
  return s;
}

TEST(AppDevSettings, EveryKeyIsReadIntoItsMember)
{
  uint32_t taken = 0;
  DevSettings s = read_text("qw {\n default_level = \"level/x.tc\"\n bypass_menu = yes\n no_music = yes\n"
                            " show_game_stats = yes\n hide_ui_hud = yes\n hide_ui_pickup = yes\n hide_watermark = yes\n"
                            " force_hud = yes\n ignore_display_settings = yes\n game_mode = 2\n force_world = 3.9\n"
                            " smoke_test = 7\n}\n",
                            &taken);
  EXPECT_EQ(taken, 12u);
  EXPECT_STREQ(s.default_level.c_str(), "level/x.tc");
  for (bool flag : {s.bypass_menu, s.no_music, s.show_game_stats, s.hide_ui_hud, s.hide_ui_pickup, s.hide_watermark,
                    s.force_hud, s.ignore_display_settings})
    EXPECT_TRUE(flag);
  EXPECT_EQ(s.game_mode, 2);
  EXPECT_EQ(s.force_world, 3); // a number truncated to an integer
  EXPECT_EQ(s.smoke_test, 7);
}

TEST(AppDevSettings, AKeyOfTheWrongKindIsReportedAndLeavesTheMember)
{
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"bypass_menu = 1", "bypass_menu"},
      {"default_level = yes", "default_level"},
      {"force_world = yes", "force_world"},
      {"no_music = 0.5", "no_music"},
  };
  for (const Case& c : cases) {
    support::CaptureLog log;
    uint32_t taken = 1;
    DevSettings s = read_text(std::string("qw { ") + c.line + " }\n", &taken);
    EXPECT_EQ(taken, 0u) << c.line;
    EXPECT_TRUE(log.contains(LogLevel::Error, "App", std::string("developer key \"") + c.key + "\"")) << c.line;
    DevSettings stock;
    EXPECT_EQ(s.bypass_menu, stock.bypass_menu);
    EXPECT_EQ(s.no_music, stock.no_music);
    EXPECT_EQ(s.force_world, stock.force_world);
    EXPECT_STREQ(s.default_level.c_str(), "level/level--gb-00.tc");
  }
}

TEST(AppDevSettings, ALongDefaultLevelKeepsItsFirst251Characters)
{
  const std::string level(300, 'l');
  DevSettings s = read_text("qw { default_level = \"" + level + "\" }\n");
  EXPECT_EQ(s.default_level.length(), 251u);
  EXPECT_EQ(std::string(s.default_level.c_str()), level.substr(0, 251));
}

class AppDevConfigFile : public support::InTempDirTest {};

TEST_F(AppDevConfigFile, MissingBrokenOrWithoutItsNodeCountsAsAbsent)
{
  struct Case {
    const char* text; // null: no file
    qw::DevConfig want;
    bool error;
  };
  const Case cases[] = {
      {nullptr, qw::DevConfig::Absent, false},
      {"qw { bypass_menu = yes\n default_level = \"open\n", qw::DevConfig::Absent, true},
      {"other { bypass_menu = yes }\n", qw::DevConfig::Absent, false},
      {"qw { bypass_menu = yes }\n", qw::DevConfig::Read, false},
  };
  for (const Case& c : cases) {
    std::remove("dev-config.tc");
    if (c.text) tmp.write("dev-config.tc", c.text);
    support::CaptureLog log;
    DevSettings s;
    EXPECT_EQ(qw::load_dev_config("dev-config.tc", s), c.want) << (c.text ? c.text : "(none)");
    EXPECT_EQ(log.contains(LogLevel::Error, "App", "developer configuration \"dev-config.tc\" does not parse"), c.error);
    // Only a file that was read changes the settings.
    EXPECT_EQ(s.bypass_menu, c.want == qw::DevConfig::Read);
  }
}

// The glyph table follows raw-input gamepad 0 as the input system finds it: a controller there (the raw
// pads answer kind 0) takes the DualShock set, no controller the X360 set.
TEST(AppGlyphs, TheTableFollowsTheFirstRawGamepad)
{
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  struct Case {
    bool pad;
    const char* table;
  } cases[] = {{false, "text/GUI-buttons-X360.inf"}, {true, "text/GUI-buttons-DualShock.inf"}};
  for (const Case& c : cases) {
    SDL_Joystick* j = c.pad ? support::attach_virtual_pad() : nullptr;
    if (c.pad) ASSERT_NE(j, nullptr) << SDL_GetError();
    InputSystem system;
    ASSERT_TRUE(system.initialize(nullptr));
    EXPECT_EQ(system.raw_gamepad(0) != nullptr, c.pad);
    EXPECT_STREQ(qw::App::gamepad_glyph_table(system.raw_gamepad(0)), c.table);
    system.uninitialize();
    if (j) SDL_JoystickClose(j);
    support::detach_virtual_pads();
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

} // namespace
