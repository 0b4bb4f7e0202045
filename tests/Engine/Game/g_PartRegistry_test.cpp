/*
 * Checks the registry that finds a part class by the hash of its name and keeps its pointer,
 * update priority and registration counter. Entity::initialize fills it with the engine's classes
 * and reads their pool sizes from an optional configuration node; register_part_class adds further
 * classes. Look-ups must then hold up through replacement, a full table, resets and shared hints.
 * The registry is global and holds plain pointers, so a test builds its classes before registering
 * them. The last test covers the pairs of part handle and owner in Entity::_part_owner.
 */
#include "Engine/Game/g_PartRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/da_TagSet.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_PartClass.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using gametest::GameTest;

struct EngineExpected {
  const char* name;
  int32_t priority;
};
const EngineExpected EngineOrder[] = {
    {"Debug", 1000},          {"Animation", 1000},      {"StaticScene", 1000},    {"StaticMesh", 1000},
    {"SkeletalMesh", 1000},   {"KeyframedMotion", 1000}, {"SimulatedMotion", 1100}, {"SkeletalTracker", 1000},
    {"SpineModel", 1000},     {"ParticleSystem", 1000}, {"Billboard", 1000},      {"SegmentBillboard", 1000},
    {"RigidBody", 1100},      {"Collider", 1100},       {"BreakableMesh", 1000},  {"Projectile", 1000},
    {"FixedConstraint", 1000}, {"XformAnimation", 1000}, {"Sound3D", 1000},        {"Behaviour", 900},
};

TEST_F(GameTest, SetUpRegistersTheEngineClassesInOrderWithTheirPriorities)
{
  gametest::EngineStandIns classes;
  support::CaptureLog log(5);
  game::Entity::initialize(nullptr);
  for (uint32_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(EngineOrder[i].name);
    const game::PartClassEntry* e = game::find_part_class(calc_hash(EngineOrder[i].name));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->part_class, &classes.at(i));
    EXPECT_EQ(e->priority, EngineOrder[i].priority);
    // The first registration gets counter 23 and each further one the next number: Debug has 23,
    // Animation 24 and Behaviour, at i = 19, has 42.
    EXPECT_EQ(e->counter, 23 + i);
    auto sizes = classes.at(i).calls("set_pool_size");
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].value, 1024u);
    EXPECT_TRUE(log.contains(LogLevel::Note, "game.Entity",
                             std::string("added \"") + EngineOrder[i].name + "\" part-class (pool-sz= 1'024)\n"));
  }
  EXPECT_EQ(log.count("part-class (pool-sz= 1'024)"), 20u);
  EXPECT_TRUE(game::part_classes_need_sort());

  // A class the game registers afterwards gets the next counter and the default priority.
  support::RecordingPartClass mine("GameThing");
  // The engine classes have already raised the flag, so it is cleared first; otherwise the check
  // after the registration would pass even if register_part_class left the flag alone.
  game::clear_part_classes_need_sort();
  game::Entity::register_part_class(&mine);
  EXPECT_EQ(game::find_part_class(calc_hash("GameThing"))->counter, 43u);
  EXPECT_EQ(game::find_part_class(calc_hash("GameThing"))->priority, 1000);
  EXPECT_TRUE(game::part_classes_need_sort());

  EXPECT_TRUE(game::Entity::has_prototype("__Empty"));
  EXPECT_EQ(game::find_prototype(calc_hash("__Empty"))->part_count, 0u);
  EXPECT_TRUE(da::TagSet::is_registered("game.Entity.Tags"));
  EXPECT_NE(game::Entity::_position_tree, nullptr);
}

