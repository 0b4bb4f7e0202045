/*
 * Checks the crash reports, the assertion dialog and the stack and address rendering of
 * DebugManager. The fatal cases are death tests: the child calls log_to_stderr_and_arm and faults,
 * and the parent matches its exit status and what reached standard error. Small noinline functions
 * give the reports known names to be searched for. The other tests call the capture, resolve and
 * render functions in the test process itself and follow one cycle of initialize and uninitialize
 * through the log.
 */
#include "Core/dbg_Assert.h"
#include "Core/dbg_DebugManager.h"
#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "Core/core_Hash.h"
#include "Core/mem_Allocator.h"
#include "Platform/os/os_MessageBox.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// In sanitizer builds the sanitizer's own fault handling runs inside ours and cannot share the
// alternate stack; crash reporting is checked in the plain builds.
#if defined(TARNIS_SANITIZE)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "fault signals belong to the sanitizer in this build"
#else
// An expression, so that the use with its semicolon stays a valid statement. The skipping form
// returns from the function it stands in, so it belongs in the test body, ahead of the death test.
#define SKIP_UNDER_SANITIZER() (void)0
#endif

namespace {

// Death-test children report through the log; this output hands every line to standard error,
// where the death-test matcher reads.
class StderrOutput final : public LogOutput {
public:
  static LogOutput* create() { return mem::tmp_mem().make<StderrOutput>(); }
  void print(const char* t) override { put("", t); }
  void note(const char*, const char* t) override { put("[i] ", t); }
  void warning(const char*, const char* t) override { put("[W] ", t); }
  void error(const char*, const char* t) override { put("[E] ", t); }
  void fatal(const char*, const char* t) override { put("[F] ", t); }

private:
  // Calls write directly, without a stdio buffer, so the text is out even when a signal ends the
  // process right after. Tag and text go out as two writes.
  static void put(const char* tag, const char* t)
  {
    ssize_t r = write(2, tag, std::strlen(tag));
    r = write(2, t, std::strlen(t));
    (void)r;
  }
};

// The factory must be registered before add_output looks it up by hash, and the output is enabled
// before the session opens. Arming comes last, so the report of a later fault finds a working
// output. With terminate set a fault ends in exit code 13, without it in the signal itself.
void log_to_stderr_and_arm(bool terminate)
{
  const uint32_t hash = calc_hash("TestStderrOutput");
  Log::register_output_class(hash, StderrOutput::create);
  Log::add_output(hash);
  Log::enable_output(hash, true);
  Log::open();
  DebugManager::set_terminate_on_exception(terminate);
  DebugManager::initialize();
}

// The sanitizers would catch these faults first: let them reach the signal handler.
__attribute__((noinline, no_sanitize("undefined"))) void null_write(volatile int* p) { *p = 7; }
// The volatile copies keep the division from being worked out at compile time. The test counts on
// the processor trapping a zero divisor.
__attribute__((noinline, no_sanitize("undefined"))) int integer_divide(int a, int b)
{
  volatile int x = a, y = b;
  return x / y;
}
// A frame with a known name for the stack text; noinline keeps it from merging into the test body.
__attribute__((noinline)) size_t render_here(char* buf, size_t n) { return DebugManager::call_stack_text(buf, n, 0); }

} // namespace

// The pattern fixes the order of the report: summary, description with the address as sixteen hex
// digits, then the stack. null_write must be the first frame listed and TestBody the next, so
// frames of the signal handling itself may not show up above them.
TEST(DebugManagerDeathTest, NullWriteReportsTheAccessAndTheFaultingFunction)
{
  SKIP_UNDER_SANITIZER();
  EXPECT_EXIT(
      {
        log_to_stderr_and_arm(true);
        null_write(nullptr);
      },
      ::testing::ExitedWithCode(13),
      "\\*\\*\\*\\*\\* Unhandled exception \\*\\*\\*\\*\\*\nSummary: ACCESS_VIOLATION\n"
      "Description: Access violation in thread \"unknown\" writing to address 0x0000000000000000! "
      "@summary Crash: ACCESS_VIOLATION \\(anonymous namespace\\)::null_write\n\n-+\n"
      "\\(anonymous namespace\\)::null_write\\(\\) (\\+ 0x[0-9A-F]+)? [^\n]*dbg_DebugManager_test.cpp:[0-9]+\n"
      "-+\nDebugManagerDeathTest_NullWriteReportsTheAccessAndTheFaultingFunction_Test::TestBody\\(\\)");
}

