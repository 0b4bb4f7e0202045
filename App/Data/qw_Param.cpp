/*
 * Describes the tuning record to the da layer by listing fields with a name, an offset and a
 * default. Each da_describe covers one struct in declaration order, and structs nest through
 * add_struct and add_array, so a walk that starts at qw_Param::da_describe leads down to the
 * single values. Defaults and list sizes repeat those of the header and have to be changed on both
 * sides, or a described default would differ from the value in a freshly constructed record. The
 * DA_DESCRIBE_TYPE lines then tie the types to their names.
 */
#include "App/Data/qw_Param.h"

namespace param {

using da::float_default;

// A new field needs both a member in the header and a call here, since the description holds only
// what is added. That is why blendout_duration is listed although the header marks it as kept for
// the data file.
void CameraTransition::da_describe(da::TypeDesc& d)
{
  d.add_float("blendin_duration", DA_OFFSET(CameraTransition, blendin_duration), float_default(0.5f));
  d.add_float("blendout_duration", DA_OFFSET(CameraTransition, blendout_duration), float_default(0.5f));
}

// By default the area runs from -100 to 100 on x and on y, 200 units each way. The limits are
// independent fields and no call relates a min to its max, so changing max_x to 150 leaves min_x
// at -100 and makes the area 250 wide.
void World::da_describe(da::TypeDesc& d)
{
  d.add_float("min_x", DA_OFFSET(World, min_x), float_default(-100.0f));
  d.add_float("max_x", DA_OFFSET(World, max_x), float_default(100.0f));
  d.add_float("min_y", DA_OFFSET(World, min_y), float_default(-100.0f));
  d.add_float("max_y", DA_OFFSET(World, max_y), float_default(100.0f));
  // Separate from max_y although both default to 100; changing one doesn't move the other.
  d.add_float("top_y", DA_OFFSET(World, top_y), float_default(100.0f));
  d.add_float("height_fuel_penalty", DA_OFFSET(World, height_fuel_penalty), float_default(0.0f));
}

void SpeedClass::da_describe(da::TypeDesc& d)
{
  d.add_float("speed", DA_OFFSET(SpeedClass, speed), float_default(0.0f));
  // Defaults to 1 because a factor of 1 leaves a product unchanged; 0 would wipe it out.
  d.add_float("score_multiplier", DA_OFFSET(SpeedClass, score_multiplier), float_default(1.0f));
  // The member is passed as an offset, so the call must be the one that fits its type:
  // add_string64 for da::String64, add_string256 for da::String256 and add_string32 for the
  // FixedName members.
  d.add_string64("short_name", DA_OFFSET(SpeedClass, short_name), "");
  d.add_string64("flavor_name", DA_OFFSET(SpeedClass, flavor_name), "");
}

void AbilityLevel::da_describe(da::TypeDesc& d)
{
  d.add_float("param", DA_OFFSET(AbilityLevel, param), float_default(0.0f));
  d.add_string64("display_name", DA_OFFSET(AbilityLevel, display_name), "");
  d.add_string256("description", DA_OFFSET(AbilityLevel, description), "");
  // Ints and colours pass their default as it is, while floats go through float_default. A level
  // left at its default costs 1, not 0.
  d.add_int("cost", DA_OFFSET(AbilityLevel, cost), 1);
}

void PlayerAbility::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(PlayerAbility, uid), "");
  d.add_string64("display_name", DA_OFFSET(PlayerAbility, display_name), "");
  d.add_int("min_level", DA_OFFSET(PlayerAbility, min_level), 0);
  // The count has to equal the capacity of the CArray in the header: with 5 here, the description
  // would reach one element past the four that the member holds. No name is passed; AbilityLevel
  // is registered below as "level", which is also the member's name.
  d.add_array<AbilityLevel, 4>(DA_OFFSET(PlayerAbility, level));
}

