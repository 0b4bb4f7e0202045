/*
 * Exercises the part-class template through its pool, its description table and its handles, once
 * with a small test type and once with the real debug class. A part goes from description to
 * create to destroy to purge: destroy leaves a zombie that still fills its entry, and purging
 * frees the entry for the next generation of handle. Typed tests cover what both classes share,
 * while the later plain tests use the test type to look at constructed values, call order and
 * description addresses. The last tests cover request names and the registration of part classes
 * with configured pool sizes.
 */
#include "Engine/Game/g_EntityImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_EntityPart_Debug.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace entity_impl_test {

using game::Handle;
using game::InvalidHandle;

// A small part type of an object type of its own: its instance copies two Desc members at construction
// and records what the template handed it.
struct WidgetDesc {
  // The default stands here and again in the description below. Keep the two equal, as the tests
  // expect 3 for an absent attribute.
  int32_t count = 3;
  FixedName label{"plain"};
  DA_DESCRIBED(WidgetDesc);
};
DA_DESCRIBE_TYPE(WidgetDesc, "part_Widget", "test.EntityPart.Widget.Desc")
void WidgetDesc::da_describe(da::TypeDesc& d)
{
  d.add_int("count", DA_OFFSET(WidgetDesc, count), 3);
  d.add_string32("label", DA_OFFSET(WidgetDesc, label), "plain");
}

// One part as the pool stores it. The count is a copy and keeps its value through a reload, while
// the pointer refers to the description inside the class's own table and owns nothing.
struct WidgetPart {
  int32_t count = 0;
  const WidgetDesc* desc = nullptr;
  Handle owner_seen = InvalidHandle; // Entity::from_part of the part, asked inside construct
};

// Must differ from 0x7E, which the stale-handle test uses as a foreign type.
constexpr uint32_t otWidget = 0xD1;

// Passes itself to the template, which calls construct and teardown on it. Both append to one
// list, so a test can check that each ran once and in which order.
class WidgetClass final : public game::PartClassImpl<WidgetClass, WidgetPart, WidgetDesc, otWidget> {
public:
  WidgetClass() : PartClassImpl("Widget") {}
  void construct(WidgetPart& p, const WidgetDesc& d, const game::PartContext& ctx)
  {
    p.count = d.count;
    p.desc = &d;
    // Looks up the owner from the part handle while the part is still being constructed, so the
    // link must be in place before this call.
    game::Entity::from_part(&p.owner_seen, ctx.part);
    calls.push_back("construct");
  }
  void teardown(WidgetPart&, Handle part, viz3::Scene*)
  {
    calls.push_back("teardown");
    // The handle still resolves while the teardown runs.
    resolved_in_teardown = get(part) != nullptr;
  }
  int32_t count_of(Handle part) const
  {
    // The -1 is what comes back when the handle does not resolve; the lambda then never runs.
    return with_part(part, -1, [](WidgetPart& p) { return p.count; });
  }
  std::vector<std::string> calls;
  bool resolved_in_teardown = false;
};

// The pool behaviour is the template's: the same on the test type and on the debug class.
template <class C>
class PartPool : public gametest::GameTest {
protected:
  // Each test gets a class object of its own, so descriptions, pool size and generations do not
  // carry over from one test to the next.
  void SetUp() override
  {
    GameTest::SetUp();
    cls = std::make_unique<C>();
    blank = parse("part { }")->child(0);
  }
  Handle create(int32_t uid = 0)
  {
    // Starts as a value that is not InvalidHandle, so a failed create passes its test only if it
    // writes the invalid handle itself.
    Handle h = 0x12345678;
    cls->create(&h, entity, uid, nullptr, nullptr);
    return h;
  }
  game::PoolStats stats()
  {
    game::PoolStats s;
    cls->get_stats(&s);
    return s;
  }
  std::string name() const { return cls->type_name()->c_str(); }

