#include "Engine/Game/g_Entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Engine/Game/g_EntityVarTable.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_PartRegistry.h"
#include "Engine/Game/g_PropSet.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace g_Entity_test_local {

using game::Entity;
using game::Handle;
using game::InvalidHandle;

// Builds a pure translation. The offset sits in the last column, so later checks read x from (0,
// 3) and y from (1, 3).
Matrix4 at(float x, float y, float z) { return Matrix4::translation_matrix(Vector3{x, y, z}); }

class EntityTest : public gametest::GameTest {
protected:
  void SetUp() override
  {
    GameTest::SetUp();
    stand_ins = std::make_unique<gametest::EngineStandIns>();
    Entity::initialize(nullptr);
    if (!da::TagSet::has_tag("game.Entity.Tags", "enemy")) {
      Entity::add_tag("enemy");
      Entity::add_tag("pickup");
    }
  }
  void TearDown() override
  {
    Entity::destroy_all();
    Entity::update(0.0f);
    game::EntityVarTable::instance().clear_values();
    stand_ins.reset();
    GameTest::TearDown();
  }

  // Adds each top-level node of the text as a prototype. A failing ASSERT leaves this helper but
  // not the test that called it, so the test would go on without the prototype.
  void add(const std::string& text)
  {
    const DataNode* root = parse(text);
    for (uint32_t i = 0; i < root->child_count(); ++i) ASSERT_TRUE(Entity::add_prototype(root->child(i)));
  }
  // Gives back the handle that Entity::spawn returns, which is InvalidHandle when the spawn fails.
  Handle spawn(const char* type, const Matrix4& m = Matrix4())
  {
    Handle h;
    return Entity::spawn(&h, FixedName(type), m);
  }
  support::RecordingPartClass& cls(const char* name) { return stand_ins->by_name(name); }
  Vector3 pos(Handle h)
  {
    Vector3 p;
    Entity::get_position(&p, h);
    return p;
  }

  std::unique_ptr<gametest::EngineStandIns> stand_ins;
};

void expect_vec(const Vector3& v, float x, float y, float z)
{
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

TEST_F(EntityTest, SpawnEmptyAndUnknown)
{
  Handle h = spawn("__Empty", at(1, 2, 3));
  ASSERT_NE(h, InvalidHandle);
  EXPECT_TRUE(Entity::is_valid(h));
  EXPECT_EQ(game::handle_type(h), 1u);
  EXPECT_EQ(Entity::part_count(h), 0u);
  EXPECT_FALSE(Entity::has_tags(h, 0xFFFFFFFFu));
  EXPECT_EQ(game::EntityVarTable::instance().count(game::handle_index(h)), 0u);
  EXPECT_TRUE(Entity::lifetime_list().count() == 0);
  expect_vec(pos(h), 1, 2, 3);

  support::CaptureLog log;
  uint32_t used = Entity::pool().used();
  // Starts as a number that is not InvalidHandle, which shows that a refused spawn writes the
  // output.
  Handle out = 123;
  EXPECT_EQ(Entity::spawn(&out, FixedName("nosuch"), Matrix4()), InvalidHandle);
  EXPECT_EQ(out, InvalidHandle);
  // The unknown type is refused without taking a slot from the pool.
  EXPECT_EQ(Entity::pool().used(), used);
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "can't spawn entity of unknown type \"nosuch\"\n"));
}

// Parts are created in prototype order with the entity's node, moved once, then told of the spawn.
TEST_F(EntityTest, SpawnBuildsPartsTagsVarsAndOverrides)
{
  add(R"(entity { type = "ship" ; tags = "enemy"
      part { type = "StaticMesh" ; id = "body" } part { type = "Collider" }
      var { hp = 10 ; name = "Kestrel" } })");
  game::PropSet over;
  // Overrides the prototype's hp of 10. "dir" and "ammo" are not in the prototype and show what
  // happens to added values: the integer becomes a variable, the vector does not.
  over.set_float(calc_hash("hp"), "hp", 25.0f);
  over.set_vector3f(calc_hash("dir"), "dir", 1, 2, 3);
  over.set_int(calc_hash("ammo"), "ammo", -4);
  game::SpawnParams p;
  p.type = FixedName("ship");
  p.xform = at(5, 0, 0);
  p.vars = &over;
  Handle h;
  ASSERT_NE(Entity::spawn_with_params(&h, p), InvalidHandle);

  auto creates = cls("StaticMesh").calls("create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].entity, h);
  EXPECT_EQ(creates[0].node, Entity::get_node(h));
  EXPECT_EQ(creates[0].scene, Entity::part_scene());
  ASSERT_EQ(Entity::part_count(h), 2u);
  EXPECT_EQ(Entity::part_class_at(h, 0), calc_hash("StaticMesh"));
  EXPECT_EQ(Entity::part_class_at(h, 1), calc_hash("Collider"));
  // One past the last part gives class 0 here and InvalidHandle from part_at, so a caller can walk
  // the list without the count.
  EXPECT_EQ(Entity::part_class_at(h, 2), 0u);
  Handle part;
  EXPECT_EQ(Entity::find_part(&part, h, FixedName("body")), Entity::part_at(&part, h, 0));
  EXPECT_EQ(Entity::part_at(&part, h, 2), InvalidHandle);
  Handle owner;
  EXPECT_EQ(Entity::from_part(&owner, Entity::part_at(&part, h, 1)), h);

  for (const char* c : {"StaticMesh", "Collider"}) {
    std::vector<std::string> ops;
    // These two calls come from setting up the class and adding the prototype, not from the spawn,
    // so they are left out of the comparison.
    for (const auto& call : cls(c).calls())
      if (call.op != "set_pool_size" && call.op != "add_desc") ops.push_back(call.op);
    // The transform arrives exactly once and before on_spawned, so a part already knows its place
    // when it is told of the spawn.
    EXPECT_EQ(ops, (std::vector<std::string>{"create", "on_entity_xform", "on_spawned"})) << c;
    EXPECT_FLOAT_EQ(cls(c).calls("on_entity_xform")[0].xform(0, 3), 5.0f);
  }
  EXPECT_TRUE(Entity::has_tags(h, Entity::parse_tags("enemy")));
  EXPECT_FALSE(Entity::has_tags(h, Entity::parse_tags("pickup")));
  float hp = 0;
  EXPECT_TRUE(Entity::get_number_var(h, calc_hash("hp"), &hp));
  EXPECT_EQ(hp, 25.0f);
  const char* name = nullptr;
  EXPECT_TRUE(Entity::get_string_var(h, calc_hash("name"), &name));
  EXPECT_STREQ(name, "Kestrel");
  EXPECT_FALSE(Entity::get_number_var(h, calc_hash("dir"), &hp));
  uint32_t ammo = 0;
  EXPECT_TRUE(Entity::get_int_var(h, calc_hash("ammo"), &ammo));
  // The integer is kept bit for bit: -4 comes back as 4294967292 and has to be cast to be read as
  // signed.
  EXPECT_EQ(ammo, uint32_t(-4));
  EXPECT_FALSE(Entity::get_int_var(h, calc_hash("none"), &ammo));
  // A failed get_int_var sets the output to 0, unlike the table's get_number, which leaves it
  // alone.
  EXPECT_EQ(ammo, 0u);
}

