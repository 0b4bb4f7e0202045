/*
 * Starts the Lua environment with different configuration texts, runs text and binary chunks
 * through it, and checks the log, the chosen allocator and the Lua globals left behind. A
 * RunningEnv keeps the ScriptEnv singleton running until the end of its scope, and a CaptureLog
 * collects what is logged while it exists. The order of the two matters: a test that looks at
 * messages from the start declares the log first. Tests that expect a stopped environment look at
 * the singleton outside the scope of a RunningEnv.
 */
#include <gtest/gtest.h>

#include <lua.h>
#include <lauxlib.h>

#include <string>

#include "Core/core_Console.h"
#include "Core/core_ScriptHost.h"
#include "Core/mem_Allocator.h"
#include "tests/scripting/script_TestEnv.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using scripttest::RunningEnv;

TEST(ScriptEnv, ExecBeforeInitializeRunsNothing)
{
  support::CaptureLog log;
  // The call must do no more than log: the context stays null, so no Lua state is created on
  // demand.
  ScriptEnv::instance().exec_expression("x = 1", "early", 0);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptEnv", "not initialized, ignoring ScriptEnv::exec_expression\n"));
  EXPECT_EQ(ScriptEnv::instance().context(), nullptr);
}

TEST(ScriptEnv, ErrorReportsDependOnConsoleMode)
{
  RunningEnv r;
  struct Case {
    const char* text;
    uint32_t flags;
    const char* expected;
  };
  const Case cases[] = {
      {"x = = 1", 0, "error pre-compiling expression (syntax error during pre-compilation)\n  at [string \"chunk\"]:1:"},
      {"x = = 1", 1, "error pre-compiling expression (syntax error during pre-compilation)\n[string \"chunk\"]:1:"},
      {"local secret = 7\nerror('boom')", 0, "error executing expression (runtime error)\n  at [string \"chunk\"]:2: boom"},
      {"local secret = 7\nerror('boom')", 1, "error executing expression (runtime error)\n  at [string \"chunk\"]:2: boom"},
  };
  for (const Case& c : cases) {
    // A new log for each case, so that text from an earlier case can't satisfy a later one.
    support::CaptureLog log;
    r.env().exec_expression(c.text, "chunk", c.flags);
    EXPECT_TRUE(log.text().find(c.expected) != std::string::npos) << c.text << " flags " << c.flags << "\n" << log.text();
  }
  // The state runs on after errors.
  EXPECT_EQ(r.number("1 + 2"), 3.0);
}

