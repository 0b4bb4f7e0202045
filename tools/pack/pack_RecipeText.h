#pragma once
// What the small text recipes of the content build share: lines split into words, and the plain lit
// "mesh" preset the generated meshes are drawn with.
#include <string>
#include <utility>
#include <vector>

#include "tools/pack/pack_MaterialPreset.h"

namespace pack {

// The words of each line that has any, with its line number (from 1); '#' starts a comment.
std::vector<std::pair<int, std::vector<std::string>>> recipe_lines(const std::string& text);

// A whole word read as a finite number.
bool recipe_number(const std::string& word, float* out);

// The "mesh" material lit per vertex, opaque, in one diffuse colour.
MaterialPresetRecord lit_mesh_preset(const std::string& uid, const float rgb[3]);

} // namespace pack
