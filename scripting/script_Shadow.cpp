#include "scripting/script_Shadow.h"

#include <lua.h>

#include <cstdio>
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
// look-up between. Upvalue 1 is the native; the count is the template's, or upvalue 2 past the few.
template <int N>
int script_shadow_call_function(lua_State* L)
{
  lua_settop(L, N >= 0 ? N : int(lua_tointeger(L, lua_upvalueindex(2))));
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// Upvalue 3 of a method is the key "_cpp_this", made once: a key pushed from C text is hashed at
// every push.
template <int N>
int script_shadow_call_method(lua_State* L)
{
  lua_settop(L, (N >= 0 ? N : int(lua_tointeger(L, lua_upvalueindex(2)))) + 1);
  lua_pushvalue(L, lua_upvalueindex(3));
  lua_gettable(L, 1);
  lua_replace(L, 1);
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

template <int... N>
lua_CFunction script_shadow_caller(bool method, int n, std::integer_sequence<int, N...>)
{
  static const lua_CFunction functions[] = {&script_shadow_call_function<N>...};
  static const lua_CFunction methods[] = {&script_shadow_call_method<N>...};
  if (n >= int(sizeof...(N))) return method ? &script_shadow_call_method<-1> : &script_shadow_call_function<-1>;
  return method ? methods[n] : functions[n];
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
    lua_pushcfunction(L, m->function);
    lua_pushinteger(L, lua_Integer(n));
    if (method) lua_pushliteral(L, "_cpp_this");
    lua_pushcclosure(L, script_shadow_caller(method, n, std::make_integer_sequence<int, 8>()), method ? 3 : 2);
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