// Shares three keys with Zone (score2fuel, fuel_consumption and pickup_color), with the same
// defaults. They are separate storage, so tuning one mode leaves the other untouched.
void DarkFlight::da_describe(da::TypeDesc& d)
{
  d.add_float("score2fuel", DA_OFFSET(DarkFlight, score2fuel), float_default(0.0f));
  d.add_float("fuel_consumption", DA_OFFSET(DarkFlight, fuel_consumption), float_default(0.0f));
  d.add_float("energy_pickup_scale", DA_OFFSET(DarkFlight, energy_pickup_scale), float_default(1.0f));
  // All four bytes are 255, which is opaque white.
  d.add_color("pickup_color", DA_OFFSET(DarkFlight, pickup_color), 0xFFFFFFFFu);
}

void Achievement::da_describe(da::TypeDesc& d)
{
  d.add_int("value", DA_OFFSET(Achievement, value), 0);
  d.add_string64("message", DA_OFFSET(Achievement, message), "");
  d.add_int("bonus", DA_OFFSET(Achievement, bonus), 0);
}

void Multiplier::da_describe(da::TypeDesc& d)
{
  d.add_int("max_value", DA_OFFSET(Multiplier, max_value), 10);
  d.add_float("inc_value", DA_OFFSET(Multiplier, inc_value), float_default(0.01f));
  d.add_float("dec_speed", DA_OFFSET(Multiplier, dec_speed), float_default(0.2f));
  // Achievements hang below the multiplier, not directly below ScoreCalc, so moving this list to
  // another struct would change its place in the described tree.
  d.add_array<Achievement, 16>(DA_OFFSET(Multiplier, achievement));
}

void Chain::da_describe(da::TypeDesc& d)
{
  d.add_float("fade_duration", DA_OFFSET(Chain, fade_duration), float_default(3.0f));
}

void DistanceBonus::da_describe(da::TypeDesc& d)
{
  d.add_float("distance", DA_OFFSET(DistanceBonus, distance), float_default(0.0f));
  d.add_int("value", DA_OFFSET(DistanceBonus, value), 0);
}

// The measure here is a duration, where DistanceBonus and ObstacleEvadeBonus have a distance; the
// reward is a whole number in all three.
void NohitBonus::da_describe(da::TypeDesc& d)
{
  d.add_float("duration", DA_OFFSET(NohitBonus, duration), float_default(0.0f));
  d.add_int("value", DA_OFFSET(NohitBonus, value), 0);
  d.add_string64("title", DA_OFFSET(NohitBonus, title), "");
}

void ObstacleEvadeBonus::da_describe(da::TypeDesc& d)
{
  d.add_float("distance", DA_OFFSET(ObstacleEvadeBonus, distance), float_default(0.0f));
  d.add_int("value", DA_OFFSET(ObstacleEvadeBonus, value), 0);
  d.add_string64("title", DA_OFFSET(ObstacleEvadeBonus, title), "");
}

namespace {
// Adds the six fields that the proximity records have in common. T is the complete record, not
// ProximityValues, so that the offsets are counted from the start of the struct being described.
// It needs only members of these names, which lets ZoomProximityBonus use it without deriving from
// ProximityValues. With the defaults, both ranges run from 0 to 0 and are empty until data widens
// them.
template <class T>
void describe_proximity_values(da::TypeDesc& d)
{
  d.add_float("length_multiplier", DA_OFFSET(T, length_multiplier), float_default(1.0f));
  d.add_float("min_distance", DA_OFFSET(T, min_distance), float_default(0.0f));
  d.add_float("max_distance", DA_OFFSET(T, max_distance), float_default(0.0f));
  d.add_int("min_value", DA_OFFSET(T, min_value), 0);
  d.add_int("max_value", DA_OFFSET(T, max_value), 0);
  d.add_float("interval", DA_OFFSET(T, interval), float_default(0.0f));
}
} // namespace

void SideProximityBonus::da_describe(da::TypeDesc& d) { describe_proximity_values<SideProximityBonus>(d); }
void GroundProximityBonus::da_describe(da::TypeDesc& d) { describe_proximity_values<GroundProximityBonus>(d); }

