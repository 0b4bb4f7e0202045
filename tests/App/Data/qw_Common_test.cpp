#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include "App/Data/qw_Common.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_TrophySet.h"
#include "App/Data/steam_Steam.h"
#include "Services/store/store_RecordingClient.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_Entity.h"
#include "tests/App/Data/qw_GameDataTools.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_FakeClock.h"
#include "tests/support/support_TempDir.h"
#include "Core/io_FileSystem.h"
#include "tools/pack/pack_ArchiveWriter.h"

using qwdata_test::dump_text;
using support::CaptureLog;

namespace qw_Common_test_local {

std::vector<std::string>& motion_files()
{
  static std::vector<std::string> files;
  return files;
}
void record_motion_file(const char* file) { motion_files().push_back(file); }

std::string read_source(const std::string& path)
{
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string s;
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

const char* const kShippedCatalog[] = {"char-01.tc", "char-02.tc", "world-01.tc", "world-02.tc", "world-03.tc"};

// The working folder of a run: the shipped character and world files, the music files they name, and
// the shipped tuning parameters.
class CommonTest : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    qw::reset_switches();
    qw::use_text_save_data(false);
    qw::clear_catalogs();
    motion_files().clear();
    qw::set_motion_desc_loader(&record_motion_file);
    std::string params = tmp.write("param.tc", read_source(qwdata_test::content_file("config/param.tc")));
    qw::load_param_db(params.c_str());
  }
  void TearDown() override
  {
    qw::set_motion_desc_loader(nullptr);
    da::Serializable::clear_bindings();
    support::InTempDirTest::TearDown();
  }
  void write_shipped_catalog()
  {
    for (const char* f : kShippedCatalog) tmp.write(f, read_source(std::string(QW_CONTENT_DIR) + "/game/" + f));
    tmp.write("music/original-menu.ogg", "OggS");
    tmp.write("music/original-level.ogg", "OggS");
  }
  void load_shipped()
  {
    write_shipped_catalog();
    ASSERT_TRUE(qw::load_characters());
    ASSERT_TRUE(qw::load_worlds());
    qw::init_arcade_ranks();
  }
  // A world with `styles` music entries, each with one track.
  void write_world(const char* file, int uid, int styles, const char* extra = "")
  {
    std::string t = "qw_World { uid = " + std::to_string(uid) + "; display_name = \"W" + std::to_string(uid) +
                    "\"; arcade_level = \"level/a" + std::to_string(uid) + ".tc\"; " + extra;
    for (int i = 0; i < styles; ++i)
      t += " music { player_config { track { file = \"m" + std::to_string(i) + ".ogg\" } } }";
    tmp.write(file, t + " }\n");
    for (int i = 0; i < 4; ++i) tmp.write("m" + std::to_string(i) + ".ogg", "OggS");
  }
};

} // namespace qw_Common_test_local
using namespace qw_Common_test_local;

// --- catalogs ---

TEST_F(CommonTest, CatalogsFollowUidsAndHandEveryFileToBothLoaders)
{
  tmp.write("char-b.tc", "qw_Character { uid = 2; display_name = \"Two\" }\n"
                         "entity { type = ShipTwo }\n");
  tmp.write("char-a.tc", "qw_Character { uid = 5; display_name = \"Five\"; is_hidden = true }\n");
  tmp.write("char-c.tc", "qw_Character { uid = 2; display_name = \"Two again\" }\n");
  tmp.write("char-d.tc", "entity { type = ShipLoose }\n"); // no record, prototypes still read
  CaptureLog log;
  ASSERT_TRUE(qw::load_characters());
  ASSERT_EQ(qw::char_count(), 3u);
  EXPECT_EQ(qw::character(0)->uid, 2);
  EXPECT_EQ(qw::character(1)->uid, 2);
  EXPECT_EQ(qw::character(2)->uid, 5);
  // equal uids: both kept in listing order, with a warning naming both files
  std::string first = qw::character(0)->display_name.c_str(), second = qw::character(1)->display_name.c_str();
  EXPECT_NE(first, second);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "qw_Common", "uid 2 is used by"));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "qw_Character", "there's no root-node named \"qw_Character\""));
  EXPECT_TRUE(log.contains("characters (3) :"));
  EXPECT_TRUE(log.contains("  {005} \"Five\" (hidden)"));
  EXPECT_EQ(motion_files().size(), 4u);
  EXPECT_TRUE(game::Entity::has_prototype("ShipTwo"));
  EXPECT_TRUE(game::Entity::has_prototype("ShipLoose"));
  EXPECT_EQ(qw::cur_char_index(), 0);
  EXPECT_EQ(qw::global_rank_count(), 3u);
  EXPECT_STREQ(steam::score_board_name(qw::cur_global_rank().board()), "char-2.total-xp");
  qw::prev_char();
  EXPECT_EQ(qw::cur_char().uid, 5);
  // a new character's rank is fetched again; without a store that is the placeholder at once
  uint32_t shown = 0;
  const RankEntry* e = qw::cur_global_rank().entries(&shown);
  ASSERT_EQ(shown, 1u);
  EXPECT_EQ(e[0].rank, 0);
  EXPECT_FALSE(qw::cur_global_rank().is_pending());
  qw::next_char();
  EXPECT_EQ(qw::cur_char_index(), 0);
}

