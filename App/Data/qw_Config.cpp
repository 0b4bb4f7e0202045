/*
 * Tells the data loader how to read the flight camera's settings. Each describe function pairs a
 * key with a member's offset and its default, and Config pulls the smaller records in as nested
 * structs. The defaults repeat the member initializers of the header, so a change to one belongs
 * in the other as well; otherwise a freshly built record and a reset one would differ.
 */
#include "App/Data/qw_Config.h"

namespace flycam {

using da::float_default;

void AngularMotion::da_describe(da::TypeDesc& d)
{
  d.add_float("full_slerp_time", DA_OFFSET(AngularMotion, full_slerp_time), float_default(0.2f));
  d.add_float("hold_restoration_duration", DA_OFFSET(AngularMotion, hold_restoration_duration), float_default(0.5f));
  // The last text is the unit, kept with the field's description and not used in the value.
  d.add_float("max_speed", DA_OFFSET(AngularMotion, max_speed), float_default(200.0f), "", "degrees per second");
}

void StrafeOffset::da_describe(da::TypeDesc& d)
{
  d.add_float("period", DA_OFFSET(StrafeOffset, period), float_default(0.25f));
  d.add_float("value", DA_OFFSET(StrafeOffset, value), float_default(1.0f));
}

// Has two separate periods: its own, `strafe.period`, and that of the nested record,
// `strafe.offset.period`.
void Strafe::da_describe(da::TypeDesc& d)
{
  d.add_float("period", DA_OFFSET(Strafe, period), float_default(0.25f));
  d.add_float("banking_angle", DA_OFFSET(Strafe, banking_angle), float_default(15.0f));
  d.add_struct<StrafeOffset>(nullptr, DA_OFFSET(Strafe, offset));
}

void Lean::da_describe(da::TypeDesc& d)
{
  d.add_float("offset", DA_OFFSET(Lean, offset), float_default(1.25f));
  d.add_float("bank", DA_OFFSET(Lean, bank), float_default(25.0f));
  d.add_float("blendin_duration", DA_OFFSET(Lean, blendin_duration), float_default(0.15f));
  d.add_float("blendout_duration", DA_OFFSET(Lean, blendout_duration), float_default(0.5f));
}

// The two periods are the ends of a range, so period_min should stay at or below period_max;
// nothing here enforces it.
void Jitter::da_describe(da::TypeDesc& d)
{
  d.add_float("period_min", DA_OFFSET(Jitter, period_min), float_default(0.1f));
  d.add_float("period_max", DA_OFFSET(Jitter, period_max), float_default(0.15f));
  d.add_float("ground_offset", DA_OFFSET(Jitter, ground_offset), float_default(0.5f));
  d.add_float("side_offset", DA_OFFSET(Jitter, side_offset), float_default(0.5f));
  d.add_float("front_offset", DA_OFFSET(Jitter, front_offset), float_default(0.5f));
}

void VisibilityVert::da_describe(da::TypeDesc& d)
{
  d.add_float("offset", DA_OFFSET(VisibilityVert, offset), float_default(2.0f));
  d.add_float("period", DA_OFFSET(VisibilityVert, period), float_default(0.1f));
}

void VisibilityCheck::da_describe(da::TypeDesc& d)
{
  d.add_float("width", DA_OFFSET(VisibilityCheck, width), float_default(5.0f));
  d.add_float("height", DA_OFFSET(VisibilityCheck, height), float_default(5.0f));
  d.add_float("distance", DA_OFFSET(VisibilityCheck, distance), float_default(6.0f));
  d.add_struct<VisibilityVert>(nullptr, DA_OFFSET(VisibilityCheck, vert));
}

// These names serve as keys wherever a record is nested without a name of its own, so renaming one
// changes which data is found.
DA_DESCRIBE_TYPE(AngularMotion, "angular_motion", "angular_motion")
DA_DESCRIBE_TYPE(StrafeOffset, "offset", "offset")
DA_DESCRIBE_TYPE(Strafe, "strafe", "strafe")
DA_DESCRIBE_TYPE(Lean, "lean", "lean")
DA_DESCRIBE_TYPE(Jitter, "jitter", "jitter")
DA_DESCRIBE_TYPE(VisibilityVert, "vert", "vert")
DA_DESCRIBE_TYPE(VisibilityCheck, "visibility_check", "visibility_check")

} // namespace flycam

// Eight floats of its own, then 3 for angular motion, 4 for strafe with its offset, 4 for lean, 5
// for jitter and 5 for the visibility check: the 29 that the header asserts. A new field needs its
// member, its line here and a new count there.
void Config::da_describe(da::TypeDesc& d)
{
  using da::float_default;
  d.add_float("back_offset", DA_OFFSET(Config, back_offset), float_default(3.0f));
  d.add_float("height", DA_OFFSET(Config, height), float_default(2.0f));
  d.add_float("lookahead_distance", DA_OFFSET(Config, lookahead_distance), float_default(20.0f));
  d.add_float("heading_offset", DA_OFFSET(Config, heading_offset), float_default(0.0f));
  d.add_float("pitch_offset", DA_OFFSET(Config, pitch_offset), float_default(0.0f));
  d.add_float("horz_fov", DA_OFFSET(Config, horz_fov), float_default(75.0f));
  d.add_float("near_plane", DA_OFFSET(Config, near_plane), float_default(1.0f));
  d.add_float("far_plane", DA_OFFSET(Config, far_plane), float_default(5000.0f));
  // The null name means that the nested record goes by its type's name, here "angular_motion".
  d.add_struct<flycam::AngularMotion>(nullptr, DA_OFFSET(Config, angular_motion));
  d.add_struct<flycam::Strafe>(nullptr, DA_OFFSET(Config, strafe));
  d.add_struct<flycam::Lean>(nullptr, DA_OFFSET(Config, lean));
  d.add_struct<flycam::Jitter>(nullptr, DA_OFFSET(Config, jitter));
  d.add_struct<flycam::VisibilityCheck>(nullptr, DA_OFFSET(Config, visibility_check));
}

DA_DESCRIBE_TYPE(Config, "Config", "Config")
