/*
 * Parses a stream or a named file into a tree, each call with its own parser. For a file, the
 * source or the disk is asked first, and the parser runs only if the file is found there.
 */
#include "Core/da_LoadTree.h"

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
    char root[1024];
    const char* file = nullptr;
    // The file's own folder serves as the root, so the probe is not tied to the working folder.
    if (!split_root(file_name, root, sizeof root, &file)) return false;
    FolderIncludeSource disk(root);
    if (!disk.exists(file)) return false;
  }
  return parser.parse_file(file_name, tree);
}

} // namespace da
