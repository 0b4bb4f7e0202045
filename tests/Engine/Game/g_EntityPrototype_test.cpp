/*
 * Checks how entity prototypes are read from parsed text, refused, loaded from files and reloaded
 * after an edit. The tests hand an entity node to Entity::add_prototype and then look at the
 * stored record, the log and the reported assertions. Two recording part classes keep the
 * descriptions they get as text, which shows what reached a part class and under which UID. The
 * file tests work inside a temporary folder whose src folder is the archive, and load_prototypes
 * has to run before check_prototype_files has a file to watch.
 */
#include "Engine/Game/g_EntityPrototype.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Core/core_Hash.h"
#include "Core/da_TagSet.h"
#include "Core/io_FileSystem.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityVarTable.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

// Both part classes are members registered by pointer, and gtest builds a new fixture object per
// test, so a test starts with empty recorders.
class PrototypeTest : public gametest::GameTest {
protected:
  void SetUp() override
  {
    GameTest::SetUp();
    if (!da::TagSet::is_registered("game.Entity.Tags")) da::TagSet::register_set("game.Entity.Tags");
    // One look-up decides for both tags, so "enemy" and "pickup" have to be registered together. A
    // tag added inside this block for a new test would be skipped when "enemy" is already known.
    if (!da::TagSet::has_tag("game.Entity.Tags", "enemy")) {
      da::TagSet::register_tag("game.Entity.Tags", "enemy");
      da::TagSet::register_tag("game.Entity.Tags", "pickup");
    }
    game::Entity::register_part_class(&mesh);
    game::Entity::register_part_class(&gun);
  }

  // Finds the record by the hash of the whole type name and gives null for an unknown type. The
  // pointer leads to the stored record itself, which is why a reload shows through a pointer taken
  // earlier.
  const game::EntityPrototype* proto(const char* type) { return game::find_prototype(calc_hash(type)); }

  support::RecordingPartClass mesh{"Mesh"};
  support::RecordingPartClass gun{"Gun"};
};

TEST_F(PrototypeTest, AddingReadsPartsTagsVarsLifetimeAndSpawnEvent)
{
  support::CaptureLog log(5);
  // parse() returns a root above the text's top-level nodes, so the entity is child(0).
  const DataNode* root = parse(R"(
    entity { type = "ship" ; tags = "pickup" ; life_duration = 0.5 ; spawn_event = "ship_in"
      part { type = "Mesh" ; id = "hull" ; file = "ship.mesh" }
      part { type = "Gun" ; rate = 3 }
      var { hp = 10 ; callsign = "Kestrel" ; odd:b = yes } }
  )");
  ASSERT_TRUE(game::Entity::add_prototype(root->child(0)));
  EXPECT_TRUE(log.contains(LogLevel::Note, "game.Entity", "added \"ship\" prototype\n"));
  const game::EntityPrototype* p = proto("ship");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->type.c_str(), "ship");
  ASSERT_EQ(p->part_count, 2u);
  EXPECT_STREQ(p->parts[0].part_class.c_str(), "Mesh");
  EXPECT_STREQ(p->parts[0].id.c_str(), "hull");
  // The recorder writes the attributes as key=value; in source order. That type and id are among
  // them shows that the class gets the whole part node, not just the attributes left over.
  EXPECT_EQ(mesh.desc(p->parts[0].desc_uid), "type=Mesh;id=hull;file=ship.mesh;");
  EXPECT_STREQ(p->parts[1].part_class.c_str(), "Gun");
  EXPECT_EQ(p->parts[1].id.hash(), 0u); // no id
  EXPECT_STREQ(p->parts[1].id.c_str(), "");
  EXPECT_EQ(gun.desc(p->parts[1].desc_uid), "type=Gun;rate=3;");
  EXPECT_EQ(p->tags.mask(), da::TagSet::parse("game.Entity.Tags", "pickup"));
  // Without this check the comparison above would also pass if both masks were 0.
  EXPECT_NE(p->tags.mask(), 0u);
  EXPECT_EQ(p->life_duration, 0.5f);
  EXPECT_STREQ(p->spawn_event.c_str(), "ship_in");
  EXPECT_EQ(p->vars.count(), 2u); // the boolean is skipped
  EXPECT_EQ(p->vars.get_float(calc_hash("hp")), 10.0f);
  EXPECT_STREQ(p->vars.get_string(calc_hash("callsign")), "Kestrel");
  // Reading a prototype also registers its variable names in the shared table, so a hash can be
  // turned back into a name for printing.
  EXPECT_STREQ(game::EntityVarTable::instance().var_name(calc_hash("callsign")), "callsign");
  EXPECT_TRUE(game::Entity::has_prototype("ship"));
}

