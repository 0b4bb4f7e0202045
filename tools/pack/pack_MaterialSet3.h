#pragma once
// "MaterialSet3": material and preset records as sized blocks. The set's own words follow the
// package's byte order; the blocks are stored as their writers made them.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t MaterialSet3Version = 9;

struct MaterialSet3 {
  bool register_at_once = true;
  std::vector<std::string> materials; // pack::write_Material
  std::vector<std::string> presets;   // pack::write_MaterialPreset
  bool big_endian = false;
};

std::string write_MaterialSet3(const MaterialSet3& set);

} // namespace pack