  std::unique_ptr<C> cls;
  const DataNode* blank = nullptr;
  // Generation 2, index 7. The tests only compare this handle for equality, so no entity has to
  // exist behind it.
  const Handle entity = game::make_handle(game::otEntity, 2, 7);
};

using PoolClasses = ::testing::Types<WidgetClass, game::EntityPart::Debug>;
TYPED_TEST_SUITE(PartPool, PoolClasses);

// Members are reached through this-> because the fixture depends on the type parameter.
TYPED_TEST(PartPool, AOneEntryPoolIsFullUntilThePurgeThenHandsOutTheNextGeneration)
{
  this->cls->set_pool_size(1);
  ASSERT_EQ(this->cls->add_desc(this->blank), 0);
  const Handle first = this->create();
  ASSERT_NE(first, InvalidHandle);
  EXPECT_EQ(game::handle_type(first), TypeParam::ObjectType);
  Handle owner;
  EXPECT_EQ(game::Entity::from_part(&owner, first), this->entity);

  this->cls->destroy(first, nullptr);
  // The owner link ends with destroy, not with the purge.
  EXPECT_EQ(game::Entity::from_part(&owner, first), InvalidHandle);
  support::CaptureLog log;
  EXPECT_EQ(this->create(), InvalidHandle);
  EXPECT_TRUE(log.contains(LogLevel::Error, "game", "can't alloc more than 1 " + this->name() + "s\n")) << log.text();

  this->cls->purge_zombies();
  const Handle again = this->create();
  ASSERT_NE(again, InvalidHandle);
  // With the generation bits masked out, type and index must be equal, so the same entry was
  // handed out again.
  EXPECT_EQ(again & ~(game::handleGenerationMask << game::handleGenerationShift),
            first & ~(game::handleGenerationMask << game::handleGenerationShift));
  // The generation wraps at 16: after 15 comes 0.
  EXPECT_EQ(game::handle_generation(again), (game::handle_generation(first) + 1) % 16);
}

TYPED_TEST(PartPool, TheSeventeenthPartOfAOneEntryPoolHasTheFirstHandle)
{
  this->cls->set_pool_size(1);
  this->cls->add_desc(this->blank);
  std::vector<Handle> handles;
  // The purge in every round is needed, since the single entry stays taken until then. Part i has
  // the first generation plus i, modulo 16, so parts 1 to 15 differ from the first and part 16
  // equals it.
  for (int i = 0; i < 17; ++i) {
    handles.push_back(this->create());
    this->cls->destroy(handles.back(), nullptr);
    this->cls->purge_zombies();
  }
  for (int i = 1; i < 16; ++i) EXPECT_NE(handles[size_t(i)], handles[0]) << i;
  EXPECT_EQ(handles[16], handles[0]);
}

TYPED_TEST(PartPool, AnInvalidDescUidFreesTheEntryAndConstructsNothing)
{
  this->cls->add_desc(this->blank);
  // With one description only uid 0 is valid: 1 is just past the end, and -1 appears in the
  // message as 4294967295 because it is printed unsigned.
  const int32_t uids[] = {1, 5, -1};
  for (int32_t uid : uids) {
    SCOPED_TRACE(uid);
    // Log and probe are new for each uid, so every round has to report its own failure.
    support::CaptureLog log;
    support::AssertProbe probe;
    EXPECT_EQ(this->create(uid), InvalidHandle);
    EXPECT_TRUE(log.contains(LogLevel::Error, "game.Entity",
                             "can't create \"" + this->name() + "\"-part, invalid desc-UID (" +
                                 std::to_string(uint32_t(uid)) + ")\n"))
        << log.text();
    EXPECT_TRUE(probe.reported("can't create entity-part"));
    EXPECT_EQ(this->stats().used, 0u);
  }
  // The entry went straight back: a one-entry pool still has room.
  this->cls->set_pool_size(1);
  EXPECT_NE(this->create(0), InvalidHandle);
}