// A part that could not be made, or whose class is gone, leaves no hole in the list.
TEST_F(EntityTest, FailedOrMissingPartsLeaveCompactList)
{
  support::RecordingPartClass extra("Extra");
  Entity::register_part_class(&extra);
  add(R"(entity { type = "odd" part { type = "StaticMesh" ; id = "a" } part { type = "Extra" }
      part { type = "Collider" ; id = "c" } })");
  // The prototype was accepted while "Extra" was known and still names it, so the missing class
  // comes up at spawn time.
  game::reset_part_classes(); // "Extra" is no longer known
  Entity::initialize(nullptr);
  // Set after initialize and before the spawn, so one spawn meets both kinds of failure: a class
  // that can't create and a class that is gone.
  cls("StaticMesh").fail_create = true;
  support::AssertProbe probe;
  Handle h = spawn("odd");
  EXPECT_TRUE(probe.reported("pc"));
  // Of three listed parts just the Collider was made, and it moves up to index 0. Indices in an
  // entity can therefore differ from those in its prototype.
  ASSERT_EQ(Entity::part_count(h), 1u);
  EXPECT_EQ(Entity::part_class_at(h, 0), calc_hash("Collider"));
  Handle part;
  EXPECT_NE(Entity::find_part(&part, h, FixedName("c")), InvalidHandle);
  EXPECT_EQ(cls("StaticMesh").calls("on_spawned").size(), 0u);
  EXPECT_EQ(cls("StaticMesh").calls("on_entity_xform").size(), 0u);
  Entity::destroy(h);
  // A part that was not created must not be destroyed either, so the recorder sees no call.
  EXPECT_EQ(cls("StaticMesh").calls("destroy").size(), 0u);
  EXPECT_EQ(cls("Collider").calls("destroy").size(), 1u);
}

TEST_F(EntityTest, APartAddedToALiveEntitySpawnsGoesWithItAndRespectsTheLimits)
{
  add(R"(entity { type = "can" part { type = "Collider" ; id = "c" } })");
  const Handle h = spawn("can");
  ASSERT_EQ(Entity::part_count(h), 1u);
  Handle added = InvalidHandle, out = InvalidHandle;
  ASSERT_NE(game::AddPart(&added, h, FixedName("StaticMesh"), 0), InvalidHandle);
  ASSERT_EQ(Entity::part_count(h), 2u);
  EXPECT_EQ(Entity::part_class_at(h, 1), calc_hash("StaticMesh"));
  Handle found = InvalidHandle;
  EXPECT_EQ(Entity::find_part_by_class(&found, h, FixedName("StaticMesh")), added);
  // The entity is already alive, so AddPart itself has to send the on_spawned call that a spawn
  // would have sent.
  EXPECT_EQ(cls("StaticMesh").calls("on_spawned").size(), 1u);
  {
    support::CaptureLog log;
    EXPECT_EQ(game::AddPart(&out, h, FixedName("NoSuchPart"), 0), InvalidHandle);
    EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "can't create part of unknown class \"NoSuchPart\"\n"));
    EXPECT_EQ(game::AddPart(&out, InvalidHandle, FixedName("StaticMesh"), 0), InvalidHandle);
  }
  while (Entity::part_count(h) < Entity::MaxParts) ASSERT_NE(game::AddPart(&out, h, FixedName("Collider"), 0), InvalidHandle);
  {
    support::CaptureLog log;
    EXPECT_EQ(game::AddPart(&out, h, FixedName("Collider"), 0), InvalidHandle);
    EXPECT_EQ(out, InvalidHandle);
    // The limit is checked before a part is made. The loop above filled the list to 24, so the
    // next request is refused and the output is set to InvalidHandle.
    EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "entity can't have more than 24 parts, ignoring AddPart\n"));
  }
  Entity::destroy(h);
  // The added part goes with its entity.
  EXPECT_EQ(cls("StaticMesh").calls("destroy").size(), 1u);
}

// Listens for the spawn event and copies the entity's state during the callback. It can't be read
// later, because the being-created flag is gone once spawn has returned.
class SpawnWatcher : public game::EventListener {
public:
  void on_event(const game::Event& ev) override
  {
    name = ev.name;
    entity = ev.params.get_handle(calc_hash("entity"));
    being_created = Entity::pool().get(entity)->is_being_created();
    parts = Entity::part_count(entity);
    // Counts the on_spawned calls made so far, which tells whether the event comes before or after
    // the parts were told. `mesh` has to be set before listening starts.
    spawned_calls = mesh->calls("on_spawned").size();
  }
  support::RecordingPartClass* mesh = nullptr;
  std::string name;
  Handle entity = InvalidHandle;
  bool being_created = false;
  uint32_t parts = 0;
  size_t spawned_calls = 0;
};

