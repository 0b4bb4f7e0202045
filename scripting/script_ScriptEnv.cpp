/*
 * Owns the Lua state from creation to close: sets up its allocator, runs source text and
 * precompiled chunks in it, and gives threads, module reloads and the garbage collector their
 * share of each frame. Initialization comes first; until then the two exec functions log and
 * refuse, and the update returns at once. Both exec paths load, make a protected call, and hand
 * failures to pop_error_text, which takes the error value off the Lua stack. Lua's memory passes
 * through lua_alloc, so the allocator is made before the state and deleted after it.
 */
#include "scripting/script_ScriptEnv.h"

#include <lua.h>
#include <lauxlib.h>
#include <lualib.h>

#include <cstdio>
#include <cstring>

#include "Core/core_Core.h"
#include "Core/core_Format.h"
#include "Core/core_StatCounters.h"
#include "Core/core_Stopwatch.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_SpaceAlloc.h"
#include "Core/mem_StdAlloc.h"
#include "scripting/script_BaseLibrary.h"
#include "scripting/script_Debugger.h"
#include "scripting/script_LuaScript.h"
#include "scripting/script_ScriptThreads.h"
#include "scripting/script_Shadow.h"

namespace {
constexpr const char* ScriptEnvChannel = "ScriptEnv";
constexpr const char* DashLine80 = "--------------------------------------------------------------------------------\n";

// A null node or a missing key gives the fallback, but an attribute of another type trips the
// assert instead of falling back.
bool script_env_read_bool(const DataNode* node, const char* key, bool fallback)
{
  const da::Attribute* a = node ? node->find_attribute(key) : nullptr;
  if (!a) return fallback;
  TASSERT_MSG(a->type() == da::typeBool, key);
  return a->get_bool();
}

float script_env_read_number(const DataNode* node, const char* key, float fallback)
{
  const da::Attribute* a = node ? node->find_attribute(key) : nullptr;
  if (!a) return fallback;
  TASSERT_MSG(a->type() == da::typeNumber || a->type() == da::typeBinaryFloat, key);
  return a->get_number();
}

// Lua calls this for an error raised outside a protected call, and aborts the process once it
// returns. lua_tostring yields null for values such as tables, hence the substitute text.
int script_env_atpanic(lua_State* L)
{
  const char* msg = lua_tostring(L, -1);
  Log::error(ScriptEnvChannel, "unprotected Lua error: %s\n", msg ? msg : "(no message)");
  return 0;
}

// Prints the chunk with numbered lines; runs of line ends count as one.
void script_env_list_chunk(const char* text, const char* chunk_name)
{
  Log::print("\n%s", DashLine80);
  Log::print("lua| \"%s\" expression:\n", chunk_name);
  Log::print("---+----------------------------------------------------------------------------\n");
  uint32_t number = 0;
  const char* p = text;
  while (*p) {
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n') ++end;
    // A line longer than 511 characters is cut in the listing; the rest is skipped, because p
    // moves on to the line's real end.
    char line[512];
    size_t n = size_t(end - p) < sizeof line - 1 ? size_t(end - p) : sizeof line - 1;
    std::memcpy(line, p, n);
    line[n] = 0;
    // Numbers start at 1 and count printed lines: "a\n\nb" lists a as 001 and b as 002.
    Log::print("%03u|%s\n", ++number, line);
    while (*end == '\r' || *end == '\n') ++end;
    p = end;
  }
  Log::print("%s", DashLine80);
}
} // namespace

bool ScriptEnv::_Initialized = false;
bool ScriptEnv::_initializing = false;
bool ScriptEnv::_debug_enabled = false;
bool ScriptEnv::_trace_script = false;

ScriptEnv& ScriptEnv::instance()
{
  static ScriptEnv* env = new ScriptEnv(); // lives to the end of the process, past static teardown
  return *env;
}

ScriptEnv::~ScriptEnv() = default;

// Lua's single entry for allocating, resizing and freeing: a new size of 0 frees, anything else
// goes to realloc, with a null block for a fresh allocation. The allocator is found through the
// singleton, which is why lua_newstate is given null user data.
void* ScriptEnv::lua_alloc(void*, void* block, size_t old_size, size_t new_size)
{
  mem::Allocator* a = instance()._lua_mem;
  if (new_size == 0) {
    // A null block's "old size" is a type tag, not a size.
    if (block) a->free(block);
    return nullptr;
  }
  void* p = a->realloc(block, new_size);
  if (p) return p;
  // Lua may not be refused a shrink: the old block still holds the data.
  if (block && new_size <= old_size) return block;
  Log::error(ScriptEnvChannel, "out of memory, the program will crash now\n");
  TASSERT_MSG(false, "Out of memory in ScriptEnv");
  // Null is how Lua learns that a request failed. If the assert lets execution continue, Lua can
  // collect garbage and retry before raising a memory error, status 4.
  return nullptr;
}