// The built game carries its catalogs and music in the archive; the working folder's catalogs, when it
// has any, still come first. A package the catalogs name that was not built is noted and skipped.
TEST_F(CommonTest, CatalogsAndMusicComeFromTheArchiveWhenTheWorkingFolderHoldsNone)
{
  pack::ArchiveWriter arc;
  for (const char* f : kShippedCatalog) arc.add(f, read_source(std::string(QW_CONTENT_DIR) + "/game/" + f));
  arc.add("music/original-menu.ogg", "OggS");
  arc.add("music/original-level.ogg", "OggS");
  const std::string archive = tmp / "game.tarc";
  ASSERT_TRUE(arc.save(archive));
  io::ArchiveSettings settings;
  settings.archive_file = archive.c_str();
  io::init_file_systems_with(&settings);
  struct Restore {
    ~Restore() { io::init_file_systems_with(nullptr); }
  } restore;

  CaptureLog log;
  ASSERT_TRUE(qw::load_characters());
  ASSERT_TRUE(qw::load_worlds());
  EXPECT_EQ(qw::char_count(), 2u);
  EXPECT_EQ(qw::cur_world().uid, 1);
  EXPECT_EQ(qw::music_style_count(), 1u) << "the tracks are found in the archive";
  EXPECT_TRUE(log.contains(LogLevel::Note, "qw_Common", "package \"QW-Zone\" is not built yet, skipped"));
  // (this binary registers no part classes: the ships' prototypes are the entity registry's concern)
  EXPECT_FALSE(log.contains(LogLevel::Error, "qw_Common", "")) << log.text();

  tmp.write("char-own.tc", "qw_Character { uid = 9; display_name = \"Own\" }\n");
  ASSERT_TRUE(qw::load_characters());
  ASSERT_EQ(qw::char_count(), 1u);
  EXPECT_EQ(qw::character(0)->uid, 9);
}

TEST_F(CommonTest, ShippedWorldsAnswerTheModeAndSelectionQueries)
{
  load_shipped();
  ASSERT_EQ(qw::world_count(), 3u);
  EXPECT_EQ(qw::zone_world_index(), 2);
  EXPECT_EQ(qw::music_style_count(), 1u);
  EXPECT_STREQ(qw::music_style_name(99), "Original");
  EXPECT_EQ(motion_files().size(), 5u);

  const struct {
    int32_t mode;
    uint32_t segment;
    const char* path;
  } paths[] = {
      {qw::ModeArcade, 0, "level/w01-arcade.tc"},
      {qw::ModeChallenge, 0, "level/w01-challenge.tc"},
      {qw::ModeZen, 0, "level/w01-zen.tc"},
      {qw::ModeDarkFlight, 0, "level/w01-darkflight.tc"},
      {qw::ModeZone, 0, "level/zone-01.tc"},
      {qw::ModeZone, 2, "level/zone-03.tc"},
      {qw::ModeZone, 3, "level/w01-arcade.tc"},      // past the segments: the arcade level
      {7, 0, "level/w01-arcade.tc"},
  };
  for (const auto& p : paths) {
    qw::set_game_mode(p.mode);
    EXPECT_STREQ(qw::cur_level_path(p.segment), p.path) << p.mode;
  }
  // The hidden practice world names only its arcade level: the other modes fall back to it.
  qw::set_cur_world_index(1);
  qw::set_game_mode(qw::ModeChallenge);
  EXPECT_STREQ(qw::cur_level_path(0), "level/w01-arcade.tc");
  qw::set_cur_world_index(0);
  qw::set_game_mode(qw::ModeZone);
  EXPECT_EQ(qw::cur_world().uid, 3);
  qw::set_game_mode(qw::ModeArcade);
  EXPECT_EQ(qw::cur_world().uid, 1);
  EXPECT_STREQ(qw::game_mode_name(4), "Dark Flight");
  EXPECT_STREQ(qw::game_mode_name(5), "<unknown>");
  EXPECT_EQ(qw::cur_world_trophy(), calc_hash("w01-complete"));
  float c[4];
  qw::cur_world_score_color(c);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_NEAR(c[1], 208.0f / 255.0f, 1e-6f);

  // the hidden world 2 is skipped both ways
  qw::next_world();
  EXPECT_EQ(qw::cur_world().uid, 3);
  qw::next_world();
  EXPECT_EQ(qw::cur_world().uid, 1);
  qw::prev_world();
  EXPECT_EQ(qw::cur_world().uid, 3);
  EXPECT_EQ(qw::cur_world_trophy(), 0u);

  CaptureLog log;
  qw::dbg_select_world_by_uid(2);
  EXPECT_TRUE(log.contains("dbg-select world {2} \"Practice\""));
  qw::dbg_select_world_by_level("LEVEL\\W01-arcade.tc/");
  EXPECT_EQ(qw::cur_world().uid, 1);
  EXPECT_TRUE(log.contains("dbg-select world {1} \"Canyon\""));
}

