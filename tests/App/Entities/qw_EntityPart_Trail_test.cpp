// The trail part on an entity of the play harness: its sampling clock, the bounded history of the
// node's world positions, reused entries and descriptions that cannot make a history.
#include "App/Entities/qw_EntityPart_Trail.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"
#include "tests/App/Entities/qw_ShipFixture.h"
#include "tests/support/support_CaptureLog.h"

namespace ship_test {
namespace {

using game::Handle;
using Trail = qw::EntityPart::Trail;

class TrailParts : public ShipCase {
protected:
  // An entity of its own type with only a trail of the members, at the place.
  Handle spawn_trail(const std::string& members, const Vector3& at = {0, 0, 0})
  {
    const std::string type = "trailer" + std::to_string(++types);
    const std::string text = "entity { type = \"" + type + "\" part { type = \"qw.Trail\" ; id = \"trail\" " + members + " } }";
    DataTree tree;
    DataParser parser;
    EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "trail"));
    EXPECT_TRUE(game::Entity::add_prototype(tree.root_node()->child(0)));
    game::Entity::spawn(&entity, FixedName(type.c_str()), Matrix4::translation_matrix(at));
    Handle part;
    game::Entity::find_part(&part, entity, FixedName("trail"));
    return part;
  }
  qw::TrailPart* trail(Handle part) { return Trail::get_class()->get(part); }

  Handle entity = game::InvalidHandle;
  int types = 0;
};

TEST_F(TrailParts, SamplesAtTheIntervalAndKeepsTheNewest)
{
  const Handle part = spawn_trail("");
  qw::TrailPart* t = trail(part);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->_interval, 0.125f);
  // 0.125 down to exactly zero records nothing; every further 0.125 records one position.
  Trail::advance(*t, 0.125f);
  EXPECT_EQ(t->_samples.count(), 0u);
  for (int i = 1; i <= 40; ++i) {
    game::Entity::set_position(entity, float(i), 0.0f, 2.0f * float(i));
    Trail::advance(*t, 0.125f);
    ASSERT_EQ(t->_samples.count(), uint32_t(i < 16 ? i : 16)) << i;
  }
  // The last sixteen positions, oldest first, where the entity's node was.
  const Array<Vector3>* s = Trail::samples(part);
  ASSERT_NE(s, nullptr);
  for (uint32_t k = 0; k < 16; ++k) {
    const float i = float(25 + k);
    EXPECT_EQ((*s)[k], (Vector3{i, 0.0f, 2.0f * i})) << k;
  }
  // Read part way round, the history still comes oldest first.
  for (int i = 41; i <= 47; ++i) {
    game::Entity::set_position(entity, float(i), 0.0f, 2.0f * float(i));
    Trail::advance(*t, 0.125f);
  }
  s = Trail::samples(part);
  ASSERT_EQ(s->count(), 16u);
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ((*s)[k].x, float(32 + k)) << k;

  // A long frame records once and carries the remainder: -0.175 + 0.125 + 0.125.
  t->_countdown = 0.125f;
  t->_samples.clear();
  Trail::advance(*t, 0.3f);
  EXPECT_EQ(t->_samples.count(), 1u);
  EXPECT_FLOAT_EQ(t->_countdown, 0.075f);

  // The class's update runs every live part through the same clock.
  Trail::get_class()->update(0.1f);
  EXPECT_EQ(t->_samples.count(), 2u);
}

TEST_F(TrailParts, AReusedEntryStartsEmpty)
{
  const Handle first = spawn_trail("duration = 1 ; sample_count = 4");
  qw::TrailPart* t = trail(first);
  for (int i = 0; i < 10; ++i) Trail::advance(*t, 0.3f);
  EXPECT_EQ(t->_samples.count(), 4u);
  game::Entity::destroy(entity);
  game::Entity::update(0.0f);
  const Handle second = spawn_trail("duration = 1 ; sample_count = 8");
  ASSERT_EQ(trail(second), t) << "the freed entry is handed out again";
  EXPECT_EQ(t->_samples.count(), 0u);
  EXPECT_EQ(t->_interval, 0.125f);
}

// Counts up to sixteen keep their history in the part's entry, longer ones in a block: an entry reused
// across both keeps each count's newest positions, read part way round.
TEST_F(TrailParts, HistoriesInTheEntryAndInABlockKeepTheirNewestThroughReuse)
{
  struct Case {
    int count;
    int records;
  };
  const Case cases[] = {{20, 27}, {16, 21}, {4, 7}, {24, 31}, {1, 3}};
  qw::TrailPart* entry = nullptr;
  for (const Case& c : cases) {
    const Handle part = spawn_trail("duration = 1 ; sample_count = " + std::to_string(c.count));
    qw::TrailPart* t = trail(part);
    ASSERT_NE(t, nullptr) << c.count;
    if (entry) {
      EXPECT_EQ(t, entry) << "the freed entry is handed out again";
    }
    entry = t;
    EXPECT_EQ(t->_samples.count(), 0u) << c.count;
    EXPECT_GE(t->_samples.capacity(), uint32_t(c.count)) << c.count;
    for (int i = 1; i <= c.records; ++i) {
      game::Entity::set_position(entity, float(i), 0.0f, -float(i));
      Trail::get_class()->update(t->_interval * 1.5f);
    }
    const Array<Vector3>* s = Trail::samples(part);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count(), uint32_t(c.count)) << c.count;
    for (uint32_t k = 0; k < s->count(); ++k) {
      const float i = float(c.records - c.count + 1 + int(k));
      EXPECT_EQ((*s)[k], (Vector3{i, 0.0f, -i})) << c.count << " at " << k;
    }
    game::Entity::destroy(entity);
    game::Entity::update(0.0f);
  }
}

TEST_F(TrailParts, ADescriptionWithoutAHistoryKeepsTheDefaults)
{
  struct Case {
    const char* members;
    bool warned;
  };
  const Case cases[] = {
      {"sample_count = 0", true},  {"sample_count = -3", true},        {"duration = 0", true},
      {"duration = -1", true},     {"duration = 1 ; sample_count = 1", false},
  };
  for (const Case& c : cases) {
    support::CaptureLog log;
    qw::TrailPart* t = trail(spawn_trail(c.members));
    ASSERT_NE(t, nullptr) << c.members;
    EXPECT_EQ(log.contains(LogLevel::Warning, Trail::Channel, "make no history"), c.warned) << c.members;
    if (c.warned) {
      EXPECT_EQ(t->_desc->sample_count, 16) << c.members;
      EXPECT_EQ(t->_desc->duration, 2.0f) << c.members;
    } else {
      EXPECT_EQ(t->_interval, 1.0f);
    }
  }
}

} // namespace
} // namespace ship_test
