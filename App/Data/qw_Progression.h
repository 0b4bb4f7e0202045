#pragma once
// A character's progress in its profile: experience and levels, upgrade points and abilities, speed
// class, tutorial flag, skins and world unlocks, and the random world pick. Every operation works on
// the current profile; nothing here saves.
#include <cstdint>

#include "App/Data/qw_SaveData.h"
#include "Core/core_FixedName.h"

namespace qw {

int32_t cur_char_level();
int32_t cur_experience();
float cur_level_progress();
float experience_fraction(uint32_t amount);
int32_t cur_upgrade_points();
// Returns the levels gained; each gives one upgrade point.
int32_t add_experience(int32_t gained);
bool needs_tutorial();
void clear_needs_tutorial();

int32_t cur_speed_class();
void next_speed_class();
void prev_speed_class();

int32_t ability_level(const FixedName& uid);
int32_t ability_equipped_level(const FixedName& uid);
bool upgrade_ability(const FixedName& uid);
// Refused for a level above the ability's level count or above the levels bought.
void equip_ability_level(const FixedName& uid, uint32_t level);
float ability_param(const FixedName& uid);

// The profile's skin entry of the part, created (with the part's first variant) when missing; null when
// the current character has no such part with a variant (an error).
save::SkinPart* skin_part(const FixedName& part_uid);
const char* skin_variant_display_name(const FixedName& part_uid);
const char* skin_variant_mesh_skin(const FixedName& part_uid);
void next_skin_variant(const FixedName& part_uid);
void prev_skin_variant(const FixedName& part_uid);

bool is_world_unlocked(int32_t world_uid);
void unlock_next_world();
// A world other than the current one, not among the last picks, that the profile (or the cheat room's
// all-worlds switch) opens.
void pick_random_world();
// Forgets the recent picks (a new run of the tests; the game keeps them for the whole run).
void reset_world_pick_history();

} // namespace qw
