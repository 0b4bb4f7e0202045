// The ScriptEnv members that bind native and Lua code by name, and script modules.
#include <lua.h>
#include <lauxlib.h>

#include <cctype>
#include <cstring>

#include "Core/core_Path.h"
#include "Core/core_Stopwatch.h"
#include "Core/core_StringUtil.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"
#include "scripting/script_ScriptEnv.h"

namespace {
constexpr const char* ScriptFnChannel = "ScriptEnv";

// Fetching a global can run metamethods and allocate: it runs in protected mode so that a memory
// error comes back as a status instead of ending the program.
struct ScriptFetchArgs {
  const char* table;
  const char* name;
  int kind; // 0 ok, 1 table missing, 2 field not a function
};

// Runs under lua_pcall and hands its result back two ways: the registry reference as the return
// value, and a failed lookup through args->kind. An error raised by Lua skips both and reaches
// script_fetch_function as the call's status.
int script_fetch_function_protected(lua_State* L)
{
  auto* args = static_cast<ScriptFetchArgs*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  if (args->table) {
    lua_getglobal(L, args->table);
    if (lua_isnil(L, -1)) {
      // Returning no value is fine here: lua_pcall was asked for one result and pads it with nil,
      // so the caller has one value to pop in this case too.
      args->kind = 1;
      return 0;
    }
    lua_getfield(L, -1, args->name);
    if (!lua_isfunction(L, -1)) {
      args->kind = 2;
      return 0;
    }
    // Takes the table out from under the function, so both branches reach luaL_ref with the same
    // stack: the fetched value alone.
    lua_remove(L, -2);
  } else {
    lua_getglobal(L, args->name);
  }
  // The reference is made here too: growing the registry can run out of memory.
  lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
  return 1;
}

// Fetches the function and makes its registry reference (LUA_REFNIL for nil); false on a failure
// already reported.
bool script_fetch_function(lua_State* L, const char* table, const char* name, int32_t* ref)
{
  ScriptFetchArgs args{table, name, 0};
  lua_pushcfunction(L, &script_fetch_function_protected);
  lua_pushlightuserdata(L, &args);
  int status = lua_pcall(L, 1, 1, 0);
  // On each failure path below, *ref keeps the caller's value and the single value left by
  // lua_pcall is popped, so L returns to the height it had.
  if (status != LUA_OK) {
    Log::error(ScriptFnChannel, "can't fetch func \"%s\" (%s)\n", name, ScriptEnv::error_text(status));
    lua_pop(L, 1);
    return false;
  }
  if (args.kind == 1) {
    lua_pop(L, 1);
    Log::error(ScriptFnChannel, "table \"%s\" doesn't exist, aborting func \"%s\" registration\n", table, name);
    return false;
  }
  if (args.kind == 2) {
    lua_pop(L, 1);
    Log::error(ScriptFnChannel, "%s.%s is not function, aborting func registration\n", table, name);
    return false;
  }
  *ref = int32_t(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return true;
}

bool script_module_is_global(const char* table) { return !table || !*table || std::strcmp(table, "GLOBAL") == 0; }

void script_lower_ascii(char* s)
{
  for (; *s; ++s)
    if (*s >= 'A' && *s <= 'Z') *s = char(*s - 'A' + 'a');
}

// Equal ignoring ASCII case, '/' and '\\' alike, one trailing separator on either side ignored.
bool script_same_module_path(const char* a, const char* b)
{
  // Example: "ui/Menu/" and "UI\\menu" are equal. The trailing separator brings 8 characters down
  // to 7, the lengths agree, and the separators at index 2 match although they differ.
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  size_t la = std::strlen(a), lb = std::strlen(b);
  if (la && sep(a[la - 1])) --la;
  if (lb && sep(b[lb - 1])) --lb;
  if (la != lb) return false;
  for (size_t i = 0; i < la; ++i) {
    char x = a[i], y = b[i];
    if (sep(x) && sep(y)) continue;
    if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y))) return false;
  }
  return true;
}

