#pragma once
// The record of a font list ("Font2"): one string table of font and page names, then each font's seven
// metrics, its glyphs (rectangles of page textures) and its kerning pairs.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t Font2Version = 7;

struct Font2Glyph {
  uint16_t code = 0;
  uint32_t page = 0; // index into Font2Desc::pages
  int32_t x_offset = 0, y_offset = 0;
  uint32_t advance = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

struct Font2Kern {
  uint16_t first = 0, second = 0;
  int32_t amount = 0;
};

struct Font2Font {
  std::string name; // the full name, "list.font"
  int32_t metrics[7] = {};
  std::vector<Font2Glyph> glyphs;
  std::vector<Font2Kern> kerning;
};

struct Font2Desc {
  std::vector<std::string> pages; // page texture names
  std::vector<Font2Font> fonts;
};

std::string write_Font2(const Font2Desc& d);

} // namespace pack
