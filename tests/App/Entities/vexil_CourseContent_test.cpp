// The game's own course: the tiles the content build generates for a world, laid by the builder from
// that world's level files, over a whole run of every section.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "App/Data/qw_Level.h"
#include "App/Entities/vexil_Game.h"
#include "Core/core_Math.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tools/pack/pack_CollisionGeometry2.h"
#include "tools/pack/pack_CourseTile.h"
#include "tools/pack/pack_MarkerSet2.h"

namespace {

std::string read_content(const std::string& rel)
{
  std::ifstream f(std::string(QW_CONTENT_DIR) + "/" + rel, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The world package as the content build makes it: each "StaticScene3" row of its listing generated
// from its tile description, under the row's name.
bool load_world_tiles(const std::string& package, support::TestPackage& out, std::set<std::string>* names)
{
  const std::string listing = read_content("packages/" + package + ".tc");
  const std::regex row(R"re(class_id\s*=\s*"StaticScene3"\s*name\s*=\s*"([^"]+)"\s*src_file\s*=\s*"([^"]+)")re");
  for (std::sregex_iterator it(listing.begin(), listing.end(), row), end; it != end; ++it) {
    const std::string name = (*it)[1], source = read_content("packages/" + (*it)[2].str());
    pack::CourseTileDesc desc;
    std::string what;
    if (source.empty() || !pack::parse_CourseTileDescription(source, &desc, &what)) {
      ADD_FAILURE() << (*it)[2] << ":" << what;
      return false;
    }
    const pack::CourseTileRecords r = pack::generate_course_tile(name, desc);
    out.add("StaticMesh3", name + ".floor", pack::write_StaticMesh3(r.floor), pack::StaticMesh3Version);
    out.add("StaticMesh3", name + ".walls", pack::write_StaticMesh3(r.walls), pack::StaticMesh3Version);
    out.add("StaticScene3", name, pack::write_StaticScene3(r.scene), pack::StaticScene3Version);
    out.add("CollisionGeometry2", name + "_w", pack::write_CollisionGeometry2(r.world), pack::CollisionGeometry2Version);
    out.add("CollisionGeometry2", name + "_g", pack::write_CollisionGeometry2(r.ground), pack::CollisionGeometry2Version);
    out.add("MarkerSet2", name + "_mk", pack::write_MarkerSet2(r.markers), pack::MarkerSet2Version);
    names->insert(name);
  }
  return out.load();
}

bool load_level_file(const std::string& rel, qw_Level& level)
{
  const std::string text = read_content("data/" + rel);
  qw_Level::da_desc().reset(&level);
  DataTree tree;
  DataParser parser;
  if (text.empty() || !parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, rel.c_str())) {
    ADD_FAILURE() << rel << ": " << parser.last_error();
    return false;
  }
  DataNode* node = tree.root_node() ? tree.root_node()->find_child("qw_Level") : nullptr;
  return node && qw_Level::da_desc().load(node, &level);
}

class CourseContent : public support::PlayCaseTest {};

struct LevelCase {
  const char* package;
  const char* level;
  uint32_t seed;
};

TEST_F(CourseContent, EveryLevelLaysThreeKilometresOfItsWorldsTiles)
{
  const LevelCase cases[] = {
      {"QW-World01", "level/w01-arcade.tc", 1},
      {"QW-World01", "level/w01-arcade.tc", 77},
      {"QW-World01", "level/w01-challenge.tc", 1},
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
    ASSERT_TRUE(load_world_tiles(c.package, tiles, &names));
    ASSERT_GE(names.size(), 4u);
    auto level = std::make_unique<qw_Level>();
    ASSERT_TRUE(load_level_file(c.level, *level));
    std::set<std::string> types;
    for (uint32_t s = 0; s < level->section.count(); ++s)
      for (uint32_t e = 0; e < level->section[s].entity.count(); ++e)
        for (uint32_t t = 0; t < level->section[s].entity[e].type.count(); ++t)
          types.insert(level->section[s].entity[e].type[t].id.c_str());
    // Every type a spawner names is an entity type of the content (stand-ins fly here, the real ones are
    // spawned by the content prototypes' test).
    const std::string shipped = read_content("data/config/entity/course.tc") + read_content("data/config/entity/hazards.tc");
    for (const std::string& t : types)
      EXPECT_NE(shipped.find("type = \"" + t + "\""), std::string::npos) << t << " is no entity type of the content";
    // Every content type, so the tiles' typed spots resolve as they do in the game.
    std::vector<std::string> all_types;
    const std::regex entity_type(R"re(entity\s*\{\s*type\s*=\s*"([^"]+)")re");
    for (std::sregex_iterator it(shipped.begin(), shipped.end(), entity_type), end; it != end; ++it)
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

    game.reset_sections();
    game.clear();
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
  }
}

} // namespace
