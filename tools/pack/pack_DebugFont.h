#pragma once
// The debug layer's two built-in fonts: 128 x 128 pixels of four bytes, the printable ASCII characters
// 33 to 126 in order, 12 cells a row from the top-left corner, glyph pixels opaque white, everything else
// 0. The bottom-right cell stays blank; the layer draws it for every other character.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint32_t DebugFontSide = 128;
constexpr uint32_t DebugFontBytes = DebugFontSide * DebugFontSide * 4;

struct DebugFontCells {
  uint32_t width = 7, height = 13;
  // Rows left empty above each glyph's ascent, so a shorter face sits inside a taller cell.
  uint32_t top = 0;
};

// Rasterises a bitmap face (PCF, also gzipped, or any face FreeType reads) at its first strike into
// cells of the given size; a pixel counts as ink when the glyph's coverage is at least one half. Ink
// outside a cell is cut off. False with the reason in error when the face cannot be read.
bool build_DebugFont(const std::string& face_path, const DebugFontCells& cells, std::vector<uint8_t>* rgba,
                     std::string* error);

} // namespace pack
