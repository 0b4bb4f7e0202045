/*
 * Exercises the part that gives an entity a behaviour object made by a class registered under a
 * name. Test behaviours append every call they get to one global list, and the tests compare that
 * list with the expected order. An object is created and spawned with its entity and despawned at
 * once on destroy, but deleted only in the next purge, which Entity::update performs. That delay
 * is what lets a behaviour end its own entity and carry on until its call returns. Classes that
 * are unknown or make nothing are served by one shared dummy object.
 */
#include "Engine/Game/g_EntityPart_Behaviour.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Engine/Game/g_EngineParts.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace behaviour_part_test {

using game::Entity;
using game::Handle;
using game::InvalidHandle;

// Global because the deletion of an object is recorded too, when no test holds a pointer to it any
// more. SetUp clears it, and some tests clear it again to drop the creation events.
std::vector<std::string> g_events;

// Records every call it gets, with the handles it sees.
class Recorder : public game::Behaviour {
public:
  explicit Recorder(const char* name = "qw.Recorder") : _name(name) { g_events.push_back("create"); }
  // The name comes from the constructor argument, so a SelfEnder is also logged here under its own
  // name.
  ~Recorder() override { g_events.push_back("delete " + std::string(_name)); }
  const char* class_name() const override { return _name; }
  void spawn(Handle entity) override
  {
    // The member part must already be set when spawn is called. "with part" is logged just when it
    // is valid and leads back to this same entity.
    _entity = entity;
    Handle owner;
    Entity::from_part(&owner, part);
    g_events.push_back(std::string("spawn") + (part != InvalidHandle && owner == entity ? " with part" : " without part"));
  }
  void despawn() override { g_events.push_back("despawn " + std::string(class_name())); }
  void update(float dt) override { g_events.push_back(std::string(class_name()) + " update " + std::to_string(dt)); }
  uint32_t on_action(const FixedName* action) override
  {
    // The action may be null and is then logged as "-".
    g_events.push_back(std::string("action ") + (action ? action->c_str() : "-"));
    // Differs from 0, the answer when no behaviour handled the action, so a test can tell that
    // this value was passed through.
    return 7;
  }

protected:
  const char* _name;
  Handle _entity = InvalidHandle;
};

// Destroys its own entity from its update or its action, and goes on using itself afterwards.
class SelfEnder final : public Recorder {
public:
  SelfEnder() : Recorder("qw.SelfEnder") {}
  void update(float dt) override
  {
    // Logs before ending, so the list shows the update ahead of the despawn it causes.
    Recorder::update(dt);
    if (_end_in_update) end();
  }
  uint32_t on_action(const FixedName* action) override
  {
    Recorder::on_action(action);
    end();
    // Reads a member after the entity is gone. The caller receives 1, which shows the object
    // outlived the destroy call.
    return _ended;
  }
  // Entity::destroy calls despawn on this object before it returns, so "despawn" is logged ahead
  // of "ended".
  void end()
  {
    Entity::destroy(_entity);
    ++_ended; // this object is still alive here
    g_events.push_back(std::string(class_name()) + " ended " + std::to_string(_ended));
  }
  // Chooses which call ends the entity; the action test switches it off.
  bool _end_in_update = true;
  uint32_t _ended = 0;
};

// Two classes that differ in their name alone, so a test can see which create function made an
// object.
class NamedA final : public game::Behaviour {
  const char* class_name() const override { return "A"; }
};
class NamedB final : public game::Behaviour {
  const char* class_name() const override { return "B"; }
};

// Registration takes plain function pointers, and each T yields one with its own address, which
// the tests compare.
template <class T>
game::Behaviour* make() { return new T(); }
// Plays a registered class whose creation fails.
game::Behaviour* make_none() { return nullptr; }
// Deletes through the base pointer, which reaches the right destructor because that one is
// virtual.
void end_object(game::Behaviour* b) { delete b; }

