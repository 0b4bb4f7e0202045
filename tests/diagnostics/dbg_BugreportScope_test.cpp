#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Core/core_Core.h"
#include "Core/core_SystemInfo.h"
#include "Core/dbg_Assert.h"
#include "Core/core_ExitCode.h"
#include "Platform/os/os_MessageBox.h"
#include "Platform/os/os_Process.h"
#include "Platform/os/os_SystemInfo.h"
#include "diagnostics/dbg_AutobugStream.h"
#include "diagnostics/dbg_BugreportScope.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_ReportReceiver.h"

namespace {

std::string g_box_text;
int g_boxes = 0;
os::ConfirmChoice answer_cancel(const char*, const char* text)
{
  ++g_boxes;
  g_box_text = text;
  return os::ConfirmChoice::Cancel;
}
os::ConfirmChoice answer_ok(const char*, const char*) { return os::ConfirmChoice::Ok; }

// Letters a..p back to bytes.
std::string decode_letters(const std::string& s)
{
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(char((s[i] - 'a') | (s[i + 1] - 'a') << 4));
  return out;
}

class BugreportScopeTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    _limits = AutobugStream::limits();
    AutoBugReport::reset_session();
    BuildInfo::set_title_id("QW-TEST", 9);
    BugReportLimits l;
    l.port = _server.port();
    l.connect_ms = 1000;
    l.io_ms = 2000;
    AutobugStream::set_limits(l);
    _prev_box = os::set_confirm_box(&answer_cancel);
    g_boxes = 0;
    g_box_text.clear();
  }
  void TearDown() override
  {
    os::set_confirm_box(_prev_box);
    AutobugStream::set_limits(_limits);
    AutoBugReport::reset_session();
  }
  support::ReportReceiver _server;
  BugReportLimits _limits;
  os::ConfirmBoxFn _prev_box = nullptr;
};

TEST_F(BugreportScopeTest, AssertionsAreFiledAndShownAsTheModeSays)
{
  BugreportScope scope("127.0.0.1");
  BugreportScope::hooks().repro_steps = nullptr;
  ASSERT_EQ(dbg::assert_callback().callback, &BugreportScope::on_assert);

  // Silent: a report, no box, false.
  EXPECT_EQ(BugreportScope::on_assert("silent()", "", "a.cpp", 3, true, &BugreportScope::hooks()), 0);
  EXPECT_EQ(g_boxes, 0);
  ASSERT_TRUE(_server.wait_closed(1, 5000));

  // Not silent, no message: a box without a "Message: " line; Cancel goes on with true.
  EXPECT_EQ(BugreportScope::on_assert("x > 0", "", "b.cpp", 12, false, &BugreportScope::hooks()), 1);
  EXPECT_EQ(g_boxes, 1);
  EXPECT_EQ(g_box_text.rfind("Assertion Failed!\nProgram:", 0), 0u);
  EXPECT_NE(g_box_text.find("\nFile: b.cpp\nLine: 12\n\nExpression: x > 0\n"), std::string::npos);
  EXPECT_EQ(g_box_text.find("Message: "), std::string::npos);
  EXPECT_NE(g_box_text.find("\n(Press OK to terminate the application)"), std::string::npos);
  BugreportScope::on_assert("y", "with words", "b.cpp", 13, false, &BugreportScope::hooks());
  EXPECT_NE(g_box_text.find("Expression: y\nMessage: with words\n"), std::string::npos);

  // Smoke-test mode: no box, true.
  g_boxes = 0;
  Core::instance().set_smoke_test(true);
  EXPECT_EQ(BugreportScope::on_assert("z", "", "c.cpp", 1, false, &BugreportScope::hooks()), 1);
  Core::instance().set_smoke_test(false);
  EXPECT_EQ(g_boxes, 0);
}

TEST_F(BugreportScopeTest, ReportsCarryTheProcessList)
{
  BugreportScope scope("127.0.0.1");
  BugreportScope::on_assert("listed()", "", "a.cpp", 3, true, &BugreportScope::hooks());
  ASSERT_TRUE(_server.wait_closed(1, 5000));
  std::vector<std::string> docs = _server.documents();
  ASSERT_EQ(docs.size(), 3u);
  const std::string& att = docs[2];
  std::string open = "<root><document><BugDetail><Attachment filename=\"processesList.txt\"\n>";
  ASSERT_EQ(att.rfind(open, 0), 0u) << att.substr(0, 200);
  size_t end = att.find("</Attachment>");
  ASSERT_NE(end, std::string::npos);
  std::string list = decode_letters(att.substr(open.size(), end - open.size()));
  EXPECT_EQ(list.rfind("List of running processes\n", 0), 0u);
  char self[1024] = "";
  os::executable_path(self, sizeof self);
  EXPECT_NE(list.find(std::string(self) + "\n"), std::string::npos) << list.substr(0, 500);
}

TEST_F(BugreportScopeTest, SecondScopeInitializesNothingAgainAndHooksComeAndGo)
{
  dbg::AssertHook before;
  {
    BugreportScope first("127.0.0.1");
  }
  before = dbg::assert_callback();
  uint32_t inits = BugreportScope::initializations();
  uint32_t servers = AutobugStream::server_count();
  {
    BugreportScope second("ignored.example");
    EXPECT_EQ(dbg::assert_callback().callback, &BugreportScope::on_assert);
    EXPECT_EQ(BugreportScope::initializations(), inits);
    EXPECT_EQ(AutobugStream::server_count(), servers);
  }
  EXPECT_EQ(dbg::assert_callback().callback, before.callback);
  EXPECT_EQ(DebugManager::crash_callback(), nullptr);
}

TEST_F(BugreportScopeTest, OkInTheBoxEndsTheProgramWith22)
{
  EXPECT_EXIT(
    {
      os::set_confirm_box(&answer_ok);
      BugreportScope scope("");
      BugreportScope::on_assert("fatal", "", "d.cpp", 1, false, &BugreportScope::hooks());
    },
    ::testing::ExitedWithCode(22), "");
}

TEST_F(BugreportScopeTest, ACrashingChildDeliversItsReport)
{
#if defined(TARNIS_SANITIZE)
  // The sanitizer's own fault handling runs inside the crash handler's and cannot share its stack;
  // crash reports are checked in the plain builds.
  GTEST_SKIP() << "fault signals belong to the sanitizer in this build";
#endif
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BugreportScope scope("127.0.0.1");
    volatile int* nothing = nullptr;
    *nothing = 1;
    _exit(99);
  }
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended);
  ASSERT_TRUE(_server.wait_closed(1, 5000));
  std::vector<std::string> docs = _server.documents();
  ASSERT_GE(docs.size(), 2u);
  EXPECT_NE(docs[0].find("<RuntimeException\nsummary=\"ACCESS_VIOLATION"), std::string::npos) << docs[0].substr(0, 3000);
}

} // namespace
