/*
 * Checks how the store module starts, names the player, registers score boards and picks the
 * program's client. Its state is process-wide, and Steam_Init leaves a running store alone, so a
 * case that needs a real start calls Steam_Shutdown, sets its client and only then starts. A
 * client declared in the test body is taken out again with set_client(nullptr) before it is
 * destroyed.
 */
#include "App/Data/steam_Steam.h"

#include "Core/core_Hash.h"
#include "Services/store/store_RecordingClient.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Env.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

using support::CaptureLog;

namespace {

std::string g_system_name;
// An empty name makes it report failure, though out still receives an empty, terminated string.
bool fake_system_name(char* out, size_t size)
{
  std::snprintf(out, size, "%s", g_system_name.c_str());
  return !g_system_name.empty();
}

size_t timing_lines(const CaptureLog& log) { return log.count("  global           "); }

// Two different names of one calc_hash value, found by a birthday search.
std::pair<std::string, std::string> colliding_names()
{
  // Maps each hash to the first name that gave it. If the 32-bit values spread evenly, a repeat is
  // expected after some 80,000 names, so the open-ended loop stays short.
  std::unordered_map<uint32_t, std::string> seen;
  for (uint32_t i = 0;; ++i) {
    std::string n = "board-" + std::to_string(i);
    uint32_t h = calc_hash(n.c_str());
    // register_score_board returns 0 to refuse, so a name hashing to 0 could not serve as the
    // accepted one.
    if (h == 0) continue;
    auto it = seen.find(h);
    if (it != seen.end()) return {it->second, n};
    seen.emplace(h, n);
  }
}

} // namespace

TEST(SteamStart, LogsTheLocalValuesAndTheAchievementsOnce)
{
  store::RecordingClient client("pilot", 5);
  const char* names[] = {"TROPHY_ONE", "TROPHY_TWO"};
  client.set_manifest(names, 2);
  Steam_Shutdown();
  steam::set_client(&client);
  CaptureLog log(5);
  ASSERT_TRUE(Steam_Init());
  EXPECT_TRUE(steam::is_initialized());
  EXPECT_TRUE(steam::is_logged_on());
  char golden[256];
  std::snprintf(golden, sizeof golden,
                "API inited\n  app-id    : %u\n  build     : %i\n  user      : \"pilot\"\n  connected : yes\n",
                store::build_app_id(), store::build_build_id());
  EXPECT_TRUE(log.contains(LogLevel::Note, "steam", golden)) << log.text();
  EXPECT_TRUE(log.contains(LogLevel::Note, "steam", "achievements (2) :"));
  EXPECT_TRUE(log.contains("  TROPHY_ONE  (locked)\n"));
  EXPECT_TRUE(log.contains("  TROPHY_TWO  (locked)\n"));
  EXPECT_TRUE(log.contains("\nstart \"steam-init\"\n"));
  EXPECT_EQ(timing_lines(log), 6u);
  EXPECT_STREQ(steam::get_user_name(), "pilot");

  // a second start: one timing line, the client untouched
  log.clear();
  uint32_t calls = client.call_count();
  EXPECT_TRUE(Steam_Init());
  EXPECT_EQ(timing_lines(log), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(client.call_count(), calls);
  steam::set_client(nullptr);
}

TEST(SteamStart, WithoutAStoreTheNameIsTheSystemsCutTo59)
{
  Steam_Shutdown();
  steam::set_client(nullptr);
  steam::set_user_name_fn(&fake_system_name);
  CaptureLog log(5);
  EXPECT_FALSE(Steam_Init());
  EXPECT_TRUE(log.contains(LogLevel::Error, "steam", "FAILED to init API"));
  EXPECT_EQ(timing_lines(log), 3u);
  EXPECT_FALSE(steam::is_initialized());
  EXPECT_FALSE(steam::is_logged_on());

  // nothing from the system: "player", and the system is asked again next time
  g_system_name = "";
  EXPECT_STREQ(steam::get_user_name(), "player");
  g_system_name = std::string(70, 'n');
  EXPECT_EQ(std::string(steam::get_user_name()), std::string(59, 'n'));
  g_system_name = "changed";
  EXPECT_EQ(std::string(steam::get_user_name()), std::string(59, 'n')); // cached once known
  steam::set_user_name_fn(nullptr);
}

TEST(SteamStart, ALongPersonaIsCutAndAMissingUserInterfaceIsNotLoggedOn)
{
  store::RecordingClient client(std::string(70, 'p').c_str());
  client.set_missing_interface(store::InterfaceUser);
  Steam_Shutdown();
  steam::set_client(&client);
  CaptureLog log(5);
  // A missing user interface does not fail the start: it succeeds with an empty name, no
  // connection and no achievements.
  ASSERT_TRUE(Steam_Init());
  EXPECT_FALSE(steam::is_logged_on());
  // the later interfaces went with it: no persona, no achievements
  EXPECT_TRUE(log.contains("  user      : \"\"\n  connected : no\n"));
  EXPECT_TRUE(log.contains("achievements (0) :"));
  steam::set_client(nullptr);
}

TEST(SteamStart, APersonaOf70CharactersIsCachedAs59)
{
  store::RecordingClient client(std::string(70, 'p').c_str());
  Steam_Shutdown();
  steam::set_client(&client);
  ASSERT_TRUE(Steam_Init());
  // the store keeps 63 of a persona; the game's cache 59
  EXPECT_EQ(std::string(steam::get_user_name()), std::string(59, 'p'));
  steam::set_client(nullptr);
}

TEST(SteamBoardNames, RegistryRules)
{
  // the registry lives as long as the process: count what this case adds to it
  uint32_t before = steam::score_board_count();
  CaptureLog log(5);
  uint32_t a = steam::register_score_board("registry.slow");
  EXPECT_EQ(a, calc_hash("registry.slow"));
  EXPECT_EQ(steam::register_score_board("registry.slow"), a);
  // The repeated registration adds neither a log line nor an entry, so the total below grows by 1
  // + 1 + 49 = 51.
  EXPECT_EQ(log.count("registered score-board \"registry.slow\""), 1u);

  std::string forty = "0123456789012345678901234567890123456789";
  uint32_t f = steam::register_score_board(forty.c_str());
  // The id is hashed from all forty characters and the log shows them all, but only the first 27
  // are kept, so the name read back ends in "456".
  EXPECT_EQ(f, calc_hash(forty.c_str()));
  EXPECT_EQ(std::string(steam::score_board_name(f)), forty.substr(0, 27));
  EXPECT_TRUE(log.contains("registered score-board \"" + forty + "\""));

  // enough names to double the 64 slots; every one still found
  for (int i = 0; i < 49; ++i) steam::register_score_board(("registry-" + std::to_string(i)).c_str());
  for (int i = 0; i < 49; ++i) {
    std::string n = "registry-" + std::to_string(i);
    const char* got = steam::score_board_name(calc_hash(n.c_str()));
    ASSERT_NE(got, nullptr) << n;
    EXPECT_EQ(n, got);
  }
  EXPECT_EQ(steam::score_board_count(), before + 51u);

  log.clear();
  // 0 is also what a refused registration returns; looking it up is answered like any unknown id,
  // with null and a warning.
  EXPECT_EQ(steam::score_board_name(0), nullptr);
  EXPECT_EQ(steam::score_board_name(0x12345678u), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "steam", "name for unknown leaderboard-id 00000000 requested"));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "steam", "name for unknown leaderboard-id 12345678 requested"));
}