const char* ScriptEnv::error_text(int status)
{
  // These are the status codes of Lua 5.2; other Lua releases number some of them differently.
  switch (status) {
  case 2: return "runtime error";
  case 3: return "syntax error during pre-compilation";
  case 4: return "memory allocation error";
  case 5: return "GC error";
  case 6: return "error while running the error handler function";
  default: return "unspecified error";
  }
}

bool ScriptEnv::on_initialize(const DataNode* config)
{
  if (_Initialized) {
    Log::warning(ScriptEnvChannel, "already initialized, ignoring\n");
    return true;
  }
  _initializing = true;
  if (config) _default_flags = script_env_read_bool(config, "dump_all_scripts", false) ? uint32_t(ExecListing) : 0u;
  float mem_kb = script_env_read_number(config, "mem_size", 0.0f);
  // mem_size is in kilobytes: 0.5 gives 512 bytes and 4096 gives 4194304. Absent or zero means no
  // fixed block, and a negative size is logged and then treated the same way.
  int32_t mem_bytes = int32_t(mem_kb * 1024.0f);
  // Configured in seconds and kept in milliseconds, so the default of 1.0 becomes 1000, the unit
  // on_update counts down in.
  _reload_interval_ms = script_env_read_number(config, "script_autoreload_interval", 1.0f) * 1000.0f;
  _reload_countdown_ms = _reload_interval_ms;
  bool want_debug = script_env_read_bool(config, "debug_enabled", false);
  bool want_trace = script_env_read_bool(config, "trace_script", false);

  if (mem_bytes < 0) Log::error(ScriptEnvChannel, "invalid mem_size specified (%i)\n", mem_bytes);
  if (mem_bytes >= 1) {
    _mem_block = mem::std_mem().alloc(size_t(mem_bytes));
    if (_mem_block) {
      _lua_mem = new mem::SpaceAlloc("LuaMem", _mem_block, size_t(mem_bytes), 8);
      Log::note(ScriptEnvChannel, "using space-alloc\n");
    }
  }
  // Reached with no allocator when no block was asked for or when the block could not be had, so
  // Lua still starts, on the general heap.
  if (!_lua_mem) {
    _lua_mem = new mem::StdAlloc("LuaMem");
    Log::note(ScriptEnvChannel, "using std-alloc\n");
  }
  mem::register_allocator(_lua_mem);

  Log::note(ScriptEnvChannel, "initializing Lua...");
  _context = lua_newstate(&ScriptEnv::lua_alloc, nullptr);
  if (!_context) Log::fatal(ScriptEnvChannel, "can't create Lua context");
  _stack = _context;
  lua_atpanic(_context, &script_env_atpanic);
  // A pause below 100 makes the collector start a new cycle without waiting for memory to grow,
  // trading time for a smaller heap.
  lua_gc(_context, LUA_GCSETPAUSE, 50);
  luaL_openlibs(_context);
  Log::print("done\n");
  Log::note(ScriptEnvChannel, "using %s\n", "Lua 5.2.2");

  script_base::open();

  _initializing = false;
  _Initialized = true;
  Log::note(ScriptEnvChannel, "scripting initialized\n");

  script_shadow::create_class_tables();
  script_threads::initialize();
  LuaScript::register_class();

  report_memory();
  script_debugger::register_env_handlers();
  _mem_counter = StatCounters::register_counter("script'inuse-mem-size", "mem", -1);

  _debug_enabled = want_debug;
  // The calling thread is recorded as the one that runs Lua, so initialization belongs on the
  // thread that later calls on_update.
  script_debugger::attach_main_thread();
  // Lua copies the hook into coroutines created from this state afterwards; those that already
  // exist keep their own setting.
  if (_debug_enabled) lua_sethook(_context, &ScriptEnv::debug_hook, LUA_MASKLINE, 0);
  else lua_sethook(_context, nullptr, 0, 0);
  Log::note(ScriptEnvChannel, "debugging %s\n", _debug_enabled ? "enabled" : "disabled");
  _trace_script = want_trace;
  Log::note(ScriptEnvChannel, "script-tracing %s\n", _trace_script ? "enabled" : "disabled");
  // Published last, so whoever reaches the environment through the host finds it fully set up.
  set_script_host(this);
  return true;
}

