/*
 * Describes the world record to the data layer, field by field: the name used in the data, the
 * place in the struct, the type and the default value. The description of qw_World takes in those
 * of its two parts, Ui once and Music four times. Each entry must agree with the member in the
 * header, in offset, string size and default.
 */
#include "App/Data/qw_World.h"

namespace world_rec {

void Ui::da_describe(da::TypeDesc& d)
{
  d.add_color("score_color", DA_OFFSET(Ui, score_color), 0xFFFFFFFFu);
  d.add_string32("atlas", DA_OFFSET(Ui, atlas), "");
}

void Music::da_describe(da::TypeDesc& d) { d.add_struct<a_MusicPlayerConfig>("player_config", DA_OFFSET(Music, player_config)); }

DA_DESCRIBE_TYPE(Ui, "ui", "ui")
DA_DESCRIBE_TYPE(Music, "music", "music")

} // namespace world_rec

void qw_World::da_describe(da::TypeDesc& d)
{
  d.set_reset_fills_slots(true);
  d.add_int("uid", DA_OFFSET(qw_World, uid), 0);
  d.add_string64("display_name", DA_OFFSET(qw_World, display_name), "");
  d.add_bool("is_hidden", DA_OFFSET(qw_World, is_hidden), 0);
  d.add_bool("is_zone", DA_OFFSET(qw_World, is_zone), 0);
  d.add_string64("package", DA_OFFSET(qw_World, package), "");
  d.add_string256("arcade_level", DA_OFFSET(qw_World, arcade_level), "");
  d.add_string256("challenge_level", DA_OFFSET(qw_World, challenge_level), "");
  d.add_string256("darkflight_level", DA_OFFSET(qw_World, darkflight_level), "");
  d.add_string256("zen_level", DA_OFFSET(qw_World, zen_level), "");
  d.add_string64("scoreboard", DA_OFFSET(qw_World, scoreboard), "");
  d.add_string64("trophy", DA_OFFSET(qw_World, trophy), "");
  d.add_string64("darkflight_trophy1", DA_OFFSET(qw_World, darkflight_trophy1), "");
  d.add_string64("darkflight_trophy2", DA_OFFSET(qw_World, darkflight_trophy2), "");
  d.add_struct<world_rec::Ui>(nullptr, DA_OFFSET(qw_World, ui));
  // The count has to match the CArray in the header, where the index of an entry is its music
  // style.
  d.add_array<world_rec::Music, 4>(DA_OFFSET(qw_World, music));
}

DA_DESCRIBE_TYPE(qw_World, "qw_World", "qw_World")
