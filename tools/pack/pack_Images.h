#pragma once
// The game's images, drawn in memory: interface pieces, icons, letters, backgrounds, portraits and the
// textures of the world, each from a shape name, a size, colours and numbers. Seeded shapes take their
// seed from the image's name, so a build is the same every time. Atlases pack many images onto pages
// with a one-texel border copied from each image's edge, so filtered samples never reach a neighbour and
// tiled pieces join without a seam.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TextureAtlas3.h"

namespace pack {

struct ImageRecipe {
  std::string name;
  uint16_t width = 0, height = 0;
  std::string shape;
  std::vector<uint32_t> colours; // 0xAARRGGBB, in the order the shape takes them
  std::vector<float> numbers;
};

// Pixels 0xAARRGGBB, top row first, width x height. False, with what went wrong, for an unknown shape or
// a size of 0 or above 2048.
bool draw_image(const ImageRecipe& r, std::vector<uint32_t>* pixels, std::string* what);

// The shapes draw_image knows, for messages and tests.
const std::vector<std::string>& image_shapes();

// Words of one recipe line after its name and size: "#RRGGBB" or "#AARRGGBB" colours, numbers and the
// shape word. False with what is wrong.
bool parse_image_words(const std::vector<std::string>& words, size_t first, ImageRecipe* r, std::string* what);

struct AtlasBuild {
  std::vector<Texture3Desc> pages; // named "<atlas>--page<N>" in atlas.pages
  TextureAtlas3Desc atlas;
};

// Draws every image and packs them onto pages of at most page_size x page_size texels.
bool build_atlas(const std::string& atlas_name, const std::vector<ImageRecipe>& images, AtlasBuild* out,
                 std::string* what, uint32_t page_size = 1024);

// An atlas recipe, one line each: "image <name> <w> <h> <shape> [colours and numbers]", or
// "images <first> <last> <w> <h> <shape> ..." for a run of names "01".."40" (as many digits as first) or
// letters "a".."z". A line whose first word starts with "//" is a comment; "#" words are colours.
bool parse_atlas_recipe(const std::string& source, std::vector<ImageRecipe>* images, std::string* what);

} // namespace pack
