#include "tools/qwpack/qwpack_Recipes.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "render-dx11/rhi_ShaderCompiler.h"
#include "tools/fontbake/fontbake_Baker.h"
#include "tools/pack/pack_Font2.h"
#include "tools/pack/pack_LuaScript.h"
#include "tools/pack/pack_ShaderSet.h"
#include "tools/pack/pack_ShaderSetBuilder.h"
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

bool read_program_file(const std::string& path, std::string* bytes)
{
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// A set's programs are compiled here, so that a shader error stops the build instead of the game.
bool build_shader_set(const RecipeInput& in, RecipeOutput* out)
{
  std::vector<pack::ShaderSetSource> sources;
  if (!pack::parse_ShaderSetDescription(in.source_path, in.source, &read_program_file, &sources, &out->error))
    return false;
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

// A font list is baked from its description: the pages go in front of the list that names them.
bool build_font_list(const RecipeInput& in, RecipeOutput* out)
{
  fontbake::BakeOptions o;
  o.list = in.name;
  if (!fontbake::parse_description(in.source_path, in.source, &read_program_file, &o, nullptr, &out->error))
    return false;
  fontbake::BakeResult r;
  if (!fontbake::bake(o, &r, &out->error)) return false;
  for (const fontbake::BakedRecord& p : fontbake::page_records(r))
    out->before.push_back({p.class_name, p.name, p.payload, p.version, 4});
  out->payload = pack::write_Font2(r.list);
  out->version = pack::Font2Version;
  out->compression = 0;
  return true;
}

// One row per resource class; a class's writer lives in tools/pack/pack_<ClassName>.h.
const RecipeKind recipe_kinds[] = {
    {"LuaScript", &build_lua_script},
    {"ShaderSet", &build_shader_set},
    {"Font2", &build_font_list},
    {"MaterialSet3", &build_material_set},
};

} // namespace recipe_detail

const RecipeKind* find_recipe_kind(const std::string& class_name)
{
  for (const RecipeKind& k : recipe_detail::recipe_kinds)
    if (class_name == k.class_name) return &k;
  return nullptr;
}

} // namespace qwpack
