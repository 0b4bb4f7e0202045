#pragma once
// The record of a world segment ("WorldSegment"): its embedded data tree (entity prototypes) and its
// spawners with their variables.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t WorldSegmentVersion = 5;

struct WorldSegmentVar {
  std::string name;
  bool number = true;
  float value = 0.0f;
  std::string text; // the value of a text variable
};

struct WorldSegmentSpawner {
  std::string type;
  std::string name;
  float pos[3] = {0, 0, 0};
  float rot[3] = {0, 0, 0}; // radians
  std::vector<WorldSegmentVar> vars;
  // Where its variables start and how many there are; by default where the writer puts them. Written as
  // given, so a test can point a spawner past the variables.
  int32_t first_var = -1;
  int32_t var_count = -1;
};

struct WorldSegmentDesc {
  uint32_t uid = 0;
  std::string tree; // the data tree in text configuration or binary ("TCB3") form
  std::vector<WorldSegmentSpawner> spawners;
};

std::string write_WorldSegment(const WorldSegmentDesc& segment);

} // namespace pack
