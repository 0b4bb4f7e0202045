#include "Core/da_LoadTree.h"

#include <cstring>

#include "Core/core_Path.h"
#include "Core/da_DataParser.h"

namespace da {

bool load_tree_stream(io::InStream& in, DataTree& tree)
{
  DataParser parser;
  return parser.parse(in, tree);
}

bool load_tree_file(const char* file_name, DataTree& tree, IncludeSource* source)
{
  if (!file_name || !*file_name) return false;
  DataParser parser;
  parser.set_use_archive(true);
  parser.set_include_source(source);
  // Opening is tried first so that a missing file stays silent.
  char rel[1024];
  if (source) {
    if (!confine_path(nullptr, file_name, rel, sizeof rel) || !source->exists(rel)) return false;
  } else {
    const char* slash = std::strrchr(file_name, '/');
    char root[1024];
    size_t n = slash ? size_t(slash - file_name) : 0;
    if (slash && n == 0) n = 1;
    if (n >= sizeof root) return false;
    std::memcpy(root, file_name, n);
    root[n] = 0;
    FolderIncludeSource disk(n ? root : ".");
    if (!disk.exists(slash ? slash + 1 : file_name)) return false;
  }
  return parser.parse_file(file_name, tree);
}

} // namespace da