// "scripts/ui/menu.lua" gives "menu.lua"; a path without separators is returned whole. The result
// points into path and lives no longer than it does.
const char* script_file_name_part(const char* path)
{
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// Splits a copy of the text into zero-terminated lines (CR LF and lone LF end a line; other CRs go).
void script_split_lines(char* copy, Array<char*>* starts)
{
  // The first line starts at the copy itself, so even an empty text has one entry. "a\r\nb\n"
  // gives three starts, "a", "b" and "", since the last line end opens one more line. The entries
  // point into copy, which has to outlive them.
  char* line = copy;
  starts->add(1, &line, 128);
  for (char* p = copy; *p; ++p) {
    if (*p == '\r') {
      *p = 0;
      if (p[1] == '\n') {
        ++p;
        *p = 0;
        char* next = p + 1;
        starts->add(1, &next, 128);
      }
    } else if (*p == '\n') {
      *p = 0;
      char* next = p + 1;
      starts->add(1, &next, 128);
    }
  }
}

// Tests the exact type because lua_tostring would also accept a number. On success the string
// stays on the stack and *out points into Lua's memory, so callers copy it before they pop it.
bool script_take_string_arg(lua_State* L, const char** out)
{
  if (lua_type(L, -1) != LUA_TSTRING) {
    ScriptEnv::instance().dump_current_stack();
    Log::error("ScriptStack", "expected string value (%s)\n", luaL_typename(L, -1));
    return false;
  }
  *out = lua_tostring(L, -1);
  return true;
}

// Runs the module on each call and leaves no entry in the module list, so the reload check does
// not watch it on account of this call.
int script_native_load_module(lua_State* L)
{
  const char* path = nullptr;
  if (!script_take_string_arg(L, &path)) return 0;
  char copy[1024];
  std::snprintf(copy, sizeof copy, "%s", path);
  lua_pop(L, 1);
  ScriptEnv::instance().load_module(copy, false);
  return 0;
}

// Runs a module only if no recorded path matches, then records it, which makes a later call with
// the same path in another case or with other slashes return at once.
int script_native_ensure_module_loaded(lua_State* L)
{
  const char* path = nullptr;
  if (!script_take_string_arg(L, &path)) return 0;
  char copy[1024];
  std::snprintf(copy, sizeof copy, "%s", path);
  lua_pop(L, 1);
  ScriptEnv& env = ScriptEnv::instance();
  for (const ScriptModuleInfo& m : env.modules())
    if (script_same_module_path(m.path.c_str(), copy)) return 0;
  env.load_module(copy, true);
  return 0;
}
} // namespace

namespace script_natives {
lua_CFunction load_module() { return &script_native_load_module; }
lua_CFunction ensure_module_loaded() { return &script_native_ensure_module_loaded; }
} // namespace script_natives

void ScriptEnv::register_function(const char* name, lua_CFunction fn)
{
  if (!_context) return;
  lua_pushcfunction(_context, fn);
  lua_setglobal(_context, name);
}

// Fills in f.registry_index. If the lookup itself fails, the old value stays; if the function is
// nil, the entry is left at LUA_REFNIL and false is returned, so a caller that keeps the entry has
// to reset it.
bool ScriptEnv::fetch_function(ScriptFunctionInfo& f)
{
  const char* table = script_module_is_global(f.table.c_str()) ? nullptr : f.table.c_str();
  int32_t ref = ScriptFunctionInfo::InvalidRegistryIndex;
  if (!script_fetch_function(_context, table, f.name.c_str(), &ref)) return false;
  f.registry_index = ref;
  if (f.registry_index == LUA_REFNIL) {
    Log::error(ScriptFnChannel, "can't register unknown function \"%s\" (table \"%s\")\n", f.name.c_str(),
               table ? table : "GLOBAL");
    return false;
  }
  return true;
}