class BehaviourParts : public gametest::GameTest {
protected:
  void SetUp() override
  {
    GameTest::SetUp();
    g_events.clear();
    game::Behaviour::reset_classes();
    stand_ins = std::make_unique<gametest::EngineStandIns>();
    // Puts the real behaviour class into the engine's table. This comes before Entity::initialize,
    // so that the class under test is the one set up there.
    game::engine_part_classes()[19].get = &game::behaviour_part_class;
    Entity::initialize(nullptr);
    game::Behaviour::register_class("qw.Recorder", &make<Recorder>, &end_object);
    game::Behaviour::register_class("qw.SelfEnder", &make<SelfEnder>, &end_object);
  }
  void TearDown() override
  {
    Entity::destroy_all();
    // This update purges the behaviours still waiting to be deleted. Only after it may the
    // registered classes be dropped.
    Entity::update(0.0f);
    stand_ins.reset();
    game::Behaviour::reset_classes();
    GameTest::TearDown();
  }
  // An entity with one behaviour part "brain" of the class.
  Handle spawn(const std::string& class_id)
  {
    // A new type name for each call, "walker1", "walker2" and so on, keeps the prototypes of one
    // test apart.
    const std::string type = "walker" + std::to_string(++_types);
    const DataNode* root =
        parse("entity { type = \"" + type + "\" part { type = \"Behaviour\" ; id = \"brain\" ; class_id = \"" +
              class_id + "\" } }");
    EXPECT_TRUE(Entity::add_prototype(root->child(0)));
    Handle h;
    Entity::spawn(&h, FixedName(type.c_str()), Matrix4());
    return h;
  }
  Handle brain(Handle entity)
  {
    Handle part;
    Entity::find_part(&part, entity, FixedName("brain"));
    return part;
  }
  game::Behaviour* object(Handle entity)
  {
    // Gives null when the part can't be found, so a test that expects an object should spawn
    // successfully first.
    game::BehaviourPart* p = cls()->get(brain(entity));
    return p ? p->object : nullptr;
  }
  game::EntityPart::Behaviour* cls() { return game::EntityPart::Behaviour::get_class(); }

  std::unique_ptr<gametest::EngineStandIns> stand_ins;
  int _types = 0;
};

TEST_F(BehaviourParts, TheSetUpRegistersTheRealClassBelowTheOthers)
{
  const game::PartClassEntry* e = game::find_part_class(calc_hash("Behaviour"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->part_class, cls());
  EXPECT_EQ(e->priority, 900);
  EXPECT_EQ(game::handle_type(brain(spawn("qw.Recorder"))), game::otBehaviour);
}

TEST_F(BehaviourParts, RegisteringAgainReplacesTheFunctionsAndLongNamesAreFoundByTheirFullText)
{
  support::CaptureLog log(5);
  game::Behaviour::register_class("qw.KeySpawner", &make<NamedA>, &end_object);
  // Same name, other create function: the later one must win, so the object spawned below answers
  // "B".
  game::Behaviour::register_class("qw.KeySpawner", &make<NamedB>, &end_object);
  EXPECT_TRUE(log.contains(LogLevel::Note, "game.Behaviour", "registered class \"qw.KeySpawner\"\n"));
  const game::Behaviour::ClassEntry* e = game::Behaviour::find_class(calc_hash("qw.KeySpawner"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->create, &make<NamedB>);
  EXPECT_STREQ(object(spawn("qw.KeySpawner"))->class_name(), "B");

  const std::string thirty = "qw.AVeryLongBehaviourName_30c";
  // The text has 29 characters, 30 with its terminator. Adding "!" makes 30 characters, more than
  // an entry stores of a name.
  ASSERT_EQ(thirty.size() + 1, 30u);
  const std::string name30 = thirty + "!";
  game::Behaviour::register_class(name30.c_str(), &make<NamedA>, &end_object);
  const game::Behaviour::ClassEntry* longer = game::Behaviour::find_class(calc_hash(name30.c_str()));
  ASSERT_NE(longer, nullptr);
  // Only the first 27 characters are kept for display. The lookup still works because it uses the
  // hash of the full text.
  EXPECT_EQ(std::string(longer->name), name30.substr(0, 27));
  EXPECT_STREQ(object(spawn(name30))->class_name(), "A");
  // Its first 27 characters are another name.
  support::AssertProbe probe;
  // The shortened name hashes differently, so it is unknown and gets the dummy; the probe takes
  // the assertion this raises.
  EXPECT_EQ(object(spawn(name30.substr(0, 27))), game::Behaviour::dummy());

  // The name registered twice holds one entry: 124 more names still fit beside the four.
  for (int i = 0; i < 123; ++i)
    game::Behaviour::register_class(("qw.Filler" + std::to_string(i)).c_str(), &make<NamedA>, &end_object);
  support::CaptureLog errors;
  // Two classes from SetUp, "qw.KeySpawner" and the long name make 4, the fillers bring it to 127,
  // and this one takes the last of 128 entries. Had the repeated name used two, it would be
  // refused.
  game::Behaviour::register_class("qw.Last", &make<NamedA>, &end_object);
  EXPECT_EQ(errors.count(LogLevel::Error), 0u) << errors.text();
  EXPECT_NE(game::Behaviour::find_class(calc_hash("qw.Last")), nullptr);
}

TEST_F(BehaviourParts, UnknownEmptyAndFailedClassesShareTheDummy)
{
  game::Behaviour::register_class("qw.Broken", &make_none, &end_object);
  struct Case {
    const char* class_id;
    const char* error;
    bool assertion;
  };
  const Case cases[] = {
      {"qw.Nobody", "can't create behaviour of unknown class \"qw.Nobody\"\n", true},
      {"", "can't create behaviour of unknown class \"\"\n", true},
      {"qw.Broken", "class \"qw.Broken\" made no behaviour object, using the Dummy\n", false},
  };
  std::vector<Handle> entities;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_id);
    support::CaptureLog log;
    // An unknown class raises an assertion as well as an error, while a known class that makes no
    // object raises the error alone. The probe catches the assertion so the test can go on and
    // check for it.
    support::AssertProbe probe;
    entities.push_back(spawn(c.class_id));
    EXPECT_EQ(object(entities.back()), game::Behaviour::dummy());
    EXPECT_TRUE(log.contains(LogLevel::Error, "game.Behaviour", c.error)) << log.text();
    EXPECT_EQ(probe.reported("cls"), c.assertion);
    // The Dummy ignores what it is told.
    EXPECT_EQ(game::EntityPart::Behaviour::send_action(brain(entities.back()), nullptr), 0u);
  }
  // The dummy is shared by several parts at once, so it must not carry the handle of one of them.
  EXPECT_EQ(game::Behaviour::dummy()->part, InvalidHandle);
  for (Handle e : entities) Entity::destroy(e);
  // Destroying three entities queues nothing: the dummy must never be deleted, and it still
  // answers after the purge below.
  EXPECT_EQ(cls()->pending_deletes(), 0u);
  Entity::update(0.0f);
  EXPECT_STREQ(game::Behaviour::dummy()->class_name(), "{Dummy}");
}