// Runs bad prototypes through add_prototype and compares its result, the log, the assertions and
// the number of part descriptions made on the way. The last row is accepted and shows what happens
// to a type name too long to be stored whole.
TEST_F(PrototypeTest, RefusedPrototypesLeaveTheTableAlone)
{
  // Longer than the 27 characters a stored name keeps: the log line shows the cut name, while the
  // look-up goes by the full one.
  const std::string long_type(40, 'q');
  struct Case {
    const char* what;
    std::string text;
    const char* type;  // what has_prototype is asked
    bool added;
    std::vector<std::string> messages;
    const char* assertion; // reported, or null
    uint32_t mesh_descs;   // descriptions the Mesh class got
  };
  std::string many_parts = "entity { type = \"swarm\" ";
  for (int i = 0; i < 25; ++i) many_parts += "part { type = \"Mesh\" } ";
  many_parts += "}";
  // The description counts show that reading goes on after a bad part. In "unknown class" the Mesh
  // after "Nope" still gets its description, hence 1, and the swarm's 25 parts are all described
  // before the record is refused for its size.
  const Case cases[] = {
      {"no type", "entity { tags = \"enemy\" }", "", false, {"missign type-name, ignoring prototype\n"}, "bla!", 0},
      {"unknown class", "entity { type = \"odd\" ; part { type = \"Nope\" } part { type = \"Mesh\" } }", "odd", false,
       {"unknown Part-type \"Nope\"\n", "ignored \"odd\" prototype\n"}, nullptr, 1},
      {"part without type", "entity { type = \"bare\" ; part { id = \"x\" } part { type = \"Mesh\" } }", "bare", false,
       {"ignored \"bare\" prototype\n"}, "pt", 1},
      {"more parts than a record holds", many_parts, "swarm", false, {"ignored \"swarm\" prototype\n"},
       "count <= MaxSize", 25},
      {"forty-character type", "entity { type = \"" + long_type + "\" }", long_type.c_str(), true,
       {"added \"" + long_type.substr(0, 27) + "\" prototype\n"}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the table so that a type added by one row can't answer has_prototype for the next.
    game::reset_prototypes();
    mesh.clear_calls();
    // Counted as a difference, so descriptions made for earlier rows don't matter.
    uint32_t before = mesh.desc_count();
    support::CaptureLog log(5);
    support::AssertProbe probe;
    const DataNode* root = parse(c.text);
    EXPECT_EQ(game::Entity::add_prototype(root->child(0)), c.added);
    EXPECT_EQ(game::Entity::has_prototype(c.type), c.added);
    for (const std::string& m : c.messages) EXPECT_TRUE(log.contains(m)) << m << log.text();
    if (c.assertion) {
      EXPECT_TRUE(probe.reported(c.assertion));
    } else {
      // A row without an expected assertion must not report one at all, so a new assertion on
      // these paths fails here.
      EXPECT_EQ(probe.count(), 0u);
    }
    EXPECT_EQ(mesh.desc_count() - before, c.mesh_descs);
  }
  // The long type is found by the hash of all forty characters, not of its first 27.
  EXPECT_EQ(game::find_prototype(calc_hash(long_type.substr(0, 27).c_str())), nullptr);
}

TEST_F(PrototypeTest, ASecondPrototypeOfATypeIsRefused)
{
  support::CaptureLog log(5);
  support::AssertProbe probe;
  // The first duration is tiny but not zero. It differs from the 0.5 of the refused entity and
  // from the 0 of an absent attribute, so the last check can tell which of them was stored.
  const DataNode* root = parse(R"(
    entity { type = "rock" ; life_duration = 0.0000005 }
    entity { type = "rock" ; life_duration = 0.5 })");
  EXPECT_TRUE(game::Entity::add_prototype(root->child(0)));
  EXPECT_FALSE(game::Entity::add_prototype(root->child(1)));
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "type \"rock\" already registered\n"));
  EXPECT_TRUE(probe.reported("bla!"));
  EXPECT_EQ(proto("rock")->life_duration, 0.0000005f); // the first stays
}

// The archive file system reads a source folder; the disk is the working folder.
class PrototypeFilesTest : public PrototypeTest {
protected:
  // The working folder is saved before the change so that TearDown can go back to it. After chdir,
  // relative paths such as config/entity lead into the temporary folder, which plays the disk,
  // while the archive reads from src below it.
  void SetUp() override
  {
    PrototypeTest::SetUp();
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    _saved = buf;
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    std::filesystem::create_directories(tmp / "src");
    _src = tmp / "src";
    io::ArchiveSettings settings;
    // The settings take a plain pointer, so the text lives in a member that lasts as long as the
    // test.
    settings.source_dir = _src.c_str();
    io::init_file_systems_with(&settings);
  }
  // Undoes SetUp in reverse. The working folder is left here because `tmp` is destroyed later,
  // together with the fixture object.
  void TearDown() override
  {
    io::init_file_systems_with(nullptr);
    ASSERT_EQ(chdir(_saved.c_str()), 0);
    PrototypeTest::TearDown();
  }

