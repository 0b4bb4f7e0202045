#pragma once
// The record of a trigger set ("TriggerSet2"): 184-byte triggers with up to eight variables.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/pack_MarkerSet2.h"

namespace pack {

constexpr uint8_t TriggerSet2Version = 5;

struct TriggerSet2Trigger {
  std::string name;
  float position[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  float orientation[4] = {0, 0, 0, 1};
  int32_t enter_param = 0;
  std::string enter_text;
  int32_t leave_param = 0;
  std::string leave_text;
  uint32_t shape = 0;
  uint32_t enter_action = 0;
  uint32_t leave_action = 0;
  uint32_t flags = 0;
  uint32_t actor_tags = 0;
  std::string aux_text;
  std::vector<Logic3DVar> vars; // the first eight are written
  int32_t var_count = -1;       // written as given when not negative, so a test can claim more than eight
};

struct TriggerSet2Desc {
  std::vector<TriggerSet2Trigger> triggers;
};

std::string write_TriggerSet2(const TriggerSet2Desc& set);

} // namespace pack
