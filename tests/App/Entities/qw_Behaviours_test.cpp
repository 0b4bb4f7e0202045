// The behaviour set: the classes through the Behaviour part's table, the player record and its tests,
// and the keyword's letters.
#include "tests/App/Entities/qw_BehaviourFixture.h"

#include <string>

namespace qwbehave {

// Exercises state that outlives a single call: the table of behaviour classes, the keyword with
// its collected marks, and the tracked player record. The class tests empty the table, register
// the set, look each class up by the hash of its name, then create and destroy a bare object. The
// keyword and player tests make their calls in sequence, so later checks rest on what earlier
// calls left behind. The last test goes through a spawned entity instead, where the behaviour has
// a part to belong to.
TEST(BehaviourSet, TheNineteenClassesRegisterInOrderAndAnswerTheirNames)
{
  game::Behaviour::reset_classes();
  qw::register_behaviours();
  const char* const names[] = {"qw.KeySpawner", "qw.PortalSpawner", "qw.TechSpawner", "qw.FadeOut", "qw.TechBase01",
                               "qw.TechBase02", "qw.ShardFall", "qw.RollingStone", "qw.RockLauncher", "qw.Golem",
                               "qw.Bot", "qw.Bog", "qw.BogBase", "qw.Dolem", "qw.Drift", "qw.Turret",
                               "qw.RandomSkeletalPose", "qw.Demon19", "qw.BogTurret"};
  ASSERT_EQ(std::size(names), size_t(qw::BehaviourClassCount));
  for (uint32_t i = 0; i < qw::BehaviourClassCount; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(qw::behaviour_class_name(i), names[i]);
    const game::Behaviour::ClassEntry* c = game::Behaviour::find_class(calc_hash(names[i]));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, names[i]);
    support::CaptureLog quiet;
    game::Behaviour* b = c->create();
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->class_name(), names[i]);
    // A bare create() belongs to no entity, so the handle must start invalid; spawning through an
    // entity is what gives it a real one.
    EXPECT_EQ(b->part, InvalidHandle);
    c->destroy(b);
  }
  game::Behaviour::reset_classes();
}

TEST(BehaviourSet, EveryClassIsBuiltAndMadeWithoutAWord)
{
  game::Behaviour::reset_classes();
  qw::register_behaviours();
  // Opened after registration, so it holds just what creating and destroying the objects writes.
  support::CaptureLog log;
  for (uint32_t i = 0; i < qw::BehaviourClassCount; ++i) {
    const game::Behaviour::ClassEntry* c = game::Behaviour::find_class(calc_hash(qw::behaviour_class_name(i)));
    ASSERT_NE(c, nullptr);
    game::Behaviour* b = c->create();
    c->destroy(b);
  }
  EXPECT_EQ(log.count("is not built yet"), 0u);
  // Stricter than the count above: a line of any level or wording fails here.
  EXPECT_EQ(log.lines().size(), 0u);
  game::Behaviour::reset_classes();
}

TEST(KeyWordLetters, CollectingMarksEveryPositionOnceAndLeavesTheRest)
{
  qw::KeyWord::set("banana");
  EXPECT_EQ(qw::KeyWord::key_count(), 6u);
  // Distinct letters still to collect, in order of first appearance: banana gives ban, not six
  // letters.
  auto letters = [] {
    std::string s;
    for (uint32_t i = 0; i < qw::KeyWord::letters_to_spawn_count(); ++i) s += qw::KeyWord::letter_to_spawn(i);
    return s;
  };
  auto marks = [] {
    std::string s;
    // Eight positions are read for a six-letter word, so the last two show that an index past the
    // end answers false.
    for (uint32_t i = 0; i < 8; ++i) s += qw::KeyWord::is_collected(i) ? 'x' : '.';
    return s;
  };
  EXPECT_EQ(letters(), "ban");
  EXPECT_EQ(marks(), "........");
  EXPECT_TRUE(qw::KeyWord::collect_letter('a'));
  EXPECT_EQ(marks(), ".x.x.x..");
  EXPECT_EQ(letters(), "bn");
  // False covers both a letter already taken and one the word lacks; neither call may change the
  // marks.
  EXPECT_FALSE(qw::KeyWord::collect_letter('a'));
  EXPECT_FALSE(qw::KeyWord::collect_letter('z'));
  EXPECT_EQ(marks(), ".x.x.x..");
  EXPECT_EQ(letters(), "bn");
  EXPECT_FALSE(qw::KeyWord::is_complete());
  EXPECT_TRUE(qw::KeyWord::collect_letter('b'));
  EXPECT_TRUE(qw::KeyWord::collect_letter('n'));
  EXPECT_TRUE(qw::KeyWord::is_complete());
  EXPECT_EQ(letters(), "");

  // A new level starts over.
  qw::KeyWord::set("banana");
  EXPECT_EQ(marks(), "........");
  EXPECT_EQ(letters(), "ban");
}

