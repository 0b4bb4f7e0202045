#pragma once
// The save data: the user's settings, the play statistics and one profile per playable character
// (experience, level, upgrade points, abilities, unlocked worlds, chosen skins).
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"

namespace save {

struct Video {
  uint8_t fullscreen = 1;
  uint8_t window_topmost = 0;
  int32_t window_width = 1280;
  int32_t window_height = 720;
  float hud_opacity = 1.0f;
  int32_t shadows_quality = 3;
  int32_t ssao_quality = 2;
  int32_t sblur_quality = 2;
  int32_t flowfx_quality = 1;
  DA_DESCRIBED(Video);
};

struct Input {
  uint8_t invert_y_axis = 0;
  uint8_t swap_sticks = 0;
  int32_t mouse_ctrl_type = 0;
  DA_DESCRIBED(Input);
};

struct Audio {
  float sfx_volume = 1.0f;
  float music_volume = 0.2f; // 0x3E4CCCCD
  float voice_volume = 1.0f;
  int32_t music_style = 0;   // index into the music styles
  DA_DESCRIBED(Audio);
};

struct Ability {
  FixedName uid{""};
  int32_t cur_level = 0;    // levels bought
  int32_t cur_eq_level = 0; // level equipped
  DA_DESCRIBED(Ability);
};

struct World {
  int32_t uid = 0;
  uint8_t is_unlocked = 0;
  DA_DESCRIBED(World);
};

// The save data's own "part": which variant a skinnable part wears.
struct SkinPart {
  FixedName uid{""};
  FixedName variant_uid{""};
  DA_DESCRIBED(SkinPart);
};

struct CharSkin {
  int32_t char_uid = 0;
  CArray<SkinPart, 4> part;
  DA_DESCRIBED(CharSkin);
};

struct Profile {
  da::WString256 name; // up to 124 characters
  int32_t char_uid = 0;
  int32_t cur_speedclass_i = 1;
  uint8_t needs_tutorial = 1;
  int32_t level_rnd_seed = 1111111;
  int32_t experience = 0;
  int32_t cur_char_level = 1;
  int32_t experience_tnl = 0;
  int32_t upgrade_points = 0;
  int32_t total_xp = 0;
  CArray<Ability, 16> ability;
  CArray<World, 16> world;
  CArray<CharSkin, 8> char_skin;
  DA_DESCRIBED(Profile);
};

} // namespace save

struct qw_Settings {
  FixedName language{"EN"};
  uint8_t need_language_select = 1;
  save::Video video;
  save::Input input;
  save::Audio audio;
  DA_DESCRIBED(qw_Settings);
};

struct qw_GameStat {
  int32_t impact_count = 0;
  int32_t distance_travelled = 0; // metres
  float time_played = 0.0f;       // seconds
  int32_t play_count = 0;
  DA_DESCRIBED(qw_GameStat);
};

struct qw_SaveData : da::Described<qw_SaveData> {
  int32_t version = 0;
  int32_t cur_char_uid = 0;
  int32_t last_build_seen = 0; // the newest build whose change log the player has opened
  qw_Settings settings;
  qw_GameStat game_stat;
  CArray<save::Profile, 4> profile;
  DA_DESCRIBED(qw_SaveData);
};
