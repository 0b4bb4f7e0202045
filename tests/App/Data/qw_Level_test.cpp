/*
 * Checks the level records: their defaults, access to members by path, loading from files, and
 * round trips through text and binary. The tests work through the type description from da_desc()
 * or the Serializable that da::find_or_create gives for an object, and compare the outcome with
 * the plain C++ members. Whole records are compared as dump text, so two levels count as equal
 * when they print alike. The file tests share the shipped level w01-arcade.tc and write their own
 * files into a temporary directory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "App/Data/qw_Level.h"
#include "App/Data/vexil_Level.h"
#include "Core/da_DataParser.h"
#include "Core/da_Serializable.h"
#include "Core/io_MemStream.h"
#include "tests/App/Data/qw_GameDataTools.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

using qwdata_test::dump_text;
using qwdata_test::load_text;
using support::CaptureLog;

namespace {

// Every byte garbage, so a reset shows what it really sets.
template <class T>
std::unique_ptr<T> garbage_level()
{
  auto t = std::make_unique<T>();
  // The object is constructed first and overwritten after, so its list counts are garbage too and
  // nothing may use the lists until a reset has run. The cast to void* keeps compilers from
  // warning about a raw fill of a class type.
  std::memset(static_cast<void*>(t.get()), 0x5A, sizeof(T));
  return t;
}

} // namespace

TEST(LevelRecord, IsMegabytesAndResetFillsEverySlotBeforeEmptying)
{
  // The bound is 4 << 20 = 4,194,304 bytes, too much for a local variable on many stacks; the
  // tests hold their levels through make_unique.
  EXPECT_GT(sizeof(Level), size_t(4) << 20);
  auto l = garbage_level<Level>();
  da::Serializable* s = da::find_or_create(l.get());
  s->reset();
  // Each count was made of 0x5A bytes a moment ago, so a zero here was written by the reset.
  EXPECT_EQ(l->env_prefab.count(), 0u);
  EXPECT_EQ(l->entity_type_macro.count(), 0u);
  EXPECT_EQ(l->section.count(), 0u);
  EXPECT_EQ(s->get_float("entity_placing.default_ground_y"), -100.0f);
  EXPECT_EQ(s->get_float("world_limit.x_min"), -1000.0f);
  EXPECT_EQ(s->get_float("world_limit.y_max"), 1000.0f);
  EXPECT_EQ(s->get_float("path.width"), 10.0f);
  EXPECT_EQ(s->get_float("path.uncharted_length"), 1000.0f);

  // slots opened after the reset start from the element defaults, however deep
  ASSERT_TRUE(s->insert_element("section", 0));
  da::Accessor* sec = s->make_view("section", 0);
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(sec->get_float("length"), 1000.0f);
  EXPECT_FALSE(sec->get_bool("is_last"));
  // The view from make_view is owned by the caller; the one taken for the full entity list below
  // is deleted too.
  delete sec;
  level::Section& section = l->section[0];
  section.environment.resize(16);
  section.entity.resize(8);
  for (const level::Environment& e : section.environment) EXPECT_EQ(e.weight, 1);
  for (level::Entity& e : section.entity) {
    EXPECT_EQ(e.period, 2.0f);
    EXPECT_EQ(e.spotless_spawn.radius, 3.0f);
    EXPECT_EQ(e.spotless_spawn.height, 1.0f);
    EXPECT_EQ(e.spotless_spawn.max_y, 10.0f);
    EXPECT_EQ(e.spotless_spawn.enabled, 0);
    e.type.resize(16);
    for (level::Type& t : e.type) {
      EXPECT_EQ(t.weight, 1);
      t.var.resize(8);
      for (const level::Var& v : t.var) EXPECT_EQ(v.value, 0.0f);
    }
  }
  // the last slot of the deepest list as well
  EXPECT_STREQ(l->section.data()[63].entity.data()[7].type.data()[15].var.data()[7].name.c_str(), "");
  // data() reaches slots beyond count(): env_prefab is still empty, yet its last slot, 31, must
  // already be initialised. The line above does the same at depth: indexes 63, 7, 15 and 7 end
  // lists of 64, 8, 16 and 8, so one level holds 64 * 8 * 16 * 8 = 65,536 variable slots.
  EXPECT_EQ(l->env_prefab.data()[31].uid.hash(), calc_hash(""));
  // full lists take no more
  l->section.resize(64);
  // Index 64 equals the count, which is the append position, just as 0 was on the empty list
  // above. The refusal therefore comes from the full list and not from a bad index.
  EXPECT_FALSE(s->insert_element("section", 64));
  l->env_prefab.resize(32);
  EXPECT_FALSE(s->insert_element("env_prefab", 32));
  l->section[0].entity.resize(8);
  da::Accessor* full = s->make_view("section", 0);
  EXPECT_FALSE(full->insert_element("entity", 8));
  delete full;
}

TEST(LevelRecord, GameLevelDefaultsAndPathsToBothParts)
{
  auto q = std::make_unique<qw_Level>();
  // A constructed level must print the same as one reset from garbage. A member that the reset
  // forgot would show up as 0x5A bytes in the second dump.
  EXPECT_EQ(dump_text(qw_Level::da_desc(), q.get()), [] {
    auto g = garbage_level<qw_Level>();
    qw_Level::da_desc().reset(g.get());
    return dump_text(qw_Level::da_desc(), g.get());
  }());
  da::Serializable* s = da::find_or_create(q.get());
  // only Level members in the file: the own members keep their defaults
  ASSERT_TRUE(load_text(qw_Level::da_desc(), q.get(),
                        "qw_Level { start_pos { y = 10 } section { environment { prefab = a } } }"));
  EXPECT_EQ(q->start_pos.y, 10.0f);
  EXPECT_EQ(q->section.count(), 1u);
  EXPECT_STREQ(s->get_string64("sky.background.image"), "sky-default");
  EXPECT_STREQ(s->get_string64("sky.irradiance"), "sky-01--irradiance");
  EXPECT_STREQ(s->get_string64("flow.image"), "fx-2");
  EXPECT_EQ(s->get_int("lighting_i"), 0);
  EXPECT_STREQ(s->get_string64("gameplay.key_word"), "danach");
  EXPECT_EQ(s->get_float("gameplay.distance_limit"), 100000.0f);
  EXPECT_STREQ(s->get_string32("air_fx").c_str(), "Air.Default");
  EXPECT_EQ(s->get_float("flow.size.x"), 5.0f);
  EXPECT_EQ(s->get_float("flow.texcoord.scroll_speed"), 1.0f);
  EXPECT_EQ(s->get_float("sky.object2.color_intensity"), 0.1f);
  // Alpha sits in the top byte, so this is opaque black.
  EXPECT_EQ(s->get_color("flow.color_dark"), 0xFF000000u);

  // own members first, else the Level part
  ASSERT_TRUE(s->set_string64("gameplay.key_word", "banana"));
  // Written by path and read back as a member: the Serializable works on the record itself, not on
  // a copy.
  EXPECT_STREQ(q->gameplay.key_word.c_str(), "banana");
  ASSERT_TRUE(s->set_float("world_limit.x_max", 40.0f));
  EXPECT_EQ(q->world_limit.x_max, 40.0f);
  // The loaded text opened this section but gave only an environment, so its length comes from the
  // element defaults.
  EXPECT_EQ(s->get_float("section[0].length"), 1000.0f);
  EXPECT_TRUE(s->has_path("path.width"));
  EXPECT_TRUE(s->has_path("lighting_i"));
  // The path fails at its second part; gameplay alone does resolve, as the key_word lookups show.
  EXPECT_FALSE(s->has_path("gameplay.world"));
  Array<da::MemberInfo> info(&mem::tmp_mem());
  // The Level part is listed first with seven members at 0 to 6, then the five own ones at 7 to
  // 11. A member added to either part shifts these numbers.
  EXPECT_EQ(s->list_members(&info), 12u);
  EXPECT_STREQ(info[0].name, "start_pos");
  EXPECT_STREQ(info[7].name, "lighting_i");
  EXPECT_STREQ(info[11].name, "flow");
  // For a list, member_count gives the number of open elements, not the number of fields in a
  // Section.
  EXPECT_EQ(s->member_count("section"), 1u);
}

class GameLevelFiles : public support::TempDirTest {};

TEST_F(GameLevelFiles, LoadsTheChildOrKeepsTheDefaults)
{
  auto q = std::make_unique<qw_Level>();
  ASSERT_TRUE(q->load_file(qwdata_test::content_file("level/w01-arcade.tc").c_str()));
  // The counts and names from here on mirror the shipped file, so an edit to that level has to be
  // carried over to this test.
  EXPECT_EQ(q->env_prefab.count(), 5u);
  EXPECT_STREQ(q->env_prefab[0].uid.c_str(), "straight");
  EXPECT_STREQ(q->env_prefab[3].collision_ground.c_str(), "w01-ramp_g");
  EXPECT_STREQ(q->env_prefab[4].marker_set.c_str(), "w01-letters_mk");
  ASSERT_EQ(q->section.count(), 4u);
  // The letters: keys on the letters tile's own spots, not spotless.
  ASSERT_EQ(q->section[1].environment.count(), 1u);
  EXPECT_STREQ(q->section[1].environment[0].prefab.c_str(), "letters");
  ASSERT_GE(q->section[1].entity.count(), 1u);
  EXPECT_STREQ(q->section[1].entity[0].type[0].id.c_str(), "KeySpawner");
  EXPECT_EQ(q->section[1].entity[0].spotless_spawn.enabled, 0);
  EXPECT_EQ(q->section[2].environment.count(), 4u);
  // The run carries rocks, fuel, hazards, then the monsters (walkers, bogs, turrets, flyers); the
  // portal's stretch spawns its spawner once.
  ASSERT_EQ(q->section[2].entity.count(), 7u);
  EXPECT_STREQ(q->section[2].entity[1].type[0].id.c_str(), "FuelSmall");
  EXPECT_STREQ(q->section[2].entity[2].type[2].id.c_str(), "TechSpawner");
  EXPECT_STREQ(q->section[2].entity[3].type[0].id.c_str(), "Golem");
  EXPECT_EQ(q->section[2].entity[6].spotless_spawn.enabled, 0) << "the flyers take the tiles' air spots";
  ASSERT_GE(q->section[3].entity.count(), 1u);
  EXPECT_STREQ(q->section[3].entity[0].type[0].id.c_str(), "PortalSpawner");
  EXPECT_EQ(q->section[3].entity[0].spawn_once, 1);
  ASSERT_EQ(q->section[0].entity.count(), 1u);
  EXPECT_EQ(q->section[0].entity[0].spotless_spawn.enabled, 1);
  EXPECT_STREQ(q->section[0].entity[0].type[0].id.c_str(), "Rock01");
  EXPECT_STREQ(q->gameplay.key_word.c_str(), "sky");
  EXPECT_EQ(q->flow.size.y, 4.0f);

  // Both texts set x = 3 before or despite their error, so a loader that wrote values too early
  // would change the dump. The first parses but has the wrong node name; the second opens two
  // braces and closes three.
  const struct {
    const char* what;
    const char* text;
    const char* message;
  } bad[] = {
      {"no qw_Level node", "Level { start_pos { x = 3 } }", "there's no root-node named \"qw_Level\""},
      {"does not parse", "qw_Level { start_pos { x = 3 } } }", "without an open node"},
  };
  for (const auto& b : bad) {
    auto fresh = std::make_unique<qw_Level>();
    const std::string defaults = dump_text(qw_Level::da_desc(), fresh.get());
    std::string path = tmp.write("level.tc", b.text);
    CaptureLog log;
    EXPECT_FALSE(fresh->load_file(path.c_str())) << b.what;
    EXPECT_TRUE(log.contains(b.message)) << b.what << ": " << log.text();
    EXPECT_EQ(dump_text(qw_Level::da_desc(), fresh.get()), defaults) << b.what;
  }
  auto none = std::make_unique<qw_Level>();
  EXPECT_FALSE(none->load_file((tmp / "missing.tc").c_str()));
}

TEST_F(GameLevelFiles, RoundTripsThroughTextAndBinary)
{
  auto q = std::make_unique<qw_Level>();
  ASSERT_TRUE(q->load_file(qwdata_test::content_file("level/w01-arcade.tc").c_str()));
  // a fuller level than the shipped one: macros, several sections, variables
  da::Serializable* s = da::find_or_create(q.get());
  ASSERT_TRUE(load_text(qw_Level::da_desc(), q.get(),
                        "qw_Level { entity_type_macro { name = rocks; value = \"Rock01,Rock02\" }"
                        " section { length = 50; is_last = true; environment { prefab = a; weight = 3 }"
                        "   entity { spawn_once = true; type { id = Key; var { name = letter; value = 2 } } } }"
                        " section { environment { prefab = b } } lighting_i = 3 }"));
  // The level had four sections before this load and has two after it, not six: a list given in
  // the text replaces the old elements.
  ASSERT_EQ(q->section.count(), 2u);
  const std::string want = dump_text(qw_Level::da_desc(), q.get());
  EXPECT_LT(want.find("start_pos"), want.find("lighting_i"));

  std::string path = tmp / "saved.tc";
  ASSERT_TRUE(s->save_text(path.c_str()));
  std::string text = tmp.read("saved.tc");
  // rfind with position 0 can match only at the very start, so this is a prefix test: the saved
  // text must open with the node name that load_file looks for.
  EXPECT_EQ(text.rfind("qw_Level", 0), 0u);
  EXPECT_LT(text.find("start_pos"), text.find("lighting_i"));
  auto from_text = std::make_unique<qw_Level>();
  ASSERT_TRUE(from_text->load_file(path.c_str()));
  EXPECT_EQ(dump_text(qw_Level::da_desc(), from_text.get()), want);

  DataTree tree;
  tree.create_root();
  int32_t node = tree.add_node(uint32_t(tree.root()), "qw_Level");
  // store fills a node that already exists, so the qw_Level child is added under the root first.
  // It needs that name to be found again on loading.
  ASSERT_TRUE(s->store(tree.get_node("/qw_Level"), &tree));
  ASSERT_GE(node, 0);
  OutMemStream bin;
  ASSERT_TRUE(tree.write_binary(bin));
  InMemStream in(bin.data(), bin.size());
  auto from_bin = std::make_unique<qw_Level>();
  ASSERT_TRUE(from_bin->load_stream(in));
  EXPECT_EQ(dump_text(qw_Level::da_desc(), from_bin.get()), want);
}