TEST(SteamBoardNames, ADifferentNameOfATakenIdIsRefused)
{
  auto [first, second] = colliding_names();
  ASSERT_NE(first, second);
  CaptureLog log(5);
  uint32_t id = steam::register_score_board(first.c_str());
  ASSERT_NE(id, 0u);
  // Both names hash to one id. Refusing the second leaves the first entry intact: the id still
  // reads back as the first name, and registering that name again still succeeds.
  EXPECT_EQ(steam::register_score_board(second.c_str()), 0u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "steam", "score-board \"" + second + "\" has the id"));
  EXPECT_EQ(first, steam::score_board_name(id));
  EXPECT_EQ(steam::register_score_board(first.c_str()), id);

  // names equal in their kept 27 characters are told apart too
  std::string base(27, 'x');
  // Both names are kept as the same 27 letters; their ids differ because the hash also takes in
  // the endings.
  uint32_t one = steam::register_score_board((base + "-one").c_str());
  uint32_t two = steam::register_score_board((base + "-two").c_str());
  EXPECT_NE(one, 0u);
  EXPECT_NE(two, 0u);
  EXPECT_NE(one, two);
}

TEST(SteamStart, TheProgramsStoreIsLocalUnlessNoneIsAsked)
{
  support::SavedEnv env{"XDG_STATE_HOME"};
  support::TempDir tmp;
  // Has to come before the client is made: the store path is built from this variable, and the
  // changes saved at the end must land in the temporary folder instead of the user's own.
  setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  char path[1024];
  ASSERT_TRUE(steam::program_store_path(path, sizeof path));
  EXPECT_EQ(std::string(path), tmp / "state/tarnis/quillwind-store.tc");

  // Asking for "none" still yields a client object to call; it is start that returns false.
  EXPECT_FALSE(steam::make_program_client("none", nullptr)->start());

  DataParser parser;
  DataTree tree;
  std::string text = "TrophySet { trophy { name = \"TROPHY_A\" }\n trophy { name = \"TROPHY_B\" }\n medal { name = \"X\" } }";
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "t"));
  // The trophy children become achievements in their order, counted from 0, and the medal is
  // passed over: three children give two achievements, with TROPHY_B at index 1.
  store::Client* local = steam::make_program_client(nullptr, tree.root_node()->find_child("TrophySet"));
  ASSERT_TRUE(local->start());
  EXPECT_EQ(local->achievement_count(), 2u);
  EXPECT_STREQ(local->achievement_name(1), "TROPHY_B");
  EXPECT_TRUE(local->logged_on());
  EXPECT_EQ(local->app_id(), store::build_app_id());
  // its changes land in the state folder
  EXPECT_TRUE(local->set_achievement("TROPHY_A"));
  EXPECT_TRUE(local->store_stats());
  EXPECT_TRUE(tmp.exists("state/tarnis/quillwind-store.tc"));
}
