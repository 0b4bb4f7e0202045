/*
 * Ties the text names of the player ship's settings to their places in the structs and gives each
 * scalar or name its default. Small records (steering, dodge, brake, detail, fall) are described
 * first, then nested into movement and death fall, and these together with collision and hit
 * response into the part's own description. The macros register each type under a short name,
 * which a nested entry uses when it passes no name of its own. The defaults also stand as
 * initialisers in the header, so a changed default has to be changed in both places.
 */
#include "App/Entities/qw_PlayerCtrlDesc.h"

namespace qw {

using da::float_default;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void PlayerHorz::da_describe(da::TypeDesc& d)
{
  // The trailing text is a unit or hint for people; it converts nothing, so the value is stored in
  // the unit it names.
  d.add_float("max_angle", DA_OFFSET(PlayerHorz, max_angle), float_default(30.0f), "", "in degrees");
  d.add_float("rotation_speed", DA_OFFSET(PlayerHorz, rotation_speed), float_default(50.0f), "",
              "degrees per second");
  d.add_float("angle_reset_duration", DA_OFFSET(PlayerHorz, angle_reset_duration), float_default(0.5f), "",
              "in seconds");
  d.add_float("ani_blend_duration", DA_OFFSET(PlayerHorz, ani_blend_duration), float_default(0.15f), "",
              "in seconds");
  d.add_float("ani_blend_speedup_k", DA_OFFSET(PlayerHorz, ani_blend_speedup_k), float_default(2.0f));
}

// Unlike the sideways record, this one has a separate limit and a separate speed for each
// direction.
void PlayerVert::da_describe(da::TypeDesc& d)
{
  // The limits are signed: the defaults run from -30 to 30 degrees, a span of 60.
  d.add_float("min_angle", DA_OFFSET(PlayerVert, min_angle), float_default(-30.0f), "", "in degrees");
  d.add_float("max_angle", DA_OFFSET(PlayerVert, max_angle), float_default(30.0f), "", "in degrees");
  d.add_float("up_rotation_speed", DA_OFFSET(PlayerVert, up_rotation_speed), float_default(50.0f), "",
              "degrees per second");
  d.add_float("down_rotation_speed", DA_OFFSET(PlayerVert, down_rotation_speed), float_default(50.0f), "",
              "degrees per second");
  d.add_float("angle_reset_duration", DA_OFFSET(PlayerVert, angle_reset_duration), float_default(0.5f), "",
              "in seconds");
  d.add_float("ani_blend_duration", DA_OFFSET(PlayerVert, ani_blend_duration), float_default(0.15f), "",
              "in seconds");
  d.add_float("ani_blend_speedup_k", DA_OFFSET(PlayerVert, ani_blend_speedup_k), float_default(2.0f));
}

// By default a dodge covers 5 metres in 0.5 s, an average of 10 metres per second.
void PlayerDodge::da_describe(da::TypeDesc& d)
{
  d.add_float("duration", DA_OFFSET(PlayerDodge, duration), float_default(0.5f), "", "in seconds");
  d.add_float("offset", DA_OFFSET(PlayerDodge, offset), float_default(5.0f), "", "in meters");
  d.add_float("fuel_cost", DA_OFFSET(PlayerDodge, fuel_cost), float_default(50.0f));
  // One motion name for each dodge direction, so each can be set without the others.
  d.add_string32("motion_left", DA_OFFSET(PlayerDodge, motion_left), "");
  d.add_string32("motion_right", DA_OFFSET(PlayerDodge, motion_right), "");
  d.add_string32("motion_up", DA_OFFSET(PlayerDodge, motion_up), "");
  d.add_string32("motion_down", DA_OFFSET(PlayerDodge, motion_down), "");
}

void PlayerBrake::da_describe(da::TypeDesc& d)
{
  d.add_float("duration", DA_OFFSET(PlayerBrake, duration), float_default(0.5f), "", "in seconds");
  // The unit text is the one the tools have always shown, although the value is a factor.
  d.add_float("speed_k", DA_OFFSET(PlayerBrake, speed_k), float_default(0.2f), "", "in meters");
  // Has the same default as the dodge cost but is an entry of its own; changing one leaves the
  // other as it is.
  d.add_float("fuel_cost", DA_OFFSET(PlayerBrake, fuel_cost), float_default(50.0f));
}

// Describes one element of the movement's detail list. The min and max of a pair are separate
// values, and the description doesn't compare them.
void PlayerDetail::da_describe(da::TypeDesc& d)
{
  d.add_string32("motion", DA_OFFSET(PlayerDetail, motion), "");
  d.add_string32("target_part", DA_OFFSET(PlayerDetail, target_part), "");
  d.add_float("duration_min", DA_OFFSET(PlayerDetail, duration_min), float_default(0.3f));
  d.add_float("duration_max", DA_OFFSET(PlayerDetail, duration_max), float_default(0.5f));
  d.add_float("pause_min", DA_OFFSET(PlayerDetail, pause_min), float_default(0.1f));
  d.add_float("pause_max", DA_OFFSET(PlayerDetail, pause_max), float_default(0.2f));
}

// The scalar settings come first, then one nested record for each manoeuvre and last the list of
// details.
void PlayerMovement::da_describe(da::TypeDesc& d)
{
  d.add_string32("motion", DA_OFFSET(PlayerMovement, motion), "run");
  d.add_string32("freefall_motion", DA_OFFSET(PlayerMovement, freefall_motion), "idle");
  d.add_float("acceleration_duration", DA_OFFSET(PlayerMovement, acceleration_duration), float_default(0.1f));
  // Still described although nothing reads the value, so entity data that names it keeps a
  // matching entry; min_speed and freefall_acceleration below are the same case.
  d.add_float("deceleration_duration", DA_OFFSET(PlayerMovement, deceleration_duration), float_default(0.1f));
  d.add_float("direction_change_duration", DA_OFFSET(PlayerMovement, direction_change_duration),
              float_default(0.1f));
  d.add_float("speed", DA_OFFSET(PlayerMovement, speed), float_default(20.0f));
  d.add_float("min_speed", DA_OFFSET(PlayerMovement, min_speed), float_default(5.0f));
  d.add_float("freefall_acceleration", DA_OFFSET(PlayerMovement, freefall_acceleration), float_default(10.0f));
  d.add_float("fuel_consumption", DA_OFFSET(PlayerMovement, fuel_consumption), float_default(10.0f), "",
              "units per second");
  // With a null name the record goes under its type's registered short name, here "horz". That
  // works because each of these types occurs only once in the movement.
  d.add_struct<PlayerHorz>(nullptr, DA_OFFSET(PlayerMovement, horz));
  d.add_struct<PlayerVert>(nullptr, DA_OFFSET(PlayerMovement, vert));
  d.add_struct<PlayerDodge>(nullptr, DA_OFFSET(PlayerMovement, dodge));
  d.add_struct<PlayerBrake>(nullptr, DA_OFFSET(PlayerMovement, brake));
  // The list holds at most MaxDetails (8) records, stored inside the movement itself.
  d.add_array<PlayerDetail, MaxDetails>(DA_OFFSET(PlayerMovement, detail));
}

// The times overlap rather than add up: by default the response lasts 0.8 s in all, the pause of
// 0.01 s lies within it, and the impact time ends at 0.4 s, halfway through.
void PlayerHitResponse::da_describe(da::TypeDesc& d)
{
  d.add_string32("motion", DA_OFFSET(PlayerHitResponse, motion), "damage");
  d.add_float("duration", DA_OFFSET(PlayerHitResponse, duration), float_default(0.8f));
  d.add_float("impact_duration", DA_OFFSET(PlayerHitResponse, impact_duration), float_default(0.4f), "",
              "after this time, 'hitfall' can be started");
  d.add_float("pause_duration", DA_OFFSET(PlayerHitResponse, pause_duration), float_default(0.01f), "",
              "part of duration");
  d.add_float("offset", DA_OFFSET(PlayerHitResponse, offset), float_default(8.0f));
}

// Shared by both death falls, so a default changed here changes both.
void PlayerFall::da_describe(da::TypeDesc& d)
{
  d.add_string32("motion", DA_OFFSET(PlayerFall, motion), "idle");
  d.add_float("duration", DA_OFFSET(PlayerFall, duration), float_default(0.8f));
}

// Both members have the same type, so they need names of their own; under the type's short name
// "fall" they couldn't be told apart.
void PlayerDeathFall::da_describe(da::TypeDesc& d)
{
  d.add_struct<PlayerFall>("hit", DA_OFFSET(PlayerDeathFall, hit));
  d.add_struct<PlayerFall>("out", DA_OFFSET(PlayerDeathFall, out));
}
#pragma GCC diagnostic pop

// Nested types carry no class name: other part descriptions use the same short type names
// ("movement", "detail") for records of their own.
DA_DESCRIBE_TYPE(PlayerHorz, "horz", nullptr)
DA_DESCRIBE_TYPE(PlayerVert, "vert", nullptr)
DA_DESCRIBE_TYPE(PlayerDodge, "dodge", nullptr)
DA_DESCRIBE_TYPE(PlayerBrake, "brake", nullptr)
DA_DESCRIBE_TYPE(PlayerDetail, "detail", nullptr)
DA_DESCRIBE_TYPE(PlayerMovement, "movement", nullptr)
DA_DESCRIBE_TYPE(PlayerHitResponse, "hit_response", nullptr)
DA_DESCRIBE_TYPE(PlayerFall, "fall", nullptr)
DA_DESCRIBE_TYPE(PlayerDeathFall, "death_fall", nullptr)

} // namespace qw

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The root of the description: it builds on the base part's entries and adds the ship's four
// sections.
void qw_EntityPart_PlayerCtrl::da_describe(da::TypeDesc& d)
{
  d.set_base(&game::PartBaseDesc::da_desc);
  // Every detail slot gets the detail defaults before the list is emptied, so a detail read later
  // keeps them for what its node leaves out.
  d.set_reset_fills_slots(true);
  // Named outright, while the sections after it take the short names registered above.
  d.add_struct<phys::CollisionDesc>("collision", DA_OFFSET(qw_EntityPart_PlayerCtrl, collision));
  d.add_struct<qw::PlayerMovement>(nullptr, DA_OFFSET(qw_EntityPart_PlayerCtrl, movement));
  d.add_struct<qw::PlayerHitResponse>(nullptr, DA_OFFSET(qw_EntityPart_PlayerCtrl, hit_response));
  d.add_struct<qw::PlayerDeathFall>(nullptr, DA_OFFSET(qw_EntityPart_PlayerCtrl, death_fall));
}
#pragma GCC diagnostic pop

// Unlike the nested types this one carries a class name, the full one that entity files use for
// the part.
DA_DESCRIBE_TYPE(qw_EntityPart_PlayerCtrl, "qw_EntityPart_PlayerCtrl", "qw.EntityPart.PlayerCtrl.Desc")
