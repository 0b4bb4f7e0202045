// The game's own course: the tiles the content build generates for a world, laid by the builder from
// that world's level files, over a whole run of every section.
#include <gtest/gtest.h>

#include <map>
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

class CourseContent : public support::PlayCaseTest {
protected:
  // No course, no entity left from the case before; the player at the start, nothing recorded yet.
  vexil::Game& fresh_game()
  {
    vexil::Game& game = vexil::Game::instance();
    game.reset_sections();
    game.clear();
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    play->place_player(0, 10, 0);
    play->forget();
    return game;
  }
};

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

    vexil::Game& game = fresh_game();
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

// The tile descriptions of a world's listing by scene name, for the floor's shape under a point.
std::map<std::string, pack::CourseTileDesc> world_tile_descs(const std::string& package)
{
  std::map<std::string, pack::CourseTileDesc> out;
  const std::string listing = shipped::read_content("packages/" + package + ".tc");
  const std::regex row(R"re(class_id\s*=\s*"StaticScene3"\s*name\s*=\s*"([^"]+)"\s*src_file\s*=\s*"([^"]+)")re");
  for (std::sregex_iterator it(listing.begin(), listing.end(), row), end; it != end; ++it) {
    pack::CourseTileDesc d;
    std::string what;
    if (pack::parse_CourseTileDescription(shipped::read_content("packages/" + (*it)[2].str()), &d, &what))
      out[(*it)[1]] = d;
  }
  return out;
}

// The first number after `key =` in text from the first `after` on.
float number_after(const std::string& text, const std::string& after, const std::string& key)
{
  const size_t from = text.find(after);
  if (from == std::string::npos) return -1.0f;
  std::smatch m;
  const std::string rest = text.substr(from);
  return std::regex_search(rest, m, std::regex(key + R"(\s*=\s*([0-9.]+))")) ? std::stof(m[1]) : -1.0f;
}

// A zone segment a player can finish: what the no-marker spawners put out (letters, fuel, rocks) stands
// on the floor between the walls, and a full tank, burnt by the ship and the zone together, reaches
// the first segment's portal.
TEST_F(CourseContent, TheZoneSegmentsPutTheirSpawnsBetweenTheWallsAndTheFirstPortalInTheTanksReach)
{
  const std::map<std::string, pack::CourseTileDesc> descs = world_tile_descs("QW-Zone");
  ASSERT_GE(descs.size(), 4u);
  const std::string param = shipped::read_content("data/config/param.tc");
  // The zone flies the second speed class, times the segment's speed_k.
  const float speed = number_after(param.substr(param.find("speed_class") + 1), "speed_class", "speed");
  const float zone_rate = number_after(param, "zone {", "fuel_consumption");
  const float speed_k = number_after(param, "level/zone-01.tc", "speed_k");
  const float ship_rate = number_after(shipped::read_content("game/char-01.tc"), "movement", "fuel_consumption");
  ASSERT_GT(speed, 0.0f);
  ASSERT_GT(zone_rate, 0.0f);
  ASSERT_GT(speed_k, 0.0f);
  ASSERT_GT(ship_rate, 0.0f);
  // The tank a ship starts with.
  const float tank = 500.0f;
  const char* const levels[] = {"level/zone-01.tc", "level/zone-02.tc", "level/zone-03.tc"};
  for (const char* rel : levels) {
    SCOPED_TRACE(rel);
    ASSERT_TRUE(kit.load());
    support::TestPackage tiles("QW-Zone-test");
    std::set<std::string> names;
    ASSERT_TRUE(shipped::load_world_tiles("QW-Zone", tiles, &names));
    auto level = std::make_unique<qw_Level>();
    ASSERT_TRUE(shipped::load_level_file(rel, *level));
    std::set<std::string> spotless, all_types;
    for (uint32_t s = 0; s < level->section.count(); ++s)
      for (uint32_t e = 0; e < level->section[s].entity.count(); ++e)
        for (uint32_t t = 0; t < level->section[s].entity[e].type.count(); ++t) {
          const std::string id = level->section[s].entity[e].type[t].id.c_str();
          all_types.insert(id);
          if (level->section[s].entity[e].spotless_spawn.enabled) spotless.insert(id);
        }
    ASSERT_TRUE(spotless.count("KeySpawner"));
    ASSERT_TRUE(support::CourseKit::add_prototypes(std::vector<std::string>(all_types.begin(), all_types.end())));
    std::map<std::string, std::string> visual_of;
    for (uint32_t i = 0; i < level->env_prefab.count(); ++i)
      visual_of[level->env_prefab[i].uid.c_str()] = level->env_prefab[i].visual.c_str();

    vexil::Game& game = fresh_game();
    ASSERT_TRUE(game.start(*level, 1));
    play->fly_to(float(level->gameplay.distance_limit) + 200.0f);

    uint32_t checked = 0, letters = 0;
    float portal_z = -1.0f;
    for (const auto& s : play->spawned) {
      if (s.type == "PortalSpawner" && portal_z < 0.0f) portal_z = s.position.z;
      if (!spotless.count(s.type)) continue;
      letters += s.type == "KeySpawner";
      const auto* tile = &play->laid.front();
      for (const auto& t : play->laid)
        if (t.begin_z <= s.position.z) tile = &t;
      const auto d = descs.find(visual_of[tile->prefab]);
      ASSERT_NE(d, descs.end()) << tile->prefab;
      const pack::CourseTileSlice slice = pack::course_tile_slice(d->second, (s.position.z - tile->begin_z) / d->second.depth);
      EXPECT_LE(Mathf::abs(s.position.x - slice.centre_x), slice.half_width)
          << s.type << " at x " << s.position.x << ", z " << s.position.z << " beyond the walls of " << tile->prefab;
      ++checked;
    }
    EXPECT_GE(checked, 20u);
    EXPECT_GE(letters, 3u);
    if (std::string(rel) == "level/zone-01.tc") {
      const float reach = level->start_pos.z + speed * speed_k * tank / (ship_rate + zone_rate);
      ASSERT_GT(portal_z, 0.0f) << "no portal on the way";
      EXPECT_LT(portal_z, reach - 100.0f) << "a full tank ends at " << reach << " m";
    }
    game.reset_sections();
    game.clear();
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
  }
}

} // namespace
