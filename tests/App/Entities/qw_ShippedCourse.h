#pragma once
// The game's own course as the content build makes it, for cases that fly it: the tiles of a world's
// listing generated into a test package under their row names, and a level file of the checkout.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "App/Data/qw_Level.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_CollisionGeometry2.h"
#include "tools/pack/pack_CourseTile.h"
#include "tools/pack/pack_MarkerSet2.h"

namespace shipped {

inline std::string read_content(const std::string& rel)
{
  std::ifstream f(std::string(QW_CONTENT_DIR) + "/" + rel, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The world package as the content build makes it: each "StaticScene3" row of its listing generated
// from its tile description, under the row's name.
inline bool load_world_tiles(const std::string& package, support::TestPackage& out, std::set<std::string>* names)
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
    for (const pack::CourseTilePart& p : pack::course_tile_parts(name, r)) out.add(p.class_id, p.name, p.payload, p.version);
    out.add("StaticScene3", name, pack::write_StaticScene3(r.scene), pack::StaticScene3Version);
    names->insert(name);
  }
  return out.load();
}

inline bool load_level_file(const std::string& rel, qw_Level& level)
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

} // namespace shipped