TEST_F(EntityTest, SpawnEventSeesFinishedEntityStillBeingCreated)
{
  add(R"(entity { type = "buoy" ; spawn_event = "buoy_in" part { type = "StaticMesh" } part { type = "Sound3D" } })");
  SpawnWatcher w;
  w.mesh = &cls("StaticMesh");
  w.set_listening(true);
  Handle h = spawn("buoy");
  // Stops listening before the watcher goes out of scope, and keeps later events from overwriting
  // what was noted.
  w.set_listening(false);
  EXPECT_EQ(w.name, "buoy_in");
  EXPECT_EQ(w.entity, h);
  EXPECT_TRUE(w.being_created);
  EXPECT_EQ(w.parts, 2u);
  // One call already noted means that the event is sent after the parts have been told of the
  // spawn.
  EXPECT_EQ(w.spawned_calls, 1u);
  EXPECT_FALSE(Entity::pool().get(h)->is_being_created());
}

// Follows one entity through destroy, a second destroy, the purge and the next use of its slot.
TEST_F(EntityTest, DestroyReleasesPartsVarsAndStaysZombieUntilUpdate)
{
  add(R"(entity { type = "crate" part { type = "StaticMesh" } var { hp = 3 } })");
  Handle h = spawn("crate");
  Handle part;
  Entity::part_at(&part, h, 0);
  Entity::destroy(h);
  EXPECT_FALSE(Entity::is_valid(h));
  EXPECT_EQ(Entity::get_node(h), nullptr);
  EXPECT_EQ(cls("StaticMesh").calls("destroy").size(), 1u);
  EXPECT_EQ(cls("StaticMesh").calls("destroy")[0].part, part);
  float hp;
  EXPECT_FALSE(Entity::get_number_var(h, calc_hash("hp"), &hp));
  Handle owner;
  EXPECT_EQ(Entity::from_part(&owner, part), InvalidHandle);
  {
    // The slot is still a zombie, so the second destroy reports the assertion and leaves the part
    // alone; the destroy count stays 1.
    support::AssertProbe probe;
    Entity::destroy(h);
    EXPECT_TRUE(probe.reported("!e->zombie"));
    EXPECT_EQ(cls("StaticMesh").calls("destroy").size(), 1u);
  }
  uint32_t zombies = Entity::pool().zombie_count();
  EXPECT_GE(zombies, 1u);
  Entity::update(0.0f);
  // update has freed the slots. Until then a new spawn could not have got this one.
  EXPECT_EQ(Entity::pool().zombie_count(), 0u);
  Handle again = spawn("crate"); // the last released slot comes back with the next generation
  EXPECT_EQ(game::handle_index(again), game::handle_index(h));
  // The generation has four bits and wraps: after 15 comes (15 + 1) & 0xF = 0. A very old handle
  // could thus match again after 16 uses of a slot.
  EXPECT_EQ(game::handle_generation(again), (game::handle_generation(h) + 1) & 0xF);
  // Destroying InvalidHandle has to return without doing anything.
  Entity::destroy(InvalidHandle);
}

TEST_F(EntityTest, LifetimesCountDownAndExpireInTheRightFrame)
{
  add(R"(entity { type = "spark" ; life_duration = 2 } entity { type = "flash" ; life_duration = 1 })");
  // Rows give a type, a frame time and the update that ends it. Two seconds in steps of 0.5 reach
  // exactly 0 after update 4, and the entity goes in update 5, when the rest falls below zero. One
  // second in steps of 0.25 works out the same. These steps are exact in binary, so rounding can't
  // move the frame. A frame time of 0 does not age an entity.
  struct Case {
    const char* type;
    float frame;
    int dies_in; // update number (1-based) that destroys it
  } cases[] = {{"spark", 0.5f, 5}, {"flash", 0.25f, 5}, {"spark", 0.0f, 0}};
  for (const Case& c : cases) {
    Handle h = spawn(c.type);
    EXPECT_EQ(Entity::lifetime_list().count(), 1u);
    for (int u = 1; u <= 6; ++u) {
      Entity::update(c.frame);
      EXPECT_EQ(Entity::is_valid(h), c.dies_in == 0 || u < c.dies_in) << c.type << " update " << u;
    }
    Entity::destroy_all();
    Entity::update(0.0f);
    EXPECT_EQ(Entity::lifetime_list().count(), 0u);
  }
  // A slot that held a lifetime, reused by a prototype without one.
  Handle h = spawn("flash");
  Entity::destroy(h);
  Entity::update(0.0f);
  Handle e = spawn("__Empty");
  // The slot must be the same one, or the checks below would say nothing about a leftover
  // lifetime.
  EXPECT_EQ(game::handle_index(e), game::handle_index(h));
  EXPECT_FALSE(Entity::pool().get(e)->has_lifetime());
  EXPECT_EQ(Entity::lifetime_list().count(), 0u);
}

// A part whose end takes another entity with it.
class EntityTestLinkClass : public support::RecordingPartClass {
public:
  EntityTestLinkClass() : RecordingPartClass("Link") {}
  // Runs inside the destruction of the part's own entity, so the call below destroys a second
  // entity while the first is still being taken down.
  void destroy(game::Handle part, viz3::Scene* scene) override
  {
    RecordingPartClass::destroy(part, scene);
    const Handle t = target;
    // Cleared before the nested destroy, so a Link part in the other entity would find no target
    // and not start over.
    target = InvalidHandle;
    if (t != InvalidHandle) Entity::destroy(t);
  }
  Handle target = InvalidHandle;
};

