/*
 * These tests check content trees against the described game records. Text goes through
 * parse_checked_text into a DataTree, which is then checked either directly with
 * pack::check_described, or through qwpack::check_game_data, which also applies rules on values.
 * The first test runs shipped content files; the others use short inline texts with known mistakes
 * and compare the reported messages. Each check gets a freshly parsed tree, except the last one,
 * which reuses a tree under another path.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "App/Data/qw_Level.h"
#include "App/Data/qw_Param.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tools/pack/pack_DescribedCheck.h"
#include "tools/qwpack/qwpack_GameData.h"

namespace {

bool parse_checked_text(const std::string& text, DataTree& tree)
{
  DataParser parser;
  return parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "t.tc");
}

// A file that cannot be opened yields an empty string here rather than a failure, so callers must
// judge the result themselves.
std::string read_content(const char* rel)
{
  std::ifstream in(std::string(TARNIS_CONTENT_DIR) + "/data/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

TEST(DescribedCheck, TheContentFilesNameOnlyMembers)
{
  for (const char* rel : {"config/param.tc", "level/w01-arcade.tc", "level/w01-challenge.tc", "level/w01-zen.tc",
                          "level/w01-darkflight.tc", "level/level--gb-00.tc", "level/zone-01.tc", "level/zone-02.tc",
                          "level/zone-03.tc", "level/w01-shots.tc"}) {
    DataTree tree;
    ASSERT_TRUE(parse_checked_text(read_content(rel), tree)) << rel;
    std::vector<std::string> errors;
    // The first argument is the path that selects the checks, the second the label that starts
    // each message; here both are the relative path.
    EXPECT_TRUE(qwpack::check_game_data(rel, rel, tree, &errors)) << rel;
    for (const std::string& e : errors) ADD_FAILURE() << e;
  }
}

TEST(DescribedCheck, EveryUnknownNameIsReportedByItsPath)
{
  DataTree tree;
  ASSERT_TRUE(parse_checked_text(
      "qw_Param {\n"
      "  base_camera { horz_fov = 80; strafe { perod = 1 } }\n"   // misspelt attribute
      "  gameplay { speed_clas { speed = 4 } world = 3 }\n"       // misspelt list, attribute naming a record
      "  visual { lighting { param { fog { near_plane { distance = 1; colour = #FFFFFF } } } } }\n"
      "  ui { text_color { name = A } button_height { } }\n"      // node naming a plain member
      "}\n",
      tree));
  std::vector<std::string> problems;
  EXPECT_FALSE(pack::check_described(*tree.root_node()->find_child("qw_Param"), qw_Param::da_desc(), "/qw_Param",
                                     &problems));
  // The order matters: a node's unknown attributes come before its unknown child nodes, so "world"
  // precedes "speed_clas" although it is written after it. An unknown node is reported once,
  // without its contents.
  const char* expected[] = {
      "/qw_Param/base_camera/strafe/perod",
      "/qw_Param/gameplay/world",
      "/qw_Param/gameplay/speed_clas",
      "/qw_Param/visual/lighting/param/fog/near_plane/colour",
      "/qw_Param/ui/button_height",
  };
  // This must stop the test on a mismatch, since the loop below indexes expected by the number of
  // problems.
  ASSERT_EQ(problems.size(), std::size(expected));
  // rfind at position 0 is a prefix test, so the wording after the path is free to change.
  for (size_t i = 0; i < problems.size(); ++i)
    EXPECT_EQ(problems[i].rfind(expected[i], 0), 0u) << problems[i];
}

TEST(DescribedCheck, ALevelWhoseMissedGroundProbesWouldSpawnInsideTheRockIsRefused)
{
  // The default ground stands for a probe that met nothing (past the walls): it must not be a height a
  // spotless spawner accepts.
  const struct {
    const char* placing;
    float max_y;
    bool ok;
  } rows[] = {{"default_ground_y = 0", 10.0f, false}, {"default_ground_y = 9.5", 10.0f, false},
              {"default_ground_y = 10", 10.0f, true},  {"default_ground_y = 100", 20.0f, true},
              {"", 10.0f, false}}; // the record's own default, -100, is below every ceiling
  // A row passes when the default ground is at or above max_y: 9.5 under a ceiling of 10 is
  // refused, 10 is accepted.
  for (const auto& r : rows) {
    DataTree tree;
    const std::string text = std::string("qw_Level { entity_placing { ") + r.placing +
                             " } section { entity { type { id = Rock01 } } entity { type { id = Fuel } "
                             "spotless_spawn { enabled = true; max_y = " + std::to_string(r.max_y) + " } } } }";
    ASSERT_TRUE(parse_checked_text(text, tree)) << text;
    std::vector<std::string> errors;
    EXPECT_EQ(qwpack::check_game_data("level/x.tc", "x.tc", tree, &errors), r.ok) << text;
    if (!r.ok) {
      // The message counts from zero: Fuel is the second entity of the first section, hence
      // "section 0, spawner 1".
      ASSERT_EQ(errors.size(), 1u) << text;
      EXPECT_NE(errors[0].find("x.tc: error: section 0, spawner 1: "), std::string::npos) << errors[0];
    }
  }
}

TEST(DescribedCheck, GameLevelFilesMayUseTheBaseMembersAndTheBuildRefusesTypos)
{
  DataTree tree;
  ASSERT_TRUE(parse_checked_text("qw_Level { start_pos { x = 1 } section { lenght = 5 } sky { irradiance = a } }",
                                 tree));
  std::vector<std::string> errors;
  EXPECT_FALSE(qwpack::check_game_data("level/x.tc", "content/data/level/x.tc", tree, &errors));
  // A single error shows that start_pos and sky were accepted and only "lenght" was refused.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("content/data/level/x.tc: error: /qw_Level/section/lenght"), std::string::npos) << errors[0];

  // the parameter file must also hold what the game relies on
  DataTree params;
  // The names are all known here, so the refusal comes from the values, not from a misspelling.
  ASSERT_TRUE(parse_checked_text("qw_Param { gameplay { speed_class { speed = 1 } } }", params));
  errors.clear();
  EXPECT_FALSE(qwpack::check_game_data("config/param.tc", "param.tc", params, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("break what the game relies on"), std::string::npos) << errors[0];
  // files the game data does not describe pass
  errors.clear();
  // The same tree that was just refused passes under this path, so the path alone decides whether
  // it is checked.
  EXPECT_TRUE(qwpack::check_game_data("config/other.tc", "other.tc", params, &errors));
}
