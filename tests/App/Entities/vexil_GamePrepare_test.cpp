// The course builder's level start: the random streams and prefab choices, entity-type macros, spots
// and locators taken from the marker sets, property sets, and the content faults it survives.
#include <gtest/gtest.h>

#include <string>

#include "App/Data/vexil_Level.h"
#include "App/Entities/vexil_Game.h"
#include "Core/core_Hash.h"
#include "Engine/Game/g_PropSet.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"

namespace {

using support::kit_marker;
using support::kit_spot;
using vexil::Game;

// Fixture for the level-start cases. It registers the entity types that the level texts below
// name; each case then fills the kit with prefabs and only afterwards calls start_level, because
// sections look their prefabs up by name.
class GameStart : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    // A fatal assertion in SetUp makes gtest skip the test body, so no case runs with entity types
    // that failed to register.
    ASSERT_TRUE(support::CourseKit::add_prototypes({"a", "b", "x", "y", "Rock01"}));
  }
  Game& game() { return Game::instance(); }
  // Returns a plain description which the case can still alter (depth, locators, markers); it has
  // no effect until it is passed to kit.add.
  support::KitPrefab prefab(const std::string& name, float depth = 30.0f)
  {
    support::KitPrefab p;
    p.name = name;
    p.depth = depth;
    return p;
  }
};

// Rebuilds the expected generators by hand beside the game's own and compares draw after draw, so
// a change in seeding, or in the number or order of draws at level start, shows up here.
TEST_F(GameStart, SeedGivesTheThreeStreamsAndEachSectionsPrefabChoice)
{
  kit.add(prefab("p0"));
  kit.add(prefab("p1"));
  kit.add(prefab("p2"));
  // The section text is used twice unchanged, so only the section index can make the two choices
  // differ.
  const std::string section = "section { length = 100 environment { prefab = p0 ; weight = 1 } "
                              "environment { prefab = p1 ; weight = 2 } environment { prefab = p2 ; weight = 3 } }\n";
  ASSERT_TRUE(start_level(section + section, 5));

  // Section i's choice: seeded from i * 0xDEADBABE ^ seed, then shifted by a draw of stream 1.
  Random s1(0x11111114u);
  // Same order as the environment blocks above: entry k is the weight of prefab pk.
  const float w[3] = {1, 2, 3};
  RandomChoice expect[2];
  for (uint32_t i = 0; i < 2; ++i) {
    // With seed 5, section 0 is seeded with 0 ^ 5 = 5 and section 1 with 0xDEADBABE ^ 5 =
    // 0xDEADBABB.
    expect[i].generator().set_seed((i * 0xDEADBABEu) ^ 5u);
    expect[i].set_weights(w, 3);
    // Both sections draw from the same s1, so the loop must run in section order. The draws also
    // leave s1 advanced, as the game's stream 1 is after the start, which the last comparison
    // relies on.
    expect[i].skip(&s1);
    expect[i].set_no_repeat();
  }
  EXPECT_EQ((1u * 0xDEADBABEu) ^ 5u, 0xDEADBABBu);
  for (uint32_t i = 0; i < 2; ++i)
    for (int k = 0; k < 50; ++k) ASSERT_EQ(game().section(i).choice.next(), expect[i].next()) << i << " " << k;

  // Streams 0 and 2 are compared with fresh generators, so the level start must not have drawn
  // from them. s1 is carried over from above with the sections' draws already taken.
  Random s0(5u), s2(0x22222227u);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(game().stream(0).next_u32(), s0.next_u32()) << k;
    EXPECT_EQ(game().stream(1).next_u32(), s1.next_u32()) << k;
    EXPECT_EQ(game().stream(2).next_u32(), s2.next_u32()) << k;
  }
}

TEST_F(GameStart, MacroDefinedTwiceKeepsTheFirstAndWarnsOnce)
{
  kit.add(prefab("p0"));
  support::CaptureLog log;
  // N mixes both separators and puts blanks around the comma: "b;a , x" must give three names, the
  // last a bare "x".
  ASSERT_TRUE(start_level("entity_type_macro { name = M ; value = \"x,y\" }\n"
                          "entity_type_macro { name = M ; value = \"a\" }\n"
                          "entity_type_macro { name = N ; value = \"b;a , x\" }\n"
                          "section { environment { prefab = p0 } }",
                          1));
  EXPECT_EQ(log.count("entity-type macro \"M\" duplicate detected, ignoring second definition"), 1u) << log.text();
  ASSERT_EQ(game().macro_count(), 2u);
  // Two names, x and y, show that the second definition of M neither replaced the first nor was
  // appended to it.
  ASSERT_EQ(game().macro(0).types.count(), 2u);
  EXPECT_STREQ(game().macro(0).types[0].c_str(), "x");
  EXPECT_STREQ(game().macro(0).types[1].c_str(), "y");
  ASSERT_EQ(game().macro(1).types.count(), 3u);
  EXPECT_STREQ(game().macro(1).types[2].c_str(), "x");
}

