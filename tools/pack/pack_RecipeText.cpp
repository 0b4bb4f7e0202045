/*
 * Splits recipe text into numbered lists of words, reads numbers strictly and fills in a simple
 * material preset.
 */
#include "tools/pack/pack_RecipeText.h"

#include <cmath>
#include <sstream>

namespace pack {

std::vector<std::pair<int, std::vector<std::string>>> recipe_lines(const std::string& text)
{
  std::vector<std::pair<int, std::vector<std::string>>> lines;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Blank and comment-only lines are left out but still counted, so callers can read the first
    // word unchecked and report true line numbers.
    if (!w.empty()) lines.push_back({number, w});
  }
  return lines;
}

bool recipe_number(const std::string& word, float* out)
{
  std::istringstream in(word);
  float v;
  // Reading must stop at the end of the word, so "1.5x" is refused although 1.5 could be read from
  // it. On failure the output is untouched.
  if (!(in >> v) || !in.eof() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

MaterialPresetRecord lit_mesh_preset(const std::string& uid, const float rgb[3])
{
  MaterialPresetRecord p;
  p.uid = uid;
  p.material_uid = "mesh";
  p.signature = {"PERVERTEX", "BLEND_NONE"};
  p.pin_uids = {"LIGHTING", "BLEND"};
  p.properties.push_back({"DiffuseColor", "", false, {rgb[0], rgb[1], rgb[2], 1.0f}});
  return p;
}

} // namespace pack