// Puts min_length first, as in the struct, then adds the shared six. Because min_length lies ahead
// of them, their offsets must come from ZoomProximityBonus itself; offsets taken from
// SideProximityBonus would point at the wrong members.
void ZoomProximityBonus::da_describe(da::TypeDesc& d)
{
  d.add_float("min_length", DA_OFFSET(ZoomProximityBonus, min_length), float_default(5.0f));
  describe_proximity_values<ZoomProximityBonus>(d);
}

// Gathers the scoring rules: single records for multiplier, chain and the three proximity kinds,
// and lists of up to four entries for distance, no-hit and evasion bonuses. The null names are
// possible to read back because the registered type names equal the member names.
void ScoreCalc::da_describe(da::TypeDesc& d)
{
  d.add_struct<Multiplier>(nullptr, DA_OFFSET(ScoreCalc, multiplier));
  d.add_struct<Chain>(nullptr, DA_OFFSET(ScoreCalc, chain));
  d.add_array<DistanceBonus, 4>(DA_OFFSET(ScoreCalc, distance_bonus));
  d.add_array<NohitBonus, 4>(DA_OFFSET(ScoreCalc, nohit_bonus));
  d.add_array<ObstacleEvadeBonus, 4>(DA_OFFSET(ScoreCalc, obstacle_evade_bonus));
  d.add_struct<SideProximityBonus>(nullptr, DA_OFFSET(ScoreCalc, side_proximity_bonus));
  d.add_struct<GroundProximityBonus>(nullptr, DA_OFFSET(ScoreCalc, ground_proximity_bonus));
  d.add_struct<ZoomProximityBonus>(nullptr, DA_OFFSET(ScoreCalc, zoom_proximity_bonus));
}

void LevelUp::da_describe(da::TypeDesc& d)
{
  // A whole number, unlike the fractional tnl_k beside it, so the two need different calls.
  d.add_int("level1_tnl", DA_OFFSET(LevelUp, level1_tnl), 1000);
  d.add_float("tnl_k", DA_OFFSET(LevelUp, tnl_k), float_default(1.15f));
}

void Segment::da_describe(da::TypeDesc& d)
{
  // Opaque mid-grey: alpha is 255 and the three colour bytes are 0x80, or 128.
  d.add_color("color", DA_OFFSET(Segment, color), 0xFF808080u);
  d.add_string256("level_cfg", DA_OFFSET(Segment, level_cfg), "");
  // As a factor, 1 leaves the speed as it is.
  d.add_float("speed_k", DA_OFFSET(Segment, speed_k), float_default(1.0f));
}

void Zone::da_describe(da::TypeDesc& d)
{
  d.add_float("score2fuel", DA_OFFSET(Zone, score2fuel), float_default(0.0f));
  d.add_float("fuel_consumption", DA_OFFSET(Zone, fuel_consumption), float_default(0.0f));
  d.add_color("pickup_color", DA_OFFSET(Zone, pickup_color), 0xFFFFFFFFu);
  // By far the longest list of the record; its 128 has to follow the capacity of Zone::segment.
  d.add_array<Segment, 128>(DA_OFFSET(Zone, segment));
}

// Both lists here hold structs with strings, and player_ability nests a second list: 16 abilities
// of 4 levels give 64 level slots.
void Gameplay::da_describe(da::TypeDesc& d)
{
  d.add_struct<World>(nullptr, DA_OFFSET(Gameplay, world));
  d.add_array<SpeedClass, 8>(DA_OFFSET(Gameplay, speed_class));
  d.add_array<PlayerAbility, 16>(DA_OFFSET(Gameplay, player_ability));
  d.add_struct<DarkFlight>(nullptr, DA_OFFSET(Gameplay, dark_flight));
  d.add_struct<ScoreCalc>(nullptr, DA_OFFSET(Gameplay, score_calc));
  d.add_struct<LevelUp>(nullptr, DA_OFFSET(Gameplay, level_up));
  d.add_struct<Zone>(nullptr, DA_OFFSET(Gameplay, zone));
}

void EdgeDetection::da_describe(da::TypeDesc& d)
{
  d.add_float("depth_sensibility", DA_OFFSET(EdgeDetection, depth_sensibility), float_default(2.0f));
  d.add_float("normal_sensibility", DA_OFFSET(EdgeDetection, normal_sensibility), float_default(1.0f));
  d.add_float("normal_threshold", DA_OFFSET(EdgeDetection, normal_threshold), float_default(0.01f));
}

