/*
 * Describes the material record to the da type system, so that fields are known by name, offset
 * and default value. The types nest: a material holds passes and pins, a pass holds options, a pin
 * holds values. The reset at the end relies on these descriptions, so a default given here is also
 * what a reset slot holds.
 */
#include "visual3d/v3_MaterialDesc.h"

#include <cstddef>

void v3_MaterialOptions::da_describe(da::TypeDesc& d)
{
  d.add_bool("wireframe", DA_OFFSET(v3_MaterialOptions, wireframe), 0);
}

void v3_MaterialPass::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(v3_MaterialPass, uid), "default");
  d.add_string256("vprog_src", DA_OFFSET(v3_MaterialPass, vprog_src), "");
  d.add_string256("fprog_src", DA_OFFSET(v3_MaterialPass, fprog_src), "");
  d.add_struct<v3_MaterialOptions>(nullptr, DA_OFFSET(v3_MaterialPass, options));
}

void v3_MaterialValue::da_describe(da::TypeDesc& d)
{
  d.add_string32("define", DA_OFFSET(v3_MaterialValue, define), "");
  d.add_string64("display_name", DA_OFFSET(v3_MaterialValue, display_name), "");
}

void v3_MaterialPin::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(v3_MaterialPin, uid), "");
  d.add_string32("def_value", DA_OFFSET(v3_MaterialPin, def_value), "");
  d.add_array<v3_MaterialValue, v3_MaterialPin::MaxValues>(DA_OFFSET(v3_MaterialPin, value));
}

void v3_Material::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(v3_Material, uid), "");
  d.add_array<v3_MaterialPass, v3_Material::MaxPasses>(DA_OFFSET(v3_Material, pass));
  d.add_array<v3_MaterialPin, v3_Material::MaxPins>(DA_OFFSET(v3_Material, pin));
}

DA_DESCRIBE_TYPE(v3_MaterialOptions, "options", nullptr)
DA_DESCRIBE_TYPE(v3_MaterialPass, "pass", nullptr)
DA_DESCRIBE_TYPE(v3_MaterialValue, "value", nullptr)
DA_DESCRIBE_TYPE(v3_MaterialPin, "pin", nullptr)
DA_DESCRIBE_TYPE(v3_Material, "v3_Material", "v3_Material")

void v3_Material::reset()
{
  // The generic reset only empties the arrays; slots reused later must start from their defaults too.
  uid.assign("");
  // data() also reaches slots past the current count, so all 8 passes are reset however many were
  // in use.
  for (uint32_t i = 0; i < MaxPasses; ++i) v3_MaterialPass::da_desc().reset(pass.data() + i);
  pass.resize(0);
  for (uint32_t i = 0; i < MaxPins; ++i) {
    v3_MaterialPin& p = pin.data()[i];
    v3_MaterialPin::da_desc().reset(&p);
    // Resetting the pin leaves its value slots as they were, so they are done one by one: 16 pins
    // of 8 values make 128 resets.
    for (uint32_t j = 0; j < v3_MaterialPin::MaxValues; ++j) v3_MaterialValue::da_desc().reset(p.value.data() + j);
    p.value.resize(0);
  }
  pin.resize(0);
}
