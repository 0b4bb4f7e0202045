// A flight over a kit level whose spawners put golems, bots and turrets on the tiles' spots: what the
// player meets and what stays behind.
#include "tests/App/Entities/qw_MonsterFixture.h"

#include <map>
#include <set>

#include "App/Entities/qw_MonsterClasses.h"
#include "App/Entities/vexil_Common.h"

namespace qwbehave {

class MonsterFlight : public MonsterWorld {};

TEST_F(MonsterFlight, TurretsFireBotsStopAtTheWallsGolemsStepAndWhatIsBehindGoes)
{
  // Spots facing +x, the bots' 20 short of the wall at x = 30.
  auto facing_x = [](pack::MarkerSet2Marker m) {
    m.rot[1] = 0.70710678f;
    m.rot[3] = 0.70710678f;
    return m;
  };
  support::KitPrefab p;
  p.name = "gorge";
  p.depth = 60.0f;
  p.half_width = 30.0f;
  p.markers = {facing_x(support::kit_spot(10, 10, 20, "Bot")), facing_x(support::kit_spot(-25, 0, 40, "Golem")),
               support::kit_spot(0, 0, 5, "Turret")};
  kit.add(p);
  ASSERT_TRUE(start_level("world_limit { x_min = -20 ; x_max = 20 }\n"
                          "section { environment { prefab = gorge } "
                          "entity { period = 60 type { id = Bot } } "
                          "entity { period = 120 type { id = Golem } } "
                          "entity { period = 60 type { id = Turret } } }",
                          3));
  play->place_player(0, 10, 0);
  qw::set_tracked_player(play->player);
  std::set<Handle> bots, stopped, missiles, golems;
  std::map<Handle, float> turrets;
  size_t steps = 0;
  while (play->player_position().z < 1200.0f) {
    play->frame();
    for (Handle h : live_of_type("Bot")) {
      bots.insert(h);
      const qw::Bot* b = behaviour_of<qw::Bot>(h);
      if (b && !b->waiting && !b->moving && stopped.insert(h).second) {
        EXPECT_GT(b->xform.translation().x, 10.0f);
        EXPECT_LT(b->xform.translation().x, 30.0f) << "stopped short of the wall";
      }
    }
    for (Handle h : live_of_type("Turret")) turrets.emplace(h, position_of(h).z);
    for (Handle h : live_of_type("Missile0")) missiles.insert(h);
    for (Handle h : live_of_type("Golem")) golems.insert(h);
    steps = std::max(steps, live_of_type("c1.GolemStep").size());
  }
  EXPECT_GT(bots.size(), 5u);
  EXPECT_GT(stopped.size(), 5u);
  // Each turret fires once, when the ship is 5 to 20 short of it.
  size_t passed = 0, in_reach = 0;
  for (const auto& [h, z] : turrets) {
    passed += z < play->player_position().z + 5.0f;
    in_reach += z < play->player_position().z + 20.0f;
  }
  EXPECT_GT(passed, 5u);
  EXPECT_GE(missiles.size(), passed);
  EXPECT_LE(missiles.size(), in_reach);
  EXPECT_GT(golems.size(), 2u);
  EXPECT_GT(steps, 0u);
  // The course takes away what the ship has left behind.
  const float pz = play->player_position().z;
  for (const char* type : {"Bot", "Golem", "Turret"})
    for (Handle h : live_of_type(type)) EXPECT_GT(position_of(h).z, pz - 150.0f) << type;
  EXPECT_LE(vexil::sweep_request_count(), live_of_type("Bot").size()) << "no request of a bot that is gone";
}

} // namespace qwbehave