TEST(KeyWordLetters, EmptyAndOverlongKeywords)
{
  qw::KeyWord::set("");
  // With no letters left to collect, an empty keyword counts as complete at once.
  EXPECT_TRUE(qw::KeyWord::is_complete());
  EXPECT_FALSE(qw::KeyWord::is_collected(0));
  EXPECT_EQ(qw::KeyWord::letters_to_spawn_count(), 0u);

  // Sixteen letters from a level record: the first fourteen are kept, with a warning.
  support::CaptureLog log;
  qw::KeyWord::set("abcdefghijklmnop");
  EXPECT_EQ(log.count("key word \"abcdefghijklmnop\" has 16 letters: only the first 14 are used"), 1u);
  EXPECT_EQ(qw::KeyWord::key_count(), 14u);
  EXPECT_STREQ(qw::KeyWord::text(), "abcdefghijklmn");
  EXPECT_EQ(qw::KeyWord::letters_to_spawn_count(), 14u);
  // The letter o was fifteenth and fell to the cut, so it cannot be collected.
  EXPECT_FALSE(qw::KeyWord::collect_letter('o'));
  EXPECT_FALSE(qw::KeyWord::is_collected(14));
  EXPECT_FALSE(qw::KeyWord::is_collected(15));
  qw::KeyWord::set("");
}

TEST(PlayerRecord, TrackingGivesTheVelocityAndTheTimeToReach)
{
  qw::set_tracked_player(Matrix4::translation_matrix(Vector3(0, 0, 0)));
  // 50 units along z in 0.5 s give 100 units a second, and the player now stands at z 50.
  qw::track_player(Matrix4::translation_matrix(Vector3(0, 0, 50)), 0.5f);
  EXPECT_FLOAT_EQ(qw::tracked_player_velocity().z, 100.0f);
  struct Case {
    float z, seconds;
    bool reaches;
  };
  // 100 / 100 is not below 1; 99 / 100 is.
  for (const Case& c : {Case{150, 1, false}, Case{149, 1, true}, Case{-49, 1, true}, Case{500, 4.6f, true}, Case{500, 4.4f, false}}) {
    SCOPED_TRACE(c.z);
    // z 500 is 450 away, 4.5 s, so 4.6 passes and 4.4 does not. z -49 lies 99 behind the player
    // and still counts, so the sign of the distance does not matter here.
    EXPECT_EQ(qw::player_reaches_within(Vector3(0, 0, c.z), c.seconds), c.reaches);
  }
  // Height is ignored: 3 across and 4 along give 5, although y is 99.
  EXPECT_FLOAT_EQ(qw::player_horizontal_distance(Vector3(3, 99, 54)), 5.0f);
  EXPECT_TRUE(qw::player_passed(Vector3(0, 0, 49)));
  EXPECT_FALSE(qw::player_passed(Vector3(0, 0, 50)));

  // No time passed: the transform is taken, the speed is zero, nothing is reached.
  qw::track_player(Matrix4::translation_matrix(Vector3(1, 2, 80)), 0.0f);
  EXPECT_FLOAT_EQ(qw::tracked_player_velocity().z, 0.0f);
  EXPECT_FLOAT_EQ(qw::tracked_player().translation().z, 80.0f);
  EXPECT_FALSE(qw::player_reaches_within(Vector3(0, 0, 81), 100.0f));

  // Moving away never reaches.
  qw::track_player(Matrix4::translation_matrix(Vector3(1, 2, 70)), 0.1f);
  // Going from z 80 to 70 in 0.1 s makes the z speed about -100, and that alone gives false,
  // whatever the generous time limit.
  EXPECT_FALSE(qw::player_reaches_within(Vector3(0, 0, 0), 100.0f));

  // Setting the player, unlike tracking it, drops the speed left by the previous step.
  qw::set_tracked_player(Matrix4::translation_matrix(Vector3(0, 0, 5)));
  EXPECT_FLOAT_EQ(qw::tracked_player_velocity().z, 0.0f);
  qw::reset_behaviour_state();
  EXPECT_TRUE(qw::is_player_alive());
  qw::mark_player_dead();
  EXPECT_FALSE(qw::is_player_alive());
}

// A behaviour of the set, spawned through the part, sees its part set before its spawn.
class BehaviourParts : public BehaviourWorld {};

TEST_F(BehaviourParts, SpawnSeesItsPartAndTheDumpNamesTheClass)
{
  lay_floor();
  ASSERT_TRUE(prototype("rb.TechCube01", ""));
  const Handle e = marker("qw.TechBase01");
  game::Behaviour* b = object_of(e);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->part, brain(e));
  EXPECT_STREQ(b->class_name(), "qw.TechBase01");
}

} // namespace qwbehave
