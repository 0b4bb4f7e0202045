/*
 * Checks the parameter database: start-up loading, live reload, the rule checks, the shipped
 * param.tc and the text colours handed to Render2D. The ParamDBTest cases work on the global
 * ParamDB, which load_param_db resets, binds to a file and checks; the other cases load the
 * shipped text into records of their own. A reload test has to switch autoreload on, rewrite the
 * file, move its modification time forward and then run the binding updates, in that order. Since
 * ParamDB, the bindings and the autoreload switch outlive a test, the fixture clears the latter
 * two after each case.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "App/Data/qw_ParamDB.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "Core/core_Core.h"
#include "Core/da_DataParser.h"
#include "Core/da_Serializable.h"
#include "Core/io_MemStream.h"
#include "tests/App/Data/qw_GameDataTools.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"

using qwdata_test::dump_text;
using qwdata_test::load_text;
using support::CaptureLog;

namespace qw_ParamDB_test_local {

// Reads the shipped parameter file unchanged, in binary mode, so that tests can edit the text
// before writing it out again. A file that can't be opened gives an empty string, not a failure at
// this point.
std::string param_content_text()
{
  FILE* f = std::fopen(qwdata_test::content_file("config/param.tc").c_str(), "rb");
  std::string s;
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// A failed load is recorded as a test failure but does not stop the caller, which still gets a
// record, then holding whatever the load left in it.
std::unique_ptr<qw_Param> param_content_params()
{
  auto p = std::make_unique<qw_Param>();
  EXPECT_TRUE(load_text(qw_Param::da_desc(), p.get(), param_content_text()));
  return p;
}

// Runs the binding checks until the next one has looked at the files.
void run_param_reload_check()
{
  while (!(da::Serializable::reload_countdown() - 0.016f < 0.0f)) da::Serializable::update_bindings(0.016f);
  // This step takes the countdown below zero and so triggers the check. With 0.040 s left, the
  // loop steps to 0.024 and 0.008, stops because 0.008 - 0.016 is negative, and leaves the
  // crossing to this call. Looping until after the crossing would not work if the countdown starts
  // over there.
  da::Serializable::update_bindings(0.016f);
}

class ParamDBTest : public support::TempDirTest {
protected:
  void TearDown() override
  {
    // Both settings are process-wide. A binding left behind would still point at this test's
    // temporary file and would upset the binding counts that other cases expect.
    Core::instance().set_autoreload(false);
    da::Serializable::clear_bindings();
  }
};

} // namespace qw_ParamDB_test_local
using namespace qw_ParamDB_test_local;

TEST_F(ParamDBTest, StartUpLoadsDefaultsThenTheFileAndChecksIt)
{
  std::string path = tmp.write("param.tc", "qw_Param { camera_transition { blendin_duration = 2 }"
                                           " gameplay { speed_class { speed = 1 } speed_class { speed = 2 } } }");
  ParamDB.gameplay.world.min_x = 77.0f; // left over from an earlier load: the defaults come first
  CaptureLog log(5);
  qw::load_param_db(path.c_str());
  EXPECT_EQ(ParamDB.camera_transition.blendin_duration, 2.0f);
  // The file gives only blendin_duration, so its neighbour in the same group keeps the default.
  EXPECT_EQ(ParamDB.camera_transition.blendout_duration, 0.5f);
  EXPECT_EQ(ParamDB.gameplay.world.min_x, -100.0f);
  EXPECT_EQ(ParamDB.gameplay.speed_class.count(), 2u);
  EXPECT_TRUE(log.contains("loaded from \"/qw_Param\""));
  // what the file lacks is reported, and what it gave stays
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Param", "0 lighting presets"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Param", "no Zone segment"));
  EXPECT_FALSE(log.contains("speed classes"));
  // Failed checks do not undo the load: the values stay and the file remains bound.
  EXPECT_EQ(da::Serializable::binding_count(), 1u);
  EXPECT_EQ(da::Serializable::find(&ParamDB), da::find_or_create(&ParamDB));
}

TEST_F(ParamDBTest, MissingFileKeepsTheDefaultsWithEmptyLists)
{
  // Leftovers from an earlier load, one in a list and one in a plain value; the dump comparison at
  // the end fails if either survives.
  ParamDB.gameplay.speed_class.resize(3);
  ParamDB.ui.button_height = 9.0f;
  CaptureLog log;
  qw::load_param_db((tmp / "config/param.tc").c_str());
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Serializable", "doesn't exist, ignoring bind"));
  // Without a file there is nothing to bind, but the defaults must have been set all the same.
  EXPECT_EQ(da::Serializable::binding_count(), 0u);
  auto defaults = std::make_unique<qw_Param>();
  EXPECT_EQ(dump_text(qw_Param::da_desc(), &ParamDB), dump_text(qw_Param::da_desc(), defaults.get()));
}

TEST_F(ParamDBTest, LiveReloadChangesValuesShrinksListsAndSurvivesABrokenFile)
{
  std::string path = tmp.write("param.tc", param_content_text());
  qw::load_param_db(path.c_str());
  ASSERT_EQ(ParamDB.gameplay.speed_class.count(), 3u);
  ASSERT_EQ(ParamDB.visual.lighting.count(), 8u);
  Core::instance().set_autoreload(true);

  // one speed class less, a new world bound, and no lighting list at all
  std::string edited = param_content_text();
  size_t wild = edited.find("    speed_class { speed = 100");
  ASSERT_NE(wild, std::string::npos);
  // Erases from the indentation through the newline, so the whole speed class line goes and the
  // braces around it still match.
  edited.erase(wild, edited.find('\n', wild) + 1 - wild);
  size_t visual = edited.find("  visual {");
  size_t ui = edited.find("  ui {");
  // Replaces everything from the visual block up to the ui block, which relies on visual coming
  // before ui in the shipped file.
  edited.replace(visual, ui - visual, "  visual { edge_detection { depth_sensibility = 7 } }\n");
  // 11 is the length of "min_x = -40"; the search takes the first place where that text occurs.
  edited.replace(edited.find("min_x = -40"), 11, "min_x = -33");
  tmp.write("param.tc", edited);
  // The rewrite can fall into the same clock tick as the first write, so the time is set 100 s
  // ahead to make the change visible. The second edit below uses 200 s to be newer again.
  ASSERT_TRUE(support::set_mtime(path, time(nullptr) + 100));
  {
    CaptureLog log(5);
    run_param_reload_check();
    EXPECT_TRUE(log.contains("re-loaded from \"/qw_Param\""));
    // The checks run after a reload as well, and here too they only report: the empty lighting
    // list is still taken over.
    EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Param", "0 lighting presets"));
  }
  EXPECT_EQ(ParamDB.gameplay.speed_class.count(), 2u);
  EXPECT_EQ(ParamDB.gameplay.world.min_x, -33.0f);
  // A list that the new file leaves out is emptied, not kept at its eight former entries.
  EXPECT_EQ(ParamDB.visual.lighting.count(), 0u);
  EXPECT_EQ(ParamDB.visual.edge_detection.depth_sensibility, 7.0f);

  // a file that does not parse: the previous values stay
  const std::string before = dump_text(qw_Param::da_desc(), &ParamDB);
  // Three braces are opened and four closed. The min_x = 1 before the surplus brace must not reach
  // ParamDB, where the value is -33 from the previous reload.
  tmp.write("param.tc", "qw_Param { gameplay { world { min_x = 1 } } } }");
  ASSERT_TRUE(support::set_mtime(path, time(nullptr) + 200));
  {
    CaptureLog log;
    run_param_reload_check();
    EXPECT_TRUE(log.contains(LogLevel::Error, "Serializable", "failed to parse"));
  }
  EXPECT_EQ(dump_text(qw_Param::da_desc(), &ParamDB), before);
}

TEST(ParamChecks, TheContentFilePassesAndEachBrokenRuleIsReported)
{
  auto good = param_content_params();
  {
    CaptureLog log;
    EXPECT_TRUE(qw::check_param_db(*good));
    EXPECT_EQ(log.lines().size(), 0u) << log.text();
  }
  // One case breaks one setting in an otherwise good record. The lambdas capture nothing, which
  // lets them convert to the plain function pointer.
  struct Rule {
    const char* what;
    void (*breaks)(qw_Param&);
    const char* message;
  };
  // Edits stay close to a limit where they can, such as 0.99 for a tnl_k that must not be below 1.
  // Growing speed_class from three to five adds elements with default values.
  const Rule rules[] = {
      {"no speed class", [](qw_Param& p) { p.gameplay.speed_class.resize(0); }, "0 speed classes"},
      {"five speed classes", [](qw_Param& p) { p.gameplay.speed_class.resize(5); }, "5 speed classes"},
      {"seven presets", [](qw_Param& p) { p.visual.lighting.resize(7); }, "7 lighting presets"},
      {"no segment", [](qw_Param& p) { p.gameplay.zone.segment.resize(0); }, "no Zone segment"},
      {"level1_tnl 0", [](qw_Param& p) { p.gameplay.level_up.level1_tnl = 0; }, "level1_tnl is 0"},
      {"tnl_k below 1", [](qw_Param& p) { p.gameplay.level_up.tnl_k = 0.99f; }, "tnl_k is 0.99"},
      {"side range empty",
       [](qw_Param& p) { p.gameplay.score_calc.side_proximity_bonus.max_distance = 0.5f; }, "side_proximity_bonus"},
      {"ground range inverted",
       [](qw_Param& p) { p.gameplay.score_calc.ground_proximity_bonus.min_distance = 9.0f; }, "ground_proximity_bonus"},
      {"zoom range empty",
       [](qw_Param& p) { p.gameplay.score_calc.zoom_proximity_bonus.max_distance = 0.0f; }, "zoom_proximity_bonus"},
      {"slerp time 0", [](qw_Param& p) { p.base_camera.angular_motion.full_slerp_time = 0.0f; }, "full_slerp_time is 0"},
      {"strafe period negative", [](qw_Param& p) { p.base_camera.strafe.period = -1.0f; }, "strafe.period is -1"},
      {"strafe offset period 0", [](qw_Param& p) { p.base_camera.strafe.offset.period = 0.0f; },
       "strafe.offset.period is 0"},
  };
  for (const Rule& r : rules) {
    // A fresh copy for every rule, so that earlier breakages do not add up.
    auto p = std::make_unique<qw_Param>(*good);
    r.breaks(*p);
    const std::string before = dump_text(qw_Param::da_desc(), p.get());
    CaptureLog log;
    EXPECT_FALSE(qw::check_param_db(*p)) << r.what;
    EXPECT_TRUE(log.contains(LogLevel::Error, "qw_Param", r.message)) << r.what << ": " << log.text();
    // Exactly one line: the broken rule must be reported once and must not set off any other.
    EXPECT_EQ(log.lines().size(), 1u) << r.what << ": " << log.text();
    // The check only reports; it must not correct the values it complains about.
    EXPECT_EQ(dump_text(qw_Param::da_desc(), p.get()), before) << r.what;
  }
  // an unused proximity record (no values) may keep its empty range
  auto p = std::make_unique<qw_Param>(*good);
  // Clears the whole record, unlike the "side range empty" case above, which changes max_distance
  // alone and leaves the other shipped values in place.
  p->gameplay.score_calc.side_proximity_bonus = param::SideProximityBonus{};
  EXPECT_TRUE(qw::check_param_db(*p));
}

TEST(ParamContent, EveryGroupIsGivenAndRoundTripsThroughTextAndBinary)
{
  auto p = param_content_params();
  auto defaults = std::make_unique<qw_Param>();
  // every group of the file differs from its defaults
  const da::TypeDesc& top = qw_Param::da_desc();
  // Walks two levels of the type description, the groups and then their members, so a newly added
  // member is covered without a change here. It fails until param.tc gives that member a value
  // other than its default.
  for (uint32_t i = 0; i < top.member_total(); ++i) {
    const da::Member& group = top.member(i);
    ASSERT_EQ(group.kind(), da::kindStruct);
    const da::TypeDesc& gt = group._struct->type();
    for (uint32_t k = 0; k < gt.member_total(); ++k) {
      const da::Member& m = gt.member(k);
      // A member's offset counts from the start of its group, so the group's address inside the
      // record is found first and the offset added to that.
      const char* at_file = static_cast<const char*>(group._struct->object(p.get())) + m._offset;
      const char* at_default = static_cast<const char*>(group._struct->object(defaults.get())) + m._offset;
      if (m.kind() == da::kindStruct) {
        EXPECT_NE(dump_text(m._struct->type(), at_file), dump_text(m._struct->type(), at_default))
            << group.name() << "." << m.name();
      } else if (m.kind() == da::kindArray) {
        // count takes the address of the object that contains the list, not of the list itself,
        // hence no offset here. Lists need only be non-empty.
        EXPECT_GT(m._array->count(static_cast<const char*>(group._struct->object(p.get()))), 0u)
            << group.name() << "." << m.name();
      } else {
        // The remaining kinds are compared as their first four raw bytes, without a case for each
        // type.
        EXPECT_NE(std::memcmp(at_file, at_default, 4), 0) << group.name() << "." << m.name();
      }
    }
  }
  EXPECT_EQ(p->gameplay.player_ability.count(), 5u);
  const char* abilities[] = {"battery", "agility", "dodge", "brake", "durability"};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_STREQ(p->gameplay.player_ability[i].uid.c_str(), abilities[i]);

  const std::string want = dump_text(top, p.get());
  // text
  OutMemStream text;
  // write_text prints only the members. The block around them supplies the qw_Param node that
  // load_text looks up by the type's name.
  da::write_block_begin(0, "qw_Param", text);
  top.write_text(p.get(), 0, text);
  da::write_block_end(0, text);
  auto from_text = std::make_unique<qw_Param>();
  ASSERT_TRUE(load_text(top, from_text.get(), std::string(reinterpret_cast<const char*>(text.data()), text.size())));
  EXPECT_EQ(dump_text(top, from_text.get()), want);
  // binary TCB3
  DataTree tree;
  tree.create_root();
  int32_t node = tree.add_node(uint32_t(tree.root()), "qw_Param");
  // The index is signed and must be checked before the cast below, which would turn a negative one
  // into a huge node number.
  ASSERT_GE(node, 0);
  ASSERT_TRUE(top.store(p.get(), uint32_t(node), &tree));
  OutMemStream bin;
  ASSERT_TRUE(tree.write_binary(bin));
  ASSERT_EQ(DataParser::detect(bin.data(), bin.size()), uint32_t(DataParser::FormatBinary));
  DataTree back;
  DataParser parser;
  // FormatDetect leaves the choice to the parser, so the bytes alone must identify the format, as
  // detect confirmed just above.
  ASSERT_TRUE(parser.parse_memory(bin.data(), bin.size(), back, DataParser::FormatDetect, "param.tcb"))
      << parser.last_error();
  auto from_bin = std::make_unique<qw_Param>();
  ASSERT_TRUE(top.load(back.root_node()->find_child("qw_Param"), from_bin.get()));
  EXPECT_EQ(dump_text(top, from_bin.get()), want);
}

TEST_F(ParamDBTest, TextColoursReachRender2DOnceInListOrder)
{
  std::string path = tmp.write("param.tc", "qw_Param { ui { text_color { name = SUBTITLE; value = #0000FF80 }"
                                           " text_color { name = BUILD; value = #FF8000 }"
                                           " text_color { name = \"caf\xC3\xA9\" } } }");
  qw::load_param_db(path.c_str());
  // The text gives red, green, blue, alpha, while the stored number has alpha on top and red at
  // the bottom: #0000FF80 has blue FF and alpha 80, which makes 0x80FF0000.
  ASSERT_EQ(ParamDB.ui.text_color[0].value, 0x80FF0000u);
  Render2D r2d;
  r2d.add_text_style("OLD", 1, 1, 1, 1);
  // Three and not four: registering drops the OLD style that was there before.
  EXPECT_EQ(qw::register_text_styles(r2d), 3u);
  ASSERT_EQ(r2d.text_style_count(), 3u);
  // Six digits without alpha mean opaque, and an entry without a value comes out as opaque white.
  // The last name is five bytes of UTF-8 but four UTF-16 units, so it shows that the text is
  // converted and not widened byte by byte.
  const struct {
    const char16_t* name;
    float r, g, b, a;
  } want[] = {
      {u"SUBTITLE", 0.0f, 0.0f, 1.0f, 128.0f / 255.0f},
      {u"BUILD", 1.0f, 128.0f / 255.0f, 0.0f, 1.0f},
      {u"caf\u00e9", 1.0f, 1.0f, 1.0f, 1.0f},
  };
  for (uint32_t i = 0; i < 3; ++i) {
    const Render2D::TextStyle* st = r2d.text_style(i);
    EXPECT_EQ(std::u16string(st->name, st->length), std::u16string(want[i].name)) << i;
    EXPECT_FLOAT_EQ(st->r, want[i].r) << i;
    EXPECT_FLOAT_EQ(st->g, want[i].g) << i;
    EXPECT_FLOAT_EQ(st->b, want[i].b) << i;
    EXPECT_FLOAT_EQ(st->a, want[i].a) << i;
  }
  EXPECT_NEAR(r2d.text_style(0)->a, 0.502f, 0.0005f);

  // a reload changes the database, not the registered styles
  Core::instance().set_autoreload(true);
  tmp.write("param.tc", "qw_Param { ui { text_color { name = OTHER; value = #00FF00 } } }");
  ASSERT_TRUE(support::set_mtime(path, time(nullptr) + 100));
  run_param_reload_check();
  EXPECT_STREQ(ParamDB.ui.text_color[0].name.c_str(), "OTHER");
  // The database now has one colour, yet the renderer keeps the three from the earlier call; new
  // colours need another register_text_styles.
  ASSERT_EQ(r2d.text_style_count(), 3u);
  EXPECT_EQ(std::u16string(r2d.text_style(0)->name, r2d.text_style(0)->length), u"SUBTITLE");
}

// Every font the parameters name is baked by the content build: "<list>.<font>" with the font in the
// list's description ("font <name> ...").
TEST(ParamContent, NamesOnlyBakedFonts)
{
  auto p = param_content_params();
  std::vector<std::string> fonts = {p->ui.score_notification.font.c_str()};
  for (const auto& s : p->ui.notification.achievement_style) fonts.push_back(s.font.c_str());
  for (const auto& s : p->ui.notification.pickup_style) fonts.push_back(s.font.c_str());
  for (const auto& s : p->ui.notification.info_style) fonts.push_back(s.font.c_str());
  // The score notification's font is always in the list, so more than one entry proves that the
  // style lists contributed at least one.
  ASSERT_GT(fonts.size(), 1u);
  for (const std::string& full : fonts) {
    size_t dot = full.find('.');
    ASSERT_NE(dot, std::string::npos) << full;
    // For example "menu.title" splits at the first dot into the list "menu", read from
    // fonts/menu.fonts, and the font "title" to be found in it.
    std::string list = full.substr(0, dot), font = full.substr(dot + 1);
    FILE* f = std::fopen((std::string(QW_CONTENT_DIR) + "/fonts/" + list + ".fonts").c_str(), "rb");
    ASSERT_NE(f, nullptr) << "no font list " << list;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      char word[64], name[64];
      // A line counts only if it has two words and the first is "font"; "font title 32" gives the
      // name "title". The width 63 leaves room for the terminating zero in each 64-byte buffer.
      if (std::sscanf(line, "%63s %63s", word, name) == 2 && std::string(word) == "font" && font == name) found = true;
    }
    std::fclose(f);
    EXPECT_TRUE(found) << full;
  }
  bool has_score_style = false;
  // The style is recognised by the hash of its uid, and one match anywhere in the list is enough.
  for (const auto& s : p->ui.notification.pickup_style) has_score_style |= s.uid.hash() == calc_hash("score");
  EXPECT_TRUE(has_score_style);
  bool subtitle = false, build = false;
  for (const auto& c : p->ui.text_color) {
    subtitle |= std::string(c.name.c_str()) == "SUBTITLE";
    build |= std::string(c.name.c_str()) == "BUILD";
  }
  EXPECT_TRUE(subtitle && build);
}
