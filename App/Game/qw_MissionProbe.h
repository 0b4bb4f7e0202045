#pragma once
// What the shell's input script asks of a flying mission: its probe lines' values. The mission sets the
// source while it flies; the shell reads it without knowing the game.
#include <cstdint>

namespace qw {

struct ProbeValues {
  int32_t fuel = 0, fuel_max = 0, score = 0, mult = 0, dist = 0;
  uint32_t chain = 0, zone = 0;
};
using ProbeSource = bool (*)(ProbeValues& out);
// Null (or returning false) when no mission flies.
extern ProbeSource g_probe_source;

} // namespace qw
