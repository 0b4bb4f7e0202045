/*
 * Checks how the game world delivers events, sets up its module and reads world segments. Posted
 * events wait in a queue until on_update hands them to the listeners in slot order, while sent
 * events go to the listeners at once. NotingListener writes each arrival into the fixture's list,
 * so order and count can be compared as plain strings. The segment tests pack records in memory,
 * load them through the resource cache and look at the resulting segment, prototypes and log.
 * World and cache are shared by all the tests, so the fixtures must empty the queue and unload
 * their packages.
 */
#include "Engine/Game/g_World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_WorldSegment.h"
#include "resources/rc_ResourceCache.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_BinaryConfig.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_WorldSegment.h"

namespace world_test {

using game::Event;
using game::World;

// Notes every event it gets as "<tag>:<name>:<param a>" and runs an optional reaction.
class NotingListener : public game::EventListener {
public:
  // The log is borrowed and must outlive the listener.
  NotingListener(std::vector<std::string>* log, std::string tag) : _log(log), _tag(std::move(tag)) {}
  // The world keeps plain pointers in its slots, so a listener has to leave its slot before its
  // memory goes.
  ~NotingListener() override { set_listening(false); }
  void on_event(const Event& e) override
  {
    // The note is written before the reaction runs, so it stands even when the reaction posts
    // events or removes listeners. An event without the parameter "a" notes 0.
    _log->push_back(_tag + ":" + e.name + ":" + std::to_string(e.params.get_int(calc_hash("a"))));
    if (react) react(e);
  }
  std::function<void(const Event&)> react;

private:
  std::vector<std::string>* _log;
  std::string _tag;
};

Event event(const char* name, int32_t a = 0)
{
  Event e(name);
  e.params.set_int(calc_hash("a"), "a", a);
  return e;
}

// Gives the index of the listener's slot, or -1 when it is not registered.
int32_t slot_of(game::EventListener* l)
{
  for (uint32_t i = 0; i < World::ListenerSlots; ++i)
    if (World::instance()->listener_slots()[i] == l) return int32_t(i);
  return -1;
}

class WorldTest : public gametest::GameTest {
protected:
  void SetUp() override
  {
    GameTest::SetUp();
    stand_ins = std::make_unique<gametest::EngineStandIns>();
    game::Entity::initialize(nullptr);
  }
  void TearDown() override
  {
    World::instance()->on_update(0.0f); // nothing left queued for the next test
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    stand_ins.reset();
    GameTest::TearDown();
  }
  std::unique_ptr<gametest::EngineStandIns> stand_ins;
  // Being a fixture member, it outlives the listeners that a test body creates and that write to
  // it.
  std::vector<std::string> got;
};

} // namespace world_test

using namespace world_test;

TEST_F(WorldTest, QueuedEventsReachEveryListenerInPostingAndSlotOrderOnce)
{
  NotingListener a(&got, "a"), b(&got, "b");
  a.set_listening(true);
  b.set_listening(true);
  a.set_listening(true); // once only
  // The expected order below rests on this: for each event the lower slot is called first, and the
  // next event starts only after all slots have had the current one.
  EXPECT_LT(slot_of(&a), slot_of(&b));
  World::instance()->post_event(event("first", 1));
  World::instance()->post_event(event("second", 2));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(World::instance()->queued_count(), 2u);
  World::instance()->on_update(16.0f);
  EXPECT_EQ(got, (std::vector<std::string>{"a:first:1", "b:first:1", "a:second:2", "b:second:2"}));
  EXPECT_EQ(World::instance()->queued_count(), 0u);
  got.clear();
  World::instance()->on_update(16.0f);
  EXPECT_TRUE(got.empty());

  // Sent at once, never queued.
  World::instance()->send_event(event("now", 3));
  EXPECT_EQ(got, (std::vector<std::string>{"a:now:3", "b:now:3"}));
  EXPECT_EQ(World::instance()->queued_count(), 0u);
}