TYPED_TEST(PartPool, StatsCountZombiesUntilThePurge)
{
  this->cls->set_pool_size(10);
  this->cls->add_desc(this->blank);
  Handle a = this->create(), b = this->create(), c = this->create();
  ASSERT_NE(c, InvalidHandle);
  this->cls->destroy(b, nullptr);
  const size_t entry = TypeParam::Pool::entry_size();
  game::PoolStats s = this->stats();
  EXPECT_EQ(s.capacity, 10u);
  // Two live parts and one zombie give 3 used, and the bytes follow that count. After the purge
  // both drop to 2.
  EXPECT_EQ(s.used, 3u);
  EXPECT_EQ(s.zombies, 1u);
  EXPECT_EQ(s.bytes_reserved, 10 * entry);
  EXPECT_EQ(s.bytes_used, 3 * entry);
  this->cls->purge_zombies();
  s = this->stats();
  EXPECT_EQ(s.used, 2u);
  EXPECT_EQ(s.zombies, 0u);
  EXPECT_EQ(s.bytes_used, 2 * entry);
  EXPECT_NE(this->cls->get(a), nullptr);
  EXPECT_EQ(this->cls->handle_of(this->cls->get(a)), a);
}

TYPED_TEST(PartPool, StaleForeignAndInvalidHandlesDoNothing)
{
  this->cls->set_pool_size(4);
  this->cls->add_desc(this->blank);
  const Handle part = this->create();
  this->cls->destroy(part, nullptr);
  const Handle other_type = game::make_handle(0x7E, 0, 0);
  // Index 4 in a pool of 4, whose last valid index is 3.
  const Handle past_end = game::make_handle(TypeParam::ObjectType, 1, 4);
  struct Case {
    const char* what;
    Handle h;
    const char* assertion; // null: nothing is reported
  };
  const Case cases[] = {
      {"zombie", part, "!e->zombie"},
      {"foreign type", other_type, "type == OT"},
      {"past the end", past_end, "index < _ObjectCount"},
      {"invalid", InvalidHandle, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::AssertProbe probe;
    this->cls->destroy(c.h, nullptr);
    this->cls->dump(c.h, 0);
    EXPECT_EQ(this->cls->get(c.h), nullptr);
    // The invalid handle is an accepted input and stays silent; the other three must trip the
    // named check.
    if (c.assertion) EXPECT_TRUE(probe.reported(c.assertion));
    else EXPECT_EQ(probe.count(), 0u);
  }
  // Still 1: destroying the zombie again did not count it twice.
  EXPECT_EQ(this->stats().zombies, 1u);
  this->cls->purge_zombies();
  // Of an earlier generation once the entry is reused.
  const Handle reused = this->create();
  // The generation check below is reached only if the new part took over the old entry, so this
  // has to hold first.
  ASSERT_EQ(game::handle_index(reused), game::handle_index(part));
  support::AssertProbe probe;
  this->cls->destroy(part, nullptr);
  EXPECT_TRUE(probe.reported("e->generation == gen"));
  EXPECT_NE(this->cls->get(reused), nullptr);
}

TYPED_TEST(PartPool, PoolSizesTheHandleCannotHoldOrThatComeTooLateAreRefused)
{
  struct Case {
    uint32_t size;
    bool accepted;
  };
  // The size must be below the index mask: 0xFFFFE (1048574) is the largest accepted, and 0xFFFFF
  // is already refused.
  const Case cases[] = {{0xFFFFFu, false}, {0xFFFFFFFFu, false}, {0xFFFFEu, true}, {5u, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Back to 7 in each round, so a refused size shows as 7 kept. This works because no part has
    // been created yet and the pool is not built.
    this->cls->set_pool_size(7);
    support::CaptureLog log;
    support::AssertProbe probe;
    this->cls->set_pool_size(c.size);
    EXPECT_EQ(this->stats().capacity, c.accepted ? c.size : 7u);
    EXPECT_EQ(probe.reported("max_cnt < handleIndexMask"), !c.accepted);
    if (!c.accepted)
      EXPECT_TRUE(log.contains(LogLevel::Error, "game",
                               "pool size " + std::to_string(c.size) + " of " + this->name() +
                                   "s is too large (at most 1048574), keeping 7\n"))
          << log.text();
    else EXPECT_EQ(log.count(LogLevel::Error), 0u);
  }

  this->cls->set_pool_size(3);
  this->cls->add_desc(this->blank);
  // The first part builds the pool, which fixes its size at 3 from here on.
  ASSERT_NE(this->create(), InvalidHandle);
  support::CaptureLog log;
  this->cls->set_pool_size(100);
  EXPECT_EQ(this->stats().capacity, 3u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "game",
                           "pool of " + this->name() + "s is already built, ignoring pool size 100 (keeping 3)\n"))
      << log.text();
  // The same size again is no change and no fault.
  support::CaptureLog quiet;
  this->cls->set_pool_size(3);
  EXPECT_EQ(quiet.count(LogLevel::Error), 0u);
  EXPECT_NE(this->create(), InvalidHandle);
  EXPECT_NE(this->create(), InvalidHandle);
  // One part from before and the two above fill the three entries, so the refused 100 did not
  // enlarge the pool.
  EXPECT_EQ(this->create(), InvalidHandle);
}

using Widgets = PartPool<WidgetClass>;

TEST_F(Widgets, DescUidsCountUpAndANullNodeAddsNothing)
{
  EXPECT_EQ(cls->add_desc(parse("part { count = 1 }")->child(0)), 0);
  EXPECT_EQ(cls->add_desc(parse("part { count = 2 }")->child(0)), 1);
  // A null node uses up no uid: the next description gets 2.
  EXPECT_EQ(cls->add_desc(nullptr), -1);
  EXPECT_EQ(cls->desc_count(), 2u);
  EXPECT_EQ(cls->add_desc(parse("part { label = \"third\" }")->child(0)), 2);
  EXPECT_EQ(cls->desc(1)->count, 2);
  EXPECT_EQ(cls->desc(2)->count, 3); // absent: the default
  EXPECT_STREQ(cls->desc(2)->label.c_str(), "third");
  // The hash must be filled along with the text when a label is loaded.
  EXPECT_EQ(cls->desc(2)->label.hash(), calc_hash("third"));
  EXPECT_EQ(cls->desc(3), nullptr);
}

TEST_F(Widgets, AReloadResetsInPlaceAndLeavesEarlierPartsAlone)
{
  const int32_t uid = cls->add_desc(parse("part { count = 7 ; label = \"big\" }")->child(0));
  // Kept across the reloads: the description is rewritten at this address, so pointers held by
  // existing parts stay valid and see the new values.
  const WidgetDesc* at = cls->desc(uint32_t(uid));
  const Handle part = create(uid);
  ASSERT_EQ(cls->count_of(part), 7);

  cls->reload_desc(uid, parse("part { label = \"small\" }")->child(0));
  EXPECT_EQ(cls->desc(uint32_t(uid)), at);
  EXPECT_EQ(at->count, 3); // the removed attribute has its default again
  EXPECT_STREQ(at->label.c_str(), "small");
  EXPECT_EQ(cls->count_of(part), 7);

  // A null node here resets every attribute to its default, unlike in add_desc, where it adds
  // nothing.
  cls->reload_desc(uid, nullptr);
  EXPECT_STREQ(at->label.c_str(), "plain");
  cls->reload_desc(uid + 1, parse("part { count = 9 }")->child(0)); // out of range: nothing
  cls->reload_desc(-1, parse("part { count = 9 }")->child(0));
  EXPECT_EQ(cls->desc_count(), 1u);
  EXPECT_EQ(at->count, 3);
}

TEST_F(Widgets, DescsKeepTheirAddressWhileTheTableGrows)
{
  cls->add_desc(parse("part { count = 11 }")->child(0));
  const WidgetDesc* first = cls->desc(0);
  const Handle part = create(0);
  std::vector<const WidgetDesc*> seen;
  // Enough additions to make the table grow while the part keeps its pointer to the first
  // description.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(cls->add_desc(blank), i + 1);
    seen.push_back(cls->desc(uint32_t(i + 1)));
  }
  // Under AddressSanitizer a moved table would make these reads faults.
  EXPECT_EQ(cls->desc(0), first);
  EXPECT_EQ(first->count, 11);
  EXPECT_EQ(cls->get(part)->desc, first);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(cls->desc(uint32_t(i + 1)), seen[size_t(i)]);
  EXPECT_EQ(cls->desc(1000)->count, 3);
}

