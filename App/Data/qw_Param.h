/*
 * Defines the record as plain nested structs that qw_Param holds by value, down to the strings and
 * lists, so one object contains the whole parameter tree. The member initializers give a usable
 * default state before any data is read. DA_DESCRIBED marks a struct as described, and its
 * da_describe in the source file names the members and repeats their defaults and list sizes, so a
 * change to a member has to be made in both places.
 */
#pragma once
// The tuning-parameter record: the flight camera's base set-up, camera transitions, gameplay (flight
// area, speed classes, abilities, fuel modes, scoring, experience, Zone segments), visuals (edge
// detection, lighting presets) and the UI's colours, sizes and notification styles. One fixed-size
// block with inline lists and strings; the game reads it field by field.
#include <cstdint>

#include "App/Data/qw_Config.h"
#include "App/Data/qw_Lighting.h"
#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"

namespace param {

struct CameraTransition {
  float blendin_duration = 0.5f;
  float blendout_duration = 0.5f; // kept for the data file
  DA_DESCRIBED(CameraTransition);
};

// The flight area the player-control part is limited to.
struct World {
  float min_x = -100.0f;
  float max_x = 100.0f;
  float min_y = -100.0f;
  float max_y = 100.0f;
  float top_y = 100.0f; // kept for the data file
  float height_fuel_penalty = 0.0f;
  DA_DESCRIBED(World);
};

// One entry of Gameplay::speed_class, which has room for eight.
struct SpeedClass {
  float speed = 0.0f;
  float score_multiplier = 1.0f;
  da::String64 short_name;
  da::String64 flavor_name; // kept for the data file
  DA_DESCRIBED(SpeedClass);
};

// One step of an ability, in buying order.
struct AbilityLevel {
  float param = 0.0f;
  da::String64 display_name;
  da::String256 description;
  int32_t cost = 1;
  DA_DESCRIBED(AbilityLevel);
};

// Holds its levels inline, four at most, so the buying order is simply the order in the list. An
// ability with more steps needs a larger capacity here and in da_describe.
struct PlayerAbility {
  FixedName uid{""};
  da::String64 display_name;
  int32_t min_level = 0;
  CArray<AbilityLevel, 4> level;
  DA_DESCRIBED(PlayerAbility);
};

// Has the same fuel fields as Zone but adds energy_pickup_scale, whose default of 1 leaves an
// amount unscaled.
struct DarkFlight {
  float score2fuel = 0.0f;
  float fuel_consumption = 0.0f;
  float energy_pickup_scale = 1.0f;
  uint32_t pickup_color = 0xFFFFFFFFu;
  DA_DESCRIBED(DarkFlight);
};

struct Achievement {
  int32_t value = 0;
  da::String64 message;
  int32_t bonus = 0;
  DA_DESCRIBED(Achievement);
};

struct Multiplier {
  // The limit is whole while the step and the falling speed below are fractions.
  int32_t max_value = 10;
  float inc_value = 0.01f;
  float dec_speed = 0.2f;
  // Up to 16 entries, each with its own value, message and bonus.
  CArray<Achievement, 16> achievement;
  DA_DESCRIBED(Multiplier);
};

struct Chain {
  float fade_duration = 3.0f;
  DA_DESCRIBED(Chain);
};

struct DistanceBonus {
  float distance = 0.0f;
  int32_t value = 0;
  DA_DESCRIBED(DistanceBonus);
};

struct NohitBonus {
  float duration = 0.0f;
  int32_t value = 0;
  da::String64 title;
  DA_DESCRIBED(NohitBonus);
};

struct ObstacleEvadeBonus {
  float distance = 0.0f;
  int32_t value = 0;
  da::String64 title;
  DA_DESCRIBED(ObstacleEvadeBonus);
};

// The members the three proximity records share; each record is a described type of its own.
struct ProximityValues {
  float length_multiplier = 1.0f;
  float min_distance = 0.0f;
  float max_distance = 0.0f;
  int32_t min_value = 0;
  int32_t max_value = 0;
  float interval = 0.0f;
};

// Adds no data to the base; it exists so that side and ground proximity are different types with
// different registered names, which a shared type couldn't give them.
struct SideProximityBonus : ProximityValues {
  DA_DESCRIBED(SideProximityBonus);
};

struct GroundProximityBonus : ProximityValues {
  DA_DESCRIBED(GroundProximityBonus);
};

// Spells out the shared fields instead of deriving, which keeps min_length in front; a base's
// members would come before it. A field added to ProximityValues therefore has to be added here by
// hand too, as the shared describing template expects it in all three records.
struct ZoomProximityBonus {
  float min_length = 5.0f;
  float length_multiplier = 1.0f;
  float min_distance = 0.0f;
  float max_distance = 0.0f;
  int32_t min_value = 0;
  int32_t max_value = 0;
  float interval = 0.0f;
  DA_DESCRIBED(ZoomProximityBonus);
};

// Member order matches the describing function; the lists hold up to four entries each.
struct ScoreCalc {
  Multiplier multiplier;
  Chain chain;
  CArray<DistanceBonus, 4> distance_bonus;
  CArray<NohitBonus, 4> nohit_bonus;
  CArray<ObstacleEvadeBonus, 4> obstacle_evade_bonus;
  SideProximityBonus side_proximity_bonus;
  GroundProximityBonus ground_proximity_bonus;
  ZoomProximityBonus zoom_proximity_bonus;
  DA_DESCRIBED(ScoreCalc);
};

struct LevelUp {
  int32_t level1_tnl = 1000;
  float tnl_k = 1.15f;
  DA_DESCRIBED(LevelUp);
};

struct Segment {
  uint32_t color = 0xFF808080u;
  // The longer string type, as for an ability's description; da_describe must use the matching 256
  // call.
  da::String256 level_cfg;
  float speed_k = 1.0f;
  DA_DESCRIBED(Segment);
};

struct Zone {
  float score2fuel = 0.0f;
  float fuel_consumption = 0.0f;
  uint32_t pickup_color = 0xFFFFFFFFu;
  // Segments are stored inline, so the full 128 slots, each with its String256, take up space
  // however few are filled.
  CArray<Segment, 128> segment;
  DA_DESCRIBED(Zone);
};

struct Gameplay {
  World world;
  CArray<SpeedClass, 8> speed_class;
  CArray<PlayerAbility, 16> player_ability;
  DarkFlight dark_flight;
  ScoreCalc score_calc;
  LevelUp level_up;
  Zone zone;
  DA_DESCRIBED(Gameplay);
};

struct EdgeDetection {
  float depth_sensibility = 2.0f;
  float normal_sensibility = 1.0f;
  float normal_threshold = 0.01f;
  DA_DESCRIBED(EdgeDetection);
};

// One selectable preset: the full qw_Lighting by value plus the name shown for it. Copying an
// entry copies the whole preset, so changing the copy doesn't touch the list.
struct Lighting {
  qw_Lighting param;
  da::String64 ui_name;
  DA_DESCRIBED(Lighting);
};

struct Visual {
  EdgeDetection edge_detection;
  CArray<Lighting, 16> lighting;
  DA_DESCRIBED(Visual);
};

struct Hud {
  float base_opacity = 1.0f;
  float passive_cell_shade = 0.1f;
  float locked_shade = 0.4f;
  float unlocked_shade = 1.0f;
  float limit_warning_interval = 1.0f;
  float combo_warning_interval = 0.3f;
  DA_DESCRIBED(Hud);
};

// Colours carry their own alpha byte, 255 in these defaults, beside the separate opacity.
struct HudMap {
  float opacity = 0.5f;
  uint32_t uncharted_color = 0xFF202020u;
  uint32_t def_tile_color = 0xFFFFFFFFu;
  uint32_t active_tile_color = 0xFFFFFFFFu;
  DA_DESCRIBED(HudMap);
};

// The defaults keep min_period below max_period; the struct itself doesn't enforce that order, so
// data that sets one should be checked against the other.
struct HudWarning {
  float min_period = 0.15f;
  float max_period = 0.92f;
  DA_DESCRIBED(HudWarning);
};

struct HudScore {
  float interval = 10.0f;
  float msg_offset = 0.0f;
  float detach_duration = 1.5f;
  float sfx_interval = 0.5f;
  int32_t sfx_max_count = 10;
  float sfx_level_decay_duration = 0.5f;
  DA_DESCRIBED(HudScore);
};

struct TextColor {
  // FixedName here goes with add_string32 in da_describe, unlike the da::String64 members.
  FixedName name{""};
  uint32_t value = 0xFFFFFFFFu;
  DA_DESCRIBED(TextColor);
};

struct AchievementStyle {
  FixedName uid{""};
  FixedName font{""};
  uint32_t color1 = 0xFFFFFFFFu;
  uint32_t color2 = 0xFFFFFFFFu;
  da::String64 image;
  da::String64 animation;
  DA_DESCRIBED(AchievementStyle);
};

struct PickupStyle {
  FixedName uid{""};
  FixedName font{""};
  float height = 0.02f; // relative to the screen height
  uint32_t color = 0xFFFFFFFFu;
  da::String64 animation;
  float duration = 5.0f;
  float fadein_duration = 0.3f;
  float fadeout_duration = 1.0f;
  DA_DESCRIBED(PickupStyle);
};

struct InfoStyle {
  FixedName uid{""};
  FixedName font{""};
  uint32_t text_color = 0xFFFFFFFFu;
  float duration = 5.0f;
  float blendin_duration = 0.5f;
  float blendout_duration = 0.5f;
  DA_DESCRIBED(InfoStyle);
};

// Styles are grouped by kind, and each kind has its own list of four.
struct Notification {
  CArray<AchievementStyle, 4> achievement_style;
  CArray<PickupStyle, 4> pickup_style;
  CArray<InfoStyle, 4> info_style;
  DA_DESCRIBED(Notification);
};

struct ScoreNotification {
  FixedName font{""};
  uint32_t color_normal = 0xFFFFFFFFu;
  uint32_t color_hilite = 0xFFFFFFFFu;
  DA_DESCRIBED(ScoreNotification);
};

struct Ui {
  uint32_t base_color = 0xFFFFFFFFu;
  float button_height = 0.1f;
  Hud hud;
  HudMap hud_map;
  HudWarning hud_warning;
  HudScore hud_score;
  // The 64 slots are inline as well and are shared by the whole UI, not split per screen element.
  CArray<TextColor, 64> text_color;
  Notification notification;
  ScoreNotification score_notification;
  DA_DESCRIBED(Ui);
};

} // namespace param

// The only type in this header that derives from da::Described, with itself as the argument; the
// nested structs just carry the macro. Since everything is held by value, a local variable puts
// the entire block on the stack and passing by value copies it, so hand it on by reference.
struct qw_Param : da::Described<qw_Param> {
  // A Config of its own, held by value: changes to it stay within this record.
  Config base_camera;
  param::CameraTransition camera_transition;
  param::Gameplay gameplay;
  param::Visual visual;
  param::Ui ui;
  DA_DESCRIBED(qw_Param);
};
