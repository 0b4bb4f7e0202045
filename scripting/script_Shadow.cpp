#include "scripting/script_Shadow.h"

#include <lua.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "Core/dbg_Log.h"
#include "scripting/script_ScriptEnv.h"

namespace {

void script_shadow_append(std::string& out, const char* fmt, const char* a, const char* b = "")
{
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  out += buf;
}

std::string script_native_name(const char* cls, const char* entry)
{
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s__%s", cls, entry);
  return buf;
}

// The class table's own fields for the natives: the wrapper's call in C, with its argument count (extra
// ones dropped, missing ones nil) and, for a method, the shadow's object first; no Lua call and global
// look-up between.
//
// Each (native, count) pair has a slot of its own, and each slot its own plain C function, which finds
// both in the slot table: no upvalue is read through the state, and a function field is a light C
// function, called as cheaply as a native pushed straight. Past the slots, a closure carries them.
struct NativeSlot {
  lua_CFunction native = nullptr;
  int count = 0;
};
constexpr int NativeSlotCount = 192;
NativeSlot g_native_slots[NativeSlotCount];
int g_native_slots_used = 0;
std::mutex g_native_slots_lock;

// The slot of the pair, claimed on its first binding; -1 once every slot is taken.
int script_native_slot(lua_CFunction native, int count)
{
  std::lock_guard<std::mutex> hold(g_native_slots_lock);
  for (int i = 0; i < g_native_slots_used; ++i)
    if (g_native_slots[i].native == native && g_native_slots[i].count == count) return i;
  if (g_native_slots_used == NativeSlotCount) return -1;
  g_native_slots[g_native_slots_used] = NativeSlot{native, count};
  return g_native_slots_used++;
}

template <int S>
int script_slot_function(lua_State* L)
{
  lua_settop(L, g_native_slots[S].count);
  return g_native_slots[S].native(L);
}

// Upvalue 1 of a method is the key "_cpp_this", made once: a key pushed from C text is hashed at
// every push.
template <int S>
int script_slot_method(lua_State* L)
{
  lua_settop(L, g_native_slots[S].count + 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_gettable(L, 1);
  lua_replace(L, 1);
  return g_native_slots[S].native(L);
}

// Past the slots: upvalue 1 the native, 2 the count, 3 (a method's) the key.
int script_closure_function(lua_State* L)
{
  lua_settop(L, int(lua_tointeger(L, lua_upvalueindex(2))));
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

int script_closure_method(lua_State* L)
{
  lua_settop(L, int(lua_tointeger(L, lua_upvalueindex(2))) + 1);
  lua_pushvalue(L, lua_upvalueindex(3));
  lua_gettable(L, 1);
  lua_replace(L, 1);
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

template <int... S>
lua_CFunction script_slot_caller(bool method, int slot, std::integer_sequence<int, S...>)
{
  static const lua_CFunction functions[] = {&script_slot_function<S>...};
  static const lua_CFunction methods[] = {&script_slot_method<S>...};
  return method ? methods[slot] : functions[slot];
}

// Pushes the field that calls the native with the count.
void script_push_native_caller(lua_State* L, lua_CFunction native, int count, bool method)
{
  const int slot = script_native_slot(native, count);
  if (slot >= 0) {
    lua_CFunction f = script_slot_caller(method, slot, std::make_integer_sequence<int, NativeSlotCount>());
    if (!method) {
      lua_pushcfunction(L, f);
      return;
    }
    lua_pushliteral(L, "_cpp_this");
    lua_pushcclosure(L, f, 1);
    return;
  }
  lua_pushcfunction(L, native);
  lua_pushinteger(L, lua_Integer(count));
  if (method) lua_pushliteral(L, "_cpp_this");
  lua_pushcclosure(L, method ? &script_closure_method : &script_closure_function, method ? 3 : 2);
}

// Replaces the wrappers the text defined (and only those) in the table on the top of the stack.
void script_shadow_bind_natives(lua_State* L, const ScriptableBase::TypeInfo& info, bool methods)
{
  if (!lua_istable(L, -1)) return;
  for (const ScriptableBase::Member* m = info.members; m && m->kind != ScriptableBase::MemberEnd; ++m) {
    const bool method = m->kind == ScriptableBase::MemberMethod;
    if (method != methods || m->kind < 1 || m->kind > 3 || !m->function) continue;
    lua_getfield(L, -1, m->name);
    const bool defined = lua_isfunction(L, -1) && !lua_iscfunction(L, -1);
    lua_pop(L, 1);
    if (!defined) continue;
    const int n = int(m->number) > 0 ? int(m->number) : 0;
    script_push_native_caller(L, m->function, n, method);
    lua_setfield(L, -2, m->name);
  }
}

} // namespace

namespace script_shadow {

std::string class_text(const ScriptableBase::TypeInfo& info)
{
  const char* C = info.type_name;
  // The text grows as needed: a cut would leave half a definition and no table at all.
  std::string t;
  const char* const template_lines[] = {
      "%s =\n{\n_Method = {},\n_Shadow = {},\n}\n",
      "%s._CreateShadow = function( cpp_this )\n    local shadow = { _cpp_this = cpp_this }\n",
      "    for k,method in pairs(%s._Method) do\n        shadow[k] = method\n    end\n",
      "    %s._Shadow[cpp_this] = shadow\n    return shadow\nend\n",
      "%s.Shadow = function( cpp_this )\n",
      "    local shadow = %s._Shadow[cpp_this]\n",
      "    if( not shadow) then shadow = %s._CreateShadow( cpp_this ) end\n    return shadow\nend\n",
      "%s.DestroyShadow = function( cpp_this )\n",
      "    if %s._Shadow[cpp_this] then\n",
      "        %s._Shadow[cpp_this] = nil\n    end\nend\n",
  };
  for (const char* line : template_lines) script_shadow_append(t, line, C);
  for (const ScriptableBase::Member* m = info.members; m && m->kind != ScriptableBase::MemberEnd; ++m) {
    int n = int(m->number);
    std::string native = script_native_name(C, m->name);
    char arg[32];
    if (m->kind == 1) {
      script_shadow_append(t, "%s._Method.%s = function( self ", C, m->name);
      for (int i = 0; i < n; ++i) std::snprintf(arg, sizeof arg, ",a%i ", i), t += arg;
      script_shadow_append(t, ")\n    return %s( self._cpp_this ", native.c_str());
      for (int i = 0; i < n; ++i) std::snprintf(arg, sizeof arg, ",a%i ", i), t += arg;
      t += ")\nend\n";
    } else if (m->kind == 2 || m->kind == 3) {
      script_shadow_append(t, "%s.%s = function(", C, m->name);
      std::string args;
      for (int i = 0; i < n; ++i) std::snprintf(arg, sizeof arg, "%sa%i ", i == 0 ? " " : " ,", i), args += arg;
      t += args;
      script_shadow_append(t, ")\n    return %s(", native.c_str());
      t += args;
      t += ")\nend\n";
    } else if (m->kind == 4) {
      std::snprintf(arg, sizeof arg, "%i", int(m->number));
      script_shadow_append(t, "%s.%s = ", C, m->name);
      t += arg;
      t += "\n";
    }
  }
  return t;
}

void create_shadow_of(const ScriptableBase::TypeInfo& info)
{
  ScriptEnv& env = ScriptEnv::instance();
  Log::trace(info.type_name, "creating shadow ");
  std::string progress;
  for (const ScriptableBase::Member* m = info.members; m && m->kind != ScriptableBase::MemberEnd; ++m) {
    if (m->kind < 1 || m->kind > 4) continue;
    if (m->kind != 4 && m->function) env.register_function(script_native_name(info.type_name, m->name).c_str(), m->function);
    if (progress.size() < 123) progress += '.';
  }
  std::string text = class_text(info);
  env.exec_expression(text.c_str(), info.type_name, 0);
  if (lua_State* L = env.context()) {
    lua_getglobal(L, info.type_name);
    if (lua_istable(L, -1)) {
      script_shadow_bind_natives(L, info, false);
      lua_getfield(L, -1, "_Method");
      script_shadow_bind_natives(L, info, true);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  if (Log::verbosity() > 4) Log::print("%s done\n", progress.c_str());
}

void create_class_tables()
{
  for (uint32_t i = 0; i < ScriptableBase::type_info_count(); ++i)
    if (const ScriptableBase::TypeInfo* info = ScriptableBase::type_info(i)) create_shadow_of(*info);
}

void reset_class_tables()
{
  ScriptEnv& env = ScriptEnv::instance();
  for (uint32_t i = 0; i < ScriptableBase::type_info_count(); ++i) {
    const ScriptableBase::TypeInfo* info = ScriptableBase::type_info(i);
    if (!info) continue;
    Log::note(info->type_name, "destroy shadow ");
    std::string t;
    script_shadow_append(t, "%s =\n{\n_Method = {},\n_Shadow = {},\n}\n", info->type_name);
    env.exec_expression(t.c_str(), info->type_name, 0);
    Log::print(" done\n");
  }
}

} // namespace script_shadow