TEST_F(EntityTest, TheLifetimeListKeepsSpawnOrderThroughExpiriesDestroysAndCascades)
{
  // Static because it is registered by pointer and TearDown still updates the part classes after
  // this function has returned.
  static EntityTestLinkClass link;
  Entity::register_part_class(&link);
  add(R"(entity { type = "l1" ; life_duration = 1 } entity { type = "l3" ; life_duration = 3 }
         entity { type = "linker" ; life_duration = 2 part { type = "Link" } })");
  // The spawn order is also the expected list order: l3, l1, linker, l3, l1, l3.
  const Handle h[6] = {spawn("l3"), spawn("l1"), spawn("linker"), spawn("l3"), spawn("l1"), spawn("l3")};
  Entity* e[6];
  // The list holds entity pointers, so they are looked up while the handles are still valid.
  for (int i = 0; i < 6; ++i) e[i] = Entity::pool().get(h[i]);
  // The linker's end takes the first entity, which lies before it in the list.
  link.target = h[0];
  auto list = [] { return std::vector<Entity*>(Entity::lifetime_list().begin(), Entity::lifetime_list().end()); };
  // Takes one out of the middle; the others must close up in the same order and not swap the last
  // one in.
  Entity::destroy(h[3]);
  EXPECT_EQ(list(), (std::vector<Entity*>{e[0], e[1], e[2], e[4], e[5]}));
  // After 1.5 seconds the two l1 are at -0.5 and go, the linker has 0.5 left, and the l3 have 1.5.
  Entity::update(1.5f);
  EXPECT_EQ(list(), (std::vector<Entity*>{e[0], e[2], e[5]}));
  EXPECT_FALSE(Entity::is_valid(h[1]));
  EXPECT_FALSE(Entity::is_valid(h[4]));
  // The linker reaches -0.5 and its part destroys e[0], which still had 0.5 left. The list loses
  // an entry before the one being handled, and the walk still has to reach e[5] exactly once.
  Entity::update(1.0f);
  EXPECT_EQ(list(), (std::vector<Entity*>{e[5]}));
  EXPECT_FALSE(Entity::is_valid(h[0]));
  EXPECT_FALSE(Entity::is_valid(h[2]));
  float left = 0.0f;
  EXPECT_TRUE(Entity::life_left(e[5], &left));
  // 3 - 1.5 - 1 = 0.5: a walk that passed e[5] twice or skipped it would leave another value.
  EXPECT_FLOAT_EQ(left, 0.5f);
  Entity::update(1.0f);
  EXPECT_TRUE(list().empty());
}

TEST_F(EntityTest, DestroyBehindPlane)
{
  Handle near4 = spawn("__Empty", at(0, 0, 4));
  Handle near6 = spawn("__Empty", at(0, 0, 6));
  Handle kill3 = spawn("__Empty", at(0, 0, 6));
  Handle front = spawn("__Empty", at(0, 0, 100));
  game::EntityVarTable::instance().set_number(game::handle_index(kill3), calc_hash("kill_distance"), 3.0f);
  // The first three numbers are the plane's normal, the next three a point on it, and the last the
  // allowed distance behind it. From z = 10, near4 lies 6 behind and goes, while near6 lies 4
  // behind and stays. kill3 is just as far, but its own kill_distance of 3 replaces the 5. The
  // normal has length 2 and must be normalized: otherwise near6 would count as 8 behind and go
  // too.
  Entity::destroy_behind_plane(0, 0, 2, 0, 0, 10, 5);
  EXPECT_FALSE(Entity::is_valid(near4));
  EXPECT_TRUE(Entity::is_valid(near6));
  EXPECT_FALSE(Entity::is_valid(kill3));
  EXPECT_TRUE(Entity::is_valid(front));
}

TEST_F(EntityTest, UpdateRunsClassesByPriorityThenPurges)
{
  std::vector<std::string> order;
  // Notes its name on entry to update, so `order` ends up as the sequence in which the classes
  // were run.
  struct Orderer : support::RecordingPartClass {
    Orderer(const char* n, std::vector<std::string>* o) : RecordingPartClass(n), out(o) {}
    void update(float s) override
    {
      out->push_back(type_name()->c_str());
      RecordingPartClass::update(s);
    }
    std::vector<std::string>* out;
  };
  // Stand-ins that note their turn.
  game::reset_part_classes();
  std::vector<std::unique_ptr<Orderer>> classes;
  for (uint32_t i = 0; i < game::EnginePartClassCount; ++i)
    classes.push_back(std::make_unique<Orderer>(game::engine_part_classes()[i].type_name, &order));
  const char* const names[] = {"Debug", "Animation", "StaticScene", "StaticMesh", "SkeletalMesh", "KeyframedMotion",
                               "SimulatedMotion", "SkeletalTracker", "SpineModel", "ParticleSystem", "Billboard",
                               "SegmentBillboard", "RigidBody", "Collider", "BreakableMesh", "Projectile",
                               "FixedConstraint", "XformAnimation", "Sound3D", "Behaviour"};
  for (auto& c : classes) {
    std::string n = c->type_name()->c_str();
    // Three classes get 1100, Behaviour 900 and the rest 1000; higher numbers run first.
    int32_t prio = n == "RigidBody" || n == "Collider" || n == "SimulatedMotion" ? 1100 : n == "Behaviour" ? 900 : 1000;
    Entity::register_part_class(c.get(), prio);
  }
  (void)names;
  Entity::update(0.0f);
  // The order among equal priorities is compared too, although it is not the order of
  // registration. A change in how the classes are sorted shows up here even if the priorities are
  // still kept.
  const std::vector<std::string> expected = {
      "RigidBody",   "Collider",         "SimulatedMotion", "Debug",          "FixedConstraint",
      "ParticleSystem", "Sound3D",       "Projectile",      "SkeletalTracker", "XformAnimation",
      "KeyframedMotion", "Billboard",    "StaticMesh",      "StaticScene",    "SpineModel",
      "SegmentBillboard", "Animation",   "BreakableMesh",   "SkeletalMesh",   "Behaviour"};
  EXPECT_EQ(order, expected);

  order.clear();
  // Changes the priority of a class that is already registered, so the list has to be sorted again
  // before the next update. Index 19 relies on the order of the engine's class table.
  game::SetPartClassUpdatePriority(classes[19].get(), 2000); // Behaviour
  Entity::update(0.0f);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "Behaviour");
  Entity::destroy_all();
  Entity::update(0.0f);
  // The classes are local to this test and registered by pointer. They have to leave the registry
  // before they are destroyed, since TearDown runs another update.
  game::reset_part_classes();
}