void Lighting::da_describe(da::TypeDesc& d)
{
  // The key is spelled out because the member is called param while its type is qw_Lighting. This
  // wrapper joins a complete preset to a ui_name, which the preset itself lacks.
  d.add_struct<qw_Lighting>("param", DA_OFFSET(Lighting, param));
  d.add_string64("ui_name", DA_OFFSET(Lighting, ui_name), "");
}

void Visual::da_describe(da::TypeDesc& d)
{
  d.add_struct<EdgeDetection>(nullptr, DA_OFFSET(Visual, edge_detection));
  // Takes the wrapper param::Lighting, not qw_Lighting; inside this namespace the short name means
  // the wrapper.
  d.add_array<Lighting, 16>(DA_OFFSET(Visual, lighting));
}

// The shade defaults rise from passive (0.1) through locked (0.4) to unlocked (1.0); changing one
// alone can upset that order. The combo warning's interval, 0.3, is shorter than the limit
// warning's 1.0.
void Hud::da_describe(da::TypeDesc& d)
{
  d.add_float("base_opacity", DA_OFFSET(Hud, base_opacity), float_default(1.0f));
  d.add_float("passive_cell_shade", DA_OFFSET(Hud, passive_cell_shade), float_default(0.1f));
  d.add_float("locked_shade", DA_OFFSET(Hud, locked_shade), float_default(0.4f));
  d.add_float("unlocked_shade", DA_OFFSET(Hud, unlocked_shade), float_default(1.0f));
  d.add_float("limit_warning_interval", DA_OFFSET(Hud, limit_warning_interval), float_default(1.0f));
  d.add_float("combo_warning_interval", DA_OFFSET(Hud, combo_warning_interval), float_default(0.3f));
}

void HudMap::da_describe(da::TypeDesc& d)
{
  d.add_float("opacity", DA_OFFSET(HudMap, opacity), float_default(0.5f));
  // Opaque dark grey: each colour byte is 0x20, or 32 of 255, about 13 percent. The map's opacity
  // is a field of its own and isn't folded into the alpha bytes of these colours.
  d.add_color("uncharted_color", DA_OFFSET(HudMap, uncharted_color), 0xFF202020u);
  d.add_color("def_tile_color", DA_OFFSET(HudMap, def_tile_color), 0xFFFFFFFFu);
  d.add_color("active_tile_color", DA_OFFSET(HudMap, active_tile_color), 0xFFFFFFFFu);
}

void HudWarning::da_describe(da::TypeDesc& d)
{
  d.add_float("min_period", DA_OFFSET(HudWarning, min_period), float_default(0.15f));
  d.add_float("max_period", DA_OFFSET(HudWarning, max_period), float_default(0.92f));
}

void HudScore::da_describe(da::TypeDesc& d)
{
  d.add_float("interval", DA_OFFSET(HudScore, interval), float_default(10.0f));
  d.add_float("msg_offset", DA_OFFSET(HudScore, msg_offset), float_default(0.0f));
  d.add_float("detach_duration", DA_OFFSET(HudScore, detach_duration), float_default(1.5f));
  d.add_float("sfx_interval", DA_OFFSET(HudScore, sfx_interval), float_default(0.5f));
  // A count, hence an int among float timings; its default of 10 is unrelated to the 10.0 of
  // interval.
  d.add_int("sfx_max_count", DA_OFFSET(HudScore, sfx_max_count), 10);
  d.add_float("sfx_level_decay_duration", DA_OFFSET(HudScore, sfx_level_decay_duration), float_default(0.5f));
}

void TextColor::da_describe(da::TypeDesc& d)
{
  // TextColor pairs a name with a colour, so entries can be told apart by name and not just by
  // their place in the list.
  d.add_string32("name", DA_OFFSET(TextColor, name), "");
  d.add_color("value", DA_OFFSET(TextColor, value), 0xFFFFFFFFu);
}