TEST_F(CommonTest, MusicStylesNeedEveryShownWorldAndTrackFile)
{
  write_world("world-a.tc", 1, 4, "is_zone = true;");
  write_world("world-b.tc", 2, 3);
  write_world("world-c.tc", 3, 0, "is_hidden = true;"); // hidden, not a zone: not asked
  ASSERT_TRUE(qw::load_worlds());
  ASSERT_EQ(qw::music_style_count(), 3u);
  EXPECT_STREQ(qw::music_style_name(2), "Alternative");

  qw::clear_catalogs();
  ASSERT_EQ(::unlink("m1.ogg"), 0);
  ASSERT_TRUE(qw::load_worlds());
  EXPECT_EQ(qw::music_style_count(), 2u);
  EXPECT_STREQ(qw::music_style_name(1), "Alternative");
}

TEST_F(CommonTest, CatalogsThatCannotBePlayedAreReportedByTheLoaders)
{
  CaptureLog log;
  EXPECT_FALSE(qw::load_characters());
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Common", "no character"));
  EXPECT_STREQ(qw::cur_char_display_name(), "");
  EXPECT_FALSE(qw::load_worlds());
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Common", "no world"));

  write_world("world-a.tc", 1, 0);
  write_world("world-b.tc", 2, 1);
  qw::clear_catalogs();
  log.clear();
  EXPECT_FALSE(qw::load_worlds());
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Common", "no music style"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Common", "no zone world"));
  qw::set_game_mode(qw::ModeZone);
  EXPECT_EQ(qw::cur_world().uid, 1); // an error, not an assertion
}

// --- switches and boards ---

TEST_F(CommonTest, TrophiesAreRefusedInTheCheatRoomAndTheSetIsMadeOnce)
{
  store::RecordingClient client;
  delete TrophySet::existing(); // made by an earlier case of the run
  Steam_Shutdown();
  steam::set_client(&client);
  ASSERT_TRUE(Steam_Init());
  EXPECT_EQ(qw::trophy_set(), nullptr);
  qw::unlock_trophy(calc_hash("first"));
  TrophySet* set = qw::trophy_set();
  ASSERT_NE(set, nullptr);
  qw::unlock_trophy(calc_hash("second"));
  EXPECT_EQ(qw::trophy_set(), set);
  EXPECT_EQ(qw::game_flags(), qw::FlagDynamicLighting);
  qw::unlock_all_worlds();
  EXPECT_TRUE(qw::are_all_worlds_unlocked());
  EXPECT_FALSE(qw::is_cheat_room_enabled());
  CaptureLog log;
  qw::enable_cheat_room();
  client.clear_log();
  qw::unlock_trophy(calc_hash("third"));
  qw::unlock_trophy(calc_hash("third"));
  EXPECT_EQ(log.count("aborting trophy unlock due to cheat-room enabled"), 2u);
  EXPECT_EQ(log.count("can't unlock unknown trophy"), 0u); // refused before the set looks
  EXPECT_EQ(client.call_count(), 0u);
  qw::enable_god_mode();
  EXPECT_TRUE(qw::is_god_mode_enabled());
  steam::set_client(nullptr);
}

