#pragma once
// The preset record: one preset block of a material set (also embedded in mesh records). The pass
// section is written once; readers read it again for every pass of the variant.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct PresetPropertyRecord {
  std::string uid;
  std::string script;
  bool indirect = false;
  // One word per float of the shader property's length (1, 2, 3, 4 or 16).
  std::vector<float> values;
};

struct PresetParamRecord {
  std::string uid;
  std::string property_uid; // written as its hash
  float values[4] = {0, 0, 0, 0};
};

struct PresetTextureRecord {
  std::string sampler_uid;
  std::string texture;
  uint8_t addr_u = 0, addr_v = 0, filter = 1, mip_filter = 2;
  float lod_bias = 0;
};

struct MaterialPresetRecord {
  std::string uid;
  std::string material_uid;
  std::string base_uid;
  // The define of the chosen value of each pin, in the material's pin order, and the pins' uids.
  std::vector<std::string> signature;
  std::vector<std::string> pin_uids;
  std::vector<PresetPropertyRecord> properties;
  std::vector<PresetParamRecord> params;
  std::vector<PresetTextureRecord> textures;
  bool depth_test = true, depth_write = true, culling_disabled = false;
};

std::string write_MaterialPreset(const MaterialPresetRecord& p);

} // namespace pack
