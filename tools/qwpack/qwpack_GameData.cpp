#include "tools/qwpack/qwpack_GameData.h"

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
  if (name.rfind("level/", 0) == 0) return check_record_node(shown, tree, qw_Level::da_desc(), errors);
  return true;
}

} // namespace qwpack