TEST_F(BehaviourParts, AFullRegistryRefusesANewNameWithAnErrorButStillReplaces)
{
  // Drops the two classes SetUp registered, so that exactly MaxClasses new names fit.
  game::Behaviour::reset_classes();
  std::vector<std::string> names;
  for (uint32_t i = 0; i < game::Behaviour::MaxClasses; ++i) names.push_back("qw.Class" + std::to_string(i));
  for (const std::string& n : names) game::Behaviour::register_class(n.c_str(), &make<NamedA>, &end_object);
  for (const std::string& n : names) ASSERT_NE(game::Behaviour::find_class(calc_hash(n.c_str())), nullptr) << n;

  support::CaptureLog log;
  game::Behaviour::register_class("qw.OneTooMany", &make<NamedB>, &end_object);
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.Behaviour",
                           "can't register class \"qw.OneTooMany\", all 128 entries are taken\n"))
      << log.text();
  EXPECT_EQ(game::Behaviour::find_class(calc_hash("qw.OneTooMany")), nullptr);
  // Replacing needs no free entry, so it must work in a full registry.
  game::Behaviour::register_class("qw.Class77", &make<NamedB>, &end_object);
  EXPECT_EQ(game::Behaviour::find_class(calc_hash("qw.Class77"))->create, &make<NamedB>);
  // The refused name accounts for the single error; the replacement added none.
  EXPECT_EQ(log.count(LogLevel::Error), 1u);
}

