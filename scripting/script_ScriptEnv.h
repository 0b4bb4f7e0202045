#pragma once
// The program's one Lua state: its memory ("LuaMem"), running chunks of text, error reports and call
// stacks, the registry of Lua functions native code calls, script modules and their reloading, and the
// per-frame collector budget. Lua runs as its C++ build, so Lua errors unwind native frames.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_DateTime.h"
#include "Core/core_FixedString.h"
#include "Core/core_Module.h"
#include "Core/core_ScriptHost.h"

struct lua_State;
struct lua_Debug;
typedef int (*lua_CFunction)(lua_State* L);
namespace mem {
class Allocator;
}

struct ScriptFunctionInfo {
  static constexpr int32_t InvalidRegistryIndex = -2;
  FixedString<59> name;
  FixedString<59> table; // "GLOBAL" for a global function
  int32_t registry_index = InvalidRegistryIndex;
};

struct ScriptModuleInfo {
  FixedString<123> path; // as given; compared without case
  FixedString<59> name;  // file-name part, also the chunk name
  DateTime file_time;
  Array<char*>* line_starts = nullptr; // into source_copy; null unless the debugger was on at load
  char* source_copy = nullptr;
};

// A Lua function from the registry, pushed on the state it was asked for.
struct ScriptFunction {
  lua_State* state = nullptr;
  int32_t registry_index = ScriptFunctionInfo::InvalidRegistryIndex;
  const char* name = "";
  const char* table = "";
};

class ScriptEnv final : public Module, public ScriptHost {
public:
  enum : uint32_t { ExecConsole = 1, ExecListing = 2 };
  static constexpr uint32_t MaxModuleSize = 65536;

  static ScriptEnv& instance();

  const char* name() const override { return "ScriptEnv"; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  void on_update(float elapsed_ms) override;

  // Lua text only: precompiled chunks are refused here, whatever their origin.
  void exec_expression(const char* text, const char* chunk_name, uint32_t flags) override;
  // A precompiled chunk of the given length; only compiled-script resources of mounted packages come
  // here. False when it did not load or raised an error (both logged).
  bool exec_chunk(const uint8_t* data, uint32_t size, const char* chunk_name);

  void set_exec_flags(uint32_t flags) { _default_flags = flags; }
  uint32_t exec_flags() const { return _default_flags; }

  void dump_stack(lua_State* L, bool with_locals);
  void dump_current_stack() { dump_stack(nullptr, true); }
  static const char* error_text(int status);
  void reset_stack() { _stack = _context; }
  static void* lua_alloc(void* ud, void* block, size_t old_size, size_t new_size);
  // The debugger's line hook (script_Debugger.cpp), installed while "debug_enabled" is set.
  static void debug_hook(lua_State* L, lua_Debug* ar);

  // Functions and modules.
  void register_function(const char* name, lua_CFunction fn);
  int32_t register_script_function(const char* name, const char* table);
  ScriptFunction script_function(uint32_t index, lua_State* L = nullptr);
  void rebind_script_functions();
  float load_module(const char* path, bool record);
  int32_t find_module(const char* source) const;

  // Script-thread coroutines, kept alive by a global named after their address.
  lua_State* new_thread();
  void release_thread(lua_State* co);

  lua_State* context() const { return _context; }
  lua_State* current_stack() const { return _stack; }
  void set_current_stack(lua_State* L) { _stack = L; }
  mem::Allocator* lua_mem() const { return _lua_mem; }
  const Array<ScriptModuleInfo>& modules() const { return _modules; }
  const Array<ScriptFunctionInfo>& script_functions() const { return _script_func_info; }
  float reload_interval_ms() const { return _reload_interval_ms; }

  static bool initialized_or_initializing() { return _Initialized || _initializing; }
  static bool debug_enabled() { return _debug_enabled; }
  static bool trace_script() { return _trace_script; }

  // Pops the error value on top of the current stack as text (a non-string value is reported).
  const char* pop_error_text(char* buffer, uint32_t size);

private:
  ScriptEnv() = default;
  ~ScriptEnv() override;
  void report_memory();
  void check_module_reload();
  bool fetch_function(ScriptFunctionInfo& f);
  void free_modules();

  lua_State* _context = nullptr;
  lua_State* _stack = nullptr;
  uint32_t _default_flags = 0;
  Array<ScriptFunctionInfo> _script_func_info;
  mem::Allocator* _lua_mem = nullptr;
  void* _mem_block = nullptr;
  uint32_t _last_mem_use = 0;
  Array<ScriptModuleInfo> _modules;
  float _reload_countdown_ms = 0.0f;
  float _reload_interval_ms = 1000.0f;
  uint32_t _mem_counter = ~0u;

  static bool _Initialized;
  static bool _initializing;
  static bool _debug_enabled;
  static bool _trace_script;
};