// The quotient goes to printf so that the division has a use and is not dropped. The abort case is
// armed with terminate off and still has to exit with 13, unlike a bad write, which then dies of
// its signal.
TEST(DebugManagerDeathTest, IntegerDivisionAndAbortGetTheirNames)
{
  SKIP_UNDER_SANITIZER();
  EXPECT_EXIT(
      {
        log_to_stderr_and_arm(true);
        std::printf("%d\n", integer_divide(4, 0));
      },
      ::testing::ExitedWithCode(13),
      "Summary: INT_DIVIDE_BY_ZERO\nDescription: An unhandled exception of type INT_DIVIDE_BY_ZERO occurred in "
      "thread \"unknown\"! @summary INT_DIVIDE_BY_ZERO Exception \\(anonymous namespace\\)::integer_divide\n");
  // An abort reports itself on "app" and ends as the breakpoint it would raise, with 13.
  EXPECT_EXIT(
      {
        log_to_stderr_and_arm(false);
        std::abort();
      },
      ::testing::ExitedWithCode(13), "\\[E\\] abort\\( 6 \\) called\n(.|\n)*Summary: BREAKPOINT\n");
}

// Same fault as in the first test with terminate off: the report is still written, but the parent
// sees death by SIGSEGV and no exit code.
TEST(DebugManagerDeathTest, WithoutTerminateTheSignalEndsTheProcessAfterTheReport)
{
  SKIP_UNDER_SANITIZER();
  EXPECT_EXIT(
      {
        log_to_stderr_and_arm(false);
        null_write(nullptr);
      },
      ::testing::KilledBySignal(SIGSEGV), "Summary: ACCESS_VIOLATION");
}