// A part class's update destroys an entity: it stays a zombie through the frame, its slot is free after.
TEST_F(EntityTest, EntityDestroyedDuringUpdateIsZombieUntilThePurge)
{
  struct Killer : support::RecordingPartClass {
    Killer() : RecordingPartClass("Killer") {}
    void update(float s) override
    {
      if (victim != InvalidHandle) Entity::destroy(victim);
      // Cleared so that a later update doesn't destroy the same entity again; `watched` keeps the
      // handle for the purge.
      victim = InvalidHandle;
      RecordingPartClass::update(s);
    }
    // Called by Entity::update after the classes' updates and before the entities' own slots are
    // freed, which the zombie count taken here proves.
    void purge_zombies() override
    {
      if (watched != InvalidHandle) valid_at_purge = Entity::is_valid(watched);
      zombies_at_purge = Entity::pool().zombie_count();
      RecordingPartClass::purge_zombies();
    }
    Handle victim = InvalidHandle, watched = InvalidHandle;
    bool valid_at_purge = true;
    uint32_t zombies_at_purge = 0;
  } killer;
  Entity::register_part_class(&killer, 5000);
  Handle h = spawn("__Empty");
  killer.victim = killer.watched = h;
  Entity::update(0.1f);
  EXPECT_FALSE(killer.valid_at_purge);
  EXPECT_GE(killer.zombies_at_purge, 1u);
  EXPECT_EQ(Entity::pool().zombie_count(), 0u);
  Handle next = spawn("__Empty");
  EXPECT_EQ(game::handle_index(next), game::handle_index(h));
  // Same slot, but another generation, so the old handle does not match the new entity.
  EXPECT_NE(next, h);
  Entity::destroy_all();
  Entity::update(0.0f);
  game::reset_part_classes();
}

TEST_F(EntityTest, TransformsAndAttachment)
{
  Handle parent = spawn("__Empty", at(10, 0, 0));
  Handle child = spawn("__Empty", at(1, 0, 0));
  Entity::attach(parent, child);
  // Attaching the same child twice must not list it twice under the parent.
  Entity::attach(parent, child);
  EXPECT_EQ(Entity::get_node(parent)->_children.count(), 1u);
  // A plain attach keeps the local transform and lets the child jump: 10 + 1 = 11.
  expect_vec(pos(child), 11, 0, 0);

  Handle c2 = spawn("__Empty", at(1, 0, 0));
  Entity::attach_keep_world(parent, c2);
  expect_vec(pos(c2), 1, 0, 0);
  // Keeping the world place changes the local transform instead: 1 - 10 = -9.
  expect_vec(Entity::get_node(c2)->_local_xform.translation(), -9, 0, 0);

  float b[6];
  Entity::get_bounds(child, b);
  // An entity without parts still has bounds, here a box of 5000 to each side.
  EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{-5000, -5000, -5000, 5000, 5000, 5000}));

  // Rotated 90 degrees: set_position keeps the rotation.
  Handle r = spawn("__Empty", Matrix4::rotation_y(1.5707964f));
  Entity::set_position(r, 3, 4, 5);
  Matrix4 w;
  Entity::get_world_xform(&w, r);
  expect_vec(w.translation(), 3, 4, 5);
  // This entry is the sine of the 90 degree turn. It would be 0 if set_position had written a
  // plain translation.
  EXPECT_NEAR(w(0, 2), 1.0f, 1e-5f);

  // Destroying the parent: the children's locals become world transforms.
  Entity::destroy(parent);
  // The children jump here: the first from 11 to 1, the second from 1 to -9.
  expect_vec(pos(child), 1, 0, 0);
  expect_vec(pos(c2), -9, 0, 0);

  // Destroying an attached child: it stays where it was.
  Handle p2 = spawn("__Empty", at(0, 7, 0));
  Handle c3 = spawn("__Empty", at(1, 0, 0));
  Entity::attach(p2, c3);
  // Fetched before the destroy, because get_node gives null for a destroyed entity. The node can
  // still be read until the next update frees the slot.
  Node3D* c3node = Entity::get_node(c3);
  Entity::destroy(c3);
  EXPECT_EQ(Entity::get_node(p2)->_children.count(), 0u);
  // Unlike the children of a destroyed parent, a destroyed child takes its world place along: (0,
  // 7, 0) + (1, 0, 0) = (1, 7, 0).
  expect_vec(c3node->_local_xform.translation(), 1, 7, 0);
  EXPECT_EQ(c3node->_parent, nullptr);
}

TEST_F(EntityTest, XformTellsPartsAndSingularParentIsRefused)
{
  add(R"(entity { type = "two" part { type = "StaticMesh" } part { type = "Collider" } })");
  Handle h = spawn("two");
  // Drops the calls made by the spawn, so that the counts below belong to set_xform alone.
  cls("StaticMesh").clear_calls();
  cls("Collider").clear_calls();
  Entity::set_xform(h, at(0, 2, 0));
  ASSERT_EQ(cls("StaticMesh").calls("on_entity_xform").size(), 1u);
  ASSERT_EQ(cls("Collider").calls("on_entity_xform").size(), 1u);
  EXPECT_FLOAT_EQ(cls("Collider").calls("on_entity_xform")[0].xform(1, 3), 2.0f);

  // A scale of 0 in y makes the determinant 0. Such a parent has no inverse to turn a world place
  // into a local one, so the attach is refused and the child stays free.
  Handle flat = spawn("__Empty", Matrix4::scale_matrix(Vector3{1, 0, 1}));
  Handle c = spawn("__Empty", at(1, 1, 1));
  support::AssertProbe probe;
  Entity::attach_keep_world(flat, c);
  EXPECT_TRUE(probe.reported("!is_singular( &det )"));
  EXPECT_EQ(Entity::get_node(c)->_parent, nullptr);
  expect_vec(pos(c), 1, 1, 1);
  Entity::attach(flat, InvalidHandle);
  EXPECT_TRUE(probe.reported("child"));
}