// An ordinary spot accepts every name in its list with macros expanded. An always-spawn spot keeps
// less: the macro's names if the list holds a macro, wherever it stands, otherwise just the first
// name.
TEST_F(GameStart, SpotTypesFollowTokensAndMacros)
{
  support::KitPrefab p = prefab("p0");
  // Spots at distinct places; the table below reads them back in marker order.
  p.markers = {kit_spot(1, 0, 1, "a;M"), kit_spot(2, 0, 2, "a;M", true), kit_spot(3, 0, 3, "a,b", true),
               kit_spot(4, 0, 4, "M;a", true), kit_spot(5, 0, 5), kit_spot(6, 0, 6, "b")};
  kit.add(p);
  ASSERT_TRUE(start_level("entity_type_macro { name = M ; value = \"x,y\" }\n"
                          "section { environment { prefab = p0 } }",
                          1));
  const Game::EnvElem& e = *game().section(0).env_elem[0];

  struct SpotCase {
    uint32_t spot;
    std::vector<const char*> accepts;
  };
  // Ordinary and always-spawn spots are held in separate arrays, each numbered from 0 in marker
  // order. So spots 0, 1 and 2 are the markers at x = 1, 5 and 6; the one without a type list has
  // an empty set of types.
  const SpotCase spots[] = {{0, {"a", "x", "y"}}, {1, {}}, {2, {"b"}}};
  ASSERT_EQ(e.spots.count(), 3u);
  for (const SpotCase& c : spots) {
    const Game::SpotTypes& t = e.spot_types[c.spot];
    ASSERT_EQ(t.count, c.accepts.size()) << c.spot;
    for (uint32_t k = 0; k < t.count; ++k) EXPECT_EQ(t.hash[k], calc_hash(c.accepts[k])) << c.spot << " " << k;
  }
  // Ties the index to the place: spot 1 is the fifth marker, as the three always-spawn markers
  // before it are not counted here.
  EXPECT_FLOAT_EQ(e.spots[1].translation().x, 5.0f);

  struct AlwaysCase {
    uint32_t spot;
    std::vector<const char*> names;
  };
  // The markers at x = 2, 3 and 4. "a;M" and "M;a" both give x and y without a, while "a,b" gives
  // a alone. These are kept as names, not as hashes like the ordinary spots.
  const AlwaysCase always[] = {{0, {"x", "y"}}, {1, {"a"}}, {2, {"x", "y"}}};
  ASSERT_EQ(e.always_spots.count(), 3u);
  for (const AlwaysCase& c : always) {
    const Game::AlwaysTypes& t = e.always_types[c.spot];
    ASSERT_EQ(t.count, c.names.size()) << c.spot;
    for (uint32_t k = 0; k < t.count; ++k) EXPECT_STREQ(t.name[k].c_str(), c.names[k]) << c.spot << " " << k;
  }
}

TEST_F(GameStart, DuplicateSpotsDropAndTheLastMarkerSetSuppliesSpotsButLocatorsAdd)
{
  support::KitPrefab p = prefab("p0");
  // The second spot is 0.00005 from the first and counts as its duplicate although its type
  // differs; the third shares x and y but lies 4 further on in z, so it stays.
  p.markers = {kit_spot(1, 0, 5, "a"), kit_spot(1.00005f, 0, 5, "b"), kit_spot(1, 0, 9, "b"),
               kit_marker("locator_start", 2, 3, 4)};
  support::KitPrefab extra = prefab("p0x");
  // Without the kit's own locators, this set's only locator is the locator_end_b given below,
  // which makes its share in the combined prefab easy to tell.
  extra.locators = false;
  extra.markers = {kit_spot(-7, 0, 12, "b"), kit_marker("locator_end_b", 10, 0, 30), kit_marker("nospawn", 0, 0, 15, 4, 2, 3)};
  kit.add(p);
  kit.add(extra);
  support::CaptureLog log;
  ASSERT_TRUE(start_level("env_prefab { uid = both ; visual = p0 ; marker_set = \"p0_mk;p0x_mk\" }\n"
                          "section { environment { prefab = p0 } environment { prefab = both } }",
                          1));
  // The duplicate pair sits in p0_mk, which both environments use, hence two warnings from one
  // pair.
  EXPECT_EQ(log.count("duplicate Entity-spot detected in \"p0\", ignoring dup (0 == "), 2u) << log.text();

  const Game::EnvElem& single = *game().section(0).env_elem[0];
  ASSERT_EQ(single.spots.count(), 2u);
  EXPECT_FLOAT_EQ(single.spots[1].translation().z, 9.0f);
  ASSERT_EQ(single.starts.count(), 1u);

  const Game::EnvElem& both = *game().section(0).env_elem[1];
  // Only the spot of p0x_mk is left: a later set that has spots replaces the earlier ones, whereas
  // the ends below add up.
  ASSERT_EQ(both.spots.count(), 1u);
  EXPECT_FLOAT_EQ(both.spots[0].translation().x, -7.0f);
  ASSERT_EQ(both.ends.count(), 2u); // the first set's end and the second's
  EXPECT_FLOAT_EQ(both.ends[1].translation().x, 10.0f);
  EXPECT_EQ(both.starts.count(), 1u);
  ASSERT_EQ(both.nospawn.count(), 1u);
  // The volume's radius is the marker's 4, stored squared as 16; its half height is the 2.
  EXPECT_FLOAT_EQ(both.nospawn[0].radius_sq, 16.0f);
  EXPECT_FLOAT_EQ(both.nospawn[0].half_height, 2.0f);
}

