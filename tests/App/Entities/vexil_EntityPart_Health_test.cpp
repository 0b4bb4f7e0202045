// The health part on the bare entity system: hit points going down to zero and staying there, the
// depletion event sent within the call on every call that leaves zero, heals, the 32-bit limits and the
// dump line.
#include "App/Entities/vexil_EntityPart_Health.h"

#include <gtest/gtest.h>

#include <climits>

#include "Core/dbg_Log.h"
#include "tests/App/Entities/vexil_PartsFixture.h"
#include "tests/support/support_CaptureLog.h"

namespace vexil_test {
namespace {

using game::Handle;
using Health = vexil::EntityPart::Health;

// Drives Health parts on entities spawned from one-line descriptions, after start has been given
// their part class. Tests hit the parts with Health::damage, then compare its return value and
// later Health::hp reads with what SentEvents has recorded. That recorder lives as long as the
// test, so its list covers all parts spawned there until it is cleared.
class HealthParts : public PartsTest {
protected:
  void SetUp() override { start({Health::get_part_class()}); }
  Handle health(int32_t max_hp, Handle* entity = nullptr)
  {
    return spawn_part(Health::TypeName, "max_hp = " + std::to_string(max_hp), entity);
  }
  SentEvents events;
};

TEST_F(HealthParts, DamageStepsDownToZeroAndEveryCallAtZeroSendsTheEvent)
{
  // The events figure is the running total since the case began, not what this one step sent.
  struct Step {
    int32_t amount, left;
    size_t events;
  };
  struct Case {
    int32_t max_hp;
    std::vector<Step> steps;
  };
  // A negative amount heals, and the subtraction must not wrap: 3 - INT32_MIN is 2147483651, so
  // the result is held at INT32_MAX. From there a hit of INT32_MAX lands exactly on 0. With max_hp
  // = 0 the sum is 2147483648, one too many, and is held as well.
  const Case cases[] = {
      {3, {{1, 2, 0}, {1, 1, 0}, {1, 0, 1}, {1, 0, 2}}},
      {3, {{5, 0, 1}, {-2, 2, 1}}},         // clamped at 0 (not -2), a heal afterwards starts from 0
      {3, {{-2, 5, 0}, {0, 5, 0}}},         // heals go past max_hp; 0 on a full part changes nothing
      {1, {{1, 0, 1}, {0, 0, 2}}},          // 0 on an empty part still reports it empty
      {3, {{INT32_MIN, INT32_MAX, 0}, {INT32_MAX, 0, 1}}},
      {0, {{INT32_MIN, INT32_MAX, 0}, {-1, INT32_MAX, 0}}},
  };
  for (const Case& c : cases) {
    // The recorder is shared by the cases, so without this the totals would carry over.
    events.got.clear();
    const Handle part = health(c.max_hp);
    ASSERT_NE(part, game::InvalidHandle);
    EXPECT_EQ(Health::hp(part), c.max_hp);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      EXPECT_EQ(Health::damage(part, s.amount), s.left) << "max " << c.max_hp << " step " << i;
      EXPECT_EQ(Health::hp(part), s.left) << "max " << c.max_hp << " step " << i;
      EXPECT_EQ(events.count(Health::DepletedEvent), s.events) << "max " << c.max_hp << " step " << i;
    }
    EXPECT_EQ(events.got.size(), events.count(Health::DepletedEvent)) << "nothing else is sent";
  }
}

TEST_F(HealthParts, TheEventNamesThePartAndArrivesWithinTheCall)
{
  Handle entity = game::InvalidHandle;
  const Handle part = health(2, &entity);
  const Handle other = health(2);
  int32_t seen_hp = -1;
  Handle seen_entity = game::InvalidHandle;
  // Reads the part back from inside the send, which shows that the new hit points are stored
  // before the event goes out.
  events.react = [&](const game::Event& e) {
    const Handle h = e.params.get_handle(calc_hash("part"));
    seen_hp = Health::hp(h);
    game::Entity::from_part(&seen_entity, h);
  };
  Health::damage(other, 1);
  EXPECT_TRUE(events.got.empty());
  EXPECT_EQ(Health::damage(part, 2), 0);
  ASSERT_EQ(events.got.size(), 1u) << "sent at once, not queued for the world's update";
  EXPECT_EQ(events.got[0].part, part) << "the part's handle, not its entity's";
  EXPECT_NE(part, entity);
  EXPECT_EQ(seen_hp, 0) << "the listener sees the part already empty";
  EXPECT_EQ(seen_entity, entity);
  EXPECT_EQ(Health::hp(other), 1);
}

TEST_F(HealthParts, DefaultsDumpAndDeadHandles)
{
  const Handle plain = spawn_part(Health::TypeName, "");
  EXPECT_EQ(Health::hp(plain), 1) << "a description without max_hp keeps 1";
  const Handle part = health(7);
  Health::damage(part, 3);
  {
    support::CaptureLog log;
    Health::get_part_class()->dump(part, 2);
    EXPECT_TRUE(log.contains("  HP = 4 / 7\n")) << log.text();
  }
  EXPECT_EQ(Health::get_part_class()->query(part, nullptr), nullptr);
  Handle entity = game::InvalidHandle;
  game::Entity::from_part(&entity, part);
  game::Entity::destroy(entity);
  game::Entity::update(0.0f);
  EXPECT_EQ(Health::damage(game::InvalidHandle, 1), 0);
  // The list covers the whole test: the hit of 3 left 4 of 7, so no earlier call may have sent
  // anything either.
  EXPECT_TRUE(events.got.empty()) << "a dead handle sends nothing";
}

} // namespace
} // namespace vexil_test
