/*
 * Flattens a clip in one pass; a node_count_override of 0 or more replaces only the written count,
 * while every node in the list is still written.
 */
#include "tools/pack/pack_Animation2.h"

#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_Animation2(const Animation2& c)
{
  Bytes b;
  b.raw(write_NameTable(c.names));
  b.u32(c.channel_layout);
  b.u32(c.node_count_override >= 0 ? uint32_t(c.node_count_override) : uint32_t(c.nodes.size()));
  for (const Animation2::Node& n : c.nodes) {
    b.u32(n.name_index);
    b.raw(write_ChannelSet(n.set));
  }
  b.i32(c.motive_node);
  for (float f : c.motive_offset) b.f32(f);
  return b.take();
}

} // namespace pack
