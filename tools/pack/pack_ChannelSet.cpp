/*
 * Writes channel records that refer by index into a name table placed before them.
 */
#include "tools/pack/pack_ChannelSet.h"

#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_NameTable(const std::vector<std::string>& names)
{
  // Built apart because its size goes before the texts: "ab" and "walls" pad to 4 and 8 bytes, so
  // 12 is written.
  Bytes block;
  for (const std::string& n : names) block.cstr(n, 4);
  Bytes b;
  b.u32(uint32_t(block.size()));
  b.u32(uint32_t(names.size()));
  b.raw(block.str());
  return b.take();
}

std::string write_ChannelSet(const ChannelSet& set)
{
  Bytes b;
  b.raw("A2CS", 4);
  b.raw(write_NameTable(set.names));
  b.u32(set.channel_count_override >= 0 ? uint32_t(set.channel_count_override) : uint32_t(set.channels.size()));
  for (const ChannelSet::Entry& e : set.channels) {
    b.raw(write_AnimationChannel(e.channel));
    b.u32(e.name_index);
  }
  return b.take();
}

} // namespace pack
