#pragma once
// The "A2CS" chunk: a name table and the named channels of one animated node.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/pack_AnimationChannel.h"

namespace pack {

struct ChannelSet {
  std::vector<std::string> names; // the set's name table
  struct Entry {
    AnimationChannel channel;
    uint32_t name_index = 0;
  };
  std::vector<Entry> channels;
  int64_t channel_count_override = -1;
};

// The name-table stream form: u32 block size, u32 count, each text zero-terminated and padded to four.
std::string write_NameTable(const std::vector<std::string>& names);
std::string write_ChannelSet(const ChannelSet& set);

} // namespace pack
