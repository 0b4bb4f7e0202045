/*
 * Follows trophies from configuration text into a table and from there to the store.
 * TrophySet::initialize turns `trophy` nodes into entries keyed by the hash of their name, and
 * unlock takes such a hash, finds the entry and sends its name to the store client. The recorded
 * client calls and the captured log show what happened. The set, the client and the switches are
 * process-wide, so cases clear them first, and those that need a store set the client and call
 * Steam_Init before they initialize the set.
 */
#include "App/Data/qw_TrophySet.h"

#include "App/Data/qw_Switches.h"
#include "App/Data/steam_Steam.h"
#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Services/store/store_RecordingClient.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

using support::CaptureLog;

namespace {

// The module node of a start-up text.
struct TrophyConfig {
  DataTree tree;
  // Points into `tree`, so it is valid only as long as this object; it stays null when the text
  // gives no root node.
  const DataNode* node = nullptr;
  explicit TrophyConfig(const std::string& text)
  {
    DataParser p;
    EXPECT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "test"));
    node = tree.root_node() ? tree.root_node()->find_child("TrophySet") : nullptr;
  }
};

uint32_t entries(const TrophySet::Table& t)
{
  uint32_t n = 0;
  // A key of 0 marks a free slot, so the used ones are counted by their keys.
  for (uint32_t i = 0; i < t.slot_count(); ++i) n += t.slots()[i].key ? 1 : 0;
  return n;
}

// No trophy table, no started store, the cheat room off: how each case begins.
void forget_trophies()
{
  // Asks for an existing set, so that clearing up doesn't create one. After the delete, the next
  // instance() call starts from a new set with an empty table.
  if (TrophySet* set = TrophySet::existing()) {
    if (set->initialized()) set->uninitialize();
    delete set;
  }
  Steam_Shutdown();
  steam::set_client(nullptr);
  qw::reset_switches();
}

// A started recording store that knows these achievements, and a trophy set configured with them.
struct TrophyRig {
  store::RecordingClient client;
  TrophyRig(std::initializer_list<const char*> names)
  {
    std::string text = "TrophySet {\n";
    for (const char* n : names) {
      // The store is told the shortened name, because that is what an unlock sends. The
      // configuration below gets the whole name, since its hash is the id.
      client.add_to_manifest(std::string(n).substr(0, TrophySet::NameChars).c_str());
      text += std::string("  trophy { name = \"") + n + "\" }\n";
    }
    text += "}\n";
    forget_trophies();
    steam::set_client(&client);
    EXPECT_TRUE(Steam_Init());
    // The configuration is gone when this constructor ends, while unlocks come later, so the table
    // has to hold the names itself.
    TrophyConfig cfg(text);
    EXPECT_TRUE(TrophySet::instance().initialize(cfg.node));
    // Start-up calls are dropped, so the counts in the cases are about unlocks only.
    client.clear_log();
  }
  // Runs before `client` is destroyed, so the store no longer points to it by then.
  ~TrophyRig() { forget_trophies(); }
};

} // namespace

TEST(TrophyTable, NodesBecomeEntriesByTheHashOfTheirWholeName)
{
  std::string seventy(70, 't');
  TrophyConfig cfg("TrophySet {\n"
                   "  trophy { name = \"A\" }\n"
                   "  trophy { name = \"A\" }\n"
                   "  trophy { other = \"B\" }\n"
                   "  medal { name = \"C\" }\n"
                   "  trophy { name = \"" + seventy + "\" }\n"
                   "}\n");
  ASSERT_NE(cfg.node, nullptr);
  forget_trophies();
  EXPECT_TRUE(TrophySet::instance().initialize(cfg.node));
  const TrophySet::Table& t = TrophySet::table();
  // Five nodes give two entries: the second "A" repeats the first, the third node has no name and
  // `medal` is not a trophy. "A" and the long name remain.
  EXPECT_EQ(entries(t), 2u);
  ASSERT_NE(t.find(calc_hash("A")), nullptr);
  const auto* long_one = t.find(calc_hash(seventy.c_str()));
  ASSERT_NE(long_one, nullptr);
  // The id is the hash of all 70 characters although only 59 are kept, so hashing the stored name
  // of a long trophy doesn't find it again.
  EXPECT_EQ(std::string(long_one->value.name.c_str()), seventy.substr(0, 59));
  EXPECT_EQ(t.find(calc_hash(seventy.substr(0, 59).c_str())), nullptr);
}

