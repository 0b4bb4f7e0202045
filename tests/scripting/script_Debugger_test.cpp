// The debugger driven the way a tool drives it: a second thread calls the handlers from the request
// registries (straight, or through a loopback server the test starts) while the main thread runs Lua;
// every reply must parse as JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Core/core_ScriptThreadType.h"
#include "Core/core_SimpleConfig.h"
#include "Core/core_TimeLine.h"
#include "Core/io_MemStream.h"
#include "diagnostics/net_RemoteRequest.h"
#include "scripting/script_Debugger.h"
#include "scripting/script_ScriptThreads.h"
#include "tests/scripting/script_DebugPeer.h"
#include "tests/scripting/script_TestEnv.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_TimeLine.h"

namespace {

using scripttest::RunningEnv;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string debugger_call(bool json_registry, const char* name, const std::string& params = "")
{
  const RemoteRequest::Table& t = json_registry ? RemoteRequest::json_handlers() : RemoteRequest::http_handlers();
  const RemoteRequest::Table::Entry* e = t.find(RemoteRequest::key_of(name));
  if (!e) return "<no handler " + std::string(name) + ">";
  SimpleConfig c;
  c.parse(params.c_str());
  OutMemStream out;
  e->value(c, out);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string jcall(const char* name, const std::string& params = "") { return debugger_call(true, name, params); }
std::string hcall(const char* name, const std::string& params = "") { return debugger_call(false, name, params); }

json parsed(const std::string& text)
{
  json j = json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << text;
  return j;
}

// Polls cur-line (as a tool does) until the stop is at the line, at most a few seconds.
bool debugger_wait_for_line(int line, const std::function<std::string()>& cur_line)
{
  auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until) {
    json j = json::parse(cur_line(), nullptr, false);
    if (!j.is_discarded() && j.value("line", -99) == line) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool debugger_wait_for_line(int line)
{
  return debugger_wait_for_line(line, [] { return jcall("script-env/cur-line"); });
}

// Whatever happens in the tool thread, execution is let go at the end, so the main thread never stays
// blocked in the hook.
struct DebuggerToolThread {
  explicit DebuggerToolThread(std::function<void()> body)
      : thread([this, body] {
          body();
          hcall("script-env/breakpoint-clearall");
          hcall("script-env/debug-run");
          finished = true;
        })
  {
  }
  ~DebuggerToolThread()
  {
    if (thread.joinable()) thread.join();
  }
  std::atomic<bool> finished{false};
  std::thread thread;
};

class ScriptDebugger : public support::TempDirTest {
protected:
  void TearDown() override { support::reset_time_line(); }
};

constexpr const char* DebuggedThreadModule = R"lua(function debug_body(id)
    local quote = 'say "hi"'
    local back = 'a\\b'
    local ctrl = 'x\1\31\ty\r\n'
    local nan = 0/0
    local inf = -1/0
    local bytes = '\255\254 caf\195\169'
    local t = {}
    while true do
        spins = spins + 1
        coroutine.yield()
    end
end
spins = 0
)lua";

TEST_F(ScriptDebugger, ThreadStopsAtABreakpointShowsItselfAndSteps)
{
  support::CaptureLog log(4);
  RunningEnv r("debug_enabled = true");
  std::string path = tmp.write("dbg_thread.lua", DebuggedThreadModule);
  r.run("ScriptEnv.ensure_module_loaded('" + path + "')", "loader");
  ASSERT_EQ(r.env().modules().count(), 1u);
  int tid = int(r.number("ScriptThread.Create('debug_body')"));
  ASSERT_GE(tid, 1);
  const std::string t = "tid = " + std::to_string(tid);

  // The tool talks to a loopback server that calls the handlers on its own thread.
  scripttest::DebugPeer peer;
  ASSERT_TRUE(peer.ok());
  const std::string q = "tid=" + std::to_string(tid);
  auto j = [&](const char* name, const std::string& query = "") {
    return peer.get("/json/script-env/" + std::string(name) + (query.empty() ? "" : "?" + query));
  };
  auto h = [&](const char* name, const std::string& query = "") {
    return peer.get("/http/script-env/" + std::string(name) + (query.empty() ? "" : "?" + query));
  };
  struct Seen {
    bool stopped = false, frozen_at_stop = false;
    std::string toggle, active, list, stack, locals, no_level, main_locals, unknown, code, step, after_step, wrong;
  } seen;
  DebuggerToolThread tool([&] {
    seen.toggle = h("breakpoint-toggle", q + "&file_id=0&line=10");
    seen.stopped = debugger_wait_for_line(10, [&] { return j("cur-line"); });
    if (!seen.stopped) return;
    // Through the debugger's lock on this thread, which orders the main thread's freeze before the read.
    jcall("script-env/cur-line");
    seen.frozen_at_stop = TimeLine::instance().frozen();
    seen.active = h("breakpoint-active");
    seen.list = j("thread-list");
    seen.stack = j("thread-call-stack", q);
    seen.locals = j("thread-locals", q + "&level=0");
    seen.no_level = j("thread-locals", q + "&level=7");
    seen.main_locals = j("thread-locals", "tid=-1&level=0");
    seen.unknown = j("thread-call-stack", "tid=999");
    seen.code = j("script-code", "file_id=0");
    seen.wrong = h("thread-list");
    seen.step = j("debug-step", "step_into=true");
    seen.after_step = j("cur-line");
    h("breakpoint-toggle", q + "&file_id=0&line=10");
  });
  auto until = Clock::now() + std::chrono::seconds(20);
  while (!tool.finished && Clock::now() < until) {
    r.env().on_update(16.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  tool.thread.join();
  double spins_after_run = r.number("spins");
  for (int i = 0; i < 3; ++i) r.env().on_update(16.0f);

  EXPECT_EQ(seen.toggle, "");
  ASSERT_TRUE(seen.stopped) << log.text();
  EXPECT_EQ(seen.wrong, "<status 404>");
  EXPECT_GE(peer.served(), 14);
  EXPECT_TRUE(seen.frozen_at_stop);
  EXPECT_TRUE(log.contains(LogLevel::Note, "ScriptEnv", "bp-set  dbg_thread.lua : 10 (thread " + std::to_string(tid) + ")\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "ScriptEnv", "bp-hit  dbg_thread.lua : 10\n"));
  EXPECT_TRUE(log.contains("step  dbg_thread.lua : 11\n")) << log.text();
  EXPECT_TRUE(log.contains("dbg-step\n"));
  EXPECT_TRUE(log.contains("bp-clear dbg_thread.lua : 10\n"));
  EXPECT_TRUE(log.contains("dbg-run\n"));

  // A breakpoint hit clears stepping again, so "active" reads 0 while the stop is in force.
  json active = parsed(seen.active);
  EXPECT_EQ(active["breakpoint"]["active"], 0);
  EXPECT_EQ(active["breakpoint"]["file_id"], 0);
  EXPECT_EQ(active["breakpoint"]["line"], 10);

  json list = parsed(seen.list);
  ASSERT_EQ(list["thread"].size(), 1u) << seen.list;
  EXPECT_EQ(list["thread"][0]["id"], tid);
  EXPECT_EQ(list["thread"][0]["name"], "debug_body");

  // The stop takes effect as the next line is about to run.
  json stack = parsed(seen.stack);
  ASSERT_GE(stack["frame"].size(), 1u) << seen.stack;
  EXPECT_EQ(stack["frame"][0]["level"], 0);
  EXPECT_EQ(stack["frame"][0]["file_id"], 0);
  EXPECT_EQ(stack["frame"][0]["file_name"], "dbg_thread.lua");
  EXPECT_EQ(stack["frame"][0]["line"], 11);
  EXPECT_EQ(stack["frame"][0]["type"], "Lua ,      ");

  json locals = parsed(seen.locals);
  json want = json::object();
  for (const json& v : locals["thread_local"]["variable"]) want[v["name"].get<std::string>()] = v["val"];
  EXPECT_EQ(want["id"], double(tid));
  EXPECT_EQ(want["quote"], "say \"hi\"");
  EXPECT_EQ(want["back"], "a\\b");
  EXPECT_EQ(want["ctrl"], "x\x01\x1f\ty\r\n");
  EXPECT_TRUE(want["nan"].is_null());
  EXPECT_TRUE(want["inf"].is_null());
  // Bytes that are no UTF-8 read as Latin-1; well-formed UTF-8 passes.
  EXPECT_EQ(want["bytes"], "\xc3\xbf\xc3\xbe caf\xc3\xa9");
  EXPECT_EQ(want["t"], "{}");
  EXPECT_EQ(want.size(), 8u) << seen.locals;

  EXPECT_EQ(parsed(seen.no_level)["thread_local"]["variable"].size(), 0u);
  EXPECT_EQ(seen.main_locals, "");
  EXPECT_EQ(seen.unknown, "");

  json code = parsed(seen.code);
  ASSERT_EQ(code["script"]["line"].size(), 15u) << seen.code;
  EXPECT_EQ(code["script"]["line"][9]["bp"], 1);
  EXPECT_EQ(code["script"]["line"][9]["num"], 10);
  EXPECT_EQ(code["script"]["line"][9]["text"], "        spins = spins + 1");
  EXPECT_EQ(code["script"]["line"][2]["text"], "    local back = 'a\\\\b'");
  EXPECT_EQ(code["script"]["line"][0]["bp"], 0);

  // The step stops at the thread's next line in the same file.
  EXPECT_EQ(seen.step, "{ \"file_id\" : 0, \"line_n\" : 11 }");
  EXPECT_EQ(parsed(seen.after_step)["line"], 11);

  // After debug-run the thread runs again, nothing is held and game time moves.
  EXPECT_GT(r.number("spins"), spins_after_run);
  EXPECT_FALSE(TimeLine::instance().frozen());
  ScriptThread::Record* rec = script_threads::find(tid);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->flags & ScriptThread::FlagHeld, 0);
}

std::atomic<bool> g_debugger_spin_done{false};
std::atomic<int> g_debugger_spin_calls{0};

int debugger_spin_done(lua_State* L)
{
  ++g_debugger_spin_calls;
  lua_pushboolean(L, g_debugger_spin_done.load());
  return 1;
}

TEST_F(ScriptDebugger, BreakpointSetWhileTheMainStateRunsAModule)
{
  support::CaptureLog log(4);
  RunningEnv r("debug_enabled = true");
  r.env().register_function("spin_done", &debugger_spin_done);
  std::string path = tmp.write("dbg_main.lua", "function debug_spin()\n"
                                               "    while not spin_done() do\n"
                                               "        spins = spins + 1\n"
                                               "    end\n"
                                               "end\n"
                                               "spins = 0\n");
  r.run("ScriptEnv.ensure_module_loaded('" + path + "')", "loader");
  g_debugger_spin_done = false;
  g_debugger_spin_calls = 0;

  struct Seen {
    bool stopped = false;
    std::string active, step, stepped_active, break_while_stopped;
  } seen;
  DebuggerToolThread tool([&] {
    // Only once the loop runs: the toggle is then served by the hook, between two lines.
    auto until = Clock::now() + std::chrono::seconds(5);
    while (g_debugger_spin_calls < 100 && Clock::now() < until) std::this_thread::yield();
    hcall("script-env/breakpoint-toggle", "tid = -1, file_id = 0, line = 3");
    seen.stopped = debugger_wait_for_line(3);
    seen.active = hcall("script-env/breakpoint-active");
    seen.step = jcall("script-env/debug-step");
    seen.break_while_stopped = hcall("script-env/debug-break", "tid = -1");
    hcall("script-env/breakpoint-toggle", "tid = -1, file_id = 0, line = 3");
    hcall("script-env/debug-run");
    g_debugger_spin_done = true;
  });
  r.run("debug_spin()", "spin-call");
  tool.thread.join();

  ASSERT_TRUE(seen.stopped) << log.text();
  EXPECT_TRUE(log.contains("bp-set  dbg_main.lua : 3 (thread 4294967295)\n")) << log.text();
  EXPECT_TRUE(log.contains("bp-hit  dbg_main.lua : 3\n"));
  json active = parsed(seen.active);
  EXPECT_EQ(active["breakpoint"]["file_id"], 0);
  EXPECT_EQ(active["breakpoint"]["line"], 3);
  // The main state runs as thread -1; its next line is the loop's test.
  EXPECT_EQ(seen.step, "{ \"file_id\" : 0, \"line_n\" : 2 }");
  EXPECT_TRUE(log.contains("step  dbg_main.lua : 2\n"));
  // A stop is in force: a second break has nothing to add and says nothing.
  EXPECT_EQ(seen.break_while_stopped, "");
  EXPECT_TRUE(log.contains("bp-clear dbg_main.lua : 3\n"));
  EXPECT_GT(r.number("spins"), 0.0);
  EXPECT_FALSE(TimeLine::instance().frozen());
}

TEST_F(ScriptDebugger, WaitsAreBoundedWhenNoScriptRuns)
{
  support::CaptureLog log(4);
  RunningEnv r("debug_enabled = true");
  std::string path = tmp.write("dbg_hold.lua", "function held_body(id)\n"
                                               "    while true do\n"
                                               "        runs[id] = (runs[id] or 0) + 1\n"
                                               "        coroutine.yield()\n"
                                               "    end\n"
                                               "end\n"
                                               "runs = {}\n");
  r.run("ScriptEnv.ensure_module_loaded('" + path + "')", "loader");
  int a = int(r.number("ScriptThread.Create('held_body')"));
  int b = int(r.number("ScriptThread.Create('held_body')"));

  // The main thread does nothing while the requests wait for it.
  std::string step, brk, list;
  auto start = Clock::now();
  std::thread t1([&] { step = jcall("script-env/debug-step"); });
  std::thread t2([&] { list = jcall("script-env/thread-list"); });
  t1.join();
  t2.join();
  // Each wait ends by the clock, never before its limit; sleeps that end late on a loaded machine only
  // add to it. Two waits one after the other (or one that counts sleeps rather than time) last at least
  // twice the limit, so that is the bound: it holds however late the waiting threads are woken, short of
  // a whole second limit.
  const double limit = script_debugger::MaxWaitMs / 1000.0;
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LT(seconds, 2.0 * limit - 0.05);
  EXPECT_GE(seconds, limit - 0.1);
  start = Clock::now();
  std::thread([&] { brk = hcall("script-env/debug-break", "tid = " + std::to_string(a)); }).join();
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LT(seconds, 2.0 * limit - 0.05);
  EXPECT_GE(seconds, limit - 0.1);
  EXPECT_EQ(parsed(step)["file_id"], -1);
  EXPECT_EQ(parsed(brk)["file_id"], -1);
  EXPECT_EQ(parsed(list)["thread"].size(), 0u);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ScriptEnv", "the main thread did not take the request in 2000 ms\n"));

  // The break's holds wait for the main thread too; thread a is stepped towards a stop that never
  // comes (its lines belong to a module, the break to no file), b is held.
  for (int i = 0; i < 3; ++i) r.env().on_update(16.0f);
  EXPECT_TRUE(TimeLine::instance().frozen());
  EXPECT_EQ(r.number("runs[" + std::to_string(a) + "]"), 3.0);
  EXPECT_EQ(r.number("runs[" + std::to_string(b) + "] or 0"), 0.0);
  EXPECT_NE(script_threads::find(b)->flags & ScriptThread::FlagHeld, 0);
  EXPECT_EQ(hcall("script-env/debug-break", "tid = 1"), "");

  hcall("script-env/debug-run");
  r.env().on_update(16.0f);
  EXPECT_FALSE(TimeLine::instance().frozen());
  EXPECT_EQ(script_threads::find(b)->flags & ScriptThread::FlagHeld, 0);
  EXPECT_EQ(r.number("runs[" + std::to_string(b) + "]"), 1.0);
  EXPECT_TRUE(log.contains("dbg-break " + std::to_string(a) + "\n"));
}

TEST_F(ScriptDebugger, BreakpointsAndTheSourceListing)
{
  support::CaptureLog log(4);
  RunningEnv r("debug_enabled = true");
  std::string long_line = "x = '" + std::string(600, 'y') + "'";
  std::string path = tmp.write("dbg_code.lua", "s = \"quote\\\\ \\\" \"\t-- tab\r\n" + long_line + "\r\n\x01z = 1");
  r.run("ScriptEnv.ensure_module_loaded('" + path + "')", "loader");
  ASSERT_EQ(r.env().modules().count(), 1u);

  // Peer-supplied ids: -1 and ids naming no module leave the breakpoints alone.
  struct Case {
    const char* params;
    bool sets;
  };
  const Case cases[] = {{"tid = 3, file_id = -1, line = 2", false},
                        {"tid = 3, file_id = 1, line = 2", false},
                        {"tid = 3, file_id = 1e30, line = 2", false},
                        {"tid = 3, file_id = 0, line = 2", true}};
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(hcall("script-env/breakpoint-toggle", c.params), "");
    EXPECT_EQ(log.contains("bp-set  dbg_code.lua : 2 (thread 3)\n"), c.sets) << c.params;
  }
  EXPECT_TRUE(hcall("script-env/breakpoint-toggle", "file_id = 1, line = 2").empty());
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ScriptEnv", "breakpoint-toggle: no module has file id 1\n"));

  std::string text = jcall("script-env/script-code", "file_id = 0");
  json code = parsed(text);
  const json& lines = code["script"]["line"];
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0]["text"], "s = \"quote\\\\ \\\" \"\t-- tab");
  EXPECT_EQ(lines[1]["bp"], 1);
  EXPECT_EQ(lines[1]["text"].get<std::string>(), long_line.substr(0, 512));
  EXPECT_EQ(lines[2]["text"], "\x01z = 1");
  EXPECT_EQ(lines[2]["num"], 3);
  EXPECT_EQ(lines[0]["step"], 0);
  // The last entry has no comma after it.
  EXPECT_NE(text.find("\" }  ] } }"), std::string::npos) << text;
  EXPECT_EQ(parsed(jcall("script-env/script-code", "file_id = 1"))["script"]["line"].size(), 0u);

  hcall("script-env/breakpoint-toggle", "tid = 9, file_id = 0, line = 3");
  EXPECT_EQ(parsed(jcall("script-env/script-code", "file_id = 0"))["script"]["line"][2]["bp"], 1);
  hcall("script-env/breakpoint-clearall");
  json cleared = parsed(jcall("script-env/script-code", "file_id = 0"));
  for (const json& l : cleared["script"]["line"]) EXPECT_EQ(l["bp"], 0);

  // Nothing stopped yet: the current place is unset.
  EXPECT_EQ(parsed(jcall("script-env/cur-line")), json::parse("{\"file_id\": -1, \"line\": -1}"));
  EXPECT_EQ(parsed(hcall("script-env/breakpoint-active")),
            json::parse("{\"breakpoint\": {\"active\": 0, \"file_id\": -1, \"line\": -1}}"));
}

TEST_F(ScriptDebugger, TraceAndThreadListStates)
{
  support::CaptureLog log(4);
  RunningEnv r("debug_enabled = true\ntrace_script = true");
  r.run("function traced()\n  return 1\nend\ntraced()\n", "traced-chunk");
  EXPECT_TRUE(log.contains("()  traced-chunk : 1\n")) << log.text();
  EXPECT_TRUE(log.contains("traced()  traced-chunk : 2\n"));

  // Only waiting and running threads are listed, in record order.
  r.run("function once(id) end\nfunction forever(id) while true do coroutine.yield() end end\n", "defs");
  int finished = int(r.number("ScriptThread.Create('once')"));
  int running = int(r.number("ScriptThread.Create('forever')"));
  r.env().on_update(16.0f);
  json list = parsed(jcall("script-env/thread-list"));
  ASSERT_EQ(list["thread"].size(), 1u);
  EXPECT_EQ(list["thread"][0]["id"], running);
  // A finished thread keeps its record, without frames, until the record is reused.
  EXPECT_EQ(jcall("script-env/thread-call-stack", "tid = " + std::to_string(finished)), "{ \"frame\" : [  ] }");
  int fresh = int(r.number("ScriptThread.Create('forever')"));
  list = parsed(jcall("script-env/thread-list"));
  ASSERT_EQ(list["thread"].size(), 2u);
  EXPECT_EQ(list["thread"][0]["id"], fresh);
  EXPECT_EQ(list["thread"][1]["id"], running);
  EXPECT_EQ(jcall("script-env/thread-call-stack", "tid = " + std::to_string(finished)), "");
  // Not started yet: no frames; suspended in coroutine.yield: the yield and the thread's function.
  EXPECT_EQ(parsed(jcall("script-env/thread-call-stack", "tid = " + std::to_string(fresh)))["frame"].size(), 0u);
  std::string stack = jcall("script-env/thread-call-stack", "tid = " + std::to_string(running));
  EXPECT_EQ(parsed(stack)["frame"].size(), 2u) << stack;
}

} // namespace