TEST_F(CommonTest, BoardNamesPerWorldClassAndCharacter)
{
  ParamDB.gameplay.speed_class.resize(2);
  ParamDB.gameplay.speed_class[0].short_name.set("slow");
  ParamDB.gameplay.speed_class[1].short_name.set("fast");
  tmp.write("char-7.tc", "qw_Character { uid = 7 }");
  write_world("world-f.tc", 1, 1, "scoreboard = forest; is_zone = true;");
  ASSERT_TRUE(qw::load_characters());
  ASSERT_TRUE(qw::load_worlds());
  qw::init_arcade_ranks();
  EXPECT_STREQ(steam::score_board_name(qw::cur_global_rank().board()), "char-7.total-xp");
  ASSERT_EQ(qw::world_board_count(0), 2u);
  EXPECT_STREQ(steam::score_board_name(qw::world_board(0, 0)), "forest.slow");
  EXPECT_STREQ(steam::score_board_name(qw::world_board(0, 1)), "forest.fast");
  ASSERT_EQ(qw::arcade_rank_count(), 2u);
  EXPECT_STREQ(steam::score_board_name(qw::arcade_rank(0)->board()), "arcade.slow");
  EXPECT_STREQ(steam::score_board_name(qw::arcade_rank(1)->board()), "arcade.fast");

  // two long short names that agree in their first 19 letters stay two boards
  ParamDB.gameplay.speed_class[0].short_name.set("supersonic-express-alpha");
  ParamDB.gameplay.speed_class[1].short_name.set("supersonic-express-omega");
  qw::init_arcade_ranks();
  EXPECT_NE(qw::arcade_rank(0)->board(), qw::arcade_rank(1)->board());

  // past 4 classes, 4 world boards and an error
  ParamDB.gameplay.speed_class.resize(6);
  CaptureLog log;
  qw::register_world_boards(0, "forest");
  EXPECT_EQ(qw::world_board_count(0), 4u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Common", "6 speed classes"));
}

// --- save data ---

TEST_F(CommonTest, FirstStartGivesEachCharacterAFreshProfile)
{
  load_shipped();
  SaveData_Load();
  qw_SaveData& s = qw::save_data();
  EXPECT_EQ(qw::loaded_save_version(), 0);
  ASSERT_EQ(s.profile.count(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const save::Profile& p = s.profile[i];
    EXPECT_EQ(p.char_uid, qw::character(i)->uid);
    EXPECT_EQ(p.cur_char_level, 1);
    EXPECT_EQ(p.experience_tnl, ParamDB.gameplay.level_up.level1_tnl);
    ASSERT_EQ(p.ability.count(), ParamDB.gameplay.player_ability.count());
    for (uint32_t k = 0; k < p.ability.count(); ++k) {
      EXPECT_EQ(p.ability[k].uid.hash(), ParamDB.gameplay.player_ability[k].uid.hash());
      EXPECT_EQ(p.ability[k].cur_level, ParamDB.gameplay.player_ability[k].min_level);
      EXPECT_EQ(p.ability[k].cur_eq_level, 0);
    }
    ASSERT_EQ(p.world.count(), 1u);
    EXPECT_EQ(p.world[0].uid, 1);
    EXPECT_TRUE(p.world[0].is_unlocked);
    ASSERT_EQ(p.char_skin.count(), 1u);
    EXPECT_EQ(p.char_skin[0].char_uid, p.char_uid);
    ASSERT_EQ(p.char_skin[0].part.count(), 3u);
    EXPECT_STREQ(p.char_skin[0].part[0].uid.c_str(), "hair");
    EXPECT_STREQ(p.char_skin[0].part[0].variant_uid.c_str(), "blond");
    EXPECT_STREQ(p.char_skin[0].part[2].variant_uid.c_str(), "white");
  }
  EXPECT_EQ(s.version, 0);
  EXPECT_EQ(s.settings.audio.music_volume, 0.2f);
  uint32_t bits;
  std::memcpy(&bits, &s.settings.audio.music_volume, 4);
  EXPECT_EQ(bits, 0x3E4CCCCDu);
  ASSERT_TRUE(SaveData_Save());
  EXPECT_EQ(s.version, 531);
  EXPECT_TRUE(tmp.exists("savedata.tcb"));
  EXPECT_FALSE(tmp.exists("savedata.tcb.bad"));
}

TEST_F(CommonTest, OldVersionsAndTheAbilitiesAddedSince)
{
  load_shipped();
  // a profile that has only "battery": the others are added, equipped below version 507
  const struct {
    int version;
    int agility_equipped; // min_level of agility is 0 in the content; battery's is 1
    int battery_level;
  } cases[] = {{450, 0, 3}, {520, 0, 3}};
  for (const auto& c : cases) {
    tmp.write("savedata.tc", "qw_SaveData { version = " + std::to_string(c.version) +
                                 "; cur_char_uid = 2; profile { char_uid = 2; cur_char_level = 4; experience_tnl = 1500"
                                 "  ability { uid = battery; cur_level = 3; cur_eq_level = 2 } } }\n");
    qw::use_text_save_data();
    SaveData_Load();
    EXPECT_EQ(qw::loaded_save_version(), c.version);
    EXPECT_EQ(qw::cur_char().uid, 2);
    save::Profile& p = qw::cur_profile();
    EXPECT_EQ(p.cur_char_level, 4);
    EXPECT_EQ(qw::ability_level(FixedName("battery")), c.battery_level);
    EXPECT_EQ(qw::ability_equipped_level(FixedName("battery")), 2);
    EXPECT_EQ(p.ability.count(), 5u);
    EXPECT_EQ(qw::ability_equipped_level(FixedName("agility")), c.agility_equipped);
  }
  // the starting level of an ability added to a version-450 file is equipped
  ParamDB.gameplay.player_ability[1].min_level = 1;
  tmp.write("savedata.tc", "qw_SaveData { version = 450; profile { char_uid = 1; ability { uid = battery } } }\n");
  SaveData_Load();
  EXPECT_EQ(qw::ability_equipped_level(FixedName("agility")), 1);
  tmp.write("savedata.tc", "qw_SaveData { version = 520; profile { char_uid = 1; ability { uid = battery } } }\n");
  SaveData_Load();
  EXPECT_EQ(qw::ability_equipped_level(FixedName("agility")), 0);

  // below 308: a fresh start, the version still answered, the file kept aside
  const std::string old = "qw_SaveData { version = 307; profile { char_uid = 1; cur_char_level = 9 } }\n";
  tmp.write("savedata.tc", old);
  CaptureLog log;
  SaveData_Load();
  EXPECT_EQ(qw::loaded_save_version(), 307);
  EXPECT_EQ(qw::cur_profile().cur_char_level, 1);
  EXPECT_EQ(tmp.read("savedata.tc.bad"), old);
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_SaveData", "older than version 308"));
}

// Each damaged save is kept: the newest as ".bad", the earlier ones under the next free number.
TEST_F(CommonTest, DamagedSavesInARowAreAllKept)
{
  load_shipped();
  qw::use_text_save_data();
  const std::string damaged[] = {
      "qw_SaveData { version = 307; profile { char_uid = 1 } }\n", // too old
      "{{{ not a save\n",                                          // does not parse
      "other_root { version = 531 }\n",                            // no save node
  };
  CaptureLog log;
  for (const std::string& text : damaged) {
    tmp.write("savedata.tc", text);
    SaveData_Load();
    EXPECT_FALSE(tmp.exists("savedata.tc"));
  }
  EXPECT_EQ(tmp.read("savedata.tc.bad"), damaged[2]);
  EXPECT_EQ(tmp.read("savedata.tc.bad.1"), damaged[0]);
  EXPECT_EQ(tmp.read("savedata.tc.bad.2"), damaged[1]);
  EXPECT_FALSE(tmp.exists("savedata.tc.bad.3"));
  // The stream's address is written once in hexadecimal, "0x" and its digits.
  EXPECT_TRUE(log.contains(LogLevel::Warning, "qw_SaveData", "there's no root-node named \"qw_SaveData\" in stream 0x"));
  EXPECT_FALSE(log.contains("0x0x"));
}

TEST_F(CommonTest, UnknownCurrentCharacterAndOrphanProfiles)
{
  load_shipped();
  qw::use_text_save_data();
  // cur_char_uid 9 is gone: the first character is current; 9's profile stays in its slot
  tmp.write("savedata.tc", "qw_SaveData { version = 531; cur_char_uid = 9; profile { char_uid = 9 } }\n");
  SaveData_Load();
  EXPECT_EQ(qw::cur_char_index(), 0);
  ASSERT_EQ(qw::save_data().profile.count(), 3u);
  EXPECT_EQ(qw::save_data().profile[0].char_uid, 9);

  // four slots held by others: character 2 takes over the first orphan, character 1 keeps its own
  tmp.write("savedata.tc", "qw_SaveData { version = 531; profile { char_uid = 1; upgrade_points = 5 }"
                           " profile { char_uid = 7 } profile { char_uid = 8 } profile { char_uid = 9 } }\n");
  CaptureLog log;
  SaveData_Load();
  ASSERT_EQ(qw::save_data().profile.count(), 4u);
  EXPECT_EQ(qw::save_data().profile[0].upgrade_points, 5);
  EXPECT_EQ(qw::save_data().profile[1].char_uid, 2);
  EXPECT_EQ(qw::save_data().profile[1].cur_char_level, 1);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "qw_SaveData", "no longer in the catalog"));

  // and with no orphan to take, an error instead of an assertion
  tmp.write("savedata.tc", "qw_SaveData { version = 531; profile { char_uid = 1 } profile { char_uid = 1 }"
                           " profile { char_uid = 1 } profile { char_uid = 1 } }\n");
  log.clear();
  SaveData_Load();
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_SaveData", "no profile slot left for character 2"));
}

