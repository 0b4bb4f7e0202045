// The start-up files' trophy list: every trophy key the game's code unlocks and every trophy a world
// names is in it, both files carry the same list, and the trophy module takes each one. The sample
// developer configuration sets every developer key with its kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "App/Data/qw_TrophySet.h"
#include "App/Game/qw_App.h"
#include "Core/core_Hash.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"

namespace {

namespace fs = std::filesystem;

// Parses one start-up file into the caller's tree and collects the name of each entry under
// config, module, TrophySet. The tree belongs to the caller because the test reads nodes from it
// after this returns. A missing node anywhere on that path carries a null down to the check, which
// records a failure, and the result is then an empty set.
std::set<std::string> trophy_list(const std::string& startup, DataTree* tree)
{
  const std::string text = support::read_file(std::string(TARNIS_CONTENT_DIR) + "/" + startup);
  DataParser parser;
  EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), *tree, DataParser::FormatText, startup.c_str()));
  std::set<std::string> out;
  const DataNode* root = tree->root_node();
  const DataNode* config = root ? root->find_child("config") : nullptr;
  const DataNode* modules = config ? config->find_child("module") : nullptr;
  const DataNode* node = modules ? modules->find_child("TrophySet") : nullptr;
  EXPECT_NE(node, nullptr) << startup << " has no TrophySet node";
  // The check above does not leave the function, so the loop tests node itself. Entries without a
  // name are skipped.
  for (uint32_t i = 0; node && i < node->child_count(); ++i)
    if (const da::Attribute* a = node->child(i)->find_attribute("name")) out.insert(a->get_string());
  return out;
}

TEST(Trophies, TheStartupListHoldsEveryTrophyTheGameUnlocks)
{
  DataTree app, dev;
  const std::set<std::string> listed = trophy_list("Quillwind-app.tc", &app);
  // Sets are compared, so the two files may list the trophies in different orders.
  EXPECT_EQ(trophy_list("Quillwind-app-dev.tc", &dev), listed);

  // The keys the code names, read from its sources, and the worlds' trophies.
  std::set<std::string> named;
  // The closing quote must follow the capitals and underscores directly, so a key with a digit in
  // it would not be collected. Group 1 is the key without its quotes.
  const std::regex key("\"(TROPHY__[A-Z_]+)\"");
  // The sources are looked for beside the content directory: for /x/content this gives /x/App.
  const fs::path app_dir = fs::path(TARNIS_CONTENT_DIR).parent_path() / "App";
  for (const auto& e : fs::recursive_directory_iterator(app_dir)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = support::read_file(e.path().string());
    for (std::sregex_iterator m(text.begin(), text.end(), key), end; m != end; ++m) named.insert((*m)[1]);
  }
  // With no keys found the loop over them below would pass without checking anything.
  EXPECT_GE(named.size(), 20u) << "the code's trophy keys were not found";
  // Group 2 is the value. It needs at least one character, so a world with an empty trophy field
  // adds nothing.
  const std::regex field("(trophy|darkflight_trophy1|darkflight_trophy2) = \"([^\"]+)\"");
  for (const auto& e : fs::directory_iterator(fs::path(TARNIS_CONTENT_DIR) / "game")) {
    const std::string text = support::read_file(e.path().string());
    for (std::sregex_iterator m(text.begin(), text.end(), field), end; m != end; ++m) named.insert((*m)[2]);
  }
  EXPECT_TRUE(named.count("TROPHY__MULTIPLIER_GREAT"));
  for (const std::string& t : named) EXPECT_TRUE(listed.count(t)) << t << " is not in the start-up files' trophy list";

  // The module takes every entry: no two ids collide and every name fits.
  support::CaptureLog log;
  const DataNode* node = app.root_node()->find_child("config")->find_child("module")->find_child("TrophySet");
  TrophySet::instance().initialize(node);
  for (const std::string& t : listed) {
    // Reading the name back under its id shows a collision, since one entry cannot equal two
    // different names, and also a name that was cut short.
    const TrophySet::Table::Entry* e = TrophySet::table().find(calc_hash(t.c_str()));
    ASSERT_NE(e, nullptr) << t;
    EXPECT_STREQ(e->value.name.c_str(), t.c_str());
  }
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
  TrophySet::instance().uninitialize();
}

TEST(DevSample, TheSampleSetsEveryDeveloperKeyWithItsKind)
{
  const std::string text = support::read_file(std::string(TARNIS_CONTENT_DIR) + "/Quillwind-dev.tc");
  DataTree tree;
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "Quillwind-dev.tc"));
  const DataNode* qw_node = tree.find_node("/qw");
  ASSERT_NE(qw_node, nullptr);
  support::CaptureLog log;
  qw::DevSettings dev;
  // The count of settings read must equal the attributes in the file, so a key the reader does not
  // take fails here; the fixed count below catches a key dropped from the sample.
  EXPECT_EQ(qw::read_dev_settings(*qw_node, dev), qw_node->attribute_count());
  EXPECT_EQ(qw_node->attribute_count(), 12u);
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
  EXPECT_STREQ(dev.default_level.c_str(), "level/w01-arcade.tc");
  EXPECT_EQ(dev.force_world, -1);
}

} // namespace
