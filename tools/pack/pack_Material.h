#pragma once
// The material record: one block of a material set (name table, uid, passes, pins with their values).
// Blocks carry no resource header of their own.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct MaterialValueRecord {
  std::string define;
  std::string display_name;
};

struct MaterialPinRecord {
  std::string uid;
  std::string def_value;
  std::vector<MaterialValueRecord> values;
};

struct MaterialPassRecord {
  std::string uid = "default";
  std::string vprog_src;
  std::string fprog_src;
  uint32_t options = 0; // bit 2: wireframe
  // A name index written as given instead of the text's (to write damaged records); -1: the text's.
  int64_t vprog_index = -1;
};

struct MaterialRecord {
  std::string uid;
  std::vector<MaterialPassRecord> passes;
  std::vector<MaterialPinRecord> pins;
};

std::string write_Material(const MaterialRecord& m);

} // namespace pack
