/*
 * Describes a lighting preset to the data loader and computes its tone curve. The small records
 * for fog, lights, shadow, occlusion and tone mapping each list their keys, offsets and defaults,
 * and qw_Lighting nests nine of them beside the name of a color table. Nested records are found by
 * their type's name, which is why some types here have equal fields but stay separate. Only
 * tonemap and tonemap_curve calculate anything; they read a Tonemap record and change nothing.
 */
#include "App/Data/qw_Lighting.h"

namespace lighting {

using da::float_default;

void NearPlane::da_describe(da::TypeDesc& d)
{
  d.add_float("distance", DA_OFFSET(NearPlane, distance), float_default(10.0f));
  d.add_color("color", DA_OFFSET(NearPlane, color), 0xFFFFFFFFu);
}

void FarPlane::da_describe(da::TypeDesc& d)
{
  d.add_float("distance", DA_OFFSET(FarPlane, distance), float_default(30.0f));
  d.add_color("color", DA_OFFSET(FarPlane, color), 0xFF000000u);
}

// Holds three heights and two distances as plain numbers, while the colors sit in the nested
// planes, each with a distance of its own. Nothing here checks that near values lie below far
// ones.
void Fog::da_describe(da::TypeDesc& d)
{
  d.add_float("x_near", DA_OFFSET(Fog, x_near), float_default(10.0f));
  d.add_float("x_far", DA_OFFSET(Fog, x_far), float_default(50.0f));
  d.add_float("y_near", DA_OFFSET(Fog, y_near), float_default(10.0f));
  d.add_float("y_bottom", DA_OFFSET(Fog, y_bottom), float_default(-30.0f));
  d.add_float("y_top", DA_OFFSET(Fog, y_top), float_default(50.0f));
  d.add_struct<NearPlane>(nullptr, DA_OFFSET(Fog, near_plane));
  d.add_struct<FarPlane>(nullptr, DA_OFFSET(Fog, far_plane));
}

void Ambient::da_describe(da::TypeDesc& d)
{
  d.add_float("intensity", DA_OFFSET(Ambient, intensity), float_default(0.15f));
}

void PrimaryDirection::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(PrimaryDirection, x), float_default(0.0f));
  d.add_float("y", DA_OFFSET(PrimaryDirection, y), float_default(-1.0f));
  d.add_float("z", DA_OFFSET(PrimaryDirection, z), float_default(0.0f));
}

// Shares the key "direction" with PrimaryDirection but has another default, (0, 0, 1) against (0,
// -1, 0). Defaults belong to the type, so merging the two would change the direction of one light
// in presets that leave it out.
void SecondaryDirection::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(SecondaryDirection, x), float_default(0.0f));
  d.add_float("y", DA_OFFSET(SecondaryDirection, y), float_default(0.0f));
  d.add_float("z", DA_OFFSET(SecondaryDirection, z), float_default(1.0f));
}

void PrimaryLight::da_describe(da::TypeDesc& d)
{
  d.add_float("intensity", DA_OFFSET(PrimaryLight, intensity), float_default(1.0f));
  d.add_struct<PrimaryDirection>(nullptr, DA_OFFSET(PrimaryLight, direction), "vector3f");
}

void SecondaryLight::da_describe(da::TypeDesc& d)
{
  // The default intensity is 0, against 1 for the primary light, so a preset has to set it to get
  // a second light.
  d.add_float("intensity", DA_OFFSET(SecondaryLight, intensity), float_default(0.0f));
  d.add_struct<SecondaryDirection>(nullptr, DA_OFFSET(SecondaryLight, direction), "vector3f");
}

void Shading::da_describe(da::TypeDesc& d)
{
  d.add_float("cool_level", DA_OFFSET(Shading, cool_level), float_default(0.3f));
  d.add_float("warm_level", DA_OFFSET(Shading, warm_level), float_default(0.7f));
  d.add_float("sky_brightness", DA_OFFSET(Shading, sky_brightness), float_default(1.0f));
}