void AchievementStyle::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(AchievementStyle, uid), "");
  d.add_string32("font", DA_OFFSET(AchievementStyle, font), "");
  d.add_color("color1", DA_OFFSET(AchievementStyle, color1), 0xFFFFFFFFu);
  d.add_color("color2", DA_OFFSET(AchievementStyle, color2), 0xFFFFFFFFu);
  d.add_string64("image", DA_OFFSET(AchievementStyle, image), "");
  d.add_string64("animation", DA_OFFSET(AchievementStyle, animation), "");
}

void PickupStyle::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(PickupStyle, uid), "");
  d.add_string32("font", DA_OFFSET(PickupStyle, font), "");
  // The value is a fraction of the screen height, as the last argument tells whoever reads the
  // description: 0.02 on a screen 1080 pixels high is 21.6 pixels.
  d.add_float("height", DA_OFFSET(PickupStyle, height), float_default(0.02f), "", "relative to screen-height");
  d.add_color("color", DA_OFFSET(PickupStyle, color), 0xFFFFFFFFu);
  d.add_string64("animation", DA_OFFSET(PickupStyle, animation), "");
  d.add_float("duration", DA_OFFSET(PickupStyle, duration), float_default(5.0f));
  d.add_float("fadein_duration", DA_OFFSET(PickupStyle, fadein_duration), float_default(0.3f));
  d.add_float("fadeout_duration", DA_OFFSET(PickupStyle, fadeout_duration), float_default(1.0f));
}

void InfoStyle::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(InfoStyle, uid), "");
  d.add_string32("font", DA_OFFSET(InfoStyle, font), "");
  d.add_color("text_color", DA_OFFSET(InfoStyle, text_color), 0xFFFFFFFFu);
  d.add_float("duration", DA_OFFSET(InfoStyle, duration), float_default(5.0f));
  // The keys here are blendin and blendout, while PickupStyle uses fadein and fadeout; a block
  // copied from one style to the other needs them renamed.
  d.add_float("blendin_duration", DA_OFFSET(InfoStyle, blendin_duration), float_default(0.5f));
  d.add_float("blendout_duration", DA_OFFSET(InfoStyle, blendout_duration), float_default(0.5f));
}

// Three lists with room for four styles each. The element types differ in their fields, so a style
// can't be moved between lists unchanged.
void Notification::da_describe(da::TypeDesc& d)
{
  d.add_array<AchievementStyle, 4>(DA_OFFSET(Notification, achievement_style));
  d.add_array<PickupStyle, 4>(DA_OFFSET(Notification, pickup_style));
  d.add_array<InfoStyle, 4>(DA_OFFSET(Notification, info_style));
}

void ScoreNotification::da_describe(da::TypeDesc& d)
{
  d.add_string32("font", DA_OFFSET(ScoreNotification, font), "");
  d.add_color("color_normal", DA_OFFSET(ScoreNotification, color_normal), 0xFFFFFFFFu);
  d.add_color("color_hilite", DA_OFFSET(ScoreNotification, color_hilite), 0xFFFFFFFFu);
}

void Ui::da_describe(da::TypeDesc& d)
{
  d.add_color("base_color", DA_OFFSET(Ui, base_color), 0xFFFFFFFFu);
  d.add_float("button_height", DA_OFFSET(Ui, button_height), float_default(0.1f));
  d.add_struct<Hud>(nullptr, DA_OFFSET(Ui, hud));
  d.add_struct<HudMap>(nullptr, DA_OFFSET(Ui, hud_map));
  d.add_struct<HudWarning>(nullptr, DA_OFFSET(Ui, hud_warning));
  d.add_struct<HudScore>(nullptr, DA_OFFSET(Ui, hud_score));
  // This "text_color" is a list of up to 64 named colours; the key of the same name in InfoStyle
  // is a single packed colour.
  d.add_array<TextColor, 64>(DA_OFFSET(Ui, text_color));
  d.add_struct<Notification>(nullptr, DA_OFFSET(Ui, notification));
  d.add_struct<ScoreNotification>(nullptr, DA_OFFSET(Ui, score_notification));
}

