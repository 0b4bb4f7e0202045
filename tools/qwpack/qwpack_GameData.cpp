#include "tools/qwpack/qwpack_GameData.h"

#include <cstdio>
#include <memory>

#include "App/Data/qw_Level.h"
#include "App/Data/qw_ParamDB.h"
#include "Core/da_DataTree.h"
#include "tools/pack/pack_DescribedCheck.h"

namespace qwpack {

namespace {

bool check_record_node(const std::string& shown, const DataTree& tree, const da::TypeDesc& desc,
                       std::vector<std::string>* errors)
{
  const DataNode* root = tree.root_node();
  const DataNode* node = root ? root->find_child(desc.name()) : nullptr;
  if (!node) {
    errors->push_back(shown + ": error: no node \"" + desc.name() + "\"");
    return false;
  }
  std::vector<std::string> problems;
  bool ok = pack::check_described(*node, desc, std::string("/") + desc.name(), &problems);
  for (const std::string& p : problems) errors->push_back(shown + ": error: " + p);
  return ok;
}

// A spotless spawn whose ground probe finds nothing (past the walls, where the world's limits reach
// beyond the course's ground) stands at the level's default ground height: below the spawner's ceiling
// it would be accepted there, inside the rock.
bool check_level_spawns(const std::string& shown, const DataTree& tree, std::vector<std::string>* errors)
{
  auto level = std::make_unique<qw_Level>();
  qw_Level::da_desc().load(tree.root_node()->find_child(qw_Level::da_desc().name()), level.get());
  const float ground = level->entity_placing.default_ground_y;
  bool ok = true;
  for (uint32_t i = 0; i < level->section.count(); ++i)
    for (uint32_t j = 0; j < level->section[i].entity.count(); ++j) {
      const level::SpotlessSpawn& s = level->section[i].entity[j].spotless_spawn;
      if (!s.enabled || !(ground < s.max_y)) continue;
      char text[384];
      std::snprintf(text, sizeof text,
                    ": error: section %u, spawner %u: a spotless spawn that finds no ground would stand at "
                    "entity_placing.default_ground_y %g, below its max_y %g: inside the rock beyond the course "
                    "(a default ground at or above max_y refuses such a spot)",
                    unsigned(i), unsigned(j), double(ground), double(s.max_y));
      errors->push_back(shown + text);
      ok = false;
    }
  return ok;
}

} // namespace

bool check_game_data(const std::string& name, const std::string& shown, const DataTree& tree,
                     std::vector<std::string>* errors)
{
  if (name == qw::ParamFile) {
    if (!check_record_node(shown, tree, qw_Param::da_desc(), errors)) return false;
    // what the game relies on; the reasons go to the log on "qw_Param"
    auto params = std::make_unique<qw_Param>();
    qw_Param::da_desc().load(tree.root_node()->find_child("qw_Param"), params.get());
    if (!qw::check_param_db(*params)) {
      errors->push_back(shown + ": error: the parameters break what the game relies on (see the \"qw_Param\" errors)");
      return false;
    }
    return true;
  }
  if (name.rfind("level/", 0) == 0)
    return check_record_node(shown, tree, qw_Level::da_desc(), errors) && check_level_spawns(shown, tree, errors);
  return true;
}

} // namespace qwpack