TEST_F(CommonTest, LoadedValuesAreClampedIntoRange)
{
  load_shipped();
  qw::use_text_save_data();
  tmp.write("savedata.tc",
            "qw_SaveData { version = 531; settings { audio { music_style = 7 } }"
            " profile { char_uid = 1; cur_speedclass_i = 12; cur_char_level = 3; experience_tnl = 0"
            "   ability { uid = battery; cur_level = 9; cur_eq_level = 9 } ability { uid = agility; cur_level = 1; cur_eq_level = 2 } }"
            " profile { char_uid = 2; cur_speedclass_i = -4; experience_tnl = -5 } }\n");
  SaveData_Load();
  const qw_SaveData& s = qw::save_data();
  EXPECT_EQ(s.settings.audio.music_style, 0);
  EXPECT_EQ(s.profile[0].cur_speedclass_i, 2);
  EXPECT_EQ(s.profile[0].experience_tnl, qw::experience_to_next_level(3));
  EXPECT_EQ(qw::ability_level(FixedName("battery")), 3);
  EXPECT_EQ(qw::ability_equipped_level(FixedName("battery")), 3);
  EXPECT_EQ(qw::ability_equipped_level(FixedName("agility")), 1);
  EXPECT_EQ(s.profile[1].cur_speedclass_i, 0);
  EXPECT_EQ(s.profile[1].experience_tnl, ParamDB.gameplay.level_up.level1_tnl);
}

