#pragma once
// The achievement module, as little of it as the game data needs until the store's achievements
// arrive: created on the first unlock that is not refused, it records the ids it was asked to unlock.
#include <cstdint>

#include "Core/core_Array.h"

class TrophySet {
public:
  TrophySet();
  void unlock(uint32_t trophy_id);
  uint32_t unlock_count() const { return _unlocked.count(); }
  uint32_t unlocked(uint32_t i) const { return i < _unlocked.count() ? _unlocked[i] : 0; }

private:
  Array<uint32_t> _unlocked;
};

namespace qw {
// The run's trophy set, or null before the first unlock.
TrophySet* trophy_set();
} // namespace qw
