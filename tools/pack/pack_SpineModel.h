#pragma once
// The "SpineModel" record (a 2-D skeleton model: atlas text, skeleton JSON and two tag fields) and a
// generator of a small model of our own with its atlas pages.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t SpineModelVersion = 1;

struct SpineModelRecord {
  std::vector<std::string> names; // the record's name table
  uint32_t tag_name = 0;          // index into names; an index past them means none
  std::string atlas;
  std::string skeleton; // JSON text (first byte '{'), or other bytes for the binary form
  float tag_value = 0.0f;
};

std::string write_SpineModel(const SpineModelRecord& r);

// A page of the generated model: its "Texture3" name and payload.
struct SpinePage {
  std::string name;
  std::string texture; // write_Texture3 payload
};

// Three bones ("root", "body" on it at y 50, "head" on that at y 50) and three slots in draw order:
// "low" (region "red" on root, x -110..-10, y -50..50), "mid" (a 4-vertex, 6-index mesh "blue" on body,
// x -40..40, world y 10..90) and "high" (region "green" on head, x 10..110, y 50..150). The setup pose
// spans y -50..150. Pages: "<prefix>-a" 8 x 8, left half red and right half green, and "<prefix>-b"
// 4 x 4 blue.
struct SpineTestModel {
  std::string atlas;
  std::string json;
  std::vector<SpinePage> pages;
};
SpineTestModel generate_spine_model(const std::string& page_prefix = "spine-page");

// The skeleton JSON in the kit's binary form (the same tree, tagged values); empty for text that is not
// one JSON value.
std::string spine_skeleton_binary(const std::string& json);

} // namespace pack
