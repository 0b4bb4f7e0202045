// A flight over a kit level whose spawners place key spawners and shards: what the player meets.
#include "tests/App/Entities/qw_BehaviourFixture.h"

#include <map>
#include <set>
#include <string>

#include "App/Entities/qw_BehaviourClasses.h"

namespace qwbehave {

class BehaviourFlight : public BehaviourWorld {};

TEST_F(BehaviourFlight, KeysShowTheKeywordOrDecoysAndShardsLandBeforeTheShipComes)
{
  support::KitPrefab p;
  p.name = "canyon";
  p.depth = 60.0f;
  p.half_width = 30.0f;
  kit.add(p);
  ASSERT_TRUE(prototype("Key", R"(part { type = "Billboard" ; id = "bb" ; image = "celestial.z" })"));
  ASSERT_TRUE(prototype("KeyMarker", R"(part { type = "Behaviour" ; id = "brain" ; class_id = "qw.KeySpawner" })"));
  ASSERT_TRUE(prototype("Shard", R"(part { type = "StaticMesh" ; id = "mesh" }
      part { type = "Behaviour" ; id = "brain" ; class_id = "qw.ShardFall" })"));
  qw::KeyWord::set("sky");
  ASSERT_TRUE(start_level("world_limit { x_min = -20 ; x_max = 20 }\n"
                          "section { environment { prefab = canyon } "
                          "entity { period = 40 type { id = KeyMarker } spotless_spawn { enabled = true ; radius = 2 ; height = 2 } } "
                          "entity { period = 25 type { id = Shard } spotless_spawn { enabled = true ; radius = 2 ; height = 2 } } }",
                          7));
  play->place_player(0, 10, 0);
  qw::set_tracked_player(play->player);
  const uint32_t decoy = Color(1.0f, 0.5f, 0.6f, 1.0f).packed();
  std::set<Handle> keys_seen, shards_passed;
  uint32_t shards = 0;
  while (play->player_position().z < 900.0f) {
    play->frame();
    const float pz = play->player_position().z;
    for (Handle k : live_of_type("Key")) {
      if (!keys_seen.insert(k).second) continue;
      const Handle bb = part_of_class(k, "Billboard");
      const char letter = billboard_letter(bb);
      const uint32_t c = billboard_color(bb);
      SCOPED_TRACE(letter);
      if (letter == 's' || letter == 'k' || letter == 'y') {
        EXPECT_EQ(c, 0xFFFFFFFFu);
      } else {
        EXPECT_GE(letter, 'a');
        EXPECT_LE(letter, 'y');
        for (int shift = 0; shift < 32; shift += 8) EXPECT_NEAR(int(c >> shift & 0xFF), int(decoy >> shift & 0xFF), 1);
      }
    }
    for (Handle s : live_of_type("Shard")) {
      const Vector3 at = position_of(s);
      // Those put out within reach of the start fall while the ship is already on them.
      if (at.z > pz || at.z < 120.0f || shards_passed.count(s)) continue;
      shards_passed.insert(s);
      ++shards;
      // Reached by the ship: down on the floor (a shard without penetration rests on it).
      EXPECT_NEAR(at.y, 0.0f, 1e-3f) << at.z;
    }
  }
  EXPECT_GT(keys_seen.size(), 5u);
  EXPECT_GT(shards, 10u);
}

} // namespace qwbehave