// Equal to CasterOffset in fields and defaults, but the type's name is the key, so each needs its
// own type to be found inside "shadow".
void CasterDirection::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(CasterDirection, x), float_default(0.0f));
  d.add_float("y", DA_OFFSET(CasterDirection, y), float_default(0.0f));
  d.add_float("z", DA_OFFSET(CasterDirection, z), float_default(1.0f));
}

void CasterOffset::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(CasterOffset, x), float_default(0.0f));
  d.add_float("y", DA_OFFSET(CasterOffset, y), float_default(0.0f));
  d.add_float("z", DA_OFFSET(CasterOffset, z), float_default(1.0f));
}

void Shadow::da_describe(da::TypeDesc& d)
{
  d.add_float("opacity", DA_OFFSET(Shadow, opacity), float_default(1.0f));
  d.add_float("variance_threshold", DA_OFFSET(Shadow, variance_threshold), float_default(0.0005f));
  d.add_float("bleeding_threshold", DA_OFFSET(Shadow, bleeding_threshold), float_default(0.1f));
  d.add_struct<CasterDirection>(nullptr, DA_OFFSET(Shadow, caster_direction), "vector3f");
  d.add_struct<CasterOffset>(nullptr, DA_OFFSET(Shadow, caster_offset), "vector3f");
}

// The limits come in pairs, with min below max in the defaults: 0.001 to 5 for the depth
// difference and 0 to 0.5 for the normal's cosine. The far radius is the smaller of the two radii.
void Ssao::da_describe(da::TypeDesc& d)
{
  d.add_float("radius_near", DA_OFFSET(Ssao, radius_near), float_default(0.025f));
  d.add_float("radius_far", DA_OFFSET(Ssao, radius_far), float_default(0.0011f));
  d.add_float("depth_diff_min", DA_OFFSET(Ssao, depth_diff_min), float_default(0.001f));
  d.add_float("depth_diff_max", DA_OFFSET(Ssao, depth_diff_max), float_default(5.0f));
  d.add_float("normal_cos_min", DA_OFFSET(Ssao, normal_cos_min), float_default(0.0f));
  d.add_float("normal_cos_max", DA_OFFSET(Ssao, normal_cos_max), float_default(0.5f));
  d.add_color("color", DA_OFFSET(Ssao, color), 0xFF000000u);
}

void ChromaOffset::da_describe(da::TypeDesc& d)
{
  d.add_float("red", DA_OFFSET(ChromaOffset, red), float_default(0.0f));
  d.add_float("green", DA_OFFSET(ChromaOffset, green), float_default(0.0f));
  d.add_float("blue", DA_OFFSET(ChromaOffset, blue), float_default(0.0f));
}

// The first six values shape tonemap_curve and the last sets the input that tonemap maps to 1.
void Tonemap::da_describe(da::TypeDesc& d)
{
  d.add_float("shoulder_strength", DA_OFFSET(Tonemap, shoulder_strength), float_default(0.22f));
  d.add_float("linear_strength", DA_OFFSET(Tonemap, linear_strength), float_default(0.3f));
  d.add_float("linear_angle", DA_OFFSET(Tonemap, linear_angle), float_default(0.1f));
  d.add_float("toe_strength", DA_OFFSET(Tonemap, toe_strength), float_default(0.2f));
  d.add_float("toe_numerator", DA_OFFSET(Tonemap, toe_numerator), float_default(0.01f));
  d.add_float("toe_denominator", DA_OFFSET(Tonemap, toe_denominator), float_default(0.3f));
  d.add_float("linear_white_point", DA_OFFSET(Tonemap, linear_white_point), float_default(11.2f));
}