// Fills the 32 slots, then shows that one more listener is reported and left out without
// disturbing the others. Once a slot is given up, the refused listener can register and gets that
// slot.
TEST_F(WorldTest, ThirtyTwoSlotsTheLowestFreeOneTaken)
{
  std::vector<std::unique_ptr<NotingListener>> ls;
  for (int i = 0; i < 33; ++i) ls.push_back(std::make_unique<NotingListener>(&got, "l" + std::to_string(i)));
  for (int i = 0; i < 32; ++i) ls[size_t(i)]->set_listening(true);
  // Created after the 32 valid registrations, so the report it looks for comes from the 33rd.
  support::AssertProbe probe;
  ls[32]->set_listening(true);
  EXPECT_TRUE(probe.reported("!do_reg"));
  EXPECT_EQ(slot_of(ls[32].get()), -1);
  World::instance()->send_event(event("x"));
  EXPECT_EQ(got.size(), 32u);
  EXPECT_EQ(std::count(got.begin(), got.end(), "l32:x:0"), 0);

  // Read before the removal, since slot_of gives -1 afterwards.
  const int32_t freed = slot_of(ls[5].get());
  ls[5]->set_listening(false);
  ls[5]->set_listening(false); // not there: nothing
  ls[32]->set_listening(true);
  EXPECT_EQ(slot_of(ls[32].get()), freed);
}

// Listener a has the lower slot and is called first. Its reaction removes b in the middle of the
// same event, so delivery has to look at the slots as they are at each call, not at a copy made
// beforehand.
TEST_F(WorldTest, ListenerRemovedDuringADeliveryIsNotCalledForTheRest)
{
  NotingListener a(&got, "a"), b(&got, "b");
  a.set_listening(true);
  b.set_listening(true);
  a.react = [&](const game::Event&) { b.set_listening(false); };
  World::instance()->post_event(event("e"));
  World::instance()->on_update(0.0f);
  EXPECT_EQ(got, (std::vector<std::string>{"a:e:0"}));
}

// A listener that posts moves the queue's storage; the listeners after it still get the event as it was,
// and what was posted arrives once, at the next update.
TEST_F(WorldTest, PostsDuringADeliveryArriveOnceAtTheNextUpdate)
{
  NotingListener poster(&got, "p"), later(&got, "l");
  poster.set_listening(true);
  later.set_listening(true);
  poster.react = [&](const game::Event& e) {
    // Without this check each echo would post 40 more events and the queue would never run empty.
    if (std::string(e.name) != "start") return;
    for (int i = 0; i < 40; ++i) World::instance()->post_event(event("echo", i));
  };
  World::instance()->post_event(event("start", 7));
  World::instance()->on_update(0.0f);
  EXPECT_EQ(got, (std::vector<std::string>{"p:start:7", "l:start:7"}));
  EXPECT_EQ(World::instance()->queued_count(), 40u);
  got.clear();
  World::instance()->on_update(0.0f);
  // 40 events for two listeners make 80 notes, ordered by posting and then by slot, so the first
  // is p's echo 0 and the last is l's echo 39.
  ASSERT_EQ(got.size(), 80u);
  EXPECT_EQ(got[0], "p:echo:0");
  EXPECT_EQ(got[79], "l:echo:39");
  got.clear();
  World::instance()->on_update(0.0f);
  EXPECT_TRUE(got.empty());
}

TEST_F(WorldTest, EventNamesAndTheMissingId)
{
  const char* long_name = "abcdefghijklmnopqrstuvwxyz0123"; // 30 characters
  game::Event e(long_name);
  // The stored name keeps 27 characters, the 26 letters and "0", while the id is the hash of all
  // 30. Long names that look alike in the log can therefore still have different ids.
  EXPECT_STREQ(e.name, "abcdefghijklmnopqrstuvwxyz0");
  EXPECT_EQ(e.id, calc_hash(long_name));
  game::Event none(nullptr);
  EXPECT_STREQ(none.name, "");
  EXPECT_EQ(none.id, 0u);

  NotingListener a(&got, "a");
  a.set_listening(true);
  support::AssertProbe probe;
  // The missing id is reported, but the event is still queued and delivered, with an empty name
  // and value 0: "a::0".
  World::instance()->post_event(none);
  EXPECT_TRUE(probe.reported("event.id != InvalidHash"));
  EXPECT_EQ(World::instance()->queued_count(), 1u); // queued all the same
  World::instance()->on_update(0.0f);
  EXPECT_EQ(got, (std::vector<std::string>{"a::0"}));
}

// A pool named in the configuration gets its own size, Collider 300, and one that is not named
// gets the default, Debug 48. The segment class exists in the cache only between on_initialize and
// on_uninitialize.
TEST_F(WorldTest, ModuleSizesThePartPoolsAndOwnsTheSegmentClass)
{
  ResourceCache::instance().initialize();
  const DataNode* config = parse("entity { part_pool_size { default = 48 ; Collider = 300 } }");
  World& w = *World::instance();
  EXPECT_STREQ(w.name(), "game");
  ASSERT_TRUE(w.on_initialize(config));
  EXPECT_EQ(stand_ins->by_name("Collider").pool_size(), 300u);
  EXPECT_EQ(stand_ins->by_name("Debug").pool_size(), 48u);
  EXPECT_NE(ResourceCache::instance().class_pool(calc_hash("WorldSegment")), nullptr);
  ASSERT_TRUE(w.on_uninitialize());
  EXPECT_EQ(ResourceCache::instance().class_pool(calc_hash("WorldSegment")), nullptr);
  EXPECT_FALSE(game::WorldSegment::class_registered());
}

