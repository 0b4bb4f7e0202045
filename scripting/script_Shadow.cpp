#include "scripting/script_Shadow.h"

#include <cstdio>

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
