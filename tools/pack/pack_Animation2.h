#pragma once
// The "Animation2" record: a clip's node names, its channel layout, one channel set per node and the
// motive node. Always little-endian.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/pack_ChannelSet.h"

namespace pack {

constexpr uint8_t Animation2Version = 7;

struct Animation2 {
  std::vector<std::string> names; // the clip's name table (node names)
  uint32_t channel_layout = 1;    // 1: x, y, z and three angles as float1 channels; 2: float3 and float4
  struct Node {
    uint32_t name_index = 0;
    ChannelSet set;
  };
  std::vector<Node> nodes;
  int32_t motive_node = -1;
  float motive_offset[3] = {0, 0, 0};
  int64_t node_count_override = -1;
};

std::string write_Animation2(const Animation2& clip);

} // namespace pack
