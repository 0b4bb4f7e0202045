#pragma once
// Channel-set files (".tcs"): configuration text with the root node "channel_set", the keyframe channels
// a generic animation is played from, each matched by name to a value of whoever plays it.
#include <string>
#include <vector>

namespace pack {

struct TextChannelKey {
  float time = 0.0f;
  float value[4] = {0, 0, 0, 0}; // as many as the data type has
};

struct TextChannel {
  std::string name;
  std::string data_type = "float1"; // "float1", "float3", "float4"
  std::string interp_type = "linear";
  std::vector<TextChannelKey> keys; // linear keys, in time order
};

// The file's text; `uid` (when not empty) is the name the animation is entered under.
std::string write_channel_set_text(const std::vector<TextChannel>& channels, const std::string& uid = "");

} // namespace pack
