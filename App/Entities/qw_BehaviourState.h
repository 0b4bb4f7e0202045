#pragma once
// The behaviours' module-wide counters, reset at every level start (qw::reset_behaviour_state).
#include <cstdint>

namespace qw {

struct BehaviourState {
  // Tech spawners put out intact and broken tech in turn; 10 makes the first intact.
  uint32_t tech_counter = 10;
  // Zone mode: keys spawned since the last forced one, and whether the previous key was real.
  uint32_t zone_counter = 0;
  bool zone_remembered = false;
};

BehaviourState& behaviour_state();

} // namespace qw
