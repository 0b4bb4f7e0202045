#pragma once
// The record of a texture atlas ("TextureAtlas3"): page texture names and the images on them.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t TextureAtlas3Version = 6;

struct TextureAtlas3Image {
  std::string name;
  uint32_t page = 0;
  float u_min = 0, v_min = 0, u_max = 1, v_max = 1;
  uint32_t rotated = 0;
};

struct TextureAtlas3Desc {
  std::vector<std::string> pages; // names of the pages' "Texture3" resources
  std::vector<TextureAtlas3Image> images;
};

std::string write_TextureAtlas3(const TextureAtlas3Desc& atlas);

} // namespace pack
