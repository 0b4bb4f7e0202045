/*
 * Runs console lines, alias calls, the application shell and the window message list, and checks
 * what each passes on. RecordingHost installs itself as the script host and keeps each run as
 * "chunk|flags|text", so the tests see the exact call an alias expands into. The message listeners
 * sit in a list that outlives the test, and they note their ids in one shared vector that shows
 * who was called and in which order.
 */
#include "Core/core_Console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/core_AppShell.h"
#include "Core/core_ScriptHost.h"
#include "Core/core_WndMsg.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using support::CaptureLog;

// Keeps the host it replaces and puts it back on destruction, so nested hosts must be destroyed in
// the reverse order of their creation.
struct RecordingHost : ScriptHost {
  RecordingHost() { prev = set_script_host(this); }
  ~RecordingHost() override { set_script_host(prev); }
  void exec_expression(const char* text, const char* chunk, uint32_t flags) override
  {
    runs.push_back(std::string(chunk) + "|" + std::to_string(flags) + "|" + text);
  }
  std::vector<std::string> runs;
  ScriptHost* prev = nullptr;
};

TEST(Console, ExecHandsTheTextToTheScriptEnvironment)
{
  CaptureLog log;
  Console c;
  EXPECT_STREQ(c.name(), "Console");
  // exec returns true even with no host installed; the failure shows only in the log.
  EXPECT_TRUE(c.exec("print(1)"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "Console", "no script environment running"));
  RecordingHost host;
  EXPECT_TRUE(c.exec("print(2)"));
  EXPECT_EQ(host.runs, (std::vector<std::string>{"console|1|print(2)"}));
}

TEST(Console, AliasesExpandIntoCalls)
{
  CaptureLog log;
  RecordingHost host;
  Console c;
  EXPECT_FALSE(c.run_alias("cam.go 1 2"));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Console", "no command for alias \"cam.go\" found\n"));
  // The order is function, alias, then an optional group. A grouped alias answers only to
  // "group.alias", which is why "go 1 2" is refused below.
  c.add_alias("CamGoto", "go", "cam");
  c.add_alias("Spawn", "spawn");
  c.add_alias("First", "dup");
  c.add_alias("Second", "dup");

  // Blanks separate the arguments and commas join them in the call; a quoted argument stays whole
  // and keeps its quotes. Lookup minds the case, so "Spawn" does not find "spawn", and of two
  // equal aliases the first added is used.
  const struct {
    const char* line;
    bool ok;
    const char* call;
  } cases[] = {
      {"cam.go 1 2", true, "CamGoto( 1, 2)"},
      {"spawn 3 x", true, "Spawn( 3, x)"},
      {"spawn", true, "Spawn( )"},
      {"spawn \"two words\" 5", true, "Spawn( \"two words\", 5)"},
      {"dup", true, "First( )"},
      {"go 1 2", false, nullptr},
      {"Spawn 1", false, nullptr},
      {"", false, nullptr},
      {"   ", false, nullptr},
      {"spawn \"open", false, nullptr},
  };
  for (const auto& k : cases) {
    host.runs.clear();
    EXPECT_EQ(c.run_alias(k.line), k.ok) << k.line;
    if (k.call) {
      ASSERT_EQ(host.runs.size(), 1u) << k.line;
      EXPECT_EQ(host.runs[0], std::string("console|1|") + k.call);
    } else {
      EXPECT_TRUE(host.runs.empty()) << k.line;
    }
  }

  // A call that would not fit the 128-byte buffer is refused, never cut.
  host.runs.clear();
  std::string many = "spawn";
  // Forty arguments make a line of 235 characters, well past the 128 bytes.
  for (int i = 0; i < 40; ++i) many += " arg" + std::to_string(i);
  EXPECT_FALSE(c.run_alias(many.c_str()));
  EXPECT_TRUE(host.runs.empty());

  // Both "dup" entries count, though the second can't be reached by name.
  EXPECT_EQ(c.alias_count(), 4u);
  c.clear_aliases();
  EXPECT_EQ(c.alias_count(), 0u);
  EXPECT_FALSE(c.run_alias("spawn 1"));
}

