// The main of every test binary.
#include <gtest/gtest.h>

#include <string>

#include "Core/dbg_CrashHooks.h"
#include "Platform/net/sock_Socket.h"

namespace {

// An engine assertion that fires inside a test fails it, on whichever thread it fired; a test that expects
// one says so by installing its own callback (support::AssertProbe) for as long as it expects it.
int fail_running_test(const char* expression, const char* message, const char* file, int line, bool silent, void*)
{
  std::string what = std::string(silent ? "silent assertion" : "assertion") + " fired: " + (expression ? expression : "");
  if (message && *message) what += std::string(", ") + message;
  ADD_FAILURE_AT(file ? file : "", line) << what;
  return 0;
}

// Each test starts with the failing handler, whatever the one before it left installed.
class AssertFailsTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { dbg::set_assert_callback(&fail_running_test, nullptr); }
};

} // namespace

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  // Tests talk to peers they start on this machine, never to anything else.
  sock::set_loopback_only(true);
  // Death tests fork after threads may exist (thread pool, log); re-exec is the safe style.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dbg::set_assert_callback(&fail_running_test, nullptr);
  ::testing::UnitTest::GetInstance()->listeners().Append(new AssertFailsTest);
  return RUN_ALL_TESTS();
}