// Returns a position in _script_func_info, which callers keep as a handle, or -1. Registering the
// same name and table again gives the same index, so no second registry reference is made.
int32_t ScriptEnv::register_script_function(const char* name, const char* table)
{
  if (!_context || !name) return -1;
  const char* t = table ? table : "";
  for (uint32_t i = 0; i < _script_func_info.count(); ++i) {
    const ScriptFunctionInfo& f = _script_func_info[i];
    if (std::strcmp(f.name.c_str(), name) != 0) continue;
    // A null or empty table also matches an entry stored as "GLOBAL", because new entries are
    // saved under that word. With t as "" and the entry at "GLOBAL", the first comparison differs
    // but the bracket is false, so the entry is taken.
    if (std::strcmp(f.table.c_str(), t) != 0 && (*t || std::strcmp(f.table.c_str(), "GLOBAL") != 0)) continue;
    // Entries outlive the state they were fetched from; one left from an earlier start is fetched anew.
    ScriptFunctionInfo& entry = _script_func_info[i];
    if (entry.registry_index == ScriptFunctionInfo::InvalidRegistryIndex && !fetch_function(entry)) {
      // A nil function leaves LUA_REFNIL behind. Going back to the invalid index makes the next
      // registration try the fetch again instead of returning this entry as bound.
      entry.registry_index = ScriptFunctionInfo::InvalidRegistryIndex;
      return -1;
    }
    return int32_t(i);
  }
  ScriptFunctionInfo f;
  f.name.assign(name);
  f.table.assign(*t ? t : "GLOBAL");
  if (!fetch_function(f)) return -1;
  uint32_t index = _script_func_info.count();
  if (_script_func_info.add(1, &f, 8) == ArrayFailed) {
    // Without an entry nothing would remember this reference, and the function would stay pinned
    // in the registry.
    luaL_unref(_context, LUA_REGISTRYINDEX, f.registry_index);
    return -1;
  }
  return int32_t(index);
}

// Pushes the function on L, or on the main state when L is null, and leaves it there for the
// caller to call or pop. A bad index pushes nothing and returns a result whose state is null. The
// name and table pointers are borrowed from the entry.
ScriptFunction ScriptEnv::script_function(uint32_t index, lua_State* L)
{
  ScriptFunction out;
  TASSERT_MSG(index < _script_func_info.count(), "index < _script_func_info.count()");
  if (index >= _script_func_info.count()) return out;
  const ScriptFunctionInfo& f = _script_func_info[index];
  TASSERT_MSG(f.registry_index != ScriptFunctionInfo::InvalidRegistryIndex,
              "_script_func_info[index].registry_index != ScriptFunctionInfo::InvalidRegistryIndex");
  out.state = L ? L : _context;
  out.registry_index = f.registry_index;
  out.name = f.name.c_str();
  out.table = f.table.c_str();
  // Coroutines share the registry of the state that made them, so a reference taken on _context
  // can be pushed on a coroutine's stack.
  lua_rawgeti(out.state, LUA_REGISTRYINDEX, f.registry_index);
  return out;
}

// Looks all registered functions up again by name, for when scripts have replaced them. Entries
// keep their positions, so indices handed out earlier stay usable.
void ScriptEnv::rebind_script_functions()
{
  if (!_context) return;
  for (ScriptFunctionInfo& f : _script_func_info) {
    // luaL_unref ignores negative references, so an entry at LUA_REFNIL passes through here
    // without harm.
    if (f.registry_index != ScriptFunctionInfo::InvalidRegistryIndex) luaL_unref(_context, LUA_REGISTRYINDEX, f.registry_index);
    f.registry_index = ScriptFunctionInfo::InvalidRegistryIndex;
  }
  for (ScriptFunctionInfo& f : _script_func_info) fetch_function(f);
}