// Each case runs in its own child process, so a choice box set in one is not seen by the next. In
// the last case the box would answer Abort, so a dialog that did come up would end the child with
// 22 where 0 is expected.
TEST(DebugManagerDeathTest, AssertionDialogChoices)
{
  // Headless nobody answers: the text is shown and the program goes on.
  EXPECT_EXIT(
      {
        log_to_stderr_and_arm(true);
        TASSERT_MSG(1 == 2, "numbers");
        std::fprintf(stderr, "went on\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "Assertion FAILED!\nAssertion Failed!\nProgram:[^\n]*core_tests\nFile: [^\n]*dbg_DebugManager_test.cpp\n"
      "Line: [0-9]+\n\nExpression: 1 == 2\nMessage: numbers\n(.|\n)*went on");
  // Abort in the dialog ends the program with 22.
  EXPECT_EXIT(
      {
        log_to_stderr_and_arm(true);
        os::set_choice_box([](const char*, const char*) { return os::BoxChoice::Abort; });
        TASSERT(1 == 2);
      },
      ::testing::ExitedWithCode(22), "Assert failure");
  // Suppressed boxes, or a silent assertion, show nothing.
  EXPECT_EXIT(
      {
        log_to_stderr_and_arm(true);
        os::set_choice_box([](const char*, const char*) { return os::BoxChoice::Abort; });
        os::set_message_boxes_suppressed(true);
        TASSERT(1 == 2);
        os::set_message_boxes_suppressed(false);
        TASSERT_SILENT(1 == 2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Silent Assert");
}

TEST(DebugManager, CallStacksAndAddresses)
{
  uintptr_t frames[8];
  // Room for zero frames must give zero, without touching the array.
  EXPECT_EQ(DebugManager::capture_call_stack(frames, 0, 0), 0u);
  ASSERT_GE(DebugManager::capture_call_stack(frames, 8, 0), 2u);

  ResolvedAddress r;
  // With nothing skipped the first captured frame lies in the caller, which is this test body.
  r.address = frames[0];
  ASSERT_TRUE(DebugManager::resolve_address(r));
  EXPECT_STREQ(r.function, "DebugManager_CallStacksAndAddresses_Test::TestBody");
  EXPECT_NE(std::string(r.file).find("dbg_DebugManager_test.cpp"), std::string::npos);
  EXPECT_GT(r.module_offset, 0u);
  // A default-made ResolvedAddress names no code, so resolving it has to fail.
  ResolvedAddress none;
  EXPECT_FALSE(DebugManager::resolve_address(none));

  char text[4096];
  size_t n = render_here(text, sizeof text);
  EXPECT_EQ(n, std::strlen(text));
  std::string t = text;
  // rfind with position 0 tests for a prefix: the text must open with a rule of 130 dashes.
  EXPECT_EQ(t.rfind(std::string(130, '-') + "\n", 0), 0u) << t;
  EXPECT_NE(t.find("(anonymous namespace)::render_here() +"), std::string::npos) << t;
  EXPECT_NE(t.find("DebugManager_CallStacksAndAddresses_Test::TestBody() +"), std::string::npos) << t;
  char small[40];
  EXPECT_LT(render_here(small, sizeof small), sizeof small); // cut, never past the end

  OutMemStream out;
  // One address in code, a zero, and one that belongs to no module. The first gives a line with
  // function and file, 0x10 a line with the bare number, and the zero none, which is why two line
  // ends are expected from three addresses.
  const uintptr_t addrs[3] = {frames[0], 0, 0x10};
  DebugManager::write_addresses(&out, addrs, 3);
  // Built from pointer and size, so it does not depend on a terminator in the stream's data.
  std::string lines(reinterpret_cast<const char*>(out.data()), out.size());
  EXPECT_NE(lines.find(" DebugManager_CallStacksAndAddresses_Test::TestBody + 0x"), std::string::npos) << lines;
  EXPECT_NE(lines.find("dbg_DebugManager_test.cpp("), std::string::npos) << lines;
  EXPECT_NE(lines.find("0x0000000000000010\n"), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

TEST(DebugManager, ExceptionNamesAndLifeCycleMessages)
{
  // The codes are Windows exception values, although the faults arrive as signals here. A code
  // that is not in the table gives "Unknown", not null.
  EXPECT_STREQ(DebugManager::exception_name(0xC0000005), "ACCESS_VIOLATION");
  EXPECT_STREQ(DebugManager::exception_name(0xC00000FD), "STACK_OVERFLOW");
  EXPECT_STREQ(DebugManager::exception_name(0x80000003), "BREAKPOINT");
  EXPECT_STREQ(DebugManager::exception_name(0x12345678), "Unknown");

  // Level 4 is the lowest at which notes get through, and both life-cycle messages are notes.
  support::CaptureLog log(4);
  ASSERT_TRUE(DebugManager::initialize());
  EXPECT_TRUE(log.contains(LogLevel::Note, "DebugManager", "initialized, using libdw "));
  DebugManager::initialize(); // a second call does nothing
  // Counts the longer text because "initialized" alone is also found inside "uninitialized".
  EXPECT_EQ(log.count("initialized, using"), 1u);
  DebugManager::uninitialize();
  EXPECT_TRUE(log.contains(LogLevel::Note, "DebugManager", "uninitialized\n"));
  // A second call must stay silent as well, so the count below remains at one.
  DebugManager::uninitialize();
  EXPECT_EQ(log.count("uninitialized"), 1u);
}
