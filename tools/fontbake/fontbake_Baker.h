#pragma once
// The font baker: rasterizes faces at a pixel size through FreeType into white glyph pages with the
// coverage in alpha, and describes them as one font list ("Font2") with the face's kerning pairs.
//
// The seven metrics of each font, in whole pixels:
//   0 the pixel size asked for          4 ascent (line top to baseline)
//   1 the ascent again                  5 descent (baseline to line bottom)
//   2 the height of the digits          6 line gap (so 4 + 5 + 6 is the line height)
//   3 the widest advance
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/pack_Font2.h"
#include "tools/pack/pack_Texture3.h"

namespace fontbake {

struct FaceSpec {
  std::string name;       // the font's name in its list ("normal")
  std::string file;       // a font file FreeType reads
  uint32_t pixel_size = 16;
  uint32_t face_index = 0; // within a collection file
  bool bold = false;       // strokes thickened by a twelfth of the size (a face without a bold cut)
};

struct BakeOptions {
  std::string list;             // the list's name; fonts are "<list>.<name>"
  std::vector<FaceSpec> fonts;
  std::vector<uint32_t> chars;  // the character set; printable ASCII is always added
  uint32_t page_size = 512;
  uint32_t padding = 1;         // empty texels around each glyph, so filtering never reaches a neighbour
};

struct BakedPage {
  std::string name;
  pack::Texture3Desc texture;
};

struct BakeResult {
  pack::Font2Desc list;
  std::vector<BakedPage> pages;
};

// False with the reason in error (a face that does not open, a glyph larger than a page).
bool bake(const BakeOptions& options, BakeResult* out, std::string* error);

// Every character of UTF-8 text in the Basic Multilingual Plane that is not a control character.
void add_text_chars(const std::string& utf8, std::vector<uint32_t>* chars);

// A description: one "font <name> <file> <pixel size> [face index]" line per font and "strings <file>..."
// lines naming the string files whose characters join the set (relative to the description); '#' starts
// a comment. False with "file:line: error: ..." in error.
bool parse_description(const std::string& path, const std::string& text,
                       bool (*read_file)(const std::string& path, std::string* bytes), BakeOptions* out,
                       std::vector<std::string>* inputs, std::string* error);

// The page records of a bake ("Texture3"), which load before the list's record.
struct BakedRecord {
  std::string class_name, name, payload;
  uint8_t version;
};
std::vector<BakedRecord> page_records(const BakeResult& r);

} // namespace fontbake
