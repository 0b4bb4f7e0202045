/*
 * Describes the save records to the serializer: each field gets a stored name, its offset in the
 * struct and a default. qw_SaveDataStore.cpp uses these descriptions to reset, load and write the
 * whole record, so a field missing here is not saved. The defaults repeat the member initialisers
 * in the header and must stay equal to them, because some code resets through the description and
 * some assigns a fresh struct. The stored names tie the code to existing files, so renaming one
 * cuts it off from values already saved.
 */
#include "App/Data/qw_SaveData.h"

namespace save {

using da::float_default;

void Video::da_describe(da::TypeDesc& d)
{
  d.add_bool("fullscreen", DA_OFFSET(Video, fullscreen), 1);
  d.add_bool("window_topmost", DA_OFFSET(Video, window_topmost), 0);
  d.add_int("window_width", DA_OFFSET(Video, window_width), 1280);
  d.add_int("window_height", DA_OFFSET(Video, window_height), 720);
  d.add_float("hud_opacity", DA_OFFSET(Video, hud_opacity), float_default(1.0f));
  d.add_int("shadows_quality", DA_OFFSET(Video, shadows_quality), 3);
  d.add_int("ssao_quality", DA_OFFSET(Video, ssao_quality), 2);
  d.add_int("sblur_quality", DA_OFFSET(Video, sblur_quality), 2);
  d.add_int("flowfx_quality", DA_OFFSET(Video, flowfx_quality), 1);
}

void Input::da_describe(da::TypeDesc& d)
{
  d.add_bool("invert_y_axis", DA_OFFSET(Input, invert_y_axis), 0);
  d.add_bool("swap_sticks", DA_OFFSET(Input, swap_sticks), 0);
  d.add_int("mouse_ctrl_type", DA_OFFSET(Input, mouse_ctrl_type), 0);
}

void Audio::da_describe(da::TypeDesc& d)
{
  d.add_float("sfx_volume", DA_OFFSET(Audio, sfx_volume), float_default(1.0f));
  // Float defaults are given as bit patterns. This one has exponent 124 and fraction 0.6, so 1.6 *
  // 2^-3 = 0.2, the initialiser in the header.
  d.add_float("music_volume", DA_OFFSET(Audio, music_volume), 0x3E4CCCCDu);
  d.add_float("voice_volume", DA_OFFSET(Audio, voice_volume), float_default(1.0f));
  d.add_int("music_style", DA_OFFSET(Audio, music_style), 0);
}

void Ability::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(Ability, uid), "");
  // Both levels count from 1, with 0 for none: level n uses entry n - 1 of the ability's list in
  // the database.
  d.add_int("cur_level", DA_OFFSET(Ability, cur_level), 0);
  d.add_int("cur_eq_level", DA_OFFSET(Ability, cur_eq_level), 0);
}

void World::da_describe(da::TypeDesc& d)
{
  d.add_int("uid", DA_OFFSET(World, uid), 0);
  d.add_bool("is_unlocked", DA_OFFSET(World, is_unlocked), 0);
}

void SkinPart::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(SkinPart, uid), "");
  d.add_string32("variant_uid", DA_OFFSET(SkinPart, variant_uid), "");
}

void CharSkin::da_describe(da::TypeDesc& d)
{
  d.add_int("char_uid", DA_OFFSET(CharSkin, char_uid), 0);
  // The size must match the CArray in the header, as for the other arrays below. init_profile
  // takes three of these four slots, which leaves one for a further part.
  d.add_array<SkinPart, 4>(DA_OFFSET(CharSkin, part));
}

