// The game's own course: the tiles the content build generates for a world, laid by the builder from
// that world's level files, over a whole run of every section.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "App/Data/qw_Level.h"
#include "App/Entities/vexil_Game.h"
#include "Core/core_Math.h"
#include "Engine/Game/g_Entity.h"
#include "tests/App/Entities/qw_ShippedCourse.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"

namespace {

class CourseContent : public support::PlayCaseTest {};

struct LevelCase {
  const char* package;
  const char* level;
  uint32_t seed;
  // Whatever is put out on the ground stands on the canyon's floor, never in the rock beyond the walls.
  bool on_floor = false;
};

TEST_F(CourseContent, EveryLevelLaysThreeKilometresOfItsWorldsTiles)
{
  const LevelCase cases[] = {
      {"QW-World01", "level/w01-arcade.tc", 1, true},
      {"QW-World01", "level/w01-arcade.tc", 77, true},
      {"QW-World01", "level/w01-challenge.tc", 1, true},
      {"QW-World01", "level/w01-zen.tc", 1},
      {"QW-World01", "level/w01-darkflight.tc", 1},
      {"QW-World01", "level/level--gb-00.tc", 1},
      {"QW-Zone", "level/zone-01.tc", 1},
      {"QW-Zone", "level/zone-02.tc", 1},
      {"QW-Zone", "level/zone-03.tc", 1},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(std::string(c.level) + " seed " + std::to_string(c.seed));
    // The kit without prefabs: the resource classes and the "mesh" material the tiles draw with.
    ASSERT_TRUE(kit.load());
    support::TestPackage tiles(std::string(c.package) + "-test");
    std::set<std::string> names;
    ASSERT_TRUE(shipped::load_world_tiles(c.package, tiles, &names));
    ASSERT_GE(names.size(), 4u);
    auto level = std::make_unique<qw_Level>();
    ASSERT_TRUE(shipped::load_level_file(c.level, *level));
    std::set<std::string> types;
    for (uint32_t s = 0; s < level->section.count(); ++s)
      for (uint32_t e = 0; e < level->section[s].entity.count(); ++e)
        for (uint32_t t = 0; t < level->section[s].entity[e].type.count(); ++t)
          types.insert(level->section[s].entity[e].type[t].id.c_str());
    // Every type a spawner names is an entity type of the content (stand-ins fly here, the real ones are
    // spawned by the content prototypes' test).
    const std::string shipped_text = shipped::read_content("data/config/entity/course.tc") + shipped::read_content("data/config/entity/hazards.tc");
    for (const std::string& t : types)
      EXPECT_NE(shipped_text.find("type = \"" + t + "\""), std::string::npos) << t << " is no entity type of the content";
    // Every content type, so the tiles' typed spots resolve as they do in the game.
    std::vector<std::string> all_types;
    const std::regex entity_type(R"re(entity\s*\{\s*type\s*=\s*"([^"]+)")re");
    for (std::sregex_iterator it(shipped_text.begin(), shipped_text.end(), entity_type), end; it != end; ++it)
      all_types.push_back((*it)[1]);
    ASSERT_TRUE(support::CourseKit::add_prototypes(all_types));

    vexil::Game& game = vexil::Game::instance();
    game.reset_sections();
    game.clear();
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    play->place_player(0, 10, 0);
    play->forget();
    support::CaptureLog log;
    ASSERT_TRUE(game.start(*level, c.seed));
    play->fly_to(3000);

    EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
    EXPECT_FALSE(log.contains("invalid tile markup"));
    ASSERT_FALSE(play->laid.empty());
    EXPECT_GE(play->laid.back().begin_z, 3000.0f);
    // Every tile the level's sections name is laid within the run.
    std::set<std::string> named, laid;
    for (uint32_t s = 0; s < level->section.count(); ++s)
      for (uint32_t e = 0; e < level->section[s].environment.count(); ++e)
        named.insert(level->section[s].environment[e].prefab.c_str());
    for (const auto& t : play->laid) laid.insert(t.prefab);
    EXPECT_EQ(laid, named);
    EXPECT_FALSE(play->spawned.empty());
    // The monsters a level names are met on the run: walkers and shooters on the floor, flyers in the air
    // at the ship's height, all within the canyon.
    struct Monster {
      const char* type;
      bool flies;
    };
    static const Monster monsters[] = {{"Golem", false},  {"Dolem", false}, {"Demon19", false},
                                       {"Bog", false},    {"BogBase", false}, {"BogTurret", false},
                                       {"Turret", false}, {"Bot", true},      {"Drift", true}};
    const float x_limit = level->world_limit.x_max + level->entity_placing.spotless_spawn_range_extension;
    for (const Monster& m : monsters) {
      if (!types.count(m.type)) continue;
      uint32_t met = 0;
      for (const auto& s : play->spawned) {
        if (s.type != m.type) continue;
        ++met;
        EXPECT_LE(Mathf::abs(s.position.x), x_limit) << m.type << " outside the canyon";
        if (m.flies) EXPECT_GE(s.position.y, 8.0f) << m.type << " below the ship's height";
        else EXPECT_LT(s.position.y, 8.0f) << m.type << " off the floor";
      }
      EXPECT_GE(met, 1u) << m.type << " is named by the level but never met";
    }
    // The canyon's floor: 34 either side of the centre line, which a bend swings up to 6 to the right.
    if (c.on_floor) {
      uint32_t checked = 0;
      for (const auto& s : play->spawned) {
        if (s.position.y >= 8.0f) continue;
        const support::PlayHarness::LaidTile* on = nullptr;
        for (const auto& t : play->laid)
          if (t.begin_z <= s.position.z) on = &t;
        if (!on) continue;
        const float right = on->prefab == "bend" ? 40.0f : 34.0f;
        EXPECT_TRUE(s.position.x >= -34.0f && s.position.x <= right)
            << s.type << " at x " << s.position.x << ", z " << s.position.z << " stands in the rock of a " << on->prefab;
        ++checked;
      }
      EXPECT_GE(checked, 100u);
    }

    game.reset_sections();
    game.clear();
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
  }
}

} // namespace
