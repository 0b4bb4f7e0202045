#pragma once
// The game-data files of the archive checked against the records the game reads them into:
// "config/param.tc" (node "qw_Param", also checked for what the game relies on) and every level under
// "level/" (node "qw_Level"). Other files pass unchecked.
#include <string>
#include <vector>

class DataTree;

namespace qwpack {

// `name` is the path relative to data/ ("config/param.tc"); `shown` names the file in messages.
bool check_game_data(const std::string& name, const std::string& shown, const DataTree& tree,
                     std::vector<std::string>* errors);

} // namespace qwpack