TEST_F(GameTest, PoolSizesComeFromTheConfiguration)
{
  struct Case {
    const char* config;
    uint32_t collider, other;
    const char* collider_text;
  };
  // A class's own key wins over default, and with neither the size is 1024. In the second row 12.9
  // is cut to 12, and Debug gets 1024 because no default is given. The third row shows that a
  // default of 0 is taken as it stands, not treated as missing. In the last row the key sits under
  // another node and has no effect.
  const Case cases[] = {
      {"part_pool_size { default = 64 ; Collider = 2000 }", 2000, 64, "2'000"},
      {"part_pool_size { StaticMesh = 256 ; Collider = 12.9 }", 12, 1024, "12"},
      {"part_pool_size { default = 0 }", 0, 0, "0"},
      {"other { default = 5 }", 1024, 1024, "1'024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    game::reset_part_classes();
    gametest::EngineStandIns classes;
    support::CaptureLog log(5);
    game::Entity::initialize(parse(c.config));
    EXPECT_EQ(classes.by_name("Collider").pool_size(), c.collider);
    EXPECT_EQ(classes.by_name("Debug").pool_size(), c.other);
    EXPECT_TRUE(log.contains(std::string("added \"Collider\" part-class (pool-sz= ") + c.collider_text + ")\n"))
        << log.text();
  }
  EXPECT_EQ(game::part_pool_size(calc_hash("StaticMesh")), 1024u); // the last case had none
}

TEST_F(GameTest, ANonNumberPoolSizeIsReportedAndKeepsTheDefault)
{
  gametest::EngineStandIns classes;
  support::AssertProbe probe;
  // Collider's value is a word, so its key raises the report and the size falls back to the
  // configured 32, not to 1024.
  game::Entity::initialize(parse("part_pool_size { default = 32 ; Collider = many }"));
  EXPECT_TRUE(probe.reported("_type == typeNumber || _type == typeBinaryFloat"));
  EXPECT_EQ(classes.by_name("Collider").pool_size(), 32u);
}

TEST_F(GameTest, PriorityOfAnUnregisteredClassIsAnErrorThatChangesNothing)
{
  support::RecordingPartClass known("Known"), stranger("Stranger");
  game::Entity::register_part_class(&known, 5);
  game::clear_part_classes_need_sort();
  // Compared as raw bytes further down, this copy catches a change in any slot of the registry,
  // not just in the entry of Known.
  game::PartClassRegistry before = game::part_class_registry();
  support::CaptureLog log;
  game::SetPartClassUpdatePriority(&stranger, 77);
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity",
                           "unknown part-class \"Stranger\", ignoring SetPartClassUpdatePriority\n"));
  EXPECT_EQ(std::memcmp(&before, &game::part_class_registry(), sizeof before), 0);
  EXPECT_FALSE(game::part_classes_need_sort());
  game::SetPartClassUpdatePriority(&known, 77);
  EXPECT_EQ(game::find_part_class(calc_hash("Known"))->priority, 77);
  EXPECT_TRUE(game::part_classes_need_sort());
}

TEST_F(GameTest, AClassOfAnEqualNameHashReplacesTheEarlierOne)
{
  support::RecordingPartClass first("Twin"), second("Twin");
  game::Entity::register_part_class(&first, 10);
  game::Entity::register_part_class(&second, 20);
  const game::PartClassEntry* e = game::find_part_class(calc_hash("Twin"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->part_class, &second);
  EXPECT_EQ(e->priority, 20);
  EXPECT_EQ(e->counter, 24u); // the counter advanced for both
  uint32_t entries = 0;
  // A key of 0 marks a free slot, so this counts the occupied ones; a count of 2 would mean the
  // second Twin was stored beside the first instead of over it.
  for (uint32_t i = 0; i < game::PartClassRegistry::slot_count(); ++i)
    entries += game::part_class_registry().slots()[i].key != 0;
  EXPECT_EQ(entries, 1u);
}

TEST_F(GameTest, AFullRegistryLeavesTheClassOutButStillTracesIt)
{
  std::vector<std::unique_ptr<support::RecordingPartClass>> many;
  // One name more than the registry accepts: C127 is the 128th and the last to fit, C128 the first
  // to be left out.
  for (int i = 0; i < 129; ++i)
    many.push_back(std::make_unique<support::RecordingPartClass>(("C" + std::to_string(i)).c_str()));
  support::CaptureLog log(5);
  for (auto& c : many) game::Entity::register_part_class(c.get());
  EXPECT_EQ(game::find_part_class(calc_hash("C127"))->part_class, many[127].get());
  EXPECT_EQ(game::find_part_class(calc_hash("C128")), nullptr);
  EXPECT_TRUE(log.contains("added \"C128\" part-class (pool-sz= 1'024)\n"));
}

// Every engine class is its own built class now: none creates nothing with a "not built yet" note.
TEST_F(GameTest, EveryEngineClassIsRegisteredAsItsBuiltClass)
{
  support::CaptureLog log;
  game::Entity::initialize(nullptr);
  const game::EnginePartClass* table = game::engine_part_classes();
  for (uint32_t i = 0; i < game::EnginePartClassCount; ++i) {
    SCOPED_TRACE(table[i].type_name);
    const game::PartClassEntry* e = game::find_part_class(calc_hash(table[i].type_name));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->part_class, table[i].get());
    EXPECT_STREQ(e->part_class->type_name()->c_str(), table[i].type_name);
  }
  EXPECT_FALSE(log.contains("not built yet"));
}

