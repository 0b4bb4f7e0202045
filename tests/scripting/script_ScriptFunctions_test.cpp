/*
 * Covers three services of the script environment: a registry that turns Lua functions into stable
 * indices, the loading of module files, and the reloading of modules whose files have changed. The
 * registry test registers a function, has script_function push it, and calls it with lua_pcall.
 * The module tests write real files into a temporary directory, and the scripts in them set or
 * count up Lua globals, so a run that is missing or one too many shows in a number. Reloading is
 * driven by the frame times passed to on_update and by the switch in Core.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "Core/core_Core.h"
#include "tests/scripting/script_TestEnv.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

using scripttest::RunningEnv;

TEST(ScriptFunctions, RegistryMatchesByTableAndName)
{
  RunningEnv r;
  r.run("function g() return 1 end\nTab = { f = function() return 2 end, notfn = 3 }\n");
  lua_State* L = r.L();
  // The stack height is compared after each registration, refused ones included, since an entry
  // left behind would shift the indices of later code.
  int top = lua_gettop(L);
  // A null table, an empty one and "GLOBAL" all mean the globals, so the four registrations of g
  // share one index and the stored table name is "GLOBAL".
  int32_t g = r.env().register_script_function("g", nullptr);
  ASSERT_GE(g, 0);
  EXPECT_EQ(r.env().register_script_function("g", nullptr), g);
  EXPECT_EQ(r.env().register_script_function("g", ""), g);
  EXPECT_EQ(r.env().register_script_function("g", "GLOBAL"), g);
  EXPECT_STREQ(r.env().script_functions()[uint32_t(g)].table.c_str(), "GLOBAL");
  int32_t f = r.env().register_script_function("f", "Tab");
  ASSERT_GE(f, 0);
  EXPECT_NE(f, g);
  EXPECT_EQ(r.env().register_script_function("f", "Tab"), f);
  EXPECT_EQ(lua_gettop(L), top);
  // The registry outlives an environment (indices stay valid across a re-start), so earlier tests of
  // the same process may have left entries: the refused registrations must add none.
  const uint32_t registered = r.env().script_functions().count();

  struct Case {
    const char* name;
    const char* table;
    const char* message;
  };
  // One case for each way to fail: the table is missing, the field exists but is no function, or
  // the global doesn't exist. Each returns -1.
  const Case failures[] = {
      {"f", "Missing", "table \"Missing\" doesn't exist, aborting func \"f\" registration\n"},
      {"notfn", "Tab", "Tab.notfn is not function, aborting func registration\n"},
      {"nothing", nullptr, "can't register unknown function \"nothing\" (table \"GLOBAL\")\n"},
  };
  for (const Case& c : failures) {
    support::CaptureLog log;
    EXPECT_EQ(r.env().register_script_function(c.name, c.table), -1) << c.name;
    EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptEnv", c.message)) << log.text();
    EXPECT_EQ(lua_gettop(L), top) << c.name;
  }
  EXPECT_EQ(r.env().script_functions().count(), registered);

  // The entry calls the function it names; a rebind picks up a newer definition.
  ScriptFunction sf = r.env().script_function(uint32_t(f));
  // script_function has pushed the function onto L, so the call must follow before anything else
  // is pushed.
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tonumber(L, -1), 2.0);
  lua_pop(L, 1);
  EXPECT_EQ(sf.state, L);
  r.run("Tab.f = function() return 20 end");
  r.env().rebind_script_functions();
  // Called only for its push; the index f is still valid after the rebind.
  r.env().script_function(uint32_t(f));
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tonumber(L, -1), 20.0);
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), top);
}

class ScriptModules : public support::TempDirTest {};

TEST_F(ScriptModules, SizeLimitAndMissingFiles)
{
  RunningEnv r;
  // Comment padding up to the exact size: the text still runs.
  auto module_of = [](size_t size) {
    std::string s = "loaded_size = " + std::to_string(size) + "\n--";
    // Fills the comment opened by "--" up to the wanted size. For 65536 the text before it has 22
    // characters, so 65514 are added. A size below the length of that text would make the unsigned
    // subtraction wrap.
    s.append(size - s.size(), 'x');
    return s;
  };
  std::string ok = tmp.write("ok.lua", module_of(65536));
  std::string big = tmp.write("big.lua", module_of(65537));
  // The second argument decides whether the module is recorded: false leaves modules() empty,
  // while the debug test passes true and finds its files there. The failed loads below pass true
  // and still add no entry.
  r.env().load_module(ok.c_str(), false);
  EXPECT_EQ(r.number("loaded_size"), 65536.0);
  support::CaptureLog log;
  EXPECT_EQ(r.env().load_module(big.c_str(), true), 0.0f);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptEnv", "module \"" + big + "\" is too large (>64Kb)\n"));
  // Still the value set by ok.lua, so no part of the larger file ran: 65536 bytes are the last
  // size accepted.
  EXPECT_EQ(r.number("loaded_size"), 65536.0);
  std::string missing = tmp / "none.lua";
  EXPECT_EQ(r.env().load_module(missing.c_str(), true), 0.0f);
  EXPECT_TRUE(log.contains("can't open \"" + missing + "\", aborting script execution\n"));
  EXPECT_EQ(r.env().modules().count(), 0u);
}

TEST_F(ScriptModules, EnsureLoadedRunsAPathOnce)
{
  RunningEnv r;
  std::string path = tmp.write("Sub/Counter.lua", "runs = (runs or 0) + 1\n");
  std::string upper = path;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  std::string back = path;
  for (char& c : back)
    if (c == '/') c = '\\';
  r.run("ScriptEnv.ensure_module_loaded('" + path + "')");
  // Other letter case, backslashes and a trailing separator name the same file (the disk would not
  // find these, so a second run would show as an error or a count of 2).
  r.run("ScriptEnv__ensure_module_loaded('" + upper + "')");
  std::string back_esc;
  // The path goes into a Lua string literal, where each backslash must be doubled to stand for
  // one. The four in the next line become two in Lua source and so one trailing separator.
  for (char c : back) back_esc += c == '\\' ? std::string("\\\\") : std::string(1, c);
  r.run("ScriptEnv__ensure_module_loaded('" + back_esc + "\\\\')");
  r.run("ScriptEnv__ensure_module_loaded('" + path + "/')");
  EXPECT_EQ(r.number("runs"), 1.0);
  ASSERT_EQ(r.env().modules().count(), 1u);
  EXPECT_STREQ(r.env().modules()[0].name.c_str(), "Counter.lua");
  // load_module runs every time and keeps no record.
  r.run("ScriptEnv.load_module('" + path + "') ScriptEnv.load_module('" + path + "')");
  // One run from ensure_module_loaded plus two from load_module.
  EXPECT_EQ(r.number("runs"), 3.0);
  EXPECT_EQ(r.env().modules().count(), 1u);
  // Lookup goes by file name without the directory, ignores case, and returns the index, or -1
  // when there is none.
  EXPECT_EQ(r.env().find_module("COUNTER.LUA"), 0);
  EXPECT_EQ(r.env().find_module("other.lua"), -1);

  support::CaptureLog log;
  // Lua would convert a number to a string by itself; this argument check doesn't and reports it.
  r.run("ScriptEnv__load_module(42)");
  EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptStack", "expected string value (number)\n"));
}

TEST_F(ScriptModules, DebugCopyKeepsOneEntryPerLine)
{
  RunningEnv r("debug_enabled = true");
  // Both files have four lines, the third one empty, and differ only in their line ends.
  const std::pair<const char*, const char*> files[] = {{"lf.lua", "a = 1\nb = 2\n\nc = 3"},
                                                       {"crlf.lua", "a = 1\r\nb = 2\r\n\r\nc = 3"}};
  for (auto& f : files) r.env().load_module(tmp.write(f.first, f.second).c_str(), true);
  ASSERT_EQ(r.env().modules().count(), 2u);
  for (const ScriptModuleInfo& m : r.env().modules()) {
    ASSERT_NE(m.line_starts, nullptr) << m.name.c_str();
    ASSERT_EQ(m.line_starts->count(), 4u) << m.name.c_str();
    // The comparison covers the whole string, so each entry must end where its line ends, with no
    // carriage return or newline left in it.
    EXPECT_STREQ((*m.line_starts)[1], "b = 2");
    EXPECT_STREQ((*m.line_starts)[2], "");
    EXPECT_STREQ((*m.line_starts)[3], "c = 3");
  }
}

TEST_F(ScriptModules, TouchedModuleReloadsOnceWithinTheInterval)
{
  RunningEnv r("script_autoreload_interval = 0.25");
  Core::instance().set_autoreload(true);
  std::string touched = tmp.write("touched.lua", "touched_runs = (touched_runs or 0) + 1\n");
  std::string still = tmp.write("still.lua", "still_runs = (still_runs or 0) + 1\n");
  r.run("ScriptEnv.ensure_module_loaded('" + touched + "') ScriptEnv.ensure_module_loaded('" + still + "')");
  struct stat st {};
  ASSERT_EQ(stat(touched.c_str(), &st), 0);
  // Moved by whole seconds, because st_mtime counts in seconds and a rewrite within the same
  // second could look unchanged.
  utimbuf later{st.st_atime, st.st_mtime + 5};
  ASSERT_EQ(utime(touched.c_str(), &later), 0);
  support::CaptureLog log;
  // on_update takes milliseconds and the interval is in seconds: 12 frames give 240 ms, and the
  // 13th passes 250.
  for (int frame = 0; frame < 13; ++frame) r.env().on_update(20.0f); // 260 ms
  EXPECT_EQ(log.count("re-loaded \"" + touched + "\"\n"), 1u) << log.text();
  EXPECT_EQ(log.count("re-loaded"), 1u);
  EXPECT_EQ(r.number("touched_runs"), 2.0);
  EXPECT_EQ(r.number("still_runs"), 1.0);
  // Another 600 ms cover two more intervals. No further reload means that the first one stored the
  // new file time.
  for (int frame = 0; frame < 30; ++frame) r.env().on_update(20.0f);
  EXPECT_EQ(log.count("re-loaded"), 1u);

  // With the switch off the countdown stands still.
  Core::instance().set_autoreload(false);
  ASSERT_EQ(utime(touched.c_str(), nullptr), 0);
  // st still holds the original time, so 10 seconds more is newer than the 5 already seen and
  // would cause a reload if the switch were on.
  utimbuf latest{st.st_atime, st.st_mtime + 10};
  ASSERT_EQ(utime(touched.c_str(), &latest), 0);
  for (int frame = 0; frame < 30; ++frame) r.env().on_update(20.0f);
  EXPECT_EQ(log.count("re-loaded"), 1u);
}

} // namespace
