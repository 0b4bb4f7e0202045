// A flight over a kit level whose spawners put golems, bots and turrets on the tiles' spots: what the
// player meets and what stays behind; and flights over the game's own levels and tiles, on which every
// monster a level names wakes as the ship comes.
#include "tests/App/Entities/qw_MonsterFixture.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "App/Entities/qw_MonsterClasses.h"
#include "App/Entities/vexil_Common.h"
#include "App/Entities/vexil_Game.h"
#include "Core/core_ProfilerEx.h"
#include "tests/App/Entities/qw_ShippedCourse.h"
#include "tests/support/support_CaptureLog.h"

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

// The behaviour an entity still runs (none once its part has removed itself), looked up quietly.
template <class T>
const T* waking(Handle e)
{
  const game::BehaviourPart* p = game::EntityPart::Behaviour::get_class()->get(part_of_class(e, "Behaviour"));
  return p ? static_cast<const T*>(p->object) : nullptr;
}

TEST_F(MonsterFlight, EveryMonsterOfTheGamesLevelsWakesOnAStraightFlight)
{
  const struct {
    const char* package;
    const char* level;
  } cases[] = {{"QW-World01", "level/w01-arcade.tc"}, {"QW-World01", "level/w01-challenge.tc"}};
  // The program's frame loop sets the profiler up; the entity update records into it.
  ProfilerEx::init(64, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_TRUE(kit.load());
    support::TestPackage tiles(std::string(c.package) + "-flight");
    std::set<std::string> names;
    ASSERT_TRUE(shipped::load_world_tiles(c.package, tiles, &names));
    auto level = std::make_unique<qw_Level>();
    ASSERT_TRUE(shipped::load_level_file(c.level, *level));
    // The monsters fly as the content library's; everything else of the course stands in.
    const std::string content =
        shipped::read_content("data/config/entity/course.tc") + shipped::read_content("data/config/entity/hazards.tc");
    std::vector<std::string> types;
    const std::regex entity_type(R"re(entity\s*\{\s*type\s*=\s*"([^"]+)")re");
    for (std::sregex_iterator it(content.begin(), content.end(), entity_type), end; it != end; ++it) types.push_back((*it)[1]);
    ASSERT_TRUE(support::CourseKit::add_prototypes(types));

    vexil::Game& game = vexil::Game::instance();
    game.reset_sections();
    game.clear();
    game::Entity::destroy_all();
    still_frame(0.0f);
    place_player(0, 10, 0);
    play->forget();
    support::CaptureLog log;
    ASSERT_TRUE(game.start(*level, 1));
    play->dt = 1.0f / 60.0f;
    play->speed = 70.0f;
    std::set<std::string> woke;
    std::map<Handle, Matrix4> drifts;
    while (play->player_position().z < 3000.0f) {
      play->frame();
      for (Handle h : live_of_type("Golem"))
        if (const qw::Golem* g = waking<qw::Golem>(h); g && g->attacking) woke.insert("Golem");
      for (Handle h : live_of_type("Dolem"))
        if (const qw::Dolem* d = waking<qw::Dolem>(h); d && d->started) woke.insert("Dolem");
      for (Handle h : live_of_type("Demon19"))
        if (const qw::Demon19* d = waking<qw::Demon19>(h); d && d->state != qw::Demon19::Hidden) woke.insert("Demon19");
      for (Handle h : live_of_type("Bot"))
        if (const qw::Bot* b = waking<qw::Bot>(h); b && b->moving) woke.insert("Bot");
      for (Handle h : live_of_type("Drift")) {
        Matrix4 m;
        game::Entity::get_world_xform(&m, h);
        const auto [it, first] = drifts.emplace(h, m);
        if (!first && Mathf::abs(m.column(0).dot(it->second.column(0)) - 1.0f) > 1e-3f) woke.insert("Drift");
      }
      for (const char* bog : {"Bog", "BogTurret"})
        for (Handle h : live_of_type(bog))
          if (const qw::BogShooter* b = waking<qw::BogShooter>(h); b && b->shots) woke.insert(bog);
      if (!live_of_type("f1.Bog").empty()) woke.insert("BogBase");
      for (Handle h : live_of_type("Turret"))
        if (const qw::Turret* t = waking<qw::Turret>(h); t && t->shots) woke.insert("Turret");
    }
    for (const char* m : {"Golem", "Dolem", "Demon19", "Bot", "Drift", "Bog", "BogTurret", "BogBase", "Turret"})
      EXPECT_TRUE(woke.count(m)) << m << " never woke on the flight";
    EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();

    game.reset_sections();
    game.clear();
    game::Entity::destroy_all();
    still_frame(0.0f);
  }
}

} // namespace qwbehave