// Running out of property sets must not fail the start: the types that come too late go without
// one, and each refusal is logged.
TEST_F(GameStart, PropertySetsRunOutAfter1024)
{
  kit.add(prefab("p0"));
  // 9 sections of 8 spawners of 16 types with a variable each: 1152 asks of a pool of 1024.
  std::string spawner = "entity { period = 5";
  // Each type's hp equals its index within the spawner, so the value read back later tells which
  // type a set belongs to.
  for (int t = 0; t < 16; ++t) spawner += " type { id = Rock01 ; var { name = hp ; value = " + std::to_string(t) + " } }";
  spawner += " }";
  std::string section = "section { environment { prefab = p0 }";
  for (int s = 0; s < 8; ++s) section += " " + spawner;
  section += " }\n";
  std::string text;
  for (int i = 0; i < 9; ++i) text += section;
  support::CaptureLog log;
  ASSERT_TRUE(start_level(text, 1));
  // One message for each refused ask: 128, which is the whole ninth section of 8 spawners with 16
  // types.
  EXPECT_EQ(log.count("can't alloc more than 1024 props-sets"), 1152u - 1024u);
  EXPECT_EQ(game().prop_sets_in_use(), 1024u);

  // The 1024th ask (section 7, spawner 7, type 15) got the last slot; the next has none.
  const Game::Spawner& last_with = game().section(7).spawners[7];
  // Sets are handed out in level order, so the index is (7 * 8 + 7) * 16 + 15 = 1023, the last
  // slot.
  EXPECT_EQ(last_with.prop_set[15], 1023);
  const game::PropSet* set = game().prop_set(last_with.prop_set[15]);
  ASSERT_NE(set, nullptr);
  EXPECT_FLOAT_EQ(set->get_float(calc_hash("hp")), 15.0f);
  // -1 marks a type that has no property set, so it must be checked before being used as an index.
  EXPECT_EQ(game().section(8).spawners[0].prop_set[0], -1);

  game().reset_sections();
  game().release_tiles();
  EXPECT_EQ(game().prop_sets_in_use(), 0u);
}

