#pragma once
// A running script environment for one test: configured from a text, uninitialized at the end.
#include <lua.h>
#include <lauxlib.h>

#include <string>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "scripting/script_ScriptEnv.h"

namespace scripttest {

class RunningEnv {
public:
  explicit RunningEnv(const std::string& config = "")
  {
    const DataNode* node = nullptr;
    if (!config.empty()) {
      // A snippet ends at its last value; the reader wants the line end that closes a file's last line.
      std::string text = config + "\n";
      DataParser p;
      p.parse_memory(text.data(), uint32_t(text.size()), _tree, DataParser::FormatText, "script.tc");
      node = _tree.root_node();
    }
    ScriptEnv::instance().initialize(node);
  }
  ~RunningEnv() { ScriptEnv::instance().uninitialize(); }
  RunningEnv(const RunningEnv&) = delete;
  RunningEnv& operator=(const RunningEnv&) = delete;

  ScriptEnv& env() { return ScriptEnv::instance(); }
  lua_State* L() { return ScriptEnv::instance().context(); }
  void run(const std::string& text, const char* chunk = "test") { env().exec_expression(text.c_str(), chunk, 0); }
  // A global after running the text "__r = <expr>".
  double number(const std::string& expr)
  {
    run("__r = " + expr);
    lua_getglobal(L(), "__r");
    double v = lua_tonumber(L(), -1);
    lua_pop(L(), 1);
    return v;
  }
  std::string text(const std::string& expr)
  {
    run("__r = " + expr);
    lua_getglobal(L(), "__r");
    const char* s = lua_tostring(L(), -1);
    std::string v = s ? s : "(nil)";
    lua_pop(L(), 1);
    return v;
  }

private:
  DataTree _tree;
};

} // namespace scripttest