TEST_F(EntityTest, AddAndRemoveParts)
{
  Handle h = spawn("__Empty");
  // The recording classes share one object type: keep their handles apart.
  for (int i = 0; i < 8; ++i) cls("Collider").pool().alloc();
  support::CaptureLog log;
  Handle a, b, c, out;
  // The -1 stands for no description. A part added this way gets on_spawned but no transform call,
  // as the checks below show.
  EXPECT_NE(game::AddPart(&a, h, FixedName("StaticMesh"), -1), InvalidHandle);
  EXPECT_NE(game::AddPart(&b, h, FixedName("Collider"), -1), InvalidHandle);
  EXPECT_NE(game::AddPart(&c, h, FixedName("StaticMesh"), -1), InvalidHandle);
  EXPECT_EQ(cls("StaticMesh").calls("on_spawned").size(), 2u);
  EXPECT_EQ(cls("StaticMesh").calls("on_entity_xform").size(), 0u);
  EXPECT_EQ(game::AddPart(&out, h, FixedName("Nope"), -1), InvalidHandle);
  EXPECT_TRUE(log.contains("can't create part of unknown class \"Nope\"\n"));
  cls("Billboard").fail_create = true;
  EXPECT_EQ(game::AddPart(&out, h, FixedName("Billboard"), -1), InvalidHandle);
  // Neither the unknown class nor the failed create has changed the list of three.
  EXPECT_EQ(Entity::part_count(h), 3u);

  EXPECT_EQ(Entity::find_part_by_class(&out, h, FixedName("Collider")), b);
  EXPECT_EQ(Entity::find_part_by_class(&out, h, FixedName("Sound3D")), InvalidHandle);
  EXPECT_EQ(Entity::find_part_by_class(&out, InvalidHandle, FixedName("Collider")), InvalidHandle);
  EXPECT_EQ(Entity::find_part(&out, h, FixedName("wing")), InvalidHandle);
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity", "has no part with id \"wing\"\n"));

  int marker = 0;
  // The address of `marker` just serves as a value to recognize: the entity has to pass the part
  // class's answer on unchanged.
  cls("Collider").query_answer = &marker;
  game::PartQuery q;
  EXPECT_EQ(Entity::get_part_object(b, &q), &marker);
  EXPECT_EQ(Entity::get_part_object(InvalidHandle, &q), nullptr);

  Entity::remove_parts_of_class(h, FixedName("StaticMesh"));
  ASSERT_EQ(Entity::part_count(h), 1u);
  // The two removed parts lay on both sides of the Collider, so the list closes up and the
  // Collider moves from index 1 to 0.
  EXPECT_EQ(Entity::part_at(&out, h, 0), b);
  EXPECT_EQ(cls("StaticMesh").calls("destroy").size(), 2u);
  // This part went with its class above, so there is nothing left to remove and the call returns
  // false.
  EXPECT_FALSE(Entity::remove_part(h, a));
  EXPECT_TRUE(Entity::remove_part(h, b));
  EXPECT_EQ(Entity::part_count(h), 0u);
  EXPECT_FALSE(Entity::remove_part(InvalidHandle, b));

  // The list is empty at this point, so 24 parts fit exactly and the next one is refused.
  for (uint32_t i = 0; i < 24; ++i) game::AddPart(&out, h, FixedName("Debug"), -1);
  EXPECT_EQ(game::AddPart(&out, h, FixedName("Debug"), -1), InvalidHandle);
  EXPECT_TRUE(log.contains("entity can't have more than 24 parts, ignoring AddPart\n"));
}

TEST_F(EntityTest, TagsAndFindByTags)
{
  uint32_t enemy = Entity::parse_tags("enemy"), pickup = Entity::parse_tags("pickup");
  EXPECT_NE(enemy, 0u);
  // The star gives the registered tags. Just these two bits are compared, since other tests may
  // have registered more.
  EXPECT_EQ(Entity::parse_tags("*") & (enemy | pickup), enemy | pickup);
  Handle a = spawn("__Empty"), b = spawn("__Empty"), c = spawn("__Empty");
  Entity::add_tags(a, enemy);
  Entity::add_tags(c, enemy | pickup);
  // Adding is a bitwise or: giving c a tag it already has changes nothing, and its other tag
  // stays.
  Entity::add_tags(c, pickup);
  Array<Handle> out;
  EXPECT_EQ(Entity::find_by_tags(enemy, out), 2u);
  std::vector<Handle> got(out.begin(), out.end()), want{a, c};
  // Results come in slot order. Slots can be handed out again in another order than the spawns, so
  // the expected list is sorted by index first.
  std::sort(want.begin(), want.end(), [](Handle x, Handle y) { return game::handle_index(x) < game::handle_index(y); });
  EXPECT_EQ(got, want);
  EXPECT_EQ(Entity::find_by_tags(pickup, out), 1u);
  Entity::destroy(c);
  // The entity is still a zombie here and already no longer found, before the purge has run.
  EXPECT_EQ(Entity::find_by_tags(pickup, out), 0u);
  (void)b;
}