TEST_F(Widgets, TheHandleAndOwnerExistBeforeTheConstructionAndUntilTheTeardown)
{
  cls->add_desc(blank);
  const Handle part = create();
  ASSERT_NE(part, InvalidHandle);
  EXPECT_EQ(cls->get(part)->owner_seen, entity);
  cls->destroy(part, nullptr);
  EXPECT_TRUE(cls->resolved_in_teardown);
  // The zombie's handle is a stale one: the second destroy and the count are reported and do nothing.
  support::AssertProbe probe;
  cls->destroy(part, nullptr);
  // One teardown despite two destroys: the second stopped at the zombie check.
  EXPECT_EQ(cls->calls, (std::vector<std::string>{"construct", "teardown"}));
  EXPECT_EQ(cls->count_of(part), -1);
  EXPECT_TRUE(probe.reported("!e->zombie"));
  EXPECT_EQ(cls->count_of(InvalidHandle), -1);
}

TEST_F(Widgets, RequestsAreNamedAndHashedOnce)
{
  EXPECT_EQ(game::request_name(game::Request::GetSkeletalMesh).hash(), calc_hash("GetSkeletalMesh"));
  EXPECT_STREQ(game::request_name(game::Request::SetAnimationData).c_str(), "SetAnimationData");
  // Compares addresses, not text: both calls must return the same stored name.
  EXPECT_EQ(&game::request_name(game::Request::GetRigidBody), &game::request_name(game::Request::GetRigidBody));
  game::PartQuery q;
  q.request = FixedName("GetCollisionObject");
  EXPECT_TRUE(game::is_request(&q, game::Request::GetCollisionObject));
  EXPECT_FALSE(game::is_request(&q, game::Request::GetRigidBody));
  EXPECT_FALSE(game::is_request(nullptr, game::Request::GetRigidBody));
}

