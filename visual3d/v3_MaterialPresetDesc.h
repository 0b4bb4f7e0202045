#pragma once
// The described material preset: the material and base it belongs to, the pin choices that pick the
// variant, values of Shared shader properties, parameters of indirect properties, textures by sampler,
// and the depth and culling options. Meshes carry these in their part descriptions.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Enum.h"
#include "Core/da_Serializable.h"

struct v3_PresetPin {
  DA_DESCRIBED(v3_PresetPin);
  FixedName uid{""};
  FixedName value{""};
};

struct v3_PresetSignature {
  DA_DESCRIBED(v3_PresetSignature);
  static constexpr uint32_t MaxPins = 16;
  CArray<v3_PresetPin, MaxPins> pin;
};

struct v3_PresetProperty {
  DA_DESCRIBED(v3_PresetProperty);
  FixedName uid{""};
  FixedName script{""};
  da::String256 value;
};

struct v3_PresetParam {
  DA_DESCRIBED(v3_PresetParam);
  FixedName uid{""};
  FixedName property_uid{""};
  da::String64 value;
};

struct v3_PresetTexture {
  DA_DESCRIBED(v3_PresetTexture);
  FixedName sampler_uid{""};
  da::String256 resource_uid;
  da::EnumValue addr_mode_horz;
  da::EnumValue addr_mode_vert;
  da::EnumValue tex_filter;
  da::EnumValue mip_filter;
  float lod_bias = 0.0f;
  float anisotropy_lelel = 0.0f;
};

struct v3_PresetOptions {
  DA_DESCRIBED(v3_PresetOptions);
  uint8_t depth_test_enabled = 1;
  uint8_t depth_write_enabled = 1;
  uint8_t culling_disabled = 0;
};

struct v3_MaterialPreset {
  DA_DESCRIBED(v3_MaterialPreset);
  static constexpr uint32_t MaxProperties = 32;
  static constexpr uint32_t MaxParams = 16;
  static constexpr uint32_t MaxTextures = 8;
  FixedName uid{""};
  FixedName material_uid{""};
  FixedName base_uid{""};
  da::String64 alias;
  v3_PresetSignature signature;
  CArray<v3_PresetProperty, MaxProperties> property;
  CArray<v3_PresetParam, MaxParams> param;
  CArray<v3_PresetTexture, MaxTextures> texture;
  v3_PresetOptions options;

  v3_MaterialPreset() { reset(); }
  // Every slot of every array to its defaults, every count 0, options on, on, off.
  void reset();
};
