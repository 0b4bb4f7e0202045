/*
 * Draws the printable characters into a fixed grid of cells on one square RGBA texture. It first
 * checks that the grid fits, then opens the face, picks a pixel size and copies each glyph's ink
 * relative to a shared baseline. The output is cleared only once the face is open, so an earlier
 * failure leaves it untouched.
 */
#include "tools/pack/pack_DebugFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace pack {

namespace {

struct DebugFontLibrary {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // The face goes first because closing the library also frees its faces. Early returns are
  // covered too.
  ~DebugFontLibrary()
  {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

bool debug_font_ink(const FT_Bitmap& b, uint32_t x, uint32_t y)
{
  // Pitch is signed, so the row offset is computed in 64-bit signed arithmetic.
  const uint8_t* row = b.buffer + int64_t(y) * b.pitch;
  // Mono rows pack eight pixels a byte, leftmost in the highest bit: x = 10 reads bit 5 of byte 1.
  if (b.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  return row[x] >= 128;
}

} // namespace

bool build_DebugFont(const std::string& face_path, const DebugFontCells& cells, std::vector<uint8_t>* rgba,
                     std::string* error)
{
  constexpr uint32_t PerRow = 12;
  // 94 characters at 12 a row need 8 rows; the default 7 x 13 cells take 84 x 104 pixels.
  if (cells.width * PerRow > DebugFontSide || cells.height * 8 > DebugFontSide) {
    *error = "debug font cells do not fit the texture";
    return false;
  }
  DebugFontLibrary ft;
  if (FT_Init_FreeType(&ft.lib) != 0) {
    *error = "FreeType could not start";
    return false;
  }
  if (FT_New_Face(ft.lib, face_path.c_str(), 0, &ft.face) != 0) {
    *error = face_path + ": not a font FreeType reads";
    return false;
  }
  FT_Face f = ft.face;
  if (f->num_fixed_sizes > 0) FT_Set_Pixel_Sizes(f, 0, FT_UInt(f->available_sizes[0].height));
  else FT_Set_Pixel_Sizes(f, 0, cells.height);
  // Bitmap faces give their ascent in pixels; scalable ones in 26.6 units of the chosen size.
  const int32_t ascent = int32_t(f->size->metrics.ascender >> 6);

  rgba->assign(DebugFontBytes, 0);
  for (uint32_t c = 33; c <= 126; ++c) {
    // A character that fails to load leaves its cell blank.
    if (FT_Load_Char(f, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot g = f->glyph;
    const FT_Bitmap& b = g->bitmap;
    const uint32_t gi = c - 33;
    // 'A' (65) has index 32, so column 8, row 2: with default cells it starts at (56, 26).
    const int32_t cell_x = int32_t((gi % PerRow) * cells.width), cell_y = int32_t((gi / PerRow) * cells.height);
    const int32_t left = g->bitmap_left, top = int32_t(cells.top) + ascent - g->bitmap_top;
    for (uint32_t y = 0; y < b.rows; ++y)
      for (uint32_t x = 0; x < b.width; ++x) {
        const int32_t px = left + int32_t(x), py = top + int32_t(y);
        if (px < 0 || py < 0 || px >= int32_t(cells.width) || py >= int32_t(cells.height)) continue;
        if (!debug_font_ink(b, x, y)) continue;
        uint8_t* p = rgba->data() + (size_t(cell_y + py) * DebugFontSide + size_t(cell_x + px)) * 4;
        p[0] = p[1] = p[2] = p[3] = 255;
      }
  }
  return true;
}

} // namespace pack
