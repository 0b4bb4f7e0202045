#pragma once
// Recipe kinds: how the content build turns one listed resource into its record. One kind per resource
// class, all of them in one table (qwpack_Recipes.cpp).
#include <cstdint>
#include <string>
#include <vector>

namespace pack {
struct ShaderSetSource;
}

namespace qwpack {

struct RecipeInput {
  std::string class_name;
  std::string name;         // the resource name
  std::string source_path;  // the source file on disk
  std::string source_name;  // the same relative to the content folder (stable across checkouts)
  std::string source;       // its bytes
};

struct RecipeRecord {
  std::string class_name, name, payload;
  uint8_t version = 0;
  uint8_t compression = 0;
};

struct RecipeOutput {
  // Records the resource needs loaded before it (a font list's page textures), in order.
  std::vector<RecipeRecord> before;
  std::string payload;
  uint8_t version = 0;
  uint8_t compression = 0;  // 0 stored, 1 LZF, 4 LZ4
  std::string error;        // "file:line: what" when the source is wrong
  // Names the record holds for the manifest, "<kind> <name>": an atlas's images ("image hud.dot"), a
  // material set's materials and presets ("preset Sky/SkyDefault").
  std::vector<std::string> names;
};

struct RecipeKind {
  const char* class_name;
  bool (*build)(const RecipeInput& in, RecipeOutput* out);
};

// The kind for the class, or null.
const RecipeKind* find_recipe_kind(const std::string& class_name);

// What several recipes share: a source file's bytes (false when it cannot be read), and a "ShaderSet"
// record from program sources, compiled here so that a shader error stops the build instead of the game.
bool read_source_file(const std::string& path, std::string* bytes);
// While a log is set, every file a recipe reads (through read_source_file, and the fonts it bakes) is
// appended to it: the files a description names, which the up-to-date check must see. Null stops.
void log_source_reads(std::vector<std::string>* log);
void note_source_read(const std::string& path);
// An image recipe's pixels (0xAARRGGBB): "image <w> <h> <shape> [colours and numbers]"; the name seeds
// the shape. What is wrong goes to what.
bool draw_image_recipe(const std::string& name, const std::string& source, std::vector<uint32_t>* pixels,
                       uint16_t* width, uint16_t* height, std::string* what);
bool build_shader_set_record(const RecipeInput& in, const std::vector<pack::ShaderSetSource>& sources,
                             RecipeOutput* out);

} // namespace qwpack
