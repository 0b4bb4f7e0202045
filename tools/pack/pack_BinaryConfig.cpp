/*
 * Runs the tree's own binary writer into memory and copies the result out, treating an empty
 * stream as failure.
 */
#include "tools/pack/pack_BinaryConfig.h"

#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"

namespace pack {

std::string write_BinaryConfig(const DataTree& tree)
{
  OutMemStream out;
  if (!tree.write_binary(out) || !out.size()) return {};
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

} // namespace pack
