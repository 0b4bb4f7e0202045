/*
 * Describes the character record to the data loader, field by field, with the key, the place in
 * the struct and the default. The descriptions nest as the data does: a character holds one visual
 * skin, the skin its parts, and a part its variants.
 */
#include "App/Data/qw_Character.h"

namespace character {

void Variant::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(Variant, uid), "");
  d.add_string64("display_name", DA_OFFSET(Variant, display_name), "");
  d.add_string64("mesh_skin_name", DA_OFFSET(Variant, mesh_skin_name), "");
}

void Part::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(Part, uid), "");
  d.add_string64("display_name", DA_OFFSET(Part, display_name), "");
  d.add_string32("entity_part", DA_OFFSET(Part, entity_part), "");
  // The 16 repeats the size of the member array and has to change with it, like the 4 in
  // VisualSkin; together they allow 64 variants per character.
  d.add_array<Variant, 16>(DA_OFFSET(Part, variant));
}

void VisualSkin::da_describe(da::TypeDesc& d) { d.add_array<Part, 4>(DA_OFFSET(VisualSkin, part)); }

DA_DESCRIBE_TYPE(Variant, "variant", "variant")
DA_DESCRIBE_TYPE(Part, "part", "part")
DA_DESCRIBE_TYPE(VisualSkin, "visual_skin", "visual_skin")

} // namespace character

void qw_Character::da_describe(da::TypeDesc& d)
{
  d.set_reset_fills_slots(true);
  d.add_int("uid", DA_OFFSET(qw_Character, uid), 0);
  d.add_string64("display_name", DA_OFFSET(qw_Character, display_name), "");
  d.add_bool("is_hidden", DA_OFFSET(qw_Character, is_hidden), 0);
  d.add_string64("package", DA_OFFSET(qw_Character, package), "");
  d.add_string32("entity_type", DA_OFFSET(qw_Character, entity_type), "");
  d.add_string32("ui_atlas", DA_OFFSET(qw_Character, ui_atlas), "");
  d.add_color("ui_color", DA_OFFSET(qw_Character, ui_color), 0xFFFFFFFFu);
  d.add_string32("voice_entity_type", DA_OFFSET(qw_Character, voice_entity_type), "");
  d.add_string32("dressup_motion", DA_OFFSET(qw_Character, dressup_motion), "");
  d.add_struct<character::VisualSkin>(nullptr, DA_OFFSET(qw_Character, visual_skin));
}

// read_catalog_file looks for a node of this name under the root, so existing files would yield no
// character after a rename.
DA_DESCRIBE_TYPE(qw_Character, "qw_Character", "qw_Character")
