#pragma once
// The character and world catalogs built at start-up from "char-*.tc*" and "world-*.tc*" on file system
// 0, ordered by uid; the music styles every shown world can play; the current selections and game mode;
// and the small queries the menus and the mission ask of them.
#include <cstdint>

#include "App/Data/qw_Character.h"
#include "App/Data/qw_World.h"

namespace qw {

enum GameMode : int32_t { ModeArcade = 0, ModeChallenge = 1, ModeZen = 2, ModeZone = 3, ModeDarkFlight = 4 };

// Each listed file also goes to the entity prototypes and the keyframed-motion descriptions. False, with
// an error, when the catalog comes out empty (and, for worlds, when no music style can be offered or no
// zone world exists for Zone mode).
bool load_characters();
// Loads a package of the content build when it was built (true), else notes that it is not and goes on:
// the catalogs may name packages of content still to come.
bool load_package_if_built(const char* name);
bool load_worlds();
// Empties both catalogs, the styles and the selections (start-up runs once; tests build several).
void clear_catalogs();

uint32_t char_count();
const qw_Character* character(uint32_t i);
int32_t cur_char_index();
void set_cur_char_index(int32_t i);
// With an empty catalog (already reported by the loader) a default character answers.
const qw_Character& cur_char();
const char* cur_char_entity_type();
const char* cur_char_display_name();
const char* cur_char_ui_atlas();
void next_char();
void prev_char();

uint32_t world_count();
const qw_World* world(uint32_t i);
int32_t cur_world_index();
void set_cur_world_index(int32_t i);
int32_t zone_world_index();
// In Zone mode the first zone world (without one, an error and the current world), else the current one.
const qw_World& cur_world();
const char* cur_level_path(uint32_t zone_segment);
uint32_t cur_world_trophy();
uint32_t cur_world_darkflight_trophy1();
uint32_t cur_world_darkflight_trophy2();
float* cur_world_score_color(float out[4]);
const char* cur_world_ui_atlas();
void next_world();
void prev_world();
void dbg_select_world_by_level(const char* level_path);
void dbg_select_world_by_uid(int32_t uid);

uint32_t music_style_count();
const char* music_style_name(uint32_t i);

void set_game_mode(int32_t mode);
int32_t get_game_mode();
const char* game_mode_name(int32_t mode);

int32_t fadeout_part_prototype();

} // namespace qw