namespace world_test {

// A segment of two spawners: the buoy has a position, a turn and both variables, the rock leaves
// everything at its defaults.
pack::WorldSegmentDesc bay_segment(const std::string& tree)
{
  pack::WorldSegmentDesc d;
  d.uid = 77;
  d.tree = tree;
  pack::WorldSegmentSpawner buoy;
  buoy.type = "buoy";
  buoy.name = "buoy_01";
  buoy.pos[0] = 1.5f;
  buoy.pos[1] = -2.0f;
  // In radians; the dump prints this quarter turn as 90.000 degrees.
  buoy.rot[1] = 1.5707964f;
  // The flag tells a number from a text: "scale" uses the 2.5, "colour" uses "red".
  buoy.vars = {{"scale", true, 2.5f, ""}, {"colour", false, 0.0f, "red"}};
  pack::WorldSegmentSpawner rock;
  rock.type = "rock";
  rock.name = "rock_01";
  d.spawners = {buoy, rock};
  return d;
}

// The last node also has a type but a different node name, so it shows that only entity_prototype
// nodes become prototypes.
const char* const BayTree = R"(entity_prototype { type = "buoy" ; tags = "" }
    entity_prototype { type = "rock" }
    other { type = "not-an-entity" })";

// Adds the segment resource class to the world fixture and remembers the packages a test loads, so
// they can be unloaded.
class SegmentTest : public WorldTest {
protected:
  void SetUp() override
  {
    WorldTest::SetUp();
    ResourceCache::instance().initialize();
    game::WorldSegment::register_class();
  }
  void TearDown() override
  {
    // Packages go before the class is unregistered, because the segments in them belong to it.
    for (const std::string& p : packages) ResourceCache::instance().unload_package(p.c_str());
    game::WorldSegment::unregister_class();
    WorldTest::TearDown();
  }
  // Packs one segment record into a package in memory and loads it. The package name is noted
  // before loading, so teardown also covers a load that fails. Tests give each package its own
  // name, since loading is once per name.
  bool load(const std::string& package, const std::string& name, const std::string& payload,
            uint8_t version = game::WorldSegment::Version)
  {
    pack::PackageWriter w;
    w.add("WorldSegment", name, payload, version);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    packages.push_back(package);
    return ResourceCache::instance().load_package_once(s, package.c_str());
  }
  game::WorldSegment* segment(const char* name)
  {
    // The cast holds because the resource is asked for by the segment class's own name; a refused
    // record gives null.
    return static_cast<game::WorldSegment*>(ResourceCache::instance().get(FixedName("WorldSegment"), HString(name)));
  }
  std::vector<std::string> packages;
};

} // namespace world_test

TEST_F(SegmentTest, PrototypesOfTheTreeBecomeSpawnable)
{
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary tree" : "text tree");
    // Clears what the text pass registered, so the binary pass cannot succeed on its prototypes.
    game::reset_prototypes();
    std::string tree = BayTree;
    if (binary) tree = pack::write_BinaryConfig(*[&] {
      // Static, so that the tree still exists when the lambda has returned its address and
      // write_BinaryConfig reads it.
      static DataTree t;
      DataParser p;
      EXPECT_TRUE(p.parse_memory(BayTree, uint32_t(std::strlen(BayTree)), t, DataParser::FormatText, "bay"));
      return &t;
    }());
    const std::string name = binary ? "bay-b" : "bay-t";
    ASSERT_TRUE(load(name, name, pack::write_WorldSegment(bay_segment(tree))));
    game::WorldSegment* s = segment(name.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->uid(), 77u);
    EXPECT_EQ(s->spawners().count(), 2u);
    EXPECT_EQ(s->vars().count(), 2u);
    EXPECT_TRUE(game::Entity::has_prototype("buoy"));
    EXPECT_TRUE(game::Entity::has_prototype("rock"));
    EXPECT_FALSE(game::Entity::has_prototype("not-an-entity"));
    game::Handle h;
    EXPECT_NE(game::Entity::spawn(&h, FixedName("buoy"), Matrix4()), game::InvalidHandle);
  }
}

