#pragma once
// Checks a data-tree node against a described type before the game reads it. The loader ignores an
// attribute or child node that names no member, so a misspelt name in a data file would silently keep
// the default; this walks the tree against the descriptors (a base type's members included) and names
// every such node and attribute by its path.
#include <string>
#include <vector>

class DataNode;
namespace da {
class TypeDesc;
}

namespace pack {

// Appends "<path>: ..." for each attribute or child node under `node` that the type does not describe
// (an attribute naming a record or list, or a node naming a plain member, counts as unknown too).
// Returns true when nothing was found.
bool check_described(const DataNode& node, const da::TypeDesc& desc, const std::string& path,
                     std::vector<std::string>* problems);

} // namespace pack