// Prints nothing unless Lua runs in the fixed block, since the figures come from its capacity and
// free bytes.
void ScriptEnv::report_memory()
{
  auto* space = dynamic_cast<mem::SpaceAlloc*>(_lua_mem);
  if (!space || !_context) return;
  uint32_t used = uint32_t(space->capacity() - space->free_bytes());
  bool grew = used > _last_mem_use;
  // The sizes are unsigned, so the smaller is taken from the larger and the sign printed apart:
  // 1000 then 800 bytes shows -200. The first report counts from 0 and shows the whole usage as
  // growth.
  uint32_t change = grew ? used - _last_mem_use : _last_mem_use - used;
  Log::printf("LuaMem usage = %s / %s (%c%s)   Lua in-use = %i'%i\n", format_number(used).c_str(),
              format_number(space->capacity()).c_str(), grew ? '+' : '-', format_number(change).c_str(),
              lua_gc(_context, LUA_GCCOUNT, 0), lua_gc(_context, LUA_GCCOUNTB, 0));
  _last_mem_use = used;
}

bool ScriptEnv::on_uninitialize()
{
  if (!_Initialized) {
    Log::warning(ScriptEnvChannel, "not initialized, ignoring uninitializing\n");
    return true;
  }
  // Cleared only if it still points here, so a host installed by someone else stays.
  if (script_host() == this) set_script_host(nullptr);
  script_debugger::detach_main_thread();
  script_threads::shutdown();
  LuaScript::unregister_class();
  for (ScriptFunctionInfo& f : _script_func_info) {
    // Releasing a reference needs a live state, so this comes before lua_close. Resetting the
    // index keeps the entry from naming a slot of a closed registry.
    if (f.registry_index != ScriptFunctionInfo::InvalidRegistryIndex) luaL_unref(_context, LUA_REGISTRYINDEX, f.registry_index);
    f.registry_index = ScriptFunctionInfo::InvalidRegistryIndex;
  }
  script_shadow::reset_class_tables();
  free_modules();
  // Closing frees Lua's blocks through lua_alloc, so the allocator must still exist here. The raw
  // block goes last because the space allocator works inside it.
  lua_close(_context);
  _context = _stack = nullptr;
  mem::unregister_allocator(_lua_mem);
  delete _lua_mem;
  _lua_mem = nullptr;
  if (_mem_block) mem::std_mem().free(_mem_block);
  _mem_block = nullptr;
  _last_mem_use = 0;
  Log::note(ScriptEnvChannel, "uninitialized\n");
  _Initialized = false;
  return true;
}

void ScriptEnv::on_update(float elapsed_ms)
{
  if (!_Initialized) return;
  // Debugger requests that touch Lua or the records wait for this when no script line runs.
  script_debugger::service();
  // Threads count in seconds, so a 16 ms frame arrives as 0.016.
  script_threads::update(elapsed_ms * 0.001f);
  if (Core::instance().autoreload()) {
    // The countdown moves only while autoreload is on. With a 1000 ms interval and 16 ms frames it
    // falls below zero on the 63rd frame, at 1008 ms, and the 8 ms overshoot is dropped by the
    // reset.
    _reload_countdown_ms -= elapsed_ms;
    if (_reload_countdown_ms < 0.0f) {
      check_module_reload();
      rebind_script_functions();
      _reload_countdown_ms = _reload_interval_ms;
    }
  }
  // The stopwatch is checked before each step, so one slow step still ends the budget.
  Stopwatch sw;
  sw.start();
  do {
    // A nonzero result means the step finished a collection cycle, so the loop ends early. At
    // least one step runs per frame.
    if (lua_gc(_context, LUA_GCSTEP, 0)) break;
  } while (sw.elapsed_us() <= 99);
  StatCounters::set(_mem_counter, uint32_t(lua_gc(_context, LUA_GCCOUNT, 0)), 0);
}

// Expects the error value on top of _stack, or of _context when _stack is null, and pops exactly
// that one value. The text is copied first because Lua may collect the string once it is off the
// stack; a long message is cut to the buffer.
const char* ScriptEnv::pop_error_text(char* buffer, uint32_t size)
{
  lua_State* L = _stack ? _stack : _context;
  if (lua_type(L, -1) == LUA_TSTRING) {
    std::snprintf(buffer, size, "%s", lua_tostring(L, -1));
  } else {
    Log::error("ScriptStack", "expected string value (%s)\n", luaL_typename(L, -1));
    std::snprintf(buffer, size, "(error value of type %s)", luaL_typename(L, -1));
  }
  lua_pop(L, 1);
  return buffer;
}