TEST_F(BehaviourParts, CallsComeInOrderAndTheObjectIsDeletedAtThePurge)
{
  const Handle e = spawn("qw.Recorder");
  const Handle part = brain(e);
  ASSERT_NE(part, InvalidHandle);
  EXPECT_EQ(object(e)->part, part);
  Entity::update(0.25f);
  const FixedName jump("Jump");
  EXPECT_EQ(game::EntityPart::Behaviour::send_action(part, &jump), 7u);
  // An invalid handle is answered with 0 and reaches no object, so the list below holds one
  // action.
  EXPECT_EQ(game::EntityPart::Behaviour::send_action(InvalidHandle, &jump), 0u);
  Entity::destroy(e);
  // The despawn has already happened, but the object itself waits for the purge.
  EXPECT_EQ(cls()->pending_deletes(), 1u);
  // The update shows as 0.250000 because std::to_string prints six decimals.
  const std::vector<std::string> before_purge = {"create", "spawn with part", "qw.Recorder update 0.250000",
                                                 "action Jump", "despawn qw.Recorder"};
  EXPECT_EQ(g_events, before_purge);
  {
    support::AssertProbe probe;
    // Between destroy and purge the handle still leads to an entry, now marked as a zombie.
    // Sending to it asserts and returns 0, and no event is added.
    EXPECT_EQ(game::EntityPart::Behaviour::send_action(part, &jump), 0u);
    EXPECT_TRUE(probe.reported("!e->zombie"));
  }
  // The despawned object gets no further update: the deletion is the one new event.
  Entity::update(0.5f);
  std::vector<std::string> all = before_purge;
  all.push_back("delete qw.Recorder");
  EXPECT_EQ(g_events, all);
  EXPECT_EQ(cls()->pending_deletes(), 0u);
}

TEST_F(BehaviourParts, ABehaviourMayDestroyItsOwnEntityFromItsUpdate)
{
  const Handle ender = spawn("qw.SelfEnder");
  const Handle other = spawn("qw.Recorder");
  ASSERT_NE(other, InvalidHandle);
  g_events.clear();
  // One update covers the whole course: the behaviour runs, ends its entity, finishes its call and
  // is deleted in the purge of that same update.
  Entity::update(0.5f);
  // The other entity's behaviour is updated once, before or after, by entry order.
  std::vector<std::string> own;
  // Leaves out the other entity's event, whose place in the list isn't fixed. The size difference
  // then proves it was updated exactly once.
  for (const std::string& ev : g_events)
    if (ev != "qw.Recorder update 0.500000") own.push_back(ev);
  EXPECT_EQ(g_events.size() - own.size(), 1u);
  const std::vector<std::string> expected = {"qw.SelfEnder update 0.500000", "despawn qw.SelfEnder",
                                             "qw.SelfEnder ended 1", "delete qw.SelfEnder"};
  EXPECT_EQ(own, expected);
  EXPECT_FALSE(Entity::is_valid(ender));
  g_events.clear();
  Entity::update(0.5f);
  // With the ended entity purged, just the other behaviour is updated.
  EXPECT_EQ(g_events, std::vector<std::string>{"qw.Recorder update 0.500000"});
}

TEST_F(BehaviourParts, ABehaviourMayDestroyItsOwnEntityFromItsAction)
{
  const Handle ender = spawn("qw.SelfEnder");
  // The cast is valid because this class was registered with make<SelfEnder>.
  static_cast<SelfEnder*>(object(ender))->_end_in_update = false;
  g_events.clear();
  const FixedName hit("Hit");
  // The result 1 is the counter read after the entity was destroyed, passed back through
  // send_action.
  EXPECT_EQ(game::EntityPart::Behaviour::send_action(brain(ender), &hit), 1u);
  EXPECT_EQ(g_events, (std::vector<std::string>{"action Hit", "despawn qw.SelfEnder", "qw.SelfEnder ended 1"}));
  EXPECT_FALSE(Entity::is_valid(ender));
  // Outside an update nothing purges, so the object stays queued until the next one.
  EXPECT_EQ(cls()->pending_deletes(), 1u);
  Entity::update(0.0f);
  EXPECT_EQ(g_events.back(), "delete qw.SelfEnder");
}

TEST_F(BehaviourParts, TheDumpNamesTheClass)
{
  const Handle known = spawn("qw.Recorder");
  // Keeps the assertion for the unknown class from disturbing the test.
  support::AssertProbe quiet;
  const Handle unknown = spawn("qw.Nobody");
  support::CaptureLog log;
  Entity::dump(known, 0);
  Entity::dump(unknown, 0);
  EXPECT_TRUE(log.contains("    [0] \"brain\"  Behaviour\n")) << log.text();
  EXPECT_TRUE(log.contains("      class_id = \"qw.Recorder\"\n")) << log.text();
  // The dump prints the name of the object in use, so the unknown class appears as the dummy and
  // not as "qw.Nobody".
  EXPECT_TRUE(log.contains("      class_id = \"{Dummy}\"\n")) << log.text();
}

} // namespace behaviour_part_test
