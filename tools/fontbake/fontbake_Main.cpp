// fontbake: bakes one font list into a package of its pages and its "Font2" record.
//   fontbake <list name> <description> <output .tp2>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/fontbake/fontbake_Baker.h"
#include "tools/pack/pack_PackageWriter.h"

namespace {

const char* fontbake_help =
    "usage: fontbake <list name> <description> <output .tp2>\n"
    "\n"
    "The description has one line per font and the string files whose characters join the set:\n"
    "  font <name> <font file> <pixel size> [face index]\n"
    "  strings <file>...\n"
    "Printable ASCII is always baked. Pages are white with the coverage in alpha, one texel of padding\n"
    "around each glyph; kerning pairs come from the face.\n"
    "\n"
    "Metrics of each font, in pixels: 0 the pixel size, 1 the ascent, 2 the height of the digits,\n"
    "3 the widest advance, 4 the ascent, 5 the descent, 6 the line gap (4 + 5 + 6 = line height).\n";

// Reads the whole file in binary mode, so bytes arrive unchanged. Its signature has to match the
// read_file pointer of parse_description, which uses it for the string files.
bool fontbake_read(const std::string& path, std::string* bytes)
{
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

} // namespace

// Exits with 0 on success or a help request, 2 on a wrong argument count and 1 when reading,
// parsing, baking or saving fails. Requested help goes to stdout, while the usage text after a
// mistake goes to stderr.
int main(int argc, char** argv)
{
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(fontbake_help, stdout);
    return 0;
  }
  if (argc != 4) {
    std::fputs(fontbake_help, stderr);
    return 2;
  }
  std::string text, error;
  if (!fontbake_read(argv[2], &text)) {
    std::fprintf(stderr, "%s: error: cannot be read\n", argv[2]);
    return 1;
  }
  fontbake::BakeOptions o;
  o.list = argv[1];
  fontbake::BakeResult r;
  // The || runs bake only after the description has parsed. Both put their reason in error with
  // the file name where one applies, so it is printed as it stands. No input list is needed here,
  // hence the nullptr.
  if (!fontbake::parse_description(argv[2], text, &fontbake_read, &o, nullptr, &error) ||
      !fontbake::bake(o, &r, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  pack::PackageWriter w;
  // Pages are added ahead of the font list, because they have to load before the record that
  // refers to them by name.
  for (const fontbake::BakedRecord& rec : fontbake::page_records(r)) w.add(rec.class_name, rec.name, rec.payload, rec.version, 4);
  w.add("Font2", o.list, pack::write_Font2(r.list), pack::Font2Version);
  if (!w.save(argv[3])) {
    std::fprintf(stderr, "%s: error: cannot be written\n", argv[3]);
    return 1;
  }
  std::printf("fontbake: wrote %s (%zu fonts, %zu pages)\n", argv[3], r.list.fonts.size(), r.pages.size());
  return 0;
}