// The tree has no entity_prototype node, yet the record is accepted and keeps both spawners,
// though their types have no prototype.
TEST_F(SegmentTest, WithoutPrototypesTheSpawnersAreStillRead)
{
  ASSERT_TRUE(load("empty", "empty", pack::write_WorldSegment(bay_segment("other { }"))));
  EXPECT_FALSE(game::Entity::has_prototype("buoy"));
  ASSERT_NE(segment("empty"), nullptr);
  EXPECT_EQ(segment("empty")->spawners().count(), 2u);
}

TEST_F(SegmentTest, DumpGolden)
{
  ASSERT_TRUE(load("bay", "bay", pack::write_WorldSegment(bay_segment(BayTree))));
  // Starts after the load, so the text compared holds the dump alone.
  support::CaptureLog log;
  segment("bay")->dump(0);
  EXPECT_EQ(log.text(), "  \"bay\"\n"
                        "    uid : 77\n"
                        "    spawners (2) : \n"
                        "      [0] \"buoy_01\"\n"
                        "        type  :  \"buoy\"\n"
                        "        xform :  pos= {1.500, -2.000, 0.000}  rot= {0.000, 90.000, 0.000}\n"
                        "        vars (2) :\n"
                        "          scale = 2.500000\n"
                        "          colour = red\n"
                        "      [1] \"rock_01\"\n"
                        "        type  :  \"rock\"\n"
                        "        xform :  pos= {0.000, 0.000, 0.000}  rot= {0.000, 0.000, 0.000}\n"
                        "        vars (0) :\n");
}

// A record is refused as a whole: each case must log its error, give no segment and leave no
// prototype behind, although the tree text in it may be intact.
TEST_F(SegmentTest, OtherVersionsAndMalformedRecordsAreRefused)
{
  {
    support::CaptureLog log;
    load("v4", "old", pack::write_WorldSegment(bay_segment(BayTree)), 4);
    EXPECT_TRUE(log.contains(LogLevel::Error, "game::WorldSegmentData",
                             "version mismatch in \"old\": need 5, got 4; package must be rebuilt"));
    EXPECT_EQ(segment("old"), nullptr);
  }
  const std::string good = pack::write_WorldSegment(bay_segment(BayTree));
  // Overwrites four bytes of a copy of the good record, lowest byte first: 0x20000000 is written
  // as 00 00 00 20.
  const auto patched = [&](size_t at, uint32_t v) {
    std::string p = good;
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
    return p;
  };
  // The record ends with the spawner count and two spawners of 48 bytes, so the count lies 2 * 48
  // + 4 = 100 bytes before the end. The variable count lies a further 2 * 8 + 4 = 20 bytes back.
  const size_t spawners_at = good.size() - 2 * 48 - 4;
  const size_t vars_at = spawners_at - 2 * 8 - 4;
  pack::WorldSegmentDesc outside = bay_segment(BayTree);
  // The rock claims variables 1 up to 3, but the segment has only 2.
  outside.spawners[1].first_var = 1;
  outside.spawners[1].var_count = 2;
  // The first count is chosen for its product: 0x20000000 * 8 is 2^32, which is 0 in 32 bits, so a
  // size check done in 32 bits would let it through. The last case cuts 200 bytes, the 120 of the
  // two tables and 80 before them.
  const struct {
    const char* what;
    std::string payload;
    const char* message;
  } cases[] = {
      {"var count past the bytes", patched(vars_at, 0x20000000u), "vars past the record"},
      {"spawner count past the bytes", patched(spawners_at, 0xFFFFFFFFu), "spawners past the record"},
      {"vars outside the vars", pack::write_WorldSegment(outside), "spawner 1 has vars 1..3 of 2, record refused"},
      {"tree past the bytes", good.substr(0, good.size() - 200), "past the record"},
  };
  for (const auto& c : cases) {
    // Without this, a prototype left by an earlier record would make the check for "buoy" say
    // nothing about this one.
    game::reset_prototypes();
    support::CaptureLog log;
    const std::string name = std::string("bad-") + c.what;
    load(name, name, c.payload);
    EXPECT_TRUE(log.contains(LogLevel::Error, "game::WorldSegmentData", c.message)) << c.what << "\n" << log.text();
    EXPECT_EQ(segment(name.c_str()), nullptr) << c.what;
    EXPECT_FALSE(game::Entity::has_prototype("buoy")) << c.what;
  }
}