TEST(TrophyTable, ADifferentNameOfATakenIdIsRefused)
{
  std::unordered_map<uint32_t, std::string> seen;
  std::string first, second;
  // Looks for two names with the same 32-bit hash by trying numbers in turn. If the hash spreads
  // evenly, a repeat can be expected after some 80,000 names.
  for (uint32_t i = 0; first.empty(); ++i) {
    std::string n = "TROPHY_" + std::to_string(i);
    uint32_t h = calc_hash(n.c_str());
    auto it = seen.find(h);
    // A hash of 0 is passed over, as it stands for a free slot. The comma keeps both assignments
    // under the `if`, and the filled `first` ends the loop.
    if (h && it != seen.end()) first = it->second, second = n;
    seen.emplace(h, n);
  }
  forget_trophies();
  CaptureLog log(5);
  TrophyConfig cfg("TrophySet { trophy { name = \"" + first + "\" }\n trophy { name = \"" + second + "\" } }\n");
  // A refused trophy is logged as an error but doesn't make the whole start-up fail; the name that
  // came first keeps the id.
  EXPECT_TRUE(TrophySet::instance().initialize(cfg.node));
  EXPECT_TRUE(log.contains(LogLevel::Error, "TrophySet", "trophy \"" + second + "\" has the id"));
  const auto* e = TrophySet::table().find(calc_hash(first.c_str()));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(first, e->value.name.c_str());
}

TEST(TrophyUnlock, SetsAndStoresOnceAndSendsTheShortenedName)
{
  std::string seventy(70, 'L');
  TrophyRig rig{"TROPHY__FIRST_IMPACT", seventy.c_str()};
  CaptureLog log(5);
  EXPECT_TRUE(TrophySet::unlock(calc_hash("TROPHY__FIRST_IMPACT")));
  // Unlocking a trophy again also reports success, but the counts below must stay at one: no
  // second set, store or log line.
  EXPECT_TRUE(TrophySet::unlock(calc_hash("TROPHY__FIRST_IMPACT")));
  EXPECT_EQ(rig.client.count_calls("set_achievement TROPHY__FIRST_IMPACT"), 1u);
  EXPECT_EQ(rig.client.count_calls("store_stats"), 1u);
  EXPECT_EQ(log.count("unlocked achievement \"TROPHY__FIRST_IMPACT\""), 1u);

  EXPECT_TRUE(TrophySet::unlock(calc_hash(seventy.c_str())));
  EXPECT_EQ(rig.client.count_calls(("set_achievement " + seventy.substr(0, 59)).c_str()), 1u);

  log.clear();
  EXPECT_FALSE(TrophySet::unlock(0xABCD0123u));
  EXPECT_TRUE(log.contains(LogLevel::Error, "steam", "can't unlock unknown trophy ABCD0123"));
}

TEST(TrophyUnlock, AStoreThatFailsLeavesTheTrophyForTheNextUnlock)
{
  TrophyRig rig{"TROPHY_A", "TROPHY_B"};
  CaptureLog log(5);
  // Lets the set go through and makes the storing after it fail, which has its own message, apart
  // from that of a refused set.
  rig.client.fail_next_write();
  EXPECT_FALSE(TrophySet::unlock(calc_hash("TROPHY_A")));
  EXPECT_TRUE(log.contains(LogLevel::Error, "steam", "FAILED to store achievement \"TROPHY_A\""));
  EXPECT_FALSE(log.contains("unlocked achievement"));
  // Starts as true, so the false checked below has to come from the client.
  bool held = true;
  rig.client.get_achievement("TROPHY_A", &held);
  EXPECT_FALSE(held);

  EXPECT_TRUE(TrophySet::unlock(calc_hash("TROPHY_A")));
  // One store for the failed attempt and one for the repeat: a failure must not mark the trophy as
  // done.
  EXPECT_EQ(rig.client.count_calls("store_stats"), 2u);
  EXPECT_TRUE(log.contains(LogLevel::Note, "steam", "unlocked achievement \"TROPHY_A\""));

  // a refused set is reported as such and stores nothing
  rig.client.refuse_next_call();
  // Clears only the record of calls; the refusal asked for just before stays in force.
  rig.client.clear_log();
  EXPECT_FALSE(TrophySet::unlock(calc_hash("TROPHY_B")));
  EXPECT_TRUE(log.contains(LogLevel::Error, "steam", "FAILED to unlock achievement \"TROPHY_B\""));
  EXPECT_EQ(rig.client.count_calls("store_stats"), 0u);
}