struct Shell : AppShell {
  void pre_initialize() override {}
};

TEST(AppShell, FlagsFoldersAndStartupValues)
{
  CaptureLog log(4);
  Shell s;
  EXPECT_FALSE(s.is_running());
  s.activate(true);
  EXPECT_TRUE(s.is_running());
  EXPECT_EQ(s.flags(), AppShell::FlagActive);
  s.activate(false);
  EXPECT_EQ(s.flags(), AppShell::FlagDeactivated);
  s.activate(true);
  s.disable_dev_keys(true);
  EXPECT_TRUE(s.dev_keys_disabled());
  s.quit();
  EXPECT_FALSE(s.is_running());
  // quit has to drop FlagActive as well as set FlagQuit; just these two bits are compared.
  EXPECT_EQ(s.flags() & (AppShell::FlagActive | AppShell::FlagQuit), AppShell::FlagQuit);

  s.start_up("/opt/game", "level=5 speed=fast", "/home/me");
  EXPECT_STREQ(s.location(), "/opt/game");
  EXPECT_STREQ(s.working_folder(), "/home/me");
  EXPECT_STREQ(s.startup_values().get_string("level"), "5");
  EXPECT_STREQ(s.startup_values().get_string("speed"), "fast");
  EXPECT_TRUE(log.contains(LogLevel::Note, "main", "app location : \"/opt/game\"\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "main", "app working-dir : \"/home/me\"\n"));
  s.read_startup_values(nullptr); // nothing to parse: the values stay
  EXPECT_STREQ(s.startup_values().get_string("level"), "5");
  s.set_location("/elsewhere");
  EXPECT_STREQ(s.location(), "/elsewhere");
}

// The answer steers the dispatch: 0 consumes the message and ends the round, 1 lets it go on to
// the next listener.
struct Listener : WndMsgListener {
  Listener(std::vector<int>& calls, int id, int answer) : calls(calls), id(id), answer(answer) {}
  int on_wnd_msg(uint32_t, uintptr_t, intptr_t) override
  {
    calls.push_back(id);
    return answer;
  }
  std::vector<int>& calls;
  int id, answer;
};

TEST(WndMsg, DispatchStopsAtTheFirstConsumer)
{
  std::vector<int> calls;
  // With no listener the result is 1, the same as when each listener passes the message on.
  EXPECT_EQ(dispatch_wnd_msg(1, 2, 3), 1);
  Listener fill[8] = {{calls, 0, 1}, {calls, 1, 1}, {calls, 2, 1}, {calls, 3, 1},
                      {calls, 4, 1}, {calls, 5, 1}, {calls, 6, 1}, {calls, 7, 1}};
  for (Listener& l : fill) ASSERT_TRUE(add_wnd_msg_listener(&l));
  Listener extra(calls, 8, 1);
  EXPECT_FALSE(add_wnd_msg_listener(&extra));
  // Eight listeners fill the list. Removing six leaves gaps around 0 and 3, and the dispatch must
  // still reach both, in the order they were added.
  for (int i : {1, 2, 4, 5, 6, 7}) remove_wnd_msg_listener(&fill[i]);

  EXPECT_EQ(dispatch_wnd_msg(1, 2, 3), 1);
  EXPECT_EQ(calls, (std::vector<int>{0, 3}));
  calls.clear();
  fill[0].answer = 0;
  EXPECT_EQ(dispatch_wnd_msg(1, 2, 3), 0);
  EXPECT_EQ(calls, (std::vector<int>{0}));
  // The listeners are locals, so none may stay in the list after the test.
  remove_wnd_msg_listener(&fill[0]);
  remove_wnd_msg_listener(&fill[3]);
}

TEST(WndMsgDeathTest, FatalExitEndsWith13)
{
  // EXPECT_EXIT runs the call in a child process, so the test program itself goes on.
  EXPECT_EXIT(fatal_exit(), ::testing::ExitedWithCode(13), "");
}

} // namespace