// Content the builder must survive: each case starts (or refuses to start) the level, logs what went
// wrong, and lays the course it can without hanging.
TEST_F(GameStart, ContentFaultsAreReportedAndNeverStallTheCourse)
{
  support::KitPrefab good = prefab("good");
  support::KitPrefab flat = prefab("flat");
  flat.locators = false;
  flat.depth = 0.0f; // a visual without depth: its end would sit on its begin
  support::KitPrefab backwards = prefab("backwards");
  backwards.locators = false;
  // Begin and end are 0.0005 apart, which is too close to lay a course with; as it is the level's
  // only prefab, the start is refused.
  backwards.markers = {kit_marker("locator_begin", 0, 0, 20), kit_marker("locator_end", 0, 0, 20.0005f)};
  support::KitPrefab typeless = prefab("typeless");
  // The first always-spawn spot has no type and is dropped; the second is valid and must survive,
  // hence the count of 1 checked below.
  typeless.markers = {kit_spot(0, 0, 5, "", true), kit_spot(1, 0, 6, "a", true)};
  for (const auto& p : {good, flat, backwards, typeless}) kit.add(p);

  // One row of the table. The logged strings are fragments searched for in the log, and
  // prefabs_in_section_0 is compared only where the level starts.
  struct FaultCase {
    const char* name;
    std::string level;
    bool starts;
    std::vector<std::string> logged;
    uint32_t prefabs_in_section_0;
  };
  const FaultCase cases[] = {
      {"missing prefab", "section { environment { prefab = nosuch ; weight = 5 } environment { prefab = good } }", true,
       {"there's no env.prefab named \"nosuch\" in level, aborting"}, 1},
      {"only a missing prefab", "section { environment { prefab = nosuch } }", false,
       {"there's no env.prefab named \"nosuch\" in level, aborting", "section 0 has no env.prefab it can lay"}, 0},
      {"flat visual", "section { environment { prefab = flat } environment { prefab = good } }", true,
       {"env.prefab \"flat\": end 0 at z"}, 1},
      {"locators too close", "section { environment { prefab = backwards } }", false,
       {"begin-end locators too close (marker-set \"backwards_mk\")"}, 0},
      {"weights of 0 and below", "section { environment { prefab = good ; weight = 3 } environment { prefab = typeless ; weight = 0 } "
       "environment { prefab = typeless ; weight = -2 } }", true,
       {"env.prefab \"typeless\" has weight 0 in section 0, dropping it", "has weight -2"}, 1},
      {"always spot without type", "section { environment { prefab = typeless } }", true,
       {"always-spawn Entity-spot"}, 1},
      {"spawner of period 0", "section { environment { prefab = good } entity { period = 0 type { id = a } } }", true,
       {"section 0 spawner 0 has no types or a period of 0, dropping it"}, 1},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    support::CaptureLog log;
    support::AssertProbe probe;
    // EXPECT rather than ASSERT, so that a failing case still reaches the cleanup at the end of
    // the loop and the next case begins from a clean game.
    EXPECT_EQ(start_level(c.level, 7), c.starts);
    for (const std::string& line : c.logged) EXPECT_TRUE(log.contains(line)) << log.text();
    if (c.starts) {
      EXPECT_EQ(game().section(0).env_elem.count(), c.prefabs_in_section_0);
      if (std::string(c.name) == "always spot without type") {
        EXPECT_EQ(game().section(0).env_elem[0]->always_spots.count(), 1u);
      }
      if (std::string(c.name) == "spawner of period 0") { EXPECT_EQ(game().section(0).spawners.count(), 0u); }
    } else {
      // A refused start leaves no sections behind, not even the faulty one.
      EXPECT_EQ(game().section_count(), 0u);
    }
    // Two seconds of flight: a course where it started, nothing where it did not.
    for (int f = 0; f < 120; ++f) play->frame();
    // Being laid more than 300 ahead of the player shows that the course kept growing despite the
    // dropped content.
    if (c.starts) EXPECT_GT(game().get_laid_end_z(), play->player_position().z + 300.0f);
    else EXPECT_EQ(game().placed_count(), 0u);
    // All cases share one SetUp, so sections, tiles and the player's place are put back by hand;
    // the kit's prefabs stay for the next case.
    game().reset_sections();
    game().clear();
    play->place_player(0, 10, 0);
  }
}

TEST_F(GameStart, StatusNamesTheLastTileAndCountsSectionsWhenTheCourseIsDone)
{
  kit.add(prefab("canyon_long_name_here_x", 30));
  // One 30 deep tile leaves the section's 50 unfilled, so a second is laid; is_last then ends the
  // course.
  ASSERT_TRUE(start_level("section { length = 50 ; is_last = true environment { prefab = canyon_long_name_here_x } }", 3));
  Game::Status s;
  game().get_status(&s);
  // Before the first frame the section is already current, but no tile is laid and the text is
  // empty.
  EXPECT_EQ(s.placed, 0u);
  EXPECT_EQ(s.section, 0);
  EXPECT_FLOAT_EQ(s.section_length, 50.0f);
  EXPECT_EQ(s.text_length, 0u);

  play->frame();
  game().get_status(&s);
  EXPECT_EQ(s.placed, 2u); // 60 deep passes the section's 50: the course is complete
  EXPECT_EQ(s.pooled, 2u);
  EXPECT_EQ(s.section, 1); // no current section: the section count
  EXPECT_FLOAT_EQ(s.laid, 0.0f);
  EXPECT_FLOAT_EQ(s.section_length, 0.0f);
  // "{002} " takes 6 characters and "canyon_long_name_here" 21, so the closing "_x" is lost.
  EXPECT_STREQ(s.text, "{002} canyon_long_name_here"); // cut to 27 characters
  EXPECT_EQ(s.text_length, 27u);
}

} // namespace
