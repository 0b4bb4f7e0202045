/*
 * Resolves description nodes by formatting their tree path; a null child selects the particle
 * system node itself.
 */
#include "Effect/ps_KindState.h"

#include <cstdio>

namespace ps {

DataNode* find_description_node(const DataTree& tree, const char* child)
{
  char path[96];
  std::snprintf(path, sizeof path, child ? "/particle_system/%s" : "/particle_system", child);
  return tree.get_node(path);
}

} // namespace ps