TEST_F(EntityTest, FindInRadiusFollowsMovesSpawnsDestroysAndReuse)
{
  uint32_t all = 0xFFFFFFFFu;
  // A tag of its own keeps entities without it out of the counts.
  Entity::add_tag("searchable");
  uint32_t tag = Entity::parse_tags("searchable");
  auto tagged = [&](Handle h) {
    Entity::add_tags(h, tag);
    return h;
  };
  Handle a = tagged(spawn("__Empty", at(1, 0, 0)));
  Handle b = tagged(spawn("__Empty", at(3, 0, 0)));
  Array<Handle> out;
  // a is 1 away and inside, b is 3 away and outside the radius of 2.
  EXPECT_EQ(Entity::find_in_radius(0, 0, 0, 2, tag, out), 1u);
  EXPECT_EQ(out[0], a);
  Entity::set_position(b, 0.5f, 0, 0);
  ASSERT_EQ(Entity::find_in_radius(0, 0, 0, 2, tag, out), 2u);
  EXPECT_EQ(out[0], b); // nearest first
  Handle c = tagged(spawn("__Empty", at(0, 1.5f, 0)));
  EXPECT_EQ(Entity::find_in_radius(0, 0, 0, 2, tag, out), 3u);
  // Not purged yet, but gone from the result at once.
  Entity::destroy(a);
  EXPECT_EQ(Entity::find_in_radius(0, 0, 0, 2, tag, out), 2u);
  Entity::update(0.0f);
  Handle d = spawn("__Empty", at(50, 0, 0)); // takes a's slot, far away
  EXPECT_EQ(game::handle_index(d), game::handle_index(a));
  // With a mask of all bits the result is still b and c: d has no tag and is far away, and it must
  // not be found at the old place of a.
  EXPECT_EQ(Entity::find_in_radius(0, 0, 0, 2, all, out), 2u);
  for (Handle h : out) EXPECT_NE(h, d);
  // Attachment moves a child with its parent.
  Entity::attach(d, c);
  // c keeps its local (0, 1.5, 0) and hangs on d at x = 50, so it lies 1.5 from the new centre.
  EXPECT_EQ(Entity::find_in_radius(50, 0, 0, 2, tag, out), 1u);
  EXPECT_EQ(out[0], c);
}

TEST_F(EntityTest, FindInRadiusMatchesBruteForce)
{
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-50.0f, 50.0f);
  std::vector<Handle> hs;
  uint32_t enemy = Entity::parse_tags("enemy");
  for (int i = 0; i < 300; ++i) {
    hs.push_back(spawn("__Empty", at(u(rng), u(rng), u(rng))));
    Entity::add_tags(hs.back(), enemy); // an entity without tags is never found
  }
  for (int round = 0; round < 20; ++round) {
    // Moves a few entities before each search, so the rounds mix a kept tree with changed places.
    for (int m = 0; m < 10; ++m) Entity::set_position(hs[rng() % hs.size()], u(rng), u(rng), u(rng));
    float cx = u(rng), cy = u(rng), cz = u(rng), r = 5.0f + float(rng() % 20);
    std::vector<std::pair<float, Handle>> brute;
    for (Handle h : hs) {
      // The place is read back from the entity, so the comparison doesn't depend on what was
      // passed in.
      Vector3 p = pos(h);
      float d = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) + (p.z - cz) * (p.z - cz);
      // Strictly less, so an entity exactly on the radius would not count.
      if (d < r * r) brute.push_back({d, h});
    }
    std::sort(brute.begin(), brute.end(), [](auto& x, auto& y) { return x.first < y.first; });
    // The search gives back at most the 32 nearest, so the reference is cut after sorting and not
    // before.
    if (brute.size() > 32) brute.resize(32);
    Array<Handle> out;
    ASSERT_EQ(Entity::find_in_radius(cx, cy, cz, r, 0xFFFFFFFFu, out), brute.size()) << round;
    for (uint32_t i = 0; i < out.count(); ++i) EXPECT_EQ(out[i], brute[i].second) << round << " " << i;
  }
}

std::vector<std::string> lines_of(const support::CaptureLog& log)
{
  std::vector<std::string> v;
  for (const auto& l : log.lines()) v.push_back(l.text);
  return v;
}

TEST_F(EntityTest, DumpLines)
{
  add(R"(entity { type = "crate" } entity { type = "ship" part { type = "StaticMesh" ; id = "body" } part { type = "Collider" } })");
  Handle h = spawn("crate");
  char head[64];
  // The headline depends on the slot the entity got, so it is built from the handle: index,
  // generation and the whole handle in hex.
  std::snprintf(head, sizeof head, "Entity-%u gen.%u (%08X)\n", game::handle_index(h), game::handle_generation(h), h);
  {
    support::CaptureLog log;
    Entity::dump(h, 0);
    // The complete list is compared, so an extra line, a missing one or another order fails as
    // well.
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{
                                 head, "  type  = \"crate\"\n", "  tags  = \n", "  life  = unlimited\n",
                                 "  xform = pos: {0.000 0.000 0.000}  HPB-rot: {0.0 0.0 0.0}  scale: {1.000 1.000 1.000}\n",
                                 "  vars (0)\n", "  parts (0)\n"}));
  }
  {
    support::CaptureLog log;
    Entity::dump(InvalidHandle, 2);
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{"  InvalidHandle (FFFFFFFF)\n"}));
  }
  Handle s = spawn("ship");
  {
    support::CaptureLog log;
    Entity::dump(s, 0);
    auto l = lines_of(log);
    EXPECT_NE(std::find(l.begin(), l.end(), "    [0] \"body\"  StaticMesh\n"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "    [1]  Collider\n"), l.end());
    EXPECT_EQ(cls("StaticMesh").calls("dump").size(), 1u);
    // The part's class is asked to dump itself with an indent of 6, to stand below its "[0]" line,
    // which is indented by 4.
    EXPECT_EQ(cls("StaticMesh").calls("dump")[0].value, 6u);
  }
  support::AssertProbe probe;
  support::CaptureLog log;
  // An indent this large doesn't fit the buffer for the leading spaces: the dump reports it and
  // prints nothing of the entity.
  Entity::dump(h, 32);
  EXPECT_TRUE(probe.reported("indent<(sizeof(ind)/sizeof(ind[0]))"));
  EXPECT_FALSE(log.contains("type  ="));
}

} // namespace g_Entity_test_local
using namespace g_Entity_test_local;