  // Writes a file and gives it a last-write time some seconds after a fixed moment.
  std::string write(const std::string& rel, const std::string& text, int seconds)
  {
    std::string path = tmp.write(rel, text);
    // The time is set by hand because reloading depends on a changed write time, and two writes in
    // quick succession could otherwise end up with the same one.
    std::filesystem::last_write_time(path, _base + std::chrono::seconds(seconds));
    return path;
  }

  support::TempDir tmp;
  std::string _src;
  std::string _saved;
  // An hour back, so that the offsets of up to 20 seconds used below still lie in the past.
  std::filesystem::file_time_type _base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
};

TEST_F(PrototypeFilesTest, TheArchiveIsSearchedBeforeTheDisk)
{
  write("src/config/entity/a.tc", "entity { type = \"from_archive\" }", 0);
  write("src/config/entity/b.tc", "entity { type = \"also_archive\" }\nentity { type = \"third\" }", 0);
  write("src/config/entity/skip.txt", "entity { type = \"not_matched\" }", 0);
  write("config/entity/c.tc", "entity { type = \"from_disk\" }", 0);
  write("config/disk_only/d.tc", "entity { type = \"disk_only\" }", 0);

  game::Entity::load_prototypes("config/entity/*.tc");
  for (const char* t : {"from_archive", "also_archive", "third"}) EXPECT_TRUE(game::Entity::has_prototype(t)) << t;
  // One match in the archive is enough to keep the disk out of the search; the two places are not
  // merged. The disk_only pattern below has no match in the archive and so reaches the disk.
  EXPECT_FALSE(game::Entity::has_prototype("from_disk"));
  EXPECT_FALSE(game::Entity::has_prototype("not_matched"));
  // Files are counted here, not types: a.tc and b.tc make 2, although b.tc holds two entities.
  EXPECT_EQ(game::watched_prototype_files().count(), 2u);

  game::Entity::load_prototypes("config/disk_only/*.tc");
  EXPECT_TRUE(game::Entity::has_prototype("disk_only"));
  EXPECT_EQ(game::watched_prototype_files().count(), 2u); // disk files are not watched

  // Loading the same files again refuses their types and does not watch them twice.
  support::CaptureLog log;
  support::AssertProbe probe;
  game::Entity::load_prototypes("config/entity/*.tc");
  EXPECT_TRUE(log.contains("type \"from_archive\" already registered\n"));
  // One type from a.tc and two from b.tc make 3.
  EXPECT_EQ(probe.count(), 3u) << "each refused type is reported";
  EXPECT_EQ(game::watched_prototype_files().count(), 2u);
}

TEST_F(PrototypeFilesTest, AFileThatDoesNotParseIsSkipped)
{
  // The number form 1e+5 is what the parser refuses here. The type stands before it, so the test
  // also shows that nothing is taken from the readable start of the file.
  write("src/config/entity/a.tc", "entity { type = \"broken\" ; x = 1e+5 }", 0);
  write("src/config/entity/b.tc", "entity { type = \"fine\" }", 0);
  support::CaptureLog log;
  game::Entity::load_prototypes("config/entity/*.tc");
  EXPECT_FALSE(game::Entity::has_prototype("broken"));
  EXPECT_TRUE(game::Entity::has_prototype("fine"));
  // The broken file is not watched either, so the count covers b.tc alone.
  EXPECT_EQ(game::watched_prototype_files().count(), 1u);
}

