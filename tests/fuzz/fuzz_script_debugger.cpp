// The debugger's handlers read their parameters from whatever a peer sends: any parameter text must
// give no crash and, where a handler replies, a reply that parses as JSON. debug-break and debug-step
// wait for the line hook and are left out; everything here runs on the main thread, so the handlers
// that hand work to it run at once.
#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Core/core_SimpleConfig.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"
#include "diagnostics/net_RemoteRequest.h"
#include "scripting/script_ScriptEnv.h"

namespace {

// Lines a listing must escape: quotes, backslashes, tabs, control bytes, bytes that are no UTF-8.
constexpr const char FuzzDebuggerModule[] = "function fuzz_body(id, text)\n"
                                            "    local quote, back = 'say \"hi\"', 'a\\\\b'\n"
                                            "    local ctrl, bytes = '\\1\\2\\31\\t\\r\\n', '\\255\\192\\237\\160\\128'\n"
                                            "    local n, inf, tab, fn = 0/0, 1/0, {}, print\n"
                                            "    while true do id = coroutine.yield() end\n"
                                            "end\n"
                                            "-- s = \"\\\"\\\\\"\t\x01\x7f\xff\xc3\xa9 \r\n"
                                            "function nested(id) local deep = 'x' fuzz_body(id, deep) end\n";

bool fuzz_debugger_setup()
{
  static DataTree tree;
  DataParser p;
  const char config[] = "debug_enabled = true\n";
  p.parse_memory(config, uint32_t(sizeof config - 1), tree, DataParser::FormatText, "fuzz.tc");
  ScriptEnv& env = ScriptEnv::instance();
  env.initialize(tree.root_node());
  char dir[] = "/tmp/fuzz-debugger-XXXXXX";
  if (!mkdtemp(dir)) return false;
  std::string path = std::string(dir) + "/fuzz_module.lua";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(FuzzDebuggerModule, 1, sizeof FuzzDebuggerModule - 1, f);
  std::fclose(f);
  std::string load = "ScriptEnv.ensure_module_loaded('" + path + "')\n"
                     "ScriptThread.Create('fuzz_body')\nScriptThread.Create('nested')\nScriptThread.Create('fuzz_body')\n";
  env.exec_expression(load.c_str(), "fuzz-setup", 0);
  env.on_update(16.0f);
  unlink(path.c_str());
  rmdir(dir);
  return true;
}

std::string fuzz_debugger_call(bool json_registry, const char* name, const SimpleConfig& params)
{
  const RemoteRequest::Table& t = json_registry ? RemoteRequest::json_handlers() : RemoteRequest::http_handlers();
  const RemoteRequest::Table::Entry* e = t.find(RemoteRequest::key_of(name));
  if (!e) __builtin_trap();
  OutMemStream out;
  e->value(params, out);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

void fuzz_debugger_check(bool json_registry, const char* name, const SimpleConfig& params)
{
  std::string reply = fuzz_debugger_call(json_registry, name, params);
  if (!reply.empty() && !nlohmann::json::accept(reply)) {
    std::fprintf(stderr, "%s replied no JSON: %s\n", name, reply.c_str());
    __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static bool ready = fuzz_debugger_setup();
  if (!ready || size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  SimpleConfig params;
  params.parse(text.c_str());
  fuzz_debugger_check(false, "script-env/breakpoint-toggle", params);
  fuzz_debugger_check(true, "script-env/script-code", params);
  fuzz_debugger_check(true, "script-env/thread-list", params);
  fuzz_debugger_check(true, "script-env/thread-call-stack", params);
  fuzz_debugger_check(true, "script-env/thread-locals", params);
  fuzz_debugger_check(false, "script-env/breakpoint-active", params);
  fuzz_debugger_check(true, "script-env/cur-line", params);
  fuzz_debugger_check(false, "script-env/debug-run", params);
  fuzz_debugger_check(false, "script-env/breakpoint-clearall", params);
  return 0;
}