TEST_F(Widgets, TheDebugClassIsRegisteredWithItsConfiguredPoolSize)
{
  gametest::EngineStandIns stand_ins;
  // Puts the real debug class in the first entry before initialize asks the entries for their
  // classes.
  game::engine_part_classes()[0].get = &game::debug_part_class;
  support::CaptureLog log(5);
  // Debug has a size of its own, 2000; Behaviour has none and gets the default of 64.
  game::Entity::initialize(parse("part_pool_size { default = 64 ; Debug = 2000 }"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "game.Entity", "added \"Debug\" part-class (pool-sz= 2'000)\n")) << log.text();
  EXPECT_TRUE(log.contains("added \"Behaviour\" part-class (pool-sz= 64)\n"));
  const game::PartClassEntry* debug = game::find_part_class(calc_hash("Debug"));
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->part_class, game::EntityPart::Debug::get_class());
  game::PoolStats s;
  debug->part_class->get_stats(&s);
  EXPECT_EQ(s.capacity, 2000u);
  const struct {
    const char* name;
    int32_t priority;
  } priorities[] = {{"Debug", 1000}, {"Collider", 1100}, {"Behaviour", 900}};
  for (const auto& p : priorities) EXPECT_EQ(game::find_part_class(calc_hash(p.name))->priority, p.priority) << p.name;
}

} // namespace entity_impl_test