// Returns the milliseconds spent reading and running the module, or 0 if it was not run. With
// record set, the module also joins the list used by find_module, check_module_reload and
// script_ensure lookups.
float ScriptEnv::load_module(const char* path, bool record)
{
  if (!initialized_or_initializing()) {
    Log::error(ScriptFnChannel, "not initialized, ignoring %s\n", "ScriptEnv::load_module");
    return 0.0f;
  }
  if (!path) path = "";
  Stopwatch sw;
  sw.start();
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotArchive);
  io::InStream* in = fs ? fs->open_read(path) : nullptr;
  if (!in) {
    Log::error(ScriptFnChannel, "can't open \"%s\", aborting script execution\n", path);
    return 0.0f;
  }
  uint32_t size = in->size();
  // The limit is inclusive: 65536 bytes still load, 65537 do not. The check has to come before the
  // read, which fills a buffer of fixed size.
  if (size > MaxModuleSize) {
    fs->close(in);
    Log::error(ScriptFnChannel, "module \"%s\" is too large (>%iKb)\n", path, 64);
    return 0.0f;
  }
  // Static, so 64 KB stay off the native stack at each level of nested loading. The extra byte
  // holds the terminator.
  static char buffer[MaxModuleSize + 1];
  uint32_t got = in->read(size, buffer);
  fs->close(in);
  // Ends the text at the count really read, which keeps bytes of an earlier, longer module out of
  // this one if the read comes up short.
  buffer[got] = 0;
  const char* name = script_file_name_part(path);
  // Copied first: running the module may load other modules into the same buffer.
  char* copy = nullptr;
  if (record && _debug_enabled) {
    copy = static_cast<char*>(mem::tmp_mem().alloc(got + 1));
    // If the allocation fails, the module still runs and is recorded, just without source text and
    // line table.
    if (copy) std::memcpy(copy, buffer, got + 1);
  }
  exec_expression(buffer, name, 0);
  sw.stop();
  if (record) {
    ScriptModuleInfo m;
    // Kept as given: this file system tells letter cases apart, so a lowered path would name no
    // file at the reload check. Lookups compare without case.
    m.path.assign(path);
    m.name.assign(name);
    m.file_time = fs->get_file_time(path, io::FileTime::LastWrite);
    if (copy) {
      m.source_copy = copy;
      m.line_starts = mem::tmp_mem().make<Array<char*>>(&mem::tmp_mem());
      script_split_lines(copy, m.line_starts);
    }
    // Once added, the entry owns both allocations and free_modules gives them back; if the add
    // fails they are released here.
    if (_modules.add(1, &m, 8) == ArrayFailed) {
      if (m.line_starts) mem::tmp_mem().destroy(m.line_starts);
      mem::tmp_mem().free(copy);
    }
  }
  return float(sw.elapsed_ms());
}

// Runs again each recorded module whose file is newer than the time noted for it. Loading with
// record off keeps the list free of duplicates.
void ScriptEnv::check_module_reload()
{
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotArchive);
  if (!fs) return;
  for (uint32_t i = 0; i < _modules.count(); ++i) {
    // The path is copied out, and the entry is indexed afresh afterwards, because a reloaded
    // script may record further modules and so move the array's storage.
    char path[124];
    std::snprintf(path, sizeof path, "%s", _modules[i].path.c_str());
    DateTime t = fs->get_file_time(path, io::FileTime::LastWrite);
    if (t > _modules[i].file_time) {
      load_module(path, false);
      Log::note(ScriptFnChannel, "re-loaded \"%s\"\n", path);
    }
    // The time is taken before the reload, so a file written while its module runs looks newer at
    // the next check. It is stored even when older, which makes a restored old file the new
    // baseline.
    _modules[i].file_time = t;
  }
}

// Maps a chunk name to a position in _modules: both sides are lowered and the first path
// containing the name wins. "Menu.lua" finds "scripts/ui/menu.lua". Returns -1 for null or no
// match.
int32_t ScriptEnv::find_module(const char* source) const
{
  if (!source || _modules.count() == 0) return -1;
  char key[60];
  std::snprintf(key, sizeof key, "%s", source);
  script_lower_ascii(key);
  for (uint32_t i = 0; i < _modules.count(); ++i) {
    char path[124];
    std::snprintf(path, sizeof path, "%s", _modules[i].path.c_str());
    script_lower_ascii(path);
    if (std::strstr(path, key)) return int32_t(i);
  }
  return -1;
}

// Both allocations go back to tmp_mem, where load_module got them. Line tables point into
// source_copy, so any pointer taken from either is dead after this.
void ScriptEnv::free_modules()
{
  for (ScriptModuleInfo& m : _modules) {
    if (m.line_starts) mem::tmp_mem().destroy(m.line_starts);
    mem::tmp_mem().free(m.source_copy);
    m.line_starts = nullptr;
    m.source_copy = nullptr;
  }
  _modules.clear();
}
