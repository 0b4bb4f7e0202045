#include "tools/qwpack/qwpack_Recipes.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "tools/pack/pack_LuaScript.h"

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

// One row per resource class; a class's writer lives in tools/pack/pack_<ClassName>.h.
const RecipeKind recipe_kinds[] = {
    {"LuaScript", &build_lua_script},
};

} // namespace recipe_detail

const RecipeKind* find_recipe_kind(const std::string& class_name)
{
  for (const RecipeKind& k : recipe_detail::recipe_kinds)
    if (class_name == k.class_name) return &k;
  return nullptr;
}

} // namespace qwpack
