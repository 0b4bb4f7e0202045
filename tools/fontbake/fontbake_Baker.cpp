/*
 * Turns font faces into white glyph pages with coverage in alpha, plus the glyph, kerning and
 * metric tables that refer to them. parse_description fills a BakeOptions from text, gathering
 * characters through add_text_chars; bake then takes each face in turn, packs its glyphs onto
 * pages of its own and appends the results to one BakeResult. page_records finally serializes
 * those pages for a package. Page names and page indices tie the font tables to the textures, so
 * both lists must grow in the same order.
 */
#include "tools/fontbake/fontbake_Baker.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <set>
#include <sstream>

namespace fontbake {

namespace {

// Owns the FreeType library for one bake. A failed start leaves lib null, which bake checks.
// FT_Done_FreeType also destroys faces still open, so each FreeTypeFace has to be gone first; bake
// ensures that by declaring its faces inside the loop.
struct FreeTypeLib {
  FT_Library lib = nullptr;
  FreeTypeLib() { FT_Init_FreeType(&lib); }
  ~FreeTypeLib()
  {
    if (lib) FT_Done_FreeType(lib);
  }
};

struct FreeTypeFace {
  FT_Face face = nullptr;
  ~FreeTypeFace()
  {
    if (face) FT_Done_Face(face);
  }
};

// Shelf packing: glyphs fill rows left to right; a row is as tall as its tallest glyph.
struct PagePacker {
  uint32_t size, x = 0, y = 0, row = 0;
  bool place(uint32_t w, uint32_t h, uint32_t* px, uint32_t* py)
  {
    if (w > size || h > size) return false;
    // Starts a new row below the tallest glyph of the current one. With size 512, x = 500 and w =
    // 20, 520 exceeds 512, so the glyph goes to x = 0 and y grows by row.
    if (x + w > size) {
      x = 0;
      y += row;
      row = 0;
    }
    // The row change above is kept even when this fails; bake replaces the packer after a failure.
    if (y + h > size) return false;
    *px = x, *py = y;
    x += w;
    row = std::max(row, h);
    return true;
  }
};

// Keeps the trailing slash so that callers can join by plain concatenation: "a/b.txt" gives "a/",
// and "b.txt" gives an empty string.
std::string baker_folder_of(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// Decodes by the lead byte: its high bits give the length n, its low bits start the code, and each
// continuation byte adds six bits. For C3 A9, c starts at 3 and becomes 3 << 6 | 0x29 = 0xE9.
// Duplicates are appended as they come; bake removes them.
void add_text_chars(const std::string& s, std::vector<uint32_t>* chars)
{
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = uint8_t(s[i]);
    uint32_t c = 0, n = 0;
    if (b < 0x80) c = b, n = 1;
    else if ((b & 0xE0) == 0xC0) c = b & 0x1F, n = 2;
    else if ((b & 0xF0) == 0xE0) c = b & 0x0F, n = 3;
    else if ((b & 0xF8) == 0xF0) c = b & 0x07, n = 4;
    else {
      ++i;
      continue;
    }
    if (i + n > s.size()) break;
    bool ok = true;
    for (uint32_t k = 1; k < n; ++k) {
      const uint8_t cb = uint8_t(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = c << 6 | (cb & 0x3F);
    }
    // After a malformed sequence only the lead byte is skipped, so decoding can resume at the next
    // byte.
    i += ok ? n : 1;
    // Besides control characters this drops surrogates and the byte order mark. The 0xFFFF limit
    // lets bake store these codes in 16 bits.
    if (ok && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0xFFFF && !(c >= 0xD800 && c < 0xE000) &&
        c != 0xFEFF)
      chars->push_back(c);
  }
}

// Clears the previous result, then handles the fonts in order. On failure, out may already hold
// fonts and pages from earlier faces, so use it only after true.
bool bake(const BakeOptions& o, BakeResult* out, std::string* error)
{
  FreeTypeLib ft;
  if (!ft.lib) {
    *error = "FreeType cannot be started";
    return false;
  }
  // The set removes duplicates and sorts, so glyphs and kerning pairs come out in ascending code
  // order.
  std::set<uint32_t> set(o.chars.begin(), o.chars.end());
  for (uint32_t c = 0x20; c < 0x7F; ++c) set.insert(c);
  const std::vector<uint32_t> chars(set.begin(), set.end());

  out->list = {};
  out->pages.clear();
  for (const FaceSpec& spec : o.fonts) {
    FreeTypeFace face;
    if (FT_New_Face(ft.lib, spec.file.c_str(), FT_Long(spec.face_index), &face.face) || !face.face) {
      *error = spec.file + ": error: FreeType cannot open the face";
      return false;
    }
    if (FT_Set_Pixel_Sizes(face.face, 0, spec.pixel_size)) {
      *error = spec.file + ": error: no size of " + std::to_string(spec.pixel_size) + " pixels";
      return false;
    }
    const FT_Size_Metrics& m = face.face->size->metrics;
    // FreeType gives these metrics in 1/64 pixel, so adding 32 before the shift rounds to the
    // nearest pixel: 864 (13.5) becomes 14. The descender is normally negative, hence the sign
    // change.
    const int32_t ascent = int32_t((m.ascender + 32) >> 6), descent = int32_t((-m.descender + 32) >> 6);
    const int32_t gap = std::max<int32_t>(0, int32_t((m.height + 32) >> 6) - ascent - descent);

    pack::Font2Font font;
    font.name = o.list + "." + spec.name;
    const uint32_t first_page = uint32_t(out->list.pages.size());
    std::vector<std::vector<uint32_t>> pixels;
    PagePacker packer{o.page_size};
    // Adds the page name and its pixel buffer together and restarts the packer. Numbering restarts
    // at page0 for each font. Texels begin white with zero alpha, so filtering at glyph edges
    // blends in no dark colour.
    auto new_page = [&] {
      out->list.pages.push_back(font.name + ".page" + std::to_string(out->list.pages.size() - first_page));
      pixels.emplace_back(size_t(o.page_size) * o.page_size, 0x00FFFFFFu);
      packer = PagePacker{o.page_size};
    };
    new_page();
    int32_t widest = 0, digit_height = 0;
    std::vector<std::pair<uint32_t, FT_UInt>> present;
    for (uint32_t c : chars) {
      const FT_UInt index = FT_Get_Char_Index(face.face, c);
      if (!index && c != 0x20) continue; // the face has no picture for it
      // Thickened strokes: the outline grows by the strength, its advance with it.
      const FT_Pos bold = spec.bold ? FT_Pos(spec.pixel_size) * 64 / 12 : 0;
      // A plain glyph is rendered while loading. A bold one needs its outline first, because
      // thickening has to happen before rasterizing; at 16 pixels the strength is 1024 / 12 = 85,
      // about 1.3 pixels.
      if (!bold && FT_Load_Glyph(face.face, index, FT_LOAD_RENDER)) continue;
      if (bold) {
        if (FT_Load_Glyph(face.face, index, FT_LOAD_NO_BITMAP)) continue;
        FT_GlyphSlot s = face.face->glyph;
        if (s->format == FT_GLYPH_FORMAT_OUTLINE) {
          FT_Outline_Embolden(&s->outline, bold);
          s->advance.x += bold;
        }
        if (FT_Render_Glyph(s, FT_RENDER_MODE_NORMAL)) continue;
      }
      const FT_GlyphSlot g = face.face->glyph;
      const FT_Bitmap& bm = g->bitmap;
      pack::Font2Glyph out_glyph;
      out_glyph.code = uint16_t(c);
      out_glyph.x_offset = g->bitmap_left;
      // bitmap_top counts upward from the baseline while y_offset counts downward: a top of 12
      // becomes -12.
      out_glyph.y_offset = -g->bitmap_top;
      out_glyph.advance = uint32_t(std::max<FT_Pos>(0, (g->advance.x + 32) >> 6));
      widest = std::max(widest, int32_t(out_glyph.advance));
      if (c >= '0' && c <= '9') digit_height = std::max(digit_height, int32_t(g->bitmap_top));
      const uint32_t w = bm.width, h = bm.rows;
      uint32_t px = 0, py = 0;
      if (!packer.place(w + 2 * o.padding, h + 2 * o.padding, &px, &py)) {
        new_page();
        // On an empty page this fails only if the padded glyph is larger than the page itself.
        if (!packer.place(w + 2 * o.padding, h + 2 * o.padding, &px, &py)) {
          *error = spec.file + ": error: a glyph of " + std::to_string(w) + " x " + std::to_string(h) +
                   " does not fit a page of " + std::to_string(o.page_size);
          return false;
        }
      }
      // Moves from the padded cell to the glyph, so the texture coordinates leave the padding out.
      // A 10 pixel wide glyph in the first cell with padding 1 spans u from 1/512 to 11/512.
      px += o.padding, py += o.padding;
      std::vector<uint32_t>& page = pixels.back();
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          uint8_t cov = 0;
          // Gray bitmaps hold one byte per pixel, mono ones one bit with the leftmost pixel
          // highest: x = 10 reads bit 5 of byte 1.
          if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) cov = bm.buffer[y * bm.pitch + x];
          else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) cov = (bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
          page[size_t(py + y) * o.page_size + px + x] = uint32_t(cov) << 24 | 0x00FFFFFFu;
        }
      // Indexes the whole list's pages, not just this font's.
      out_glyph.page = uint32_t(out->list.pages.size() - 1);
      const float s = float(o.page_size);
      out_glyph.u0 = float(px) / s, out_glyph.v0 = float(py) / s;
      out_glyph.u1 = float(px + w) / s, out_glyph.v1 = float(py + h) / s;
      font.glyphs.push_back(out_glyph);
      present.emplace_back(c, index);
    }
    if (FT_HAS_KERNING(face.face)) {
      // Tries every ordered pair of baked glyphs, so the work grows with the square of their
      // number.
      for (const auto& [a, ia] : present)
        for (const auto& [b, ib] : present) {
          FT_Vector k{};
          if (FT_Get_Kerning(face.face, ia, ib, FT_KERNING_DEFAULT, &k) || k.x == 0) continue;
          // Rounds the magnitude and restores the sign, so both directions round alike: -96 (-1.5
          // pixels) gives -2, where a plain shift would give -1. Pairs that round to zero are
          // dropped.
          const int32_t amount = int32_t(k.x >= 0 ? (k.x + 32) >> 6 : -((-k.x + 32) >> 6));
          if (amount) font.kerning.push_back({uint16_t(a), uint16_t(b), amount});
        }
    }
    const int32_t metrics[7] = {int32_t(spec.pixel_size), ascent, digit_height, widest, ascent, descent, gap};
    std::copy(metrics, metrics + 7, font.metrics);
    out->list.fonts.push_back(std::move(font));
    for (size_t p = 0; p < pixels.size(); ++p) {
      BakedPage page;
      // pixels holds one buffer for each name new_page added since first_page, so p matches them
      // up.
      page.name = out->list.pages[first_page + p];
      page.texture = pack::texture_from_argb(uint16_t(o.page_size), uint16_t(o.page_size), pixels[p]);
      out->pages.push_back(std::move(page));
    }
  }
  return true;
}

// Appends to out and, unless it is null, lists the resolved input paths in inputs. String files
// are read here through read_file; font files are only named, and bake opens them.
bool parse_description(const std::string& path, const std::string& text,
                       bool (*read_file)(const std::string& path, std::string* bytes), BakeOptions* out,
                       std::vector<std::string>* inputs, std::string* error)
{
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  const std::string folder = baker_folder_of(path);
  auto fail = [&](const std::string& what) {
    *error = path + ":" + std::to_string(number) + ": error: " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    if (kind == "font") {
      FaceSpec f;
      if (!(words >> f.name >> f.file >> f.pixel_size) || f.pixel_size == 0 || f.pixel_size > 256)
        return fail("expected \"font <name> <file> <pixel size 1..256> [face index] [bold]\"");
      words >> f.face_index;
      std::string style;
      if (words >> style) {
        if (style != "bold") return fail("unknown style \"" + style + "\" (only \"bold\")");
        f.bold = true;
      }
      if (f.file[0] != '/') f.file = folder + f.file;
      if (inputs) inputs->push_back(f.file);
      out->fonts.push_back(f);
    } else if (kind == "strings") {
      std::string file;
      bool any = false;
      while (words >> file) {
        any = true;
        const std::string full = file[0] == '/' ? file : folder + file;
        std::string bytes;
        if (!read_file(full, &bytes)) return fail("cannot read \"" + full + "\"");
        if (inputs) inputs->push_back(full);
        add_text_chars(bytes, &out->chars);
      }
      if (!any) return fail("expected \"strings <file>...\"");
    } else {
      return fail("unknown line \"" + kind + "\" (only \"font\" and \"strings\")");
    }
  }
  if (out->fonts.empty()) return fail("no font");
  return true;
}

std::vector<BakedRecord> page_records(const BakeResult& r)
{
  std::vector<BakedRecord> out;
  for (const BakedPage& p : r.pages) out.push_back({"Texture3", p.name, pack::write_Texture3(p.texture), pack::Texture3Version});
  return out;
}

} // namespace fontbake
