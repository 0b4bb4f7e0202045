/*
 * Describes the game's own part of a level to the data loader: gameplay limits, sky and flow
 * effect, plus a lighting index and an air effect. The small records are described first and
 * qw_Level nests them, on top of the description it takes over from Level. Loading goes through
 * the interface object tied to the record, so file and stream follow the same path. The defaults
 * match the member initializers in the header and should be changed together with them.
 */
#include "App/Data/qw_Level.h"

namespace game_level {

using da::float_default;

void Gameplay::da_describe(da::TypeDesc& d)
{
  d.add_float("distance_limit", DA_OFFSET(Gameplay, distance_limit), float_default(100000.0f));
  d.add_string64("key_word", DA_OFFSET(Gameplay, key_word), "danach");
}

void Background::da_describe(da::TypeDesc& d)
{
  d.add_string64("image", DA_OFFSET(Background, image), "sky-default", "",
                 "2D texture, expected to have 2:1 aspect ratio");
  d.add_color("color", DA_OFFSET(Background, color), 0xFFFFFFFFu);
  d.add_float("color_intensity", DA_OFFSET(Background, color_intensity), float_default(0.1f));
}

// Has the same fields as Object2 but is a type of its own, because a struct nested without a name
// is found by its type's name. One shared type could not answer to both "object1" and "object2".
void Object1::da_describe(da::TypeDesc& d)
{
  d.add_color("color", DA_OFFSET(Object1, color), 0xFFFFFFFFu);
  d.add_float("color_intensity", DA_OFFSET(Object1, color_intensity), float_default(0.1f));
}

void Object2::da_describe(da::TypeDesc& d)
{
  d.add_color("color", DA_OFFSET(Object2, color), 0xFFFFFFFFu);
  d.add_float("color_intensity", DA_OFFSET(Object2, color_intensity), float_default(0.1f));
}

// The irradiance cubemap and the background image are separate settings; changing one in a level
// file leaves the other at its default.
void Sky::da_describe(da::TypeDesc& d)
{
  d.add_string64("irradiance", DA_OFFSET(Sky, irradiance), "sky-01--irradiance", "", "cubemap texture");
  d.add_struct<Background>(nullptr, DA_OFFSET(Sky, background));
  d.add_struct<Object1>(nullptr, DA_OFFSET(Sky, object1));
  d.add_struct<Object2>(nullptr, DA_OFFSET(Sky, object2));
}

void Size::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(Size, x), float_default(5.0f));
  d.add_float("y", DA_OFFSET(Size, y), float_default(5.0f));
  d.add_float("z", DA_OFFSET(Size, z), float_default(5.0f));
}

void Texcoord::da_describe(da::TypeDesc& d)
{
  d.add_float("scale_x", DA_OFFSET(Texcoord, scale_x), float_default(1.0f));
  d.add_float("scale_y", DA_OFFSET(Texcoord, scale_y), float_default(1.0f));
  d.add_float("scroll_speed", DA_OFFSET(Texcoord, scroll_speed), float_default(1.0f));
}

void Flow::da_describe(da::TypeDesc& d)
{
  d.add_string64("image", DA_OFFSET(Flow, image), "fx-2", "", "fx texture");
  d.add_float("offset", DA_OFFSET(Flow, offset), float_default(1.0f));
  d.add_color("color_dark", DA_OFFSET(Flow, color_dark), 0xFF000000u);
  d.add_color("color_lite", DA_OFFSET(Flow, color_lite), 0xFFFFFFFFu);
  d.add_struct<Size>(nullptr, DA_OFFSET(Flow, size), "vector3f");
  d.add_struct<Texcoord>(nullptr, DA_OFFSET(Flow, texcoord));
}

DA_DESCRIBE_TYPE(Gameplay, "gameplay", "gameplay")
DA_DESCRIBE_TYPE(Background, "background", "background")
DA_DESCRIBE_TYPE(Object1, "object1", "object1")
DA_DESCRIBE_TYPE(Object2, "object2", "object2")
DA_DESCRIBE_TYPE(Sky, "sky", "sky")
DA_DESCRIBE_TYPE(Size, "size", "size")
DA_DESCRIBE_TYPE(Texcoord, "texcoord", "texcoord")
DA_DESCRIBE_TYPE(Flow, "flow", "flow")

} // namespace game_level

// qw_Level extends Level and so is not standard-layout; for single non-virtual inheritance both
// compilers place the own members after the base and offsetof gives their place from the record's start.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void qw_Level::da_describe(da::TypeDesc& d)
{
  // Brings in Level's fields, so that only the five members added by this struct are listed below.
  // Without it, the course data of the base would not be read.
  d.set_base(&Level::da_desc);
  d.add_int("lighting_i", DA_OFFSET(qw_Level, lighting_i), 0);
  d.add_string32("air_fx", DA_OFFSET(qw_Level, air_fx), "Air.Default");
  d.add_struct<game_level::Gameplay>(nullptr, DA_OFFSET(qw_Level, gameplay));
  d.add_struct<game_level::Sky>(nullptr, DA_OFFSET(qw_Level, sky));
  d.add_struct<game_level::Flow>(nullptr, DA_OFFSET(qw_Level, flow));
}
#pragma GCC diagnostic pop

// The child node of this name under the file's root is the one that gets loaded.
DA_DESCRIBE_TYPE(qw_Level, "qw_Level", "qw_Level")

bool qw_Level::load_file(const char* path) { return da::find_or_create(this)->load_file(path); }

// Works on this very record, as load_file does: da::find_or_create gives the interface that
// belongs to it, and the values are written in place.
bool qw_Level::load_stream(io::InStream& in) { return da::find_or_create(this)->load_stream(in); }
