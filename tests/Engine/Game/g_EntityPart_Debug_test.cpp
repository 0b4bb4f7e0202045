#include "Engine/Game/g_EntityPart_Debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Engine/Game/g_Entity.h"
#include "tests/Engine/Game/g_GameFixture.h"
#include "tests/support/support_CaptureLog.h"

namespace debug_part_test {

using game::Handle;
using game::InvalidHandle;
using game::make_handle;

TEST(HandleText, NamesTheTypeIndexAndGenerationInAtMost29Characters)
{
  struct Case {
    Handle h;
    const char* text;
  };
  const Case cases[] = {
      {make_handle(1, 0, 12), "Entity-12 gen.0"},
      {make_handle(61, 3, 42), "Behaviour-42 gen.3"},
      {make_handle(2, 1, 0), "Debug-0 gen.1"},
      {InvalidHandle, "<unknown>-1048575 gen.15"},
      // 31 characters in full: the text ends with the point after "gen".
      {make_handle(28, 15, 1048574), "SegmentBillboard-1048574 gen."},
      // The fixed-constraint tag has no name in the table; 62 has one though no part uses it.
      {make_handle(35, 2, 9), "<unknown>-9 gen.2"},
      {make_handle(62, 0, 1), "BehaviourEvent-1 gen.0"},
      {make_handle(201, 4, 3), "<unknown>-3 gen.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char text[32];
    // With no zero byte in the buffer beforehand, the string comparison passes only if handle_text
    // writes its own terminator, also for the cut text of 29 characters.
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(game::handle_text(text, c.h), text);
    EXPECT_STREQ(text, c.text);
    // The last byte of the 32 is never written.
    EXPECT_EQ(text[31], '#');
  }
}

class DebugParts : public gametest::GameTest {
protected:
  void SetUp() override
  {
    GameTest::SetUp();
    stand_ins = std::make_unique<gametest::EngineStandIns>();
    game::Entity::initialize(nullptr);
    debug = std::make_unique<game::EntityPart::Debug>();
    game::Entity::register_part_class(debug.get());
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    // Destroyed parts linger as zombies until an update, so this one must run while the class
    // registered by raw pointer still exists. Resetting debug first would leave the entity system
    // with a dangling class.
    game::Entity::update(0.0f);
    debug.reset();
    stand_ins.reset();
    GameTest::TearDown();
  }
  std::unique_ptr<gametest::EngineStandIns> stand_ins;
  std::unique_ptr<game::EntityPart::Debug> debug;
};

TEST_F(DebugParts, ReadNothingOfTheirNodeAndDumpOnlyTheirLine)
{
  const DataNode* root = parse(R"(entity { type = "probe"
      part { type = "Debug" ; id = "plain" }
      part { type = "Debug" ; id = "placed" ; spawn_event = "boom"
             attach { locator = "hand" } local_xform { offset { x = 5 } scale { y = 0 } } } })");
  ASSERT_TRUE(game::Entity::add_prototype(root->child(0)));
  Handle e;
  ASSERT_NE(game::Entity::spawn(&e, FixedName("probe"), Matrix4()), InvalidHandle);
  ASSERT_EQ(game::Entity::part_count(e), 2u);
  EXPECT_EQ(debug->desc_count(), 2u);

  Handle parts[2];
  for (uint32_t i = 0; i < 2; ++i) {
    game::Entity::part_at(&parts[i], e, i);
    EXPECT_EQ(game::handle_type(parts[i]), game::otDebug);
    const game::DebugPart* p = debug->get(parts[i]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->items.count(), 0u);
    EXPECT_EQ(p->counter, 0u);
  }
  // The placed one hangs nothing anywhere: the entity's node has no children.
  EXPECT_EQ(game::Entity::get_node(e)->_children.count(), 0u);

  support::CaptureLog log;
  game::Entity::dump(e, 0);
  const std::string text = log.text();
  // Only the end of the dump is compared, since the entity's own lines come first. The two part
  // lines must be adjacent and last, so a part that printed its spawn_event or attach data would
  // fail here.
  const std::string tail = "    [0] \"plain\"  Debug\n    [1] \"placed\"  Debug\n";
  ASSERT_GE(text.size(), tail.size()) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;

  game::Entity::destroy(e);
  game::PoolStats s;
  debug->get_stats(&s);
  // No update has run since destroy, so both instances still count as zombies; the one in TearDown
  // comes later.
  EXPECT_EQ(s.zombies, 2u);
}

} // namespace debug_part_test
