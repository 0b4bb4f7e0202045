#pragma once
// The record of a packaged texture ("Texture3"): description, every level of every face, the grid.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t Texture3Version = 3;

struct Texture3Desc {
  uint16_t type = 2;   // 1 "1D", 2 "2D", 3 "Cube"
  uint8_t flag = 0;
  uint32_t format = 1; // 1 A8R8G8B8, 2 X8R8G8B8, 11/13/15 DXT1/3/5 (ready blocks), 20 A8, 31-36 float
  uint16_t width = 0, height = 0;
  // Face-major: the levels of face 1, then those of face 2, ...; the level count is levels / faces.
  std::vector<std::string> levels;
  uint32_t grid_size = 0;
  std::string grid; // grid_size x grid_size cells of 12 bytes
};

std::string write_Texture3(const Texture3Desc& t);

// One level of a 4-byte format from 0xAARRGGBB pixels, top row first, stored as the device reads it.
std::string texture_level_from_argb(const std::vector<uint32_t>& pixels);

// A plain 2-D texture of one level from 0xAARRGGBB pixels.
Texture3Desc texture_from_argb(uint16_t width, uint16_t height, const std::vector<uint32_t>& pixels,
                               uint32_t format = 1);

} // namespace pack
