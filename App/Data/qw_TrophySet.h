#pragma once
// The achievement module "TrophySet": the trophy names of its configuration node ("trophy" children
// with a "name"), looked up by the hash of the name, and their unlocking in the store.
#include <cstdint>

#include "Core/core_FixedHashTab.h"
#include "Core/core_FixedString.h"
#include "Core/core_Module.h"

class TrophySet final : public Module {
public:
  static constexpr uint32_t Slots = 128;
  static constexpr uint32_t NameChars = 59;
  struct Trophy {
    FixedString<NameChars> name;
    uint32_t check; // second hash of the whole name: two names of one id are told apart
  };
  using Table = FixedHashTab<Trophy, Slots>;

  // The one instance, made on first use.
  static TrophySet& instance();
  static TrophySet* existing();

  const char* name() const override { return "TrophySet"; }
  // Fills the table from the node; always succeeds.
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  // True when the achievement is held (now or before); false and logged otherwise. Silent without a store.
  static bool unlock(uint32_t trophy_id);
  // The process-wide table.
  static const Table& table();
  ~TrophySet() override;

private:
  TrophySet() = default;
};

namespace qw {
// The run's trophy set, or null before the first unlock or registration.
TrophySet* trophy_set();
} // namespace qw