void Profile::da_describe(da::TypeDesc& d)
{
  d.add_wstring256("name", DA_OFFSET(Profile, name));
  d.add_int("char_uid", DA_OFFSET(Profile, char_uid), 0);
  // The second class. If the database has just one, clamp_loaded_values turns this into 0 after
  // loading.
  d.add_int("cur_speedclass_i", DA_OFFSET(Profile, cur_speedclass_i), 1);
  d.add_bool("needs_tutorial", DA_OFFSET(Profile, needs_tutorial), 1);
  d.add_int("level_rnd_seed", DA_OFFSET(Profile, level_rnd_seed), 1111111);
  d.add_int("experience", DA_OFFSET(Profile, experience), 0);
  d.add_int("cur_char_level", DA_OFFSET(Profile, cur_char_level), 1);
  // 0 means not worked out yet; init_profile and clamp_loaded_values replace it with the cost
  // computed from the level.
  d.add_int("experience_tnl", DA_OFFSET(Profile, experience_tnl), 0);
  d.add_int("upgrade_points", DA_OFFSET(Profile, upgrade_points), 0);
  d.add_int("total_xp", DA_OFFSET(Profile, total_xp), 0, "", "for scoreboard ranking");
  // A full list makes push return null, and the callers then leave the extra ability or world out.
  // More than 16 abilities in the database need a larger size both here and in the header.
  d.add_array<Ability, 16>(DA_OFFSET(Profile, ability));
  d.add_array<World, 16>(DA_OFFSET(Profile, world));
  d.add_array<CharSkin, 8>(DA_OFFSET(Profile, char_skin));
}

DA_DESCRIBE_TYPE(Video, "video", "video")
DA_DESCRIBE_TYPE(Input, "input", "input")
DA_DESCRIBE_TYPE(Audio, "audio", "audio")
DA_DESCRIBE_TYPE(Ability, "ability", "ability")
DA_DESCRIBE_TYPE(World, "world", "world")
DA_DESCRIBE_TYPE(SkinPart, "part", "part")
DA_DESCRIBE_TYPE(CharSkin, "char_skin", "char_skin")
DA_DESCRIBE_TYPE(Profile, "profile", "profile")

} // namespace save

void qw_Settings::da_describe(da::TypeDesc& d)
{
  d.add_string32("language", DA_OFFSET(qw_Settings, language), "EN");
  d.add_bool("need_language_select", DA_OFFSET(qw_Settings, need_language_select), 1);
  d.add_struct<save::Video>(nullptr, DA_OFFSET(qw_Settings, video));
  d.add_struct<save::Input>(nullptr, DA_OFFSET(qw_Settings, input));
  d.add_struct<save::Audio>(nullptr, DA_OFFSET(qw_Settings, audio));
}

void qw_GameStat::da_describe(da::TypeDesc& d)
{
  d.add_int("impact_count", DA_OFFSET(qw_GameStat, impact_count), 0);
  d.add_int("distance_travelled", DA_OFFSET(qw_GameStat, distance_travelled), 0, "", "in meters");
  // The plain 0 is again a bit pattern, that of 0.0f.
  d.add_float("time_played", DA_OFFSET(qw_GameStat, time_played), 0, "", "in seconds");
  d.add_int("play_count", DA_OFFSET(qw_GameStat, play_count), 0);
}

void qw_SaveData::da_describe(da::TypeDesc& d)
{
  d.set_reset_fills_slots(true);
  // SaveData_Load rejects versions below OldestSaveVersion. With 0 as the default, a file that
  // carries no version counts as too old.
  d.add_int("version", DA_OFFSET(qw_SaveData, version), 0);
  // Written at each save from the current character and looked up in the catalog after loading; if
  // it is not found there, the first character becomes current.
  d.add_int("cur_char_uid", DA_OFFSET(qw_SaveData, cur_char_uid), 0);
  d.add_int("last_build_seen", DA_OFFSET(qw_SaveData, last_build_seen), 0);
  d.add_struct<qw_Settings>("settings", DA_OFFSET(qw_SaveData, settings));
  d.add_struct<qw_GameStat>("game_stat", DA_OFFSET(qw_SaveData, game_stat));
  // One slot per character. When all four are taken, a new character can get just a slot whose
  // owner has left the catalog.
  d.add_array<save::Profile, 4>(DA_OFFSET(qw_SaveData, profile));
}

DA_DESCRIBE_TYPE(qw_Settings, "qw_Settings", "qw_Settings")
DA_DESCRIBE_TYPE(qw_GameStat, "qw_GameStat", "qw_GameStat")
DA_DESCRIBE_TYPE(qw_SaveData, "qw_SaveData", "qw_SaveData")