// One line for each described struct of this namespace, with nested types ahead of the structs
// that hold them. The names equal the member names, which is why AbilityLevel is "level".
// ProximityValues has no line, since it isn't a described type, only a base. A new described
// struct needs its own line here.
DA_DESCRIBE_TYPE(CameraTransition, "camera_transition", "camera_transition")
DA_DESCRIBE_TYPE(World, "world", "world")
DA_DESCRIBE_TYPE(SpeedClass, "speed_class", "speed_class")
DA_DESCRIBE_TYPE(AbilityLevel, "level", "level")
DA_DESCRIBE_TYPE(PlayerAbility, "player_ability", "player_ability")
DA_DESCRIBE_TYPE(DarkFlight, "dark_flight", "dark_flight")
DA_DESCRIBE_TYPE(Achievement, "achievement", "achievement")
DA_DESCRIBE_TYPE(Multiplier, "multiplier", "multiplier")
DA_DESCRIBE_TYPE(Chain, "chain", "chain")
DA_DESCRIBE_TYPE(DistanceBonus, "distance_bonus", "distance_bonus")
DA_DESCRIBE_TYPE(NohitBonus, "nohit_bonus", "nohit_bonus")
DA_DESCRIBE_TYPE(ObstacleEvadeBonus, "obstacle_evade_bonus", "obstacle_evade_bonus")
DA_DESCRIBE_TYPE(SideProximityBonus, "side_proximity_bonus", "side_proximity_bonus")
DA_DESCRIBE_TYPE(GroundProximityBonus, "ground_proximity_bonus", "ground_proximity_bonus")
DA_DESCRIBE_TYPE(ZoomProximityBonus, "zoom_proximity_bonus", "zoom_proximity_bonus")
DA_DESCRIBE_TYPE(ScoreCalc, "score_calc", "score_calc")
DA_DESCRIBE_TYPE(LevelUp, "level_up", "level_up")
DA_DESCRIBE_TYPE(Segment, "segment", "segment")
DA_DESCRIBE_TYPE(Zone, "zone", "zone")
DA_DESCRIBE_TYPE(Gameplay, "gameplay", "gameplay")
DA_DESCRIBE_TYPE(EdgeDetection, "edge_detection", "edge_detection")
DA_DESCRIBE_TYPE(Lighting, "lighting", "lighting")
DA_DESCRIBE_TYPE(Visual, "visual", "visual")
DA_DESCRIBE_TYPE(Hud, "hud", "hud")
DA_DESCRIBE_TYPE(HudMap, "hud_map", "hud_map")
DA_DESCRIBE_TYPE(HudWarning, "hud_warning", "hud_warning")
DA_DESCRIBE_TYPE(HudScore, "hud_score", "hud_score")
DA_DESCRIBE_TYPE(TextColor, "text_color", "text_color")
DA_DESCRIBE_TYPE(AchievementStyle, "achievement_style", "achievement_style")
DA_DESCRIBE_TYPE(PickupStyle, "pickup_style", "pickup_style")
DA_DESCRIBE_TYPE(InfoStyle, "info_style", "info_style")
DA_DESCRIBE_TYPE(Notification, "notification", "notification")
DA_DESCRIBE_TYPE(ScoreNotification, "score_notification", "score_notification")
DA_DESCRIBE_TYPE(Ui, "ui", "ui")

} // namespace param

// Root of the description. The four param structs pass no name and go by their registered one,
// while the camera's key is given because its type is the general Config, not a type named after
// this member.
void qw_Param::da_describe(da::TypeDesc& d)
{
  d.add_struct<Config>("base_camera", DA_OFFSET(qw_Param, base_camera));
  d.add_struct<param::CameraTransition>(nullptr, DA_OFFSET(qw_Param, camera_transition));
  d.add_struct<param::Gameplay>(nullptr, DA_OFFSET(qw_Param, gameplay));
  d.add_struct<param::Visual>(nullptr, DA_OFFSET(qw_Param, visual));
  d.add_struct<param::Ui>(nullptr, DA_OFFSET(qw_Param, ui));
}

// Stands outside the namespace because qw_Param is a global type.
DA_DESCRIBE_TYPE(qw_Param, "qw_Param", "qw_Param")