TEST(ScriptEnv, ListingNumbersOnlyNonEmptyLines)
{
  RunningEnv r;
  support::CaptureLog log;
  r.env().exec_expression("a = 1\r\n\r\nb = 2", "two", ScriptEnv::ExecListing);
  std::string t = log.text();
  EXPECT_NE(t.find("lua| \"two\" expression:\n"), std::string::npos);
  EXPECT_NE(t.find("001|a = 1\n002|b = 2\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("003|"), std::string::npos);
  EXPECT_EQ(r.number("b"), 2.0);
}

TEST(ScriptEnv, DumpAllScriptsReplacesTheDefaultFlags)
{
  // Set before the start, so that the 0 read below shows that dump_all_scripts = false overwrote
  // the flags.
  ScriptEnv::instance().set_exec_flags(ScriptEnv::ExecListing);
  {
    support::CaptureLog log;
    RunningEnv r("dump_all_scripts = false");
    EXPECT_EQ(r.env().exec_flags(), 0u);
    EXPECT_FALSE(log.contains("lua| \"Color4f\" expression:"));
  }
  support::CaptureLog log;
  RunningEnv r("dump_all_scripts = true");
  EXPECT_EQ(r.env().exec_flags(), uint32_t(ScriptEnv::ExecListing));
  // The helper chunks run at start are listed too.
  EXPECT_TRUE(log.contains("lua| \"Color4f\" expression:"));
}

TEST(ScriptEnv, MemorySizeChoosesTheAllocator)
{
  // mem_size is multiplied by 1024 before it is checked: -1 is reported as -1024, and 1024 asks
  // for 1,048,576 bytes. Zero and a missing entry choose std-alloc silently, a negative value does
  // so after an error. A null error means that none is looked for.
  struct Case {
    const char* config;
    const char* note;
    const char* error;
  };
  const Case cases[] = {
      {"mem_size = -1", "using std-alloc\n", "invalid mem_size specified (-1024)\n"},
      {"mem_size = 0", "using std-alloc\n", nullptr},
      {"", "using std-alloc\n", nullptr},
      {"mem_size = 1024", "using space-alloc\n", nullptr},
  };
  for (const Case& c : cases) {
    support::CaptureLog log;
    RunningEnv r(c.config);
    EXPECT_TRUE(log.contains(LogLevel::Note, "ScriptEnv", c.note)) << c.config;
    if (c.error) {
      EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptEnv", c.error)) << c.config;
    }
    ASSERT_NE(r.env().lua_mem(), nullptr);
    EXPECT_STREQ(r.env().lua_mem()->name(), "LuaMem");
    EXPECT_EQ(r.number("2 * 21"), 42.0) << c.config;
  }
}

TEST(ScriptEnv, ExhaustedLuaMemGivesMemoryErrorsAndRunsOn)
{
  support::AssertProbe asserts;
  // 512 gives 524,288 bytes. The loop below asks for ten million strings of over 100 bytes each,
  // so it can't finish.
  RunningEnv r("mem_size = 512");
  support::CaptureLog log;
  r.run("local t = {} for i = 1, 1e7 do t[i] = string.rep('x', 100) .. i end");
  EXPECT_TRUE(log.contains("error executing expression (memory allocation error)"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptEnv", "out of memory, the program will crash now\n"));
  EXPECT_TRUE(asserts.reported("Out of memory in ScriptEnv"));
  // The table was local to the failed chunk, so a collection can now free it, and the same state
  // goes on to evaluate expressions.
  r.run("collectgarbage()");
  EXPECT_EQ(r.number("10 + 5"), 15.0);
}

// Lua may shrink a block and may not be refused; a refused shrink must hand back the old block.
TEST(ScriptEnv, AllocatorNeverRefusesAShrink)
{
  RunningEnv r("mem_size = 1024");
  void* big = ScriptEnv::lua_alloc(nullptr, nullptr, LUA_TTABLE, 1024);
  ASSERT_NE(big, nullptr);
  std::memset(big, 0x5a, 1024);
  void* smaller = ScriptEnv::lua_alloc(nullptr, big, 1024, 16);
  ASSERT_NE(smaller, nullptr);
  // Byte 15 is the last one inside the new size, so the shrink must have kept the old contents up
  // to its end.
  EXPECT_EQ(static_cast<unsigned char*>(smaller)[15], 0x5a);
  // A new size of 0 frees the block, and Lua expects null in return.
  EXPECT_EQ(ScriptEnv::lua_alloc(nullptr, smaller, 16, 0), nullptr);
  // A null block with a type tag as its "old size" is a new allocation, and freeing it is a no-op.
  EXPECT_EQ(ScriptEnv::lua_alloc(nullptr, nullptr, LUA_TSTRING, 0), nullptr);
}

TEST(ScriptEnv, TextOnlyThroughExecExpression)
{
  RunningEnv r;
  lua_State* L = r.L();
  // This only compiles the text. Neither loading nor dumping runs it, so dumped_ran stays nil
  // until exec_chunk is called.
  ASSERT_EQ(luaL_loadstring(L, "dumped_ran = 1"), LUA_OK);
  std::string chunk;
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t n, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
        return 0;
      },
      &chunk);
  lua_pop(L, 1);
  support::CaptureLog log;
  // No length is passed here, so the text ends at the first zero byte of the dump; exec_chunk
  // below gets the size and runs all of it.
  r.env().exec_expression(chunk.c_str(), "dumped", 0);
  EXPECT_TRUE(log.contains("error pre-compiling expression")) << log.text();
  EXPECT_EQ(r.number("dumped_ran or 0"), 0.0);
  EXPECT_TRUE(r.env().exec_chunk(reinterpret_cast<const uint8_t*>(chunk.data()), uint32_t(chunk.size()), "dumped"));
  EXPECT_EQ(r.number("dumped_ran"), 1.0);
  // The binary path takes no text.
  EXPECT_FALSE(r.env().exec_chunk(reinterpret_cast<const uint8_t*>("x = 1"), 5, "text"));
}

TEST(ScriptEnv, ConsoleReachesTheEnvironment)
{
  {
    RunningEnv r;
    // Starting the environment makes it the script host, and stopping it resets the host to null,
    // as checked after the block.
    EXPECT_EQ(script_host(), &r.env());
    support::CaptureLog log;
    Console console;
    console.exec("from_console = 5");
    EXPECT_EQ(r.number("from_console"), 5.0);
    console.exec("x = = 1");
    // Console mode: printed without the "  at " form.
    EXPECT_TRUE(log.contains("error pre-compiling expression (syntax error during pre-compilation)\n[string \"console\"]"));
  }
  EXPECT_EQ(script_host(), nullptr);
}

TEST(ScriptEnv, SecondInitializeAndUninitializeAreIgnored)
{
  support::CaptureLog log;
  {
    RunningEnv r;
    r.run("kept = 9");
    // A repeated start reports success but must not replace the Lua state: "kept" still holds 9
    // afterwards.
    EXPECT_TRUE(r.env().on_initialize(nullptr));
    EXPECT_TRUE(log.contains(LogLevel::Warning, "ScriptEnv", "already initialized, ignoring\n"));
    EXPECT_EQ(r.number("kept"), 9.0);
  }
  // The end of the block has already stopped the environment, so this is the second stop. It warns
  // and still returns true.
  EXPECT_TRUE(ScriptEnv::instance().on_uninitialize());
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ScriptEnv", "not initialized, ignoring uninitializing\n"));
}

TEST(ScriptEnv, ErrorTexts)
{
  // 2 to 6 are Lua's failure statuses, LUA_ERRRUN to LUA_ERRERR. 0 and 7 lie outside that range
  // and get the fallback text.
  const std::pair<int, const char*> cases[] = {{2, "runtime error"}, {3, "syntax error during pre-compilation"},
                                               {4, "memory allocation error"}, {5, "GC error"},
                                               {6, "error while running the error handler function"}, {0, "unspecified error"},
                                               {7, "unspecified error"}};
  for (auto& c : cases) EXPECT_STREQ(ScriptEnv::error_text(c.first), c.second);
}

} // namespace