void ScriptEnv::exec_expression(const char* text, const char* chunk_name, uint32_t flags)
{
  if (!initialized_or_initializing()) {
    Log::error(ScriptEnvChannel, "not initialized, ignoring %s\n", "ScriptEnv::exec_expression");
    return;
  }
  // Null text becomes an empty chunk, which compiles and does nothing.
  if (!text) text = "";
  if (!chunk_name) chunk_name = "";
  flags |= _default_flags;
  if (flags & ExecListing) script_env_list_chunk(text, chunk_name);
  char msg[1024];
  // Text only: Lua does not verify bytecode, and these texts come from consoles, files and peers.
  int status = luaL_loadbufferx(_context, text, std::strlen(text), chunk_name, "t");
  if (status != LUA_OK) {
    pop_error_text(msg, sizeof msg);
    if (flags & ExecConsole) Log::print("error pre-compiling expression (%s)\n%s\n", error_text(status), msg);
    else Log::error(ScriptEnvChannel, "error pre-compiling expression (%s)\n  at %s\n", error_text(status), msg);
    return;
  }
  // No results are kept, so whatever the chunk returns is dropped. With no message handler, the
  // error value arrives as it was raised, without a traceback.
  status = lua_pcall(_context, 0, 0, 0);
  if (status != LUA_OK) {
    pop_error_text(msg, sizeof msg);
    Log::error(ScriptEnvChannel, "error executing expression (%s)\n  at %s\n", error_text(status), msg);
    if (!(flags & ExecConsole)) dump_current_stack();
  }
}

bool ScriptEnv::exec_chunk(const uint8_t* data, uint32_t size, const char* chunk_name)
{
  if (!initialized_or_initializing()) {
    Log::error(ScriptEnvChannel, "not initialized, ignoring %s\n", "ScriptEnv::exec_chunk");
    return false;
  }
  char msg[1024];
  // Mode "b" accepts precompiled chunks alone; source text is refused with a syntax error status,
  // the reverse of exec_expression.
  int status = luaL_loadbufferx(_context, reinterpret_cast<const char*>(data), size, chunk_name ? chunk_name : "", "b");
  if (status != LUA_OK) {
    pop_error_text(msg, sizeof msg);
    Log::error(ScriptEnvChannel, "error loading chunk (%s)\n  at %s\n", error_text(status), msg);
    return false;
  }
  status = lua_pcall(_context, 0, 0, 0);
  if (status != LUA_OK) {
    pop_error_text(msg, sizeof msg);
    Log::error(ScriptEnvChannel, "error executing expression (%s)\n  at %s\n", error_text(status), msg);
    dump_current_stack();
    return false;
  }
  return true;
}

void ScriptEnv::dump_stack(lua_State* L, bool with_locals)
{
  if (!L) L = _stack;
  if (!L) return;
  lua_Debug ar;
  // With no function active there is no level 0, and nothing is printed, not even the dashes.
  if (!lua_getstack(L, 0, &ar)) return;
  Log::print("  %s", DashLine80);
  for (int level = 0; lua_getstack(L, level, &ar); ++level) {
    lua_getinfo(L, "Sln", &ar);
    Log::print("  [%-4s,%-6s] %s : %i  in %s()\n", ar.what ? ar.what : "", ar.namewhat ? ar.namewhat : "",
               ar.source ? ar.source : "", ar.currentline, ar.name ? ar.name : "");
    if (with_locals) {
      const char* local;
      // Each name found also pushes its value, while the null that ends the loop pushes nothing.
      for (int i = 1; (local = lua_getlocal(L, &ar, i)) != nullptr; ++i) {
        // Names starting with a parenthesis are Lua's own temporaries, not script variables.
        if (local[0] != '(') {
          switch (lua_type(L, -1)) {
          case LUA_TNIL: Log::print("    %s = nil\n", local); break;
          case LUA_TBOOLEAN: Log::print("    %s = %s\n", local, lua_toboolean(L, -1) ? "true" : "false"); break;
          case LUA_TNUMBER: Log::print("    %s = %f\n", local, double(lua_tonumber(L, -1))); break;
          case LUA_TSTRING: Log::print("    %s = \"%s\"\n", local, lua_tostring(L, -1)); break;
          case LUA_TTABLE: Log::print("    %s = {}\n", local); break;
          case LUA_TFUNCTION: Log::print("    %s = (func)\n", local); break;
          default: Log::print("    %s = %p\n", local, lua_topointer(L, -1)); break;
          }
        }
        // Stands outside the name test because skipped temporaries were pushed too; otherwise the
        // inspected stack would grow with each one.
        lua_pop(L, 1);
      }
    }
    Log::print("  %s", DashLine80);
  }
}
