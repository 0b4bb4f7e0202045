/*
 * Holds the process-wide switches as plain globals that the other code reads through small
 * accessors, and lets the cheat room block trophy unlocks.
 */
#include "App/Data/qw_Switches.h"

#include "App/Data/qw_TrophySet.h"
#include "Core/dbg_Log.h"

namespace qw {

namespace {
const char* const CheatRoomChannel = "cheat-room";
bool g_cheat_room = false;
bool g_all_worlds = false;
bool g_god_mode = false;
uint8_t g_game_flags = FlagDynamicLighting;
} // namespace

void enable_cheat_room()
{
  g_cheat_room = true;
  Log::note(CheatRoomChannel, "enabled\n");
}

void unlock_all_worlds()
{
  Log::note(CheatRoomChannel, "all worlds unlocked\n");
  g_all_worlds = true;
}

void enable_god_mode()
{
  Log::note(CheatRoomChannel, "god-mode enabled\n");
  g_god_mode = true;
}

bool is_cheat_room_enabled() { return g_cheat_room; }
bool are_all_worlds_unlocked() { return g_all_worlds; }
bool is_god_mode_enabled() { return g_god_mode; }
uint8_t& game_flags() { return g_game_flags; }

void reset_switches()
{
  g_cheat_room = g_all_worlds = g_god_mode = false;
  g_game_flags = FlagDynamicLighting;
}

void unlock_trophy(uint32_t trophy_id)
{
  if (g_cheat_room) {
    Log::note(CheatRoomChannel, "aborting trophy unlock due to cheat-room enabled\n");
    return;
  }
  // Called only to make sure the set exists, so that trophy_set() finds it from now on; unlock()
  // is static and looks the id up in the process-wide table.
  TrophySet::instance();
  TrophySet::unlock(trophy_id);
}

} // namespace qw
