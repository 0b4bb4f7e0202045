// qwpack: builds the game's content.
//   qwpack [--force] [--startup <file>] [--define NAME=VALUE]... [--source-tree <folder>] <content folder> <output folder>
//   qwpack [--force] --package <listing> <content folder> <output folder>   (that one package only)
//   qwpack --image <recipe> <file.png>   (an image recipe drawn to a PNG file, for what the program embeds)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Utility/Image/rhi_ImageCodecs.h"
#include "tools/qwpack/qwpack_ContentBuild.h"
#include "tools/qwpack/qwpack_Recipes.h"

namespace {

int usage()
{
  std::fprintf(stderr,
               "usage: qwpack [--force] [--startup <file>] [--define NAME=VALUE]... [--source-tree <folder>] <content folder> "
               "<output folder>\n");
  return 2;
}

} // namespace

namespace {

// An image recipe ("image <w> <h> <shape> ...") as a PNG file.
int write_image_png(const char* recipe, const char* png)
{
  std::string source, what;
  if (!qwpack::read_source_file(recipe, &source)) {
    std::fprintf(stderr, "%s: error: cannot be read\n", recipe);
    return 1;
  }
  std::vector<uint32_t> argb;
  uint16_t w = 0, h = 0;
  if (!qwpack::draw_image_recipe("splash", source, &argb, &w, &h, &what)) {
    std::fprintf(stderr, "%s:1: error: %s\n", recipe, what.c_str());
    return 1;
  }
  std::vector<uint8_t> rgba(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgba[4 * i + 0] = uint8_t(argb[i] >> 16);
    rgba[4 * i + 1] = uint8_t(argb[i] >> 8);
    rgba[4 * i + 2] = uint8_t(argb[i]);
    rgba[4 * i + 3] = uint8_t(argb[i] >> 24);
  }
  if (!img::encode_png_file(png, rgba.data(), w, h)) {
    std::fprintf(stderr, "%s: error: cannot be written\n", png);
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc == 4 && !std::strcmp(argv[1], "--image")) return write_image_png(argv[2], argv[3]);
  qwpack::BuildOptions o;
  std::string positional[2];
  int npos = 0;
  std::string listing;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--force")) o.force = true;
    else if (!std::strcmp(a, "--startup") && i + 1 < argc) o.startup_source = argv[++i];
    else if (!std::strcmp(a, "--package") && i + 1 < argc) listing = argv[++i];
    else if (!std::strcmp(a, "--source-tree") && i + 1 < argc) o.source_tree = argv[++i];
    else if (!std::strcmp(a, "--define") && i + 1 < argc) {
      std::string d = argv[++i];
      size_t eq = d.find('=');
      if (eq == std::string::npos || eq == 0) return usage();
      o.startup_defines.push_back(d.substr(0, eq) + " " + d.substr(eq + 1));
    } else if (a[0] == '-' || npos == 2) return usage();
    else positional[npos++] = a;
  }
  if (npos != 2) return usage();
  o.content_dir = positional[0];
  o.out_dir = positional[1];
  // A new tool may write records differently: everything it built before counts as stale.
  o.extra_inputs.push_back("/proc/self/exe");

  qwpack::BuildReport r;
  bool ok = listing.empty() ? qwpack::build_content(o, &r) : qwpack::build_package(o, listing, &r);
  for (const std::string& e : r.errors) std::fprintf(stderr, "%s\n", e.c_str());
  for (const std::string& b : r.built) std::printf("qwpack: wrote %s/%s\n", o.out_dir.c_str(), b.c_str());
  if (!ok) std::fprintf(stderr, "qwpack: content build failed, previous output kept\n");
  return ok ? 0 : 1;
}