TEST(TrophyUnlock, TheCheatRoomRefusesEachAttempt)
{
  TrophyRig rig{"TROPHY_A"};
  qw::enable_cheat_room();
  CaptureLog log(5);
  // Goes through qw::unlock_trophy. The message must appear for both attempts, not just the first.
  qw::unlock_trophy(calc_hash("TROPHY_A"));
  qw::unlock_trophy(calc_hash("TROPHY_A"));
  EXPECT_EQ(log.count("aborting trophy unlock due to cheat-room enabled"), 2u);
  EXPECT_EQ(rig.client.call_count(), 0u);
}

TEST(TrophyUnlock, WithoutAStoreEveryUnlockIsSilent)
{
  forget_trophies();
  // Takes the messages of the failing start, so that `log` below sees only those of the unlocks.
  CaptureLog quiet_start;
  ASSERT_FALSE(Steam_Init());
  TrophyConfig cfg("TrophySet { trophy { name = \"TROPHY_A\" } }\n");
  TrophySet::instance().initialize(cfg.node);
  CaptureLog log(5);
  EXPECT_FALSE(TrophySet::unlock(calc_hash("TROPHY_A")));
  // With a store running an unknown id is logged as an error; without one it must be as silent as
  // a known id.
  EXPECT_FALSE(TrophySet::unlock(0x1234u));
  qw::unlock_trophy(calc_hash("TROPHY_A"));
  EXPECT_TRUE(log.lines().empty()) << log.text();
}

// The shipped start-up files give the store and the trophy set the trophies the worlds' catalogs name:
// finishing a world unlocks its trophy without an error.
TEST(TrophyUnlock, TheShippedStartUpFilesKnowEveryTrophyOfTheWorlds)
{
  std::vector<std::string> world_trophies;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QW_CONTENT_DIR) + "/game")) {
    // rfind with position 0 tests for a prefix, so only files whose names begin with "world-" are
    // read.
    if (e.path().filename().string().rfind("world-", 0) != 0) continue;
    std::ifstream in(e.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DataTree tree;
    DataParser p;
    ASSERT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "world"));
    const DataNode* world = tree.root_node()->find_child("qw_World");
    ASSERT_NE(world, nullptr) << e.path();
    for (const char* key : {"trophy", "darkflight_trophy1", "darkflight_trophy2"})
      if (const da::Attribute* a = world->find_attribute(key); a && a->get_string() && *a->get_string())
        world_trophies.push_back(a->get_string());
  }
  // Without any trophy names the unlock loop below would pass without testing anything.
  ASSERT_FALSE(world_trophies.empty());
  for (const char* file : {"Quillwind-app.tc", "Quillwind-app-dev.tc"}) {
    SCOPED_TRACE(file);
    std::ifstream in(std::string(QW_CONTENT_DIR) + "/" + file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DataTree tree;
    DataParser p;
    ASSERT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, file));
    const DataNode* config = tree.root_node()->find_child("config");
    const DataNode* modules = config ? config->find_child("module") : nullptr;
    const DataNode* node = modules ? modules->find_child("TrophySet") : nullptr;
    ASSERT_NE(node, nullptr);
    forget_trophies();
    store::RecordingClient client;
    // The store learns its achievements from the same file as the trophy set, so an unlock below
    // fails when a world names a trophy that this file lacks.
    for (uint32_t i = 0; i < node->child_count(); ++i)
      if (const da::Attribute* a = node->child(i)->find_attribute("name")) client.add_to_manifest(a->get_string());
    steam::set_client(&client);
    ASSERT_TRUE(Steam_Init());
    CaptureLog log(5);
    ASSERT_TRUE(TrophySet::instance().initialize(node));
    // A repeated name, a shared hash or a node that isn't a trophy would each leave fewer entries
    // than nodes.
    EXPECT_EQ(entries(TrophySet::table()), node->child_count()) << "no two names share an id";
    for (const std::string& t : world_trophies) EXPECT_TRUE(TrophySet::unlock(calc_hash(t.c_str()))) << t;
    EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
    // Needed before the end of each round, because `client` is destroyed there and the store must
    // have let go of it.
    forget_trophies();
  }
}
