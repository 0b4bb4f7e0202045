#pragma once
// The one save-data instance: read once at start-up from "savedata.tcb" (or "savedata.tc" in the text
// form) on file system 0, brought into line with the catalogs and the parameters, and written whole by
// every save through a temporary file renamed over the old one. A file that cannot be used is moved
// aside as "<name>.bad" before any save can replace it.
#include <cstdint>

#include "App/Data/qw_SaveData.h"

namespace qw {

inline constexpr int32_t SaveVersion = 531;
inline constexpr int32_t OldestSaveVersion = 308;
// Saves before this version equip the abilities added since at their starting level.
inline constexpr int32_t EquipAddedAbilitiesBefore = 507;

qw_SaveData& save_data();
// Saves in the text form from then on (off again for tests that share the process).
void use_text_save_data(bool on = true);
bool is_text_save_data();
const char* save_file_name();
// True once SaveData_Load read the file, found none, or moved an unusable one aside: only then may a
// save replace what is on the disk.
bool save_data_loaded();
int32_t loaded_save_version();
// The profile whose char_uid is the current character's uid (the load gives every character one).
save::Profile& cur_profile();
// Described defaults, then the character's start: level 1, the first amount, every ability at its
// starting level, the current world unlocked, the default skin.
void init_profile(save::Profile* profile, int32_t char_uid);
// The amount of experience needed to leave `level`, at least 1 and at most INT32_MAX.
int32_t experience_to_next_level(int32_t level);

} // namespace qw

void SaveData_Load();
// False, with an error, when nothing was written (the cheat room refuses with a note).
bool SaveData_Save();
qw_Settings& CurProfile_Settings();
qw_GameStat& CurProfile_GameStat();
