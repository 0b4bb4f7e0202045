#pragma once
// The binary configuration form ("TCB3") of a data tree, as the engine's own writer makes it.
#include <string>

class DataTree;

namespace pack {

// The whole file's bytes; empty when the tree has no root or cannot be written.
std::string write_BinaryConfig(const DataTree& tree);

} // namespace pack
