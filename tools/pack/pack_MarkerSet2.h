#pragma once
// The records of marker sets ("MarkerSet2") and trigger sets ("TriggerSet2") share their variables.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t MarkerSet2Version = 5;

// A variable of a marker or trigger: type 1 int, 2 float, 3 bool, 4 text.
struct Logic3DVar {
  std::string name;
  uint32_t type = 1;
  int32_t i = 0;
  float f = 0.0f;
  uint32_t b = 0;
  std::string s;
};

struct MarkerSet2Marker {
  std::string name;
  uint32_t uid = 0;
  std::string group;
  float pos[3] = {0, 0, 0};
  float rot[4] = {0, 0, 0, 1}; // x, y, z, w
  float extent[3] = {0, 0, 0};
  std::vector<Logic3DVar> vars;
};

struct MarkerSet2Desc {
  std::vector<MarkerSet2Marker> markers;
};

std::string write_MarkerSet2(const MarkerSet2Desc& set);

} // namespace pack