namespace g_Entity_test_local {

// A full pool refuses the spawn and changes nothing else: no lifetime, no variables, no parts.
TEST_F(EntityTest, FullPoolRefusesSpawnWithNothingChanged)
{
  // This prototype has a lifetime, a part and a variable, so a spawn that got past the pool check
  // would leave a trace.
  add(R"(entity { type = "mote" ; life_duration = 5 part { type = "StaticMesh" } var { hp = 1 } })");
  while (Entity::pool().used() < Entity::pool().capacity()) ASSERT_NE(spawn("__Empty"), InvalidHandle);
  support::CaptureLog log;
  // 0 differs from InvalidHandle, so the check below shows that the output was written.
  Handle out = 0;
  EXPECT_EQ(Entity::spawn(&out, FixedName("mote"), Matrix4()), InvalidHandle);
  EXPECT_EQ(out, InvalidHandle);
  EXPECT_TRUE(log.contains("can't alloc more than 102400 Entitys\n"));
  EXPECT_EQ(Entity::lifetime_list().count(), 0u);
  EXPECT_EQ(cls("StaticMesh").calls("create").size(), 0u);
  Entity::destroy_all();
  Entity::update(0.0f);
  // The purge gives back all slots at once, so the next test doesn't start with a full pool.
  EXPECT_EQ(Entity::pool().used(), 0u);
}

} // namespace g_Entity_test_local

// The search keeps its tree between moves; each way an entity can change place right before a search
// must show in that search. Entities: a at (1,0,0), b at (10,0,0), and child hanging on b at (1,0,0)
// from it; the search is around the origin with radius 2 after a first search has built the tree.
TEST_F(EntityTest, RadiusSearchRightAfterAMoveSeesTheMove)
{
  Entity::add_tag("moving");
  const uint32_t tag = Entity::parse_tags("moving");
  struct Handles {
    Handle a, b, child;
  };
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can't capture; the tag is handed in for the
    // row that spawns.
    void (*move)(Handles& h, uint32_t tag);
    std::vector<const char*> found; // names, nearest first
  };
  auto spawn_tagged = [tag](const Matrix4& m) {
    Handle h;
    Entity::spawn(&h, FixedName("__Empty"), m);
    Entity::add_tags(h, tag);
    return h;
  };
  // Worked distances: with b at 0.5 its passenger is at 1.5 and a at 1, hence b, a, child. With b
  // at -1.5 the passenger is at -0.5, hence child, a, b. With the passenger at -9.5 on b it lands
  // at 10 - 9.5 = 0.5, before a.
  const Case cases[] = {
      {"nothing moves", [](Handles&, uint32_t) {}, {"a"}},
      {"one moves in, its passenger too", [](Handles& h, uint32_t) { Entity::set_position(h.b, 0.5f, 0, 0); }, {"b", "a", "child"}},
      {"one moves out", [](Handles& h, uint32_t) { Entity::set_position(h.a, 5, 0, 0); }, {}},
      {"one moves in, then out again", [](Handles& h, uint32_t) {
         Entity::set_position(h.b, 0.5f, 0, 0);
         // Two moves without a search between them: just the last place counts, and the passenger
         // ends at (1, 9, 0), outside too.
         Entity::set_position(h.b, 0, 9, 0);
       },
       {"a"}},
      {"a carrier moves its passenger in", [](Handles& h, uint32_t) { Entity::set_position(h.b, -1.5f, 0, 0); }, {"child", "a", "b"}},
      {"a passenger moves on its carrier", [](Handles& h, uint32_t) { Entity::set_xform(h.child, Matrix4::translation_matrix(Vector3{-9.5f, 0, 0})); },
       {"child", "a"}},
      {"one goes and its slot comes back near", [](Handles& h, uint32_t tag) {
         Entity::destroy(h.a);
         Entity::update(0.0f);
         Handle n;
         Entity::spawn(&n, FixedName("__Empty"), Matrix4::translation_matrix(Vector3{0, 0.25f, 0}));
         Entity::add_tags(n, tag);
         // "a" now means the new entity, so the expected names below lead to the new handle.
         h.a = n;
       },
       {"a"}},
      {"every entity moves many times", [](Handles& h, uint32_t) {
         for (int i = 0; i < 500; ++i) {
           Entity::set_position(h.a, float(i), 0, 0);
           Entity::set_position(h.b, 0, float(i), 0);
         }
         // a ends 1.5 from the origin, while b was left at (0, 499, 0) with its passenger beside
         // it.
         Entity::set_position(h.a, 0, 0, 1.5f);
       },
       {"a"}},
  };
  Array<Handle> out;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Handles h;
    h.a = spawn_tagged(at(1, 0, 0));
    h.b = spawn_tagged(at(10, 0, 0));
    h.child = spawn_tagged(Matrix4());
    Entity::attach(h.b, h.child);
    // Set after the attach, so it is local to b and puts the child at x = 11, outside the first
    // search.
    Entity::set_xform(h.child, at(1, 0, 0));
    // A first search builds the tree, a second one reuses it.
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(Entity::find_in_radius(0, 0, 0, 2, tag, out), 1u);
      EXPECT_EQ(out[0], h.a);
    }
    k.move(h, tag);
    Entity::find_in_radius(0, 0, 0, 2, tag, out);
    std::vector<Handle> want;
    // The names are turned into handles after the move, because a move may have replaced one of
    // them.
    for (const char* n : k.found) want.push_back(std::string(n) == "a" ? h.a : std::string(n) == "b" ? h.b : h.child);
    EXPECT_EQ(std::vector<Handle>(out.begin(), out.end()), want);
    // Ends the row with an empty world, so its tagged entities can't be found by the next one.
    Entity::destroy_all();
    Entity::update(0.0f);
  }
}