// Look-ups go through hints of the slots last found: names sharing a hint, a reset and registrations in
// another order must still find each class, and a name never registered must find none.
TEST_F(GameTest, LookUpsFindEachClassThroughResetsAndSharedHints)
{
  // Three names whose hashes share a hint, and one more of that hint that is never registered.
  std::vector<std::string> names;
  // part_class_hint returns a reference, so comparing addresses tells whether two hashes use the
  // same hint cell, whatever the cell holds. Hinted0 fixes the wanted cell and is itself the first
  // match.
  game::PartClassRegistry::Entry* const* want = &game::part_class_hint(calc_hash("Hinted0"));
  for (int i = 0; names.size() < 4 && i < 100000; ++i) {
    std::string n = "Hinted" + std::to_string(i);
    if (&game::part_class_hint(calc_hash(n.c_str())) == want) names.push_back(n);
  }
  ASSERT_EQ(names.size(), 4u);
  support::RecordingPartClass a(names[0].c_str()), b(names[1].c_str()), c(names[2].c_str());
  support::RecordingPartClass* classes[] = {&a, &b, &c};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    game::reset_part_classes();
    // The second round registers in the other order, so the slots differ from the first.
    for (int i = 0; i < 3; ++i) game::Entity::register_part_class(classes[round ? 2 - i : i]);
    // With three names taking turns on one hint, a look-up can meet the slot of another name and
    // has to notice the mismatch. The second pass repeats this with the hint already filled by the
    // first.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 3; ++i) {
        const game::PartClassEntry* e = game::find_part_class(calc_hash(names[size_t(i)].c_str()));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->part_class, classes[i]);
      }
      EXPECT_EQ(game::find_part_class(calc_hash(names[3].c_str())), nullptr);
    }
  }
  game::reset_part_classes();
  EXPECT_EQ(game::find_part_class(calc_hash(names[0].c_str())), nullptr);
  // Hash 0 equals the key of a free slot, so a plain key comparison would match an empty entry;
  // the look-up must give null instead.
  EXPECT_EQ(game::find_part_class(0), nullptr);
}

TEST(PartOwners, RecordingClassEntersAndRemovesItsPairs)
{
  support::RecordingPartClass rec("Rec", 4);
  game::Handle a = 0, b = 0;
  rec.create(&a, 0x01100003, 0, nullptr, nullptr);
  rec.create(&b, 0x01100004, 0, nullptr, nullptr);
  ASSERT_NE(game::Entity::_part_owner.find(a), nullptr);
  EXPECT_EQ(game::Entity::_part_owner.find(b)->value, 0x01100004u);
  // destroy removes the owner pair at once but leaves the slot occupied until purge_zombies, which
  // is why used is still 2 below and drops to 1 after the purge.
  rec.destroy(a, nullptr);
  EXPECT_EQ(game::Entity::_part_owner.find(a), nullptr);
  EXPECT_EQ(game::Entity::_part_owner.find(b)->value, 0x01100004u);
  // A create that fails must overwrite the 0 in c with InvalidHandle and take no slot: used below
  // counts just a and b.
  rec.fail_create = true;
  game::Handle c = 0;
  rec.create(&c, 0x01100005, 0, nullptr, nullptr);
  EXPECT_EQ(c, game::InvalidHandle);
  game::PoolStats stats;
  rec.get_stats(&stats);
  EXPECT_EQ(stats.capacity, 4u);
  EXPECT_EQ(stats.used, 2u); // a is a zombie until the purge
  EXPECT_EQ(stats.zombies, 1u);
  rec.purge_zombies();
  rec.get_stats(&stats);
  EXPECT_EQ(stats.used, 1u);
}

} // namespace
