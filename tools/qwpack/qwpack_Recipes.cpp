#include "tools/qwpack/qwpack_Recipes.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "render-dx11/rhi_ShaderCompiler.h"
#include "tools/fontbake/fontbake_Baker.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_AudioBufferSet.h"
#include "tools/pack/pack_AudioScene.h"
#include "tools/pack/pack_BoxRig.h"
#include "tools/pack/pack_CourseTile.h"
#include "tools/pack/pack_Rock.h"
#include "tools/pack/pack_ShapeMesh.h"
#include "tools/pack/pack_Font2.h"
#include "tools/pack/pack_Images.h"
#include "tools/pack/pack_LuaScript.h"
#include "tools/pack/pack_ParticleTextures.h"
#include "tools/pack/pack_PipelineTextures.h"
#include "tools/pack/pack_RecipeText.h"
#include "tools/pack/pack_ShaderSet.h"
#include "tools/pack/pack_ShaderSetBuilder.h"
#include "tools/pack/pack_TextureAtlas3.h"
#include "tools/pack/pack_Tone.h"
#include "tools/qwpack/qwpack_MaterialSetRecipe.h"

namespace qwpack {

namespace recipe_detail {

int append_chunk(lua_State*, const void* p, size_t n, void* ud)
{
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
  return 0;
}

// Scripts are compiled here so that a syntax error stops the build instead of the game.
bool build_lua_script(const RecipeInput& in, RecipeOutput* out)
{
  lua_State* L = luaL_newstate();
  if (!L) {
    out->error = in.source_path + ": error: no memory for the script compiler";
    return false;
  }
  std::string chunk_name = "@" + in.source_name;
  bool ok = luaL_loadbuffer(L, in.source.data(), in.source.size(), chunk_name.c_str()) == LUA_OK;
  std::string chunk;
  if (ok) {
    ok = lua_dump(L, &append_chunk, &chunk) == 0;
    if (!ok) out->error = in.source_path + ": error: the compiled script could not be written";
  } else {
    // The compiler names the file as given and adds the line: "<source_name>:<line>: <what>".
    const char* msg = lua_tostring(L, -1);
    std::string text = msg ? msg : "unknown error";
    if (text.compare(0, in.source_name.size(), in.source_name) == 0) text.erase(0, in.source_name.size());
    out->error = in.source_path + text;
  }
  lua_close(L);
  if (!ok) return false;
  out->payload = pack::write_LuaScript(chunk);
  out->version = pack::LuaScriptVersion;
  out->compression = 4;
  return true;
}

bool build_shader_set(const RecipeInput& in, RecipeOutput* out)
{
  // A material description instead of a program list: the set of that material's variants.
  if (in.source_path.size() > 3 && in.source_path.compare(in.source_path.size() - 3, 3, ".tc") == 0)
    return build_material_shader_set(in, out);
  std::vector<pack::ShaderSetSource> sources;
  if (!pack::parse_ShaderSetDescription(in.source_path, in.source, &read_source_file, &sources, &out->error))
    return false;
  return build_shader_set_record(in, sources, out);
}

// A generated sound from its tone description (tools/pack/pack_Tone.h).
bool build_audio_buffer(const RecipeInput& in, RecipeOutput* out)
{
  pack::ToneDesc tone;
  std::string what;
  if (!pack::parse_ToneDescription(in.source, &tone, &what)) {
    out->error = in.source_path + ":" + what;
    return false;
  }
  pack::AudioBufferData d;
  d.sample_rate = tone.rate;
  d.channels = tone.channels;
  d.pcm = pack::tone_pcm16(tone);
  out->payload = pack::write_AudioBuffer(d);
  out->version = pack::AudioBufferVersion;
  out->compression = 4;
  return true;
}

// One line per semantic: its name, then the names of its variant "AudioBuffer"s.
bool build_audio_buffer_set(const RecipeInput& in, RecipeOutput* out)
{
  std::vector<pack::AudioBufferSetEntry> entries;
  for (const auto& [number, words] : pack::recipe_lines(in.source)) {
    if (words.size() < 2) {
      out->error = in.source_path + ":" + std::to_string(number) + ": error: semantic \"" + words[0] + "\" has no sounds";
      return false;
    }
    entries.push_back({words[0], 0, std::vector<std::string>(words.begin() + 1, words.end())});
  }
  out->payload = pack::write_AudioBufferSet(entries);
  out->version = pack::AudioBufferSetVersion;
  return true;
}

// One line per record: "ambient <name>" or "music <name>".
bool build_audio_scene(const RecipeInput& in, RecipeOutput* out)
{
  pack::AudioSceneDesc scene;
  for (const auto& [number, words] : pack::recipe_lines(in.source)) {
    bool ambient = words[0] == "ambient", music = words[0] == "music";
    if (words.size() != 2 || (!ambient && !music)) {
      out->error = in.source_path + ":" + std::to_string(number) + ": error: expected \"ambient <name>\" or \"music <name>\"";
      return false;
    }
    (ambient ? scene.ambient_sounds : scene.music_streams).push_back({words[1], std::string()});
  }
  out->payload = pack::write_AudioScene(scene);
  out->version = pack::AudioSceneVersion;
  return true;
}

// A font list is baked from its description: the pages go in front of the list that names them.
bool build_font_list(const RecipeInput& in, RecipeOutput* out)
{
  fontbake::BakeOptions o;
  o.list = in.name;
  if (!fontbake::parse_description(in.source_path, in.source, &read_source_file, &o, nullptr, &out->error))
    return false;
  for (const fontbake::FaceSpec& face : o.fonts) note_source_read(face.file);
  fontbake::BakeResult r;
  if (!fontbake::bake(o, &r, &out->error)) return false;
  for (const fontbake::BakedRecord& p : fontbake::page_records(r))
    out->before.push_back({p.class_name, p.name, p.payload, p.version, 4});
  out->payload = pack::write_Font2(r.list);
  out->version = pack::Font2Version;
  out->compression = 0;
  return true;
}

// A texture the content library generates: the source names the generator ("null", "noise", "grain",
// "lut32-neutral", "irradiance" and six face colours as #RRGGBB, one of the particle images
// "particle-dot", "particle-smoke", "particle-streak", "particle-ring", "particle-page", or
// "image <w> <h> <shape> ..." for a drawn image, tools/pack/pack_Images.h).
bool build_generated_texture(const RecipeInput& in, RecipeOutput* out)
{
  std::istringstream text(in.source);
  std::string kind;
  text >> kind;
  pack::Texture3Desc t;
  if (kind == "null") t = pack::null_texture();
  else if (kind == "noise") t = pack::noise_texture();
  else if (kind == "grain") t = pack::grain_texture();
  else if (kind == "lut32-neutral") t = pack::neutral_lut32();
  else if (kind == "particle-dot") t = pack::particle_dot_texture();
  else if (kind == "particle-smoke") t = pack::particle_smoke_sheet();
  else if (kind == "particle-streak") t = pack::particle_streak_texture();
  else if (kind == "particle-ring") t = pack::particle_ring_texture();
  else if (kind == "particle-page") t = pack::particle_atlas_page();
  else if (kind == "irradiance") {
    uint32_t faces[6];
    for (uint32_t& f : faces) {
      std::string c;
      text >> c;
      if (c.size() != 7 || c[0] != '#' || c.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
        out->error = in.source_path + ":1: error: \"irradiance\" wants six colours #RRGGBB";
        return false;
      }
      f = 0xFF000000u | uint32_t(std::stoul(c.substr(1), nullptr, 16));
    }
    t = pack::irradiance_cube(faces);
  } else if (kind == "image") {
    std::vector<uint32_t> pixels;
    uint16_t w = 0, h = 0;
    if (!draw_image_recipe(in.name, in.source, &pixels, &w, &h, &out->error)) {
      out->error = in.source_path + ":1: error: " + out->error;
      return false;
    }
    t = pack::texture_from_argb(w, h, pixels);
    out->compression = 4;
  } else {
    out->error = in.source_path + ":1: error: unknown generated texture \"" + kind + "\"";
    return false;
  }
  out->payload = pack::write_Texture3(t);
  out->version = pack::Texture3Version;
  return true;
}

// An atlas drawn from its recipe (tools/pack/pack_Images.h): its page textures go in front of it.
bool build_drawn_atlas(const RecipeInput& in, RecipeOutput* out)
{
  std::vector<pack::ImageRecipe> images;
  std::string what;
  if (!pack::parse_atlas_recipe(in.source, &images, &what)) {
    out->error = in.source_path + ":" + what;
    return false;
  }
  pack::AtlasBuild atlas;
  if (!pack::build_atlas(in.name, images, &atlas, &what)) {
    out->error = in.source_path + ": error: " + what;
    return false;
  }
  for (size_t k = 0; k < atlas.pages.size(); ++k)
    out->before.push_back({"Texture3", atlas.atlas.pages[k], pack::write_Texture3(atlas.pages[k]), pack::Texture3Version, 4});
  for (const pack::TextureAtlas3Image& im : atlas.atlas.images) out->names.push_back("image " + in.name + "." + im.name);
  out->payload = pack::write_TextureAtlas3(atlas.atlas);
  out->version = pack::TextureAtlas3Version;
  return true;
}

// A texture atlas: "page <texture>" lines name its pages in order, "image <name> <page> <u0> <v0> <u1> <v1>
// [rotated]" lines its images; '#' starts a comment.
bool build_listed_atlas(const RecipeInput& in, RecipeOutput* out)
{
  std::istringstream text(in.source);
  std::string line;
  pack::TextureAtlas3Desc atlas;
  uint32_t line_no = 0;
  while (std::getline(text, line)) {
    ++line_no;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    const std::string at = in.source_path + ":" + std::to_string(line_no) + ": error: ";
    if (word == "page") {
      std::string name;
      if (!(words >> name)) {
        out->error = at + "\"page\" wants a texture name";
        return false;
      }
      atlas.pages.push_back(name);
    } else if (word == "image") {
      pack::TextureAtlas3Image im;
      if (!(words >> im.name >> im.page >> im.u_min >> im.v_min >> im.u_max >> im.v_max)) {
        out->error = at + "\"image\" wants a name, a page number and four coordinates";
        return false;
      }
      std::string flag;
      if (words >> flag) {
        if (flag != "rotated") {
          out->error = at + "unknown image flag \"" + flag + "\"";
          return false;
        }
        im.rotated = 1;
      }
      if (im.page >= atlas.pages.size()) {
        out->error = at + "image \"" + im.name + "\" on page " + std::to_string(im.page) + ", which is not listed";
        return false;
      }
      atlas.images.push_back(im);
    } else {
      out->error = at + "unknown line \"" + word + "\"";
      return false;
    }
  }
  if (atlas.pages.empty()) {
    out->error = in.source_path + ":1: error: an atlas wants at least one page";
    return false;
  }
  for (const pack::TextureAtlas3Image& im : atlas.images) out->names.push_back("image " + in.name + "." + im.name);
  out->payload = pack::write_TextureAtlas3(atlas);
  out->version = pack::TextureAtlas3Version;
  return true;
}

// An atlas recipe either lists its pages and image rectangles (a first line "page ..."), or draws its
// images (a first line "images ..." or "image <name> <w> <h> <shape> ..."), tools/pack/pack_Images.h.
bool build_texture_atlas(const RecipeInput& in, RecipeOutput* out)
{
  std::istringstream text(in.source);
  bool drawn = false;
  for (std::string line; std::getline(text, line);) {
    std::istringstream ws(line);
    std::vector<std::string> w;
    for (std::string word; ws >> word;) w.push_back(word);
    if (w.empty() || w[0][0] == '#' || w[0].compare(0, 2, "//") == 0) continue;
    const auto& shapes = pack::image_shapes();
    drawn = w[0] == "images" || (w[0] == "image" && w.size() >= 5 && std::find(shapes.begin(), shapes.end(), w[4]) != shapes.end());
    break;
  }
  return drawn ? build_drawn_atlas(in, out) : build_listed_atlas(in, out);
  out->version = pack::TextureAtlas3Version;
  return true;
}

// A course tile from its description (tools/pack/pack_CourseTile.h): the scene is the listed record,
// its meshes, collision and markers go in front of it under the names the level's env_prefab gives.
bool build_course_tile(const RecipeInput& in, RecipeOutput* out)
{
  pack::CourseTileDesc desc;
  std::string what;
  if (!pack::parse_CourseTileDescription(in.source, &desc, &what)) {
    out->error = in.source_path + ":" + what;
    return false;
  }
  const pack::CourseTileRecords r = pack::generate_course_tile(in.name, desc);
  // The markers are small: stored as they stand.
  for (pack::CourseTilePart& p : pack::course_tile_parts(in.name, r))
    out->before.push_back({p.class_id, p.name, std::move(p.payload), p.version, uint8_t(p.class_id == "MarkerSet2" ? 0 : 4)});
  out->payload = pack::write_StaticScene3(r.scene);
  out->version = pack::StaticScene3Version;
  return true;
}

// A static mesh from its description: a ".shape" of solid shapes (tools/pack/pack_ShapeMesh.h), else a
// rock (tools/pack/pack_Rock.h), a seeded, displaced sphere.
bool build_static_mesh(const RecipeInput& in, RecipeOutput* out)
{
  std::string what;
  const bool shape = in.source_name.size() > 6 && in.source_name.compare(in.source_name.size() - 6, 6, ".shape") == 0;
  pack::StaticMesh3 mesh;
  if (shape) {
    pack::ShapeMeshDesc desc;
    if (!pack::parse_ShapeMeshDescription(in.source, &desc, &what)) {
      out->error = in.source_path + ":" + what;
      return false;
    }
    mesh = pack::shape_static_mesh(in.name, desc);
  } else {
    pack::RockDesc desc;
    if (!pack::parse_RockDescription(in.source, &desc, &what)) {
      out->error = in.source_path + ":" + what;
      return false;
    }
    mesh = pack::rock_static_mesh(in.name, desc);
  }
  out->payload = pack::write_StaticMesh3(mesh);
  out->version = pack::StaticMesh3Version;
  out->compression = 4;
  return true;
}

// A box rig (tools/pack/pack_BoxRig.h): the listed record is the rig's mesh "-"; its skeleton and its
// other meshes go in front of it, the skeleton first so that every mesh finds it bound.
bool build_box_rig(const RecipeInput& in, RecipeOutput* out)
{
  pack::BoxRigDesc desc;
  std::string what;
  if (!pack::parse_BoxRigDescription(in.source, &desc, &what)) {
    out->error = in.source_path + ":" + what;
    return false;
  }
  const pack::BoxRigRecords r = pack::generate_box_rig(in.name, desc);
  out->before.push_back({"MeshSkeleton", r.skeleton_name, pack::write_MeshSkeleton(r.skeleton), pack::MeshSkeletonVersion, 0});
  const pack::SkeletalMeshRecord* listed = nullptr;
  for (const auto& [name, mesh] : r.meshes) {
    if (name == in.name) {
      listed = &mesh;
      continue;
    }
    out->before.push_back({"SkeletalMesh3", name, pack::write_SkeletalMesh3(mesh), pack::SkeletalMesh3Version, 4});
  }
  if (!listed) {
    out->error = in.source_path + ":0: error: no \"mesh -\": the listed resource has no mesh";
    return false;
  }
  out->payload = pack::write_SkeletalMesh3(*listed);
  out->version = pack::SkeletalMesh3Version;
  out->compression = 4;
  return true;
}

// A clip of a box rig (tools/pack/pack_BoxRig.h): the rig it names is read beside it, so a changed rig
// rebuilds the clip.
bool build_rig_clip(const RecipeInput& in, RecipeOutput* out)
{
  std::string what;
  const std::string rig_rel = pack::box_rig_clip_rig(in.source, &what);
  if (rig_rel.empty()) {
    out->error = in.source_path + ":" + what;
    return false;
  }
  const std::string folder = in.source_path.substr(0, in.source_path.find_last_of('/') + 1);
  std::string rig_text;
  pack::BoxRigDesc rig;
  if (!read_source_file(folder + rig_rel, &rig_text)) {
    out->error = in.source_path + ":0: error: cannot read the rig \"" + rig_rel + "\"";
    return false;
  }
  if (!pack::parse_BoxRigDescription(rig_text, &rig, &what)) {
    out->error = folder + rig_rel + ":" + what;
    return false;
  }
  pack::Animation2 clip;
  if (!pack::parse_BoxRigClip(in.source, rig, &clip, &what)) {
    out->error = in.source_path + ":" + what;
    return false;
  }
  out->payload = pack::write_Animation2(clip);
  out->version = pack::Animation2Version;
  out->compression = 4;
  return true;
}

// One row per resource class; a class's writer lives in tools/pack/pack_<ClassName>.h.
const RecipeKind recipe_kinds[] = {
    {"AudioBuffer", &build_audio_buffer},
    {"AudioBufferSet", &build_audio_buffer_set},
    {"AudioScene", &build_audio_scene},
    {"LuaScript", &build_lua_script},
    {"ShaderSet", &build_shader_set},
    {"Font2", &build_font_list},
    {"MaterialSet3", &build_material_set},
    {"Texture3", &build_generated_texture},
    {"TextureAtlas3", &build_texture_atlas},
    {"StaticScene3", &build_course_tile},
    {"StaticMesh3", &build_static_mesh},
    {"SkeletalMesh3", &build_box_rig},
    {"Animation2", &build_rig_clip},
};

} // namespace recipe_detail

bool draw_image_recipe(const std::string& name, const std::string& source, std::vector<uint32_t>* pixels,
                       uint16_t* width, uint16_t* height, std::string* what)
{
  std::istringstream text(source);
  std::vector<std::string> words;
  for (std::string w; text >> w;) words.push_back(w);
  auto dimension = [](const std::string& w) {
    return !w.empty() && w.size() <= 4 && w.find_first_not_of("0123456789") == std::string::npos ? std::stoi(w) : 0;
  };
  if (words.size() < 3 || words[0] != "image" || dimension(words[1]) <= 0 || dimension(words[2]) <= 0) {
    *what = "\"image\" wants a width and a height";
    return false;
  }
  pack::ImageRecipe r;
  r.name = name;
  r.width = uint16_t(dimension(words[1]));
  r.height = uint16_t(dimension(words[2]));
  if (!pack::parse_image_words(words, 3, &r, what) || !pack::draw_image(r, pixels, what)) return false;
  *width = r.width;
  *height = r.height;
  return true;
}

namespace {
std::vector<std::string>* g_source_reads = nullptr;
}

void log_source_reads(std::vector<std::string>* log) { g_source_reads = log; }

void note_source_read(const std::string& path)
{
  if (g_source_reads) g_source_reads->push_back(path);
}

bool read_source_file(const std::string& path, std::string* bytes)
{
  note_source_read(path);
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool build_shader_set_record(const RecipeInput& in, const std::vector<pack::ShaderSetSource>& sources,
                             RecipeOutput* out)
{
  pack::ShaderSetDesc set;
  std::string messages;
  if (!pack::build_ShaderSet(sources, &rhi::compile_program, &set, &messages)) {
    out->error = in.source_path + ": error: a program did not build:\n" + messages;
    return false;
  }
  out->payload = pack::write_ShaderSet(set);
  out->version = pack::ShaderSetVersion;
  out->compression = 0;
  return true;
}

const RecipeKind* find_recipe_kind(const std::string& class_name)
{
  for (const RecipeKind& k : recipe_detail::recipe_kinds)
    if (class_name == k.class_name) return &k;
  return nullptr;
}

} // namespace qwpack
