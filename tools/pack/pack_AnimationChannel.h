#pragma once
// The "A2CH" chunk: one keyframe channel (type, interpolation, behaviours and its 24-byte keys), as clip
// records embed it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct AnimationChannelKey {
  uint32_t type = 3;                  // 0 TCB, 1 spline, 2 step, 3 linear, 5 bezier, 77 slerp, 88 linear blend
  float time = 0.0f;
  std::array<float, 4> val{0, 0, 0, 0}; // value words; a TCB key: value, tension, continuity, bias
  int32_t int_value = 0;                // written in place of val[0] in an int1 channel
};

struct AnimationChannel {
  uint32_t data_type = 1; // 1 float1, 3 float3, 4 float4, 11 int1
  uint32_t interp_type = 1;
  uint16_t pre_behaviour = 1;
  uint16_t post_behaviour = 1;
  std::vector<AnimationChannelKey> keys;
  // Fields written in place of the real ones, for chunks that lie about their layout.
  int64_t stride_override = -1;
  int64_t size_override = -1;
};

std::string write_AnimationChannel(const AnimationChannel& channel);

} // namespace pack
