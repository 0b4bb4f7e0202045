// The game's texts as the program reads them from the built archive: every key the menus, HUD and
// results draw in all seven languages, each language's own name, the button glyph tables, the change
// log's entries, and the fonts' licences beside them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "App/qw_StartupConfig.h"
#include "Core/core_Localization.h"
#include "Core/da_DataTree.h"
#include "Core/io_FileSystem.h"
#include "Core/io_Stream.h"
#include "tests/support/support_TempDir.h"
#include "tools/qwpack/qwpack_ContentBuild.h"
#include "tests/tools/qwpack_BuiltContent.h"

namespace qwpack_texts_test {

// Reads a whole file through the given file system. A file that cannot be opened gives an empty
// string, the same as an empty file, so callers check the size or emptiness of the result.
std::string texts_archive_file(io::FileSystem* fs, const char* path)
{
  io::InStream* in = fs->open_read(path);
  if (!in) return {};
  std::string bytes(in->size(), '\0');
  in->read(uint32_t(bytes.size()), bytes.data());
  fs->close(in);
  return bytes;
}

// Builds the content into the temporary directory, then sets up the file systems from the built
// start-up file list, so the tests read texts through the same configuration path as the program.
class GameTexts : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    const std::string bin = qwpack_test::built_checkout_content(tmp / "bin");
    // The build helper returns only a path, so its failures are picked up from the test's state
    // before the path is used.
    ASSERT_FALSE(HasFailure());
    DataTree startup;
    ASSERT_EQ(qw::read_startup_file(bin.c_str(), qw::StartupFileList, startup), qw::StartupRead::Parsed);
    qw::init_file_systems_from(startup, bin.c_str());
    arc = io::get_file_system(io::FileSystem::kSlotArchive);
    ASSERT_NE(arc, nullptr);
  }
  // Undone in the reverse order of SetUp: the string tables, then the file systems, and last the
  // temporary directory that holds the built archive. It runs even when an ASSERT ended SetUp
  // early.
  void TearDown() override
  {
    Localization::shutdown();
    io::init_file_systems(nullptr);
    support::InTempDirTest::TearDown();
  }
  // Borrowed from the io slot table and not freed here; null until SetUp has run.
  io::FileSystem* arc = nullptr;
};

// The keys the game's screens draw, one per line of what draws them.
const char* const drawn_keys[] = {
    "MENU_LANGUAGE_NAME", "MENU__TITLE", "MENU__PLAY", "MENU__SETTINGS", "MENU__CUSTOMIZE", "MENU__HOW_TO_PLAY",
    "MENU__CREDITS", "MENU__CHANGE_LOG", "MENU__QUIT_TO_OS", "MENU__ARCADE", "MENU__CHALLENGE", "MENU__DARKFLIGHT",
    "MENU__ZONE", "MENU__ZEN", "MENU__SPEED_CLASS", "MENU__BACK", "MENU__RESUME", "MENU__RESTART", "MENU__RETRY",
    "MENU__ABORT", "MENU__GIVE_UP", "MENU__PAUSED", "MENU__SCORE", "MENU__OUT_OF_ENERGY", "MENU__YOU_SURVIVED",
    "MENU__LEVEL_TNL",
    // Settings.
    "OPT__GENERAL", "OPT__GRAPHICS", "OPT__VIDEO", "OPT__DISPLAY", "OPT__AUDIO", "OPT__INPUT", "OPT__GAMEPLAY",
    "OPT__LANGUAGE", "OPT__FULLSCREEN", "OPT__TOPMOST_WINDOW", "OPT__YES", "OPT__NO", "OPT__OFF", "OPT__LOW",
    "OPT__MEDIUM", "OPT__GOOD", "OPT__BEST", "OPT__SHADOWS_QUALITY", "OPT__SSAO_QUALITY", "OPT__MBLUR_QUALITY",
    "OPT__FLOWFX_QUALITY", "OPT__HUD_OPACITY", "OPT__VOLUME", "OPT__MUSIC_VOLUME", "OPT__SFX_VOLUME",
    "OPT__VOICE_VOLUME", "OPT__MUSIC_STYLE", "OPT__STYLE", "OPT__INVERT_Y", "OPT__SWAP_STICKS",
    // Footer tips.
    "TIP__GO_FOR_A_FLIGHT", "TIP__SEL_CHARACTER", "TIP__SETTINGS", "TIP__CUSTOMIZE_CHARACTER", "TIP__HOW_TO_PLAY",
    "TIP__CREDITS", "TIP__QUIT", "TIP__ARCADE", "TIP__CHALLENGE", "TIP__DARKFLIGHT", "TIP__ZONE", "TIP__ZEN",
    "TIP__SEL_WORLD", "TIP__SEL_SPEED_CLASS", "TIP__PLAY", "TIP__FULLSCREEN", "TIP__TOPMOST_WINDOW", "TIP__LANGUAGE",
    "TIP__INVERT_Y", "TIP__SWAP_STICKS",
    // Mode information panels, the multiplier, the credits.
    "INFO__ARCADE0", "INFO__ARCADE1", "INFO__CHALLENGE0", "INFO__CHALLENGE1", "INFO__DARKFLIGHT0",
    "INFO__DARKFLIGHT1", "INFO__ZEN0", "INFO__ZONE0", "INFO__ZONE1", "INFO__ZONE2", "INFO__ENERGY",
    "SCORE_MULTIPLIER", "CREDITS__DEV_BY_OM", "CREDITS__IDEA", "CREDITS__MUSIC"};