TEST_F(CommonTest, SavesRoundTripInBothFormsAndTheCheatRoomWritesNothing)
{
  load_shipped();
  SaveData_Load();
  qw_SaveData& s = qw::save_data();
  s.settings.language.assign("DE");
  s.settings.video.window_width = 1920;
  s.game_stat.time_played = 12.5f;
  s.profile[0].name.assign(u"P\u00e9r");
  s.profile[0].upgrade_points = 3;
  qw::add_experience(2500);
  ASSERT_TRUE(SaveData_Save());
  const std::string want = dump_text(qw_SaveData::da_desc(), &s);
  SaveData_Load();
  EXPECT_EQ(dump_text(qw_SaveData::da_desc(), &s), want);

  qw::use_text_save_data();
  ASSERT_TRUE(SaveData_Save());
  EXPECT_EQ(tmp.read("savedata.tc").rfind("qw_SaveData", 0), 0u);
  SaveData_Load();
  EXPECT_EQ(dump_text(qw_SaveData::da_desc(), &s), want);

  const std::string before = tmp.read("savedata.tc");
  qw::enable_cheat_room();
  s.profile[0].upgrade_points = 99;
  CaptureLog log;
  EXPECT_FALSE(SaveData_Save());
  EXPECT_TRUE(log.contains("aborting save-data saving due to cheat-room enabled"));
  EXPECT_EQ(tmp.read("savedata.tc"), before);
}

namespace qw_Common_test_local {
int g_save_writes = 0;
ssize_t failing_save_write(int fd, const void* data, size_t size)
{
  // the first write goes through, the rest fail
  if (g_save_writes++ == 0) return ::write(fd, data, size < 64 ? size : 64);
  errno = EIO;
  return -1;
}
} // namespace qw_Common_test_local

