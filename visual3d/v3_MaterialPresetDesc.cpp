/*
 * Maps the parts of a preset description to named fields, each with its type, offset and default,
 * so that the described-data layer can read and reset them by name. Each da_describe() covers one
 * struct, and the one for the whole preset nests the others as structs and bounded arrays. The
 * constructor calls reset(), which registers the texture enums and then applies these defaults, so
 * a default changed here changes what a new description starts with.
 */
#include "visual3d/v3_MaterialPresetDesc.h"

#include <cstddef>

#include "render-dx11/rhi_RenderModule.h"

void v3_PresetPin::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(v3_PresetPin, uid), "");
  d.add_string32("value", DA_OFFSET(v3_PresetPin, value), "");
}

void v3_PresetSignature::da_describe(da::TypeDesc& d)
{
  // Holds up to 16 pins, the same bound as MaterialPreset::MaxSignature, so a change to one
  // concerns the other.
  d.add_array<v3_PresetPin, v3_PresetSignature::MaxPins>(DA_OFFSET(v3_PresetSignature, pin));
}

void v3_PresetProperty::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(v3_PresetProperty, uid), "");
  d.add_string32("script", DA_OFFSET(v3_PresetProperty, script), "");
  d.add_string256("value", DA_OFFSET(v3_PresetProperty, value), "");
}

void v3_PresetParam::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(v3_PresetParam, uid), "");
  d.add_string32("property_uid", DA_OFFSET(v3_PresetParam, property_uid), "");
  d.add_string64("value", DA_OFFSET(v3_PresetParam, value), "");
}

void v3_PresetTexture::da_describe(da::TypeDesc& d)
{
  d.add_string32("sampler_uid", DA_OFFSET(v3_PresetTexture, sampler_uid), "");
  d.add_string256("resource_uid", DA_OFFSET(v3_PresetTexture, resource_uid), "");
  // The defaults of these four enums are item names, so the enum types have to be registered
  // before a reset looks them up; v3_MaterialPreset::reset() sees to that.
  d.add_enum("addr_mode_horz", DA_OFFSET(v3_PresetTexture, addr_mode_horz), "Texture.AddrMode", "wrap");
  d.add_enum("addr_mode_vert", DA_OFFSET(v3_PresetTexture, addr_mode_vert), "Texture.AddrMode", "wrap");
  d.add_enum("tex_filter", DA_OFFSET(v3_PresetTexture, tex_filter), "Texture.Filter", "linear");
  d.add_enum("mip_filter", DA_OFFSET(v3_PresetTexture, mip_filter), "Texture.MipFilter", "linear");
  d.add_float("lod_bias", DA_OFFSET(v3_PresetTexture, lod_bias), 0);
  d.add_float("anisotropy_lelel", DA_OFFSET(v3_PresetTexture, anisotropy_lelel), 0);
}

void v3_PresetOptions::da_describe(da::TypeDesc& d)
{
  // On, on, off, the same as the member initialisers in the header; keep both in step.
  d.add_bool("depth_test_enabled", DA_OFFSET(v3_PresetOptions, depth_test_enabled), 1);
  d.add_bool("depth_write_enabled", DA_OFFSET(v3_PresetOptions, depth_write_enabled), 1);
  d.add_bool("culling_disabled", DA_OFFSET(v3_PresetOptions, culling_disabled), 0);
}

void v3_MaterialPreset::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(v3_MaterialPreset, uid), "");
  d.add_string32("material_uid", DA_OFFSET(v3_MaterialPreset, material_uid), "");
  d.add_string32("base_uid", DA_OFFSET(v3_MaterialPreset, base_uid), "");
  d.add_string64("alias", DA_OFFSET(v3_MaterialPreset, alias), "", "",
                 "used for linking preset to material-name in source-mesh");
  d.add_struct<v3_PresetSignature>("signature", DA_OFFSET(v3_MaterialPreset, signature));
  d.add_array<v3_PresetProperty, v3_MaterialPreset::MaxProperties>(DA_OFFSET(v3_MaterialPreset, property));
  d.add_array<v3_PresetParam, v3_MaterialPreset::MaxParams>(DA_OFFSET(v3_MaterialPreset, param));
  // Eight slots, as many as MaterialPreset::MaxSamplers allows.
  d.add_array<v3_PresetTexture, v3_MaterialPreset::MaxTextures>(DA_OFFSET(v3_MaterialPreset, texture));
  d.add_struct<v3_PresetOptions>("options", DA_OFFSET(v3_MaterialPreset, options));
  // Makes a reset write the defaults into the slots beyond an array's count too, so that no slot
  // keeps old values.
  d.set_reset_fills_slots(true);
}

DA_DESCRIBE_TYPE(v3_PresetPin, "pin", nullptr)
DA_DESCRIBE_TYPE(v3_PresetSignature, "signature", nullptr)
DA_DESCRIBE_TYPE(v3_PresetProperty, "property", nullptr)
DA_DESCRIBE_TYPE(v3_PresetParam, "param", nullptr)
DA_DESCRIBE_TYPE(v3_PresetTexture, "texture", nullptr)
DA_DESCRIBE_TYPE(v3_PresetOptions, "options", nullptr)
DA_DESCRIBE_TYPE(v3_MaterialPreset, "v3_MaterialPreset", "v3_MaterialPreset")

void v3_MaterialPreset::reset()
{
  // The texture enums belong to the render interface; a description read before its module started
  // still needs their items for the defaults.
  rhi::register_texture_enums();
  v3_MaterialPreset::da_desc().reset(this);
}