// A filmic curve, the quotient of two quadratics in x. The final e / f is the quotient's own value
// at x = 0, so black stays exactly black: with the defaults, 0.002 / 0.06 - 0.01 / 0.3 is 0. At x
// = 1 they give 0.252 / 0.58 - 0.033, about 0.40. toe_strength and toe_denominator must not be 0,
// or the division fails at x = 0.
float tonemap_curve(const Tonemap& t, float x)
{
  const float a = t.shoulder_strength, b = t.linear_strength, c = t.linear_angle;
  const float dd = t.toe_strength, e = t.toe_numerator, f = t.toe_denominator;
  return (x * (a * x + c * b) + dd * e) / (x * (a * x + b) + dd * f) - e / f;
}

// Dividing by the curve's value at the white point makes that input come out as 1. With the
// defaults the divisor is about 0.867 at 11.2, so an input of 1 gives about 0.46. The result is
// not clamped and passes 1 for brighter inputs; a white point of 0 would divide by zero.
float tonemap(const Tonemap& t, float x) { return tonemap_curve(t, x) / tonemap_curve(t, t.linear_white_point); }

// PrimaryDirection and SecondaryDirection are both registered as "direction"; they do not clash
// because each is nested in a different light.
DA_DESCRIBE_TYPE(NearPlane, "near_plane", "near_plane")
DA_DESCRIBE_TYPE(FarPlane, "far_plane", "far_plane")
DA_DESCRIBE_TYPE(Fog, "fog", "fog")
DA_DESCRIBE_TYPE(Ambient, "ambient", "ambient")
DA_DESCRIBE_TYPE(PrimaryDirection, "direction", "direction")
DA_DESCRIBE_TYPE(SecondaryDirection, "direction", "direction")
DA_DESCRIBE_TYPE(PrimaryLight, "primary_light", "primary_light")
DA_DESCRIBE_TYPE(SecondaryLight, "secondary_light", "secondary_light")
DA_DESCRIBE_TYPE(Shading, "shading", "shading")
DA_DESCRIBE_TYPE(CasterDirection, "caster_direction", "caster_direction")
DA_DESCRIBE_TYPE(CasterOffset, "caster_offset", "caster_offset")
DA_DESCRIBE_TYPE(Shadow, "shadow", "shadow")
DA_DESCRIBE_TYPE(Ssao, "ssao", "ssao")
DA_DESCRIBE_TYPE(ChromaOffset, "chroma_offset", "chroma_offset")
DA_DESCRIBE_TYPE(Tonemap, "tonemap", "tonemap")

} // namespace lighting

void qw_Lighting::da_describe(da::TypeDesc& d)
{
  // The default names a neutral table, so a preset that says nothing about color grading still has
  // a table to refer to.
  d.add_string32("color_lut", DA_OFFSET(qw_Lighting, color_lut), "lut32-neutral");
  d.add_struct<lighting::Fog>(nullptr, DA_OFFSET(qw_Lighting, fog));
  d.add_struct<lighting::Ambient>(nullptr, DA_OFFSET(qw_Lighting, ambient));
  d.add_struct<lighting::PrimaryLight>(nullptr, DA_OFFSET(qw_Lighting, primary_light));
  d.add_struct<lighting::SecondaryLight>(nullptr, DA_OFFSET(qw_Lighting, secondary_light));
  d.add_struct<lighting::Shading>(nullptr, DA_OFFSET(qw_Lighting, shading));
  d.add_struct<lighting::Shadow>(nullptr, DA_OFFSET(qw_Lighting, shadow));
  d.add_struct<lighting::Ssao>(nullptr, DA_OFFSET(qw_Lighting, ssao));
  d.add_struct<lighting::ChromaOffset>(nullptr, DA_OFFSET(qw_Lighting, chroma_offset));
  d.add_struct<lighting::Tonemap>(nullptr, DA_OFFSET(qw_Lighting, tonemap));
}

DA_DESCRIBE_TYPE(qw_Lighting, "qw_Lighting", "qw_Lighting")