// Edits one watched file twice: first with the same part classes in the same order, which keeps
// the UIDs, then with another part list, which does not.
TEST_F(PrototypeFilesTest, AnEditedWatchedFileReloadsWithinASecondOfFrameTime)
{
  const std::string rel = "src/config/entity/ship.tc";
  write(rel, R"(entity { type = "ship" ; life_duration = 2
      part { type = "Mesh" ; id = "hull" ; file = "a.mesh" } part { type = "Gun" ; rate = 1 }
      var { hp = 10 } })", 0);
  game::Entity::load_prototypes("config/entity/*.tc");
  const game::EntityPrototype* p = proto("ship");
  ASSERT_NE(p, nullptr);
  // Copied now because p points at the live record, whose parts are rewritten by the reloads
  // below.
  const int32_t hull_uid = p->parts[0].desc_uid, gun_uid = p->parts[1].desc_uid;

  // Same part list, new descriptions and variables: reloaded in place under the same UIDs.
  write(rel, R"(entity { type = "ship" ; tags = "enemy"
      part { type = "Mesh" ; id = "hull" ; file = "b.mesh" } part { type = "Gun" ; rate = 4 }
      var { hp = 25 ; shield = 5 } }
      entity { type = "newcomer" })", 10);
  // Frame times add up between calls: 0.6 is below one second, 0.6 + 0.6 = 1.2 is past it, and the
  // files are looked at in the second call.
  game::Entity::check_prototype_files(0.6f);
  EXPECT_TRUE(mesh.calls("reload_desc").empty()); // not yet a second
  game::Entity::check_prototype_files(0.6f);
  auto reloads = mesh.calls("reload_desc");
  ASSERT_EQ(reloads.size(), 1u);
  EXPECT_EQ(reloads[0].uid, hull_uid);
  EXPECT_EQ(mesh.desc(hull_uid), "type=Mesh;id=hull;file=b.mesh;");
  EXPECT_EQ(gun.desc(gun_uid), "type=Gun;rate=4;");
  EXPECT_EQ(p->parts[0].desc_uid, hull_uid);
  EXPECT_EQ(p->vars.get_float(calc_hash("hp")), 25.0f);
  EXPECT_EQ(p->vars.get_float(calc_hash("shield")), 5.0f);
  EXPECT_EQ(p->tags.mask(), da::TagSet::parse("game.Entity.Tags", "enemy"));
  EXPECT_EQ(p->life_duration, 0.0f); // absent now
  EXPECT_FALSE(game::Entity::has_prototype("newcomer")); // a reload never adds

  // Unchanged time: nothing is read again.
  mesh.clear_calls();
  // One step of 1.5 seconds is enough to make the check run, so the missing reload comes from the
  // unchanged write time and not from the timer.
  game::Entity::check_prototype_files(1.5f);
  EXPECT_TRUE(mesh.calls("reload_desc").empty());

  // A changed part list gets new descriptions; the old UIDs are not reused.
  write(rel, R"(entity { type = "ship"
      part { type = "Gun" ; rate = 9 } part { type = "Mesh" ; file = "c.mesh" } part { type = "Nope" } })", 20);
  support::CaptureLog log;
  game::Entity::check_prototype_files(1.5f);
  EXPECT_TRUE(log.contains("unknown Part-type \"Nope\"\n"));
  // An unknown class refuses a new prototype, but a reload just logs it: "Nope" stays in the list
  // as the third part.
  ASSERT_EQ(p->part_count, 3u);
  EXPECT_STREQ(p->parts[0].part_class.c_str(), "Gun");
  EXPECT_NE(p->parts[0].desc_uid, gun_uid);
  EXPECT_EQ(gun.desc(p->parts[0].desc_uid), "type=Gun;rate=9;");
  EXPECT_STREQ(p->parts[1].part_class.c_str(), "Mesh");
  EXPECT_EQ(mesh.desc(p->parts[1].desc_uid), "type=Mesh;file=c.mesh;");
  EXPECT_TRUE(mesh.calls("reload_desc").empty());
}

// Loads single part descriptions from files. A good file gives the UID of a new description, and
// each kind of failure gives -1.
TEST_F(PrototypeFilesTest, PartPrototypeFiles)
{
  write("src/parts/good.tc", "part { type = \"Gun\" ; rate = 7 }", 0);
  write("src/parts/none.tc", "other { }", 0);
  write("src/parts/untyped.tc", "part { rate = 7 }", 0);
  write("src/parts/stranger.tc", "part { type = \"Nope\" }", 0);
  struct Case {
    const char* file;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {"parts/good.tc", true, nullptr},
      {"parts/none.tc", false, "config has no 'part' node, ignoring part-prototype adding from \"parts/none.tc\"\n"},
      {"parts/untyped.tc", false,
       "part has no 'type' attribute, ignoring part-prototype adding from \"parts/untyped.tc\"\n"},
      {"parts/stranger.tc", false,
       "unknown part-class \"Nope\", ignoring part-prototype adding from \"parts/stranger.tc\"\n"},
      {"parts/missing.tc", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    support::CaptureLog log;
    int32_t uid = game::Entity::load_part_prototype(c.file);
    if (c.ok) {
      // 0 is a valid UID, so callers have to test for -1 and not for zero.
      ASSERT_GE(uid, 0);
      EXPECT_EQ(gun.desc(uid), "type=Gun;rate=7;");
    } else {
      EXPECT_EQ(uid, -1);
    }
    // The missing file has no expected message; for it the -1 is the whole check.
    if (c.message) {
      EXPECT_TRUE(log.contains(LogLevel::Warning, "game.Entity", c.message)) << log.text();
    }
  }
}

} // namespace
