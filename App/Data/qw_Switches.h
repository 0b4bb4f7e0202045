#pragma once
// The cheat room and its switches (they only turn on, for the rest of the run, and are never saved),
// the trophy unlock that honours them, and the flags byte of two display switches.
#include <cstdint>

namespace qw {

void enable_cheat_room();
void unlock_all_worlds();
void enable_god_mode();
bool is_cheat_room_enabled();
bool are_all_worlds_unlocked();
bool is_god_mode_enabled();
// Every switch and flag back to its start value: the switches live for the process, so tests that
// turn them on put them back.
void reset_switches();

enum GameFlag : uint8_t { FlagDebugUi = 1u << 0, FlagDynamicLighting = 1u << 1 };
// Dynamic lighting on and the debug UI off at start; the menus toggle the bits in place.
uint8_t& game_flags();

// Refused with a note while the cheat room is on; otherwise the trophy set (created on first use)
// unlocks the id.
void unlock_trophy(uint32_t trophy_id);

} // namespace qw