TEST_F(CommonTest, AFailedSaveKeepsThePreviousFileAndUnusableFilesAreKeptAside)
{
  load_shipped();
  SaveData_Load();
  ASSERT_TRUE(SaveData_Save());
  const std::string good = tmp.read("savedata.tcb");
  qw::save_data().profile[0].upgrade_points = 42;
  g_save_writes = 0;
  da::set_save_write_fn(&failing_save_write);
  CaptureLog log;
  EXPECT_FALSE(SaveData_Save());
  da::set_save_write_fn(nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_SaveData", "could not be written"));
  EXPECT_EQ(tmp.read("savedata.tcb"), good);
  EXPECT_FALSE(tmp.exists("savedata.tcb.tmp-" + std::to_string(getpid())));

  // a truncated binary file: defaults, the bytes kept aside, a good file after the next save
  const std::string cut = good.substr(0, good.size() / 2);
  tmp.write("savedata.tcb", cut);
  SaveData_Load();
  EXPECT_EQ(qw::save_data().profile[0].upgrade_points, 0);
  EXPECT_EQ(tmp.read("savedata.tcb.bad"), cut);
  EXPECT_FALSE(tmp.exists("savedata.tcb"));
  qw::save_data().profile[0].upgrade_points = 7;
  ASSERT_TRUE(SaveData_Save());
  SaveData_Load();
  EXPECT_EQ(qw::save_data().profile[0].upgrade_points, 7);

  // a corrupt text file, and one without the node
  qw::use_text_save_data();
  const struct {
    const char* text;
    const char* why;
  } bad[] = {{"qw_SaveData { version = 531 } } }", "does not parse"},
             {"other { version = 531 }", "has no \"qw_SaveData\" node"}};
  for (const auto& b : bad) {
    tmp.write("savedata.tc", b.text);
    log.clear();
    SaveData_Load();
    EXPECT_EQ(tmp.read("savedata.tc.bad"), b.text);
    EXPECT_TRUE(log.contains(LogLevel::Error, "qw_SaveData", b.why)) << b.why;
    EXPECT_EQ(qw::save_data().profile.count(), 2u);
  }
}

// --- progression ---

// The content's level-up law against runs as a player flies them: experience is a run's score / 2000 (the
// mission's end), so a run under 2000 points gives none. Per kind of run, how many runs bring level 2 (N,
// not N - 1), and that the points of the levels after it buy the content's upgrades.
TEST_F(CommonTest, TheContentsProgressionIsClimbedByOrdinaryRuns)
{
  load_shipped();
  SaveData_Load();
  struct Case {
    const char* what;
    int32_t score; // per run
    int32_t runs;  // to level 2
  } cases[] = {
      {"an ordinary minute of Arcade, partly low", 10000, 8},
      {"a minute mostly low, the multiplier up", 40000, 2},
      {"the scripted mission run (low route, letters, portal)", 168075, 1},
      {"a cautious run under 2000 points", 1900, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    save::Profile& p = qw::cur_profile();
    p.cur_char_level = 1;
    p.experience = 0;
    p.experience_tnl = qw::experience_to_next_level(1);
    p.upgrade_points = 0;
    int32_t runs = 0;
    while (qw::cur_char_level() < 2 && runs < 1000) {
      qw::add_experience(c.score / 2000);
      ++runs;
    }
    EXPECT_EQ(runs, c.runs);
  }
  // Half an hour of ordinary runs: level 4, and its three points buy the first level of each ability of
  // cost 1 (agility, dodge, brake).
  save::Profile& p = qw::cur_profile();
  p.cur_char_level = 1, p.experience = 0, p.experience_tnl = qw::experience_to_next_level(1), p.upgrade_points = 0;
  for (int i = 0; i < 30; ++i) qw::add_experience(10000 / 2000);
  EXPECT_EQ(qw::cur_char_level(), 4);
  for (const char* a : {"agility", "dodge", "brake"}) EXPECT_TRUE(qw::upgrade_ability(FixedName(a))) << a;
  EXPECT_EQ(qw::cur_upgrade_points(), 0);
}

TEST_F(CommonTest, ExperienceLevelsAndAbilities)
{
  load_shipped();
  ParamDB.gameplay.level_up = param::LevelUp();
  const int32_t amounts[] = {1000, 1150, 1322, 1520, 1748, 2010, 2311};
  for (int32_t l = 1; l <= 7; ++l) EXPECT_EQ(qw::experience_to_next_level(l), amounts[l - 1]) << l;
  SaveData_Load();
  save::Profile& p = qw::cur_profile();
  p.experience = 900;
  p.experience_tnl = 1000;
  EXPECT_EQ(qw::add_experience(1400), 2);
  EXPECT_EQ(p.cur_char_level, 3);
  EXPECT_EQ(p.experience, 150);
  EXPECT_EQ(p.experience_tnl, 1322);
  EXPECT_EQ(p.upgrade_points, 2);
  EXPECT_EQ(p.total_xp, 1400);
  EXPECT_EQ(qw::add_experience(0), 0);
  EXPECT_EQ(qw::add_experience(100), 0);
  EXPECT_EQ(p.experience, 250);
  EXPECT_NEAR(qw::cur_level_progress(), 250.0f / 1322.0f, 1e-6f);

  // an amount that would not grow is held at 1, so the loop ends
  ParamDB.gameplay.level_up.level1_tnl = 0;
  ParamDB.gameplay.level_up.tnl_k = 0.5f;
  EXPECT_EQ(qw::experience_to_next_level(5), 1);
  ParamDB.gameplay.level_up.level1_tnl = 2000000000;
  ParamDB.gameplay.level_up.tnl_k = 2.0f;
  EXPECT_EQ(qw::experience_to_next_level(3), INT32_MAX);
  ParamDB.gameplay.level_up = param::LevelUp();

  // abilities: agility costs 1 then 2 in the content
  const FixedName agility("agility");
  p.upgrade_points = 2;
  EXPECT_EQ(qw::ability_param(agility), 0.0f);
  ASSERT_TRUE(qw::upgrade_ability(agility));
  EXPECT_EQ(qw::ability_equipped_level(agility), 1);
  EXPECT_FLOAT_EQ(qw::ability_param(agility), 1.1f);
  EXPECT_FALSE(qw::upgrade_ability(agility)); // 1 point left, level 2 costs 2
  EXPECT_EQ(p.upgrade_points, 1);
  p.upgrade_points = 5;
  ASSERT_TRUE(qw::upgrade_ability(agility));
  EXPECT_FALSE(qw::upgrade_ability(agility)); // fully upgraded
  EXPECT_EQ(p.upgrade_points, 3);
  EXPECT_FALSE(qw::upgrade_ability(FixedName("unknown")));
  qw::equip_ability_level(agility, 1);
  EXPECT_EQ(qw::ability_equipped_level(agility), 1);
  // the level asked is worn whether bought or not, within the ability's levels; an ability the profile
  // lacks, or a level past its list, changes nothing
  qw::equip_ability_level(agility, 0);
  EXPECT_EQ(qw::ability_equipped_level(agility), 0);
  const FixedName dodge("dodge");
  ASSERT_EQ(qw::ability_level(dodge), 0);
  qw::equip_ability_level(dodge, 2);
  EXPECT_EQ(qw::ability_equipped_level(dodge), 2);
  qw::equip_ability_level(agility, 3);
  EXPECT_EQ(qw::ability_equipped_level(agility), 0);
  qw::equip_ability_level(FixedName("unknown"), 1);
  EXPECT_EQ(qw::ability_equipped_level(FixedName("unknown")), 0);

  // speed classes stay within the three of the content
  p.cur_speedclass_i = 1;
  qw::next_speed_class();
  qw::next_speed_class();
  EXPECT_EQ(qw::cur_speed_class(), 2);
  for (int i = 0; i < 4; ++i) qw::prev_speed_class();
  EXPECT_EQ(qw::cur_speed_class(), 0);
}

TEST_F(CommonTest, SkinVariantsWrapAround)
{
  load_shipped();
  SaveData_Load();
  const FixedName hair("hair"), frame("frame");
  EXPECT_STREQ(qw::skin_variant_display_name(hair), "Blond");
  qw::next_skin_variant(hair);
  EXPECT_STREQ(qw::skin_variant_mesh_skin(hair), "hair-auburn");
  qw::next_skin_variant(hair);
  EXPECT_STREQ(qw::skin_variant_display_name(hair), "Blond");
  qw::prev_skin_variant(hair);
  EXPECT_STREQ(qw::skin_variant_display_name(hair), "Auburn");
  qw::prev_skin_variant(frame);
  EXPECT_STREQ(qw::skin_variant_display_name(frame), "Copper");
  CaptureLog log;
  EXPECT_EQ(qw::skin_part(FixedName("cape")), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Common", "no skinnable part \"cape\""));
}

TEST_F(CommonTest, WorldUnlocksAndTheRandomPick)
{
  write_shipped_catalog();
  write_world("world-04.tc", 4, 1);
  ASSERT_TRUE(qw::load_characters());
  ASSERT_TRUE(qw::load_worlds());
  SaveData_Load();
  EXPECT_TRUE(qw::is_world_unlocked(1));
  EXPECT_FALSE(qw::is_world_unlocked(3));
  qw::unlock_next_world(); // world 2 is hidden: 3 opens
  EXPECT_TRUE(qw::is_world_unlocked(3));
  qw::set_cur_world_index(3);
  qw::unlock_next_world(); // after the last: nothing
  EXPECT_FALSE(qw::is_world_unlocked(2));
  qw::set_cur_world_index(2);
  qw::unlock_next_world();
  EXPECT_TRUE(qw::is_world_unlocked(4));

  // worlds 1, 3 and 4 are open: the pick moves to each of the other two once, never to the hidden one,
  // and then stays, the three being its history
  support::FakeClock clock;
  qw::reset_world_pick_history();
  qw::set_cur_world_index(0);
  std::vector<int32_t> visited = {0};
  for (int i = 0; i < 12; ++i) {
    const int32_t before = qw::cur_world_index();
    clock.advance_ms(1700);
    qw::pick_random_world();
    EXPECT_FALSE(qw::cur_world().is_hidden) << i;
    if (qw::cur_world_index() != before) visited.push_back(qw::cur_world_index());
  }
  std::vector<int32_t> sorted = visited;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{0, 2, 3}));

  // in the cheat room without all worlds, nothing is picked
  qw::enable_cheat_room();
  int32_t kept = qw::cur_world_index();
  for (int i = 0; i < 5; ++i) {
    clock.advance_ms(900);
    qw::pick_random_world();
    EXPECT_EQ(qw::cur_world_index(), kept);
  }
}