// Turns UTF-16 text into UTF-8 so it can be compared with the literals below; null gives an empty
// string. Each unit is encoded by itself, so this suits characters below U+10000. For example ñ,
// 0xF1, takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x31 give C3 B1. 日, 0x65E5, takes three
// bytes: E6 97 A5.
std::string utf8_of(const char16_t* t)
{
  std::string out;
  for (; t && *t; ++t) {
    const uint32_t c = *t;
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    else out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
  }
  return out;
}

} // namespace qwpack_texts_test

using qwpack_texts_test::drawn_keys;
using qwpack_texts_test::GameTexts;
using qwpack_texts_test::texts_archive_file;
using qwpack_texts_test::utf8_of;

TEST_F(GameTexts, EveryLanguageHasEveryDrawnKeyAndItsOwnName)
{
  struct Language {
    const char* code;
    const char* name;
  } languages[] = {{"EN", "English"}, {"ES", "Español"}, {"DE", "Deutsch"}, {"FR", "Français"},
                   {"RU", "Русский"}, {"ZHS", "简体中文"}, {"JA", "日本語"}};
  for (const Language& l : languages) {
    SCOPED_TRACE(l.code);
    const std::string path = std::string("text/GUI-") + l.code + ".inf";
    ASSERT_TRUE(Localization::load_string_table(l.code, nullptr, path.c_str()));
    // The lookups below take only a key, so the language just loaded has to be made current first.
    Localization::set_locale(l.code, nullptr);
    for (const char* key : drawn_keys) {
      const char16_t* text = Localization::get(key);
      // This stops the test on a missing key, because the next line dereferences the text.
      ASSERT_NE(text, nullptr) << key;
      EXPECT_NE(*text, u'\0') << key;
    }
    // A table stored under the wrong language code would have every key and still fail here.
    EXPECT_EQ(utf8_of(Localization::get("MENU_LANGUAGE_NAME")), l.name);
    // Information panels break their lines at "|", never at a line end the table would cut.
    EXPECT_NE(utf8_of(Localization::get("INFO__ENERGY")).find('|'), std::string::npos);
  }
  // The glyph tables are loaded under EN with the table name as a second part, which is null for
  // the language texts. The same pair must be given to set_locale to select them.
  for (const char* table : {"keyboard", "X360", "DualShock"}) {
    const std::string path = std::string("text/GUI-buttons-") + table + ".inf";
    ASSERT_TRUE(Localization::load_string_table("EN", table, path.c_str())) << path;
    Localization::set_locale("EN", table);
    for (const char* key : {"BTN_A", "BTN_B", "BTN_X", "BTN_Y", "BTN_START", "BTN_BACK"})
      EXPECT_NE(Localization::get(key), nullptr) << table << " " << key;
  }
}

TEST_F(GameTexts, TheChangeLogAndTheFontLicencesAreInTheArchive)
{
  const std::string log = texts_archive_file(arc, "text/changelog.txt");
  ASSERT_FALSE(log.empty());
  std::istringstream lines(log);
  int entries = 0, in_entry = 0;
  bool before_first = true;
  for (std::string line; std::getline(lines, line);) {
    // A line containing "build#" starts an entry and is not counted among its lines. Other lines,
    // blank ones included, belong to the entry above them.
    if (line.find("build#") != std::string::npos) {
      ++entries;
      in_entry = 0;
      before_first = false;
      // The 6 skips "build#" itself. atoi gives 0 where no digits follow, so "build#12" passes and
      // "build#x" fails.
      EXPECT_GT(std::atoi(line.c_str() + line.find("build#") + 6), 0) << line;
      continue;
    }
    EXPECT_FALSE(before_first) << "a line before the first entry: " << line;
    // Counted before comparing: the sixteenth line gives 16 and passes, the seventeenth fails.
    EXPECT_LE(++in_entry, 16) << "entry " << entries << " has more than 16 lines";
  }
  EXPECT_GE(entries, 2);
  // A missing licence reads as an empty string, so the size check covers absence as well as a
  // stub.
  for (const char* licence : {"fonts/LICENSE-DejaVu.txt", "fonts/LICENSE-WenQuanYi-Micro-Hei-Apache-2.0.txt"})
    EXPECT_GT(texts_archive_file(arc, licence).size(), 100u) << licence;
}
