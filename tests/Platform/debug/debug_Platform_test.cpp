/*
 * Checks stack capture, symbol lookup, the module list and the crash handler against this very
 * program, whose function names, file name and program name are the expected values. Frames go
 * from capture to resolve as plain addresses, and the crash tests use the same lookup inside their
 * handler. Crashes run in child processes of death tests: the handler writes its report to stderr,
 * where the test matches it, and leaves with code 13. Renaming a helper or the test program
 * therefore means changing the expected strings too.
 */
#include "Platform/debug/debug_Crash.h"
#include "Platform/debug/debug_Modules.h"
#include "Platform/debug/debug_StackWalk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

// In sanitizer builds the sanitizer's own fault handling runs inside ours and cannot share the
// alternate stack; crash reporting is checked in the plain builds.
#if defined(TARNIS_SANITIZE)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "fault signals belong to the sanitizer in this build"
#else
// Still a statement, so the semicolon after the macro is valid in both builds.
#define SKIP_UNDER_SANITIZER() (void)0
#endif

namespace {

// Kept out of line because the tests look for these two functions as separate frames.
__attribute__((noinline)) int walk_here(uintptr_t* out, int max, int skip) { return osdbg::capture(out, max, skip); }
__attribute__((noinline)) int walk_one_deeper(uintptr_t* out, int max, int skip) { return walk_here(out, max, skip) + 0; }

// With ret set, the address is a return address, which points past its call and may already belong
// to the next line. Pass false for an address that is itself the instruction of interest.
std::string function_of(uintptr_t a, bool ret = true)
{
  osdbg::Symbol s;
  osdbg::resolve(a, s, ret);
  return s.function;
}

} // namespace

TEST(StackWalk, CaptureStartsAtTheCallerAndHonoursSkip)
{
  uintptr_t frames[16];
  int n = walk_one_deeper(frames, 16, 0);
  ASSERT_GE(n, 3);
  EXPECT_EQ(function_of(frames[0]), "(anonymous namespace)::walk_here");
  EXPECT_EQ(function_of(frames[1]), "(anonymous namespace)::walk_one_deeper");

  uintptr_t skipped[16];
  int m = walk_one_deeper(skipped, 16, 1);
  ASSERT_GE(m, 2);
  // Both walks pass through the same call inside walk_one_deeper, so the return addresses are
  // equal. Frames further out come from two different calls in this test and would differ.
  EXPECT_EQ(skipped[0], frames[1]);
  EXPECT_EQ(walk_here(frames, 0, 0), 0);
  EXPECT_EQ(walk_here(frames, 2, 0), 2);
}

TEST(StackWalk, ResolveGivesFunctionFileAndLine)
{
  uintptr_t frames[4];
  // Must stay directly above the capture call, since the expected line is counted from here.
  int line = __LINE__ + 1;
  ASSERT_GE(walk_here(frames, 4, 0), 2);
  osdbg::Symbol s;
  ASSERT_TRUE(osdbg::resolve(frames[1], s, true));
  EXPECT_STREQ(s.function, "StackWalk_ResolveGivesFunctionFileAndLine_Test::TestBody");
  EXPECT_NE(std::string(s.file).find("debug_Platform_test.cpp"), std::string::npos) << s.file;
  EXPECT_EQ(int(s.line), line);
  // A return address lies after at least one call instruction, so it cannot be the function's
  // start.
  EXPECT_GT(s.displacement, 0u);
  EXPECT_NE(s.module_base, 0u);

  osdbg::Symbol none;
  EXPECT_FALSE(osdbg::resolve(0, none));
  EXPECT_FALSE(osdbg::resolve(16, none)); // no module there
}

TEST(StackWalk, ExportedFunctionsOfLibrariesWithoutDebugInformationAreNamed)
{
  osdbg::Symbol s;
  ASSERT_TRUE(osdbg::resolve(reinterpret_cast<uintptr_t>(&std::strlen), s));
  // Searched for rather than compared, because the C library may resolve strlen to a variant with
  // a longer name.
  EXPECT_NE(std::string(s.function).find("strlen"), std::string::npos) << s.function;
}

TEST(Modules, ListHoldsThisProgramWithItsBuildId)
{
  osdbg::Module mods[128];
  int n = osdbg::list_modules(mods, 128);
  ASSERT_GE(n, 2);
  // The program itself must come first in the list, under the name of its executable.
  EXPECT_STREQ(mods[0].name, "platform_debug_tests");
  EXPECT_GE(mods[0].build_id_size, 8u);
  bool nonzero = false;
  for (uint32_t i = 0; i < mods[0].build_id_size; ++i) nonzero |= mods[0].build_id[i] != 0;
  EXPECT_TRUE(nonzero);
  // The function is linked into this program, so its address must fall inside the first module's
  // range.
  auto self = reinterpret_cast<uint64_t>(&osdbg::list_modules);
  EXPECT_TRUE(self >= mods[0].base && self < mods[0].base + mods[0].size);
  EXPECT_EQ(osdbg::list_modules(mods, 1), 1);
  // Fails when the tests are run under a debugger.
  EXPECT_FALSE(osdbg::debugger_attached());
}

namespace {
void report(const osdbg::CrashInfo& info)
{
  char line[512];
  // The first frame is the faulting instruction, so it is resolved with false; the caller below is
  // a return address and uses the default.
  std::snprintf(line, sizeof line, "crash code=%08X access=%d data=%lx frames=%d first=%s\n", info.exception_code,
                info.access, (unsigned long)info.data_address, info.frame_count,
                function_of(info.frames[0], false).c_str());
  osdbg::write_stderr(line);
  if (info.frame_count > 1) {
    std::snprintf(line, sizeof line, "caller=%s\n", function_of(info.frames[1]).c_str());
    osdbg::write_stderr(line);
  }
  // Ends the process here, because a handler that returns leaves the signal to its default action.
  osdbg::exit_now(13);
}

// The sanitizers would catch these faults first: let them reach the signal handler.
__attribute__((noinline, no_sanitize("undefined"))) void write_null(volatile int* p) { *p = 1; }
__attribute__((noinline, no_sanitize("undefined"))) int divide(int a, int b)
{
  // Volatile copies keep the compiler from working out the division in advance, so it really
  // executes and faults.
  volatile int x = a, y = b;
  return x / y;
}
__attribute__((noinline)) void crash_in_handler(const osdbg::CrashInfo&) { write_null(nullptr); }
} // namespace

TEST(CrashSignalsDeathTest, SignalsBecomeNamedReportsWithTheirStack)
{
  SKIP_UNDER_SANITIZER();
  // The wanted texts are regular expressions, hence the escaped parentheses. The null write also
  // needs a second frame, since its pattern ends in the caller line.
  struct Case {
    const char* name;
    void (*crash)();
    const char* want;
  } cases[] = {
      {"null write", [] { write_null(nullptr); },
       "crash code=C0000005 access=1 data=0 frames=[0-9]+ first=\\(anonymous namespace\\)::write_null\ncaller="},
      {"integer division", [] { std::printf("%d", divide(1, 0)); },
       "crash code=C0000094 .*first=\\(anonymous namespace\\)::divide"},
      {"trap", [] { std::raise(SIGTRAP); }, "crash code=80000003"},
      {"illegal instruction", [] { __builtin_trap(); }, "crash code=C000001D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case installs the handler in its own child, so neither the handler nor the crash
    // reaches the test process.
    EXPECT_EXIT(
        {
          osdbg::install_crash_handler(report, "again\n", 13);
          c.crash();
        },
        ::testing::ExitedWithCode(13), c.want);
  }
}

TEST(CrashSignalsDeathTest, ACrashWhileReportingEndsWithTheReentryText)
{
  SKIP_UNDER_SANITIZER();
  // The handler faults in its turn; the second crash must print the text given at installation and
  // exit with the given code instead of looping.
  EXPECT_EXIT(
      {
        osdbg::install_crash_handler(crash_in_handler, "Crash in the exception handler.\n", 13);
        write_null(nullptr);
      },
      ::testing::ExitedWithCode(13), "Crash in the exception handler");
}

TEST(CrashSignalsDeathTest, AReturningHandlerLeavesTheDefaultAction)
{
  SKIP_UNDER_SANITIZER();
  // The child must die from the original signal, not exit with 13, so that its parent still sees a
  // real crash.
  EXPECT_EXIT(
      {
        osdbg::install_crash_handler([](const osdbg::CrashInfo&) { osdbg::write_stderr("seen\n"); }, "", 13);
        write_null(nullptr);
      },
      ::testing::KilledBySignal(SIGSEGV), "seen");
  EXPECT_EXIT(
      {
        osdbg::install_crash_handler([](const osdbg::CrashInfo&) { osdbg::write_stderr("seen abort\n"); }, "", 13);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "seen abort");
}

// What an abstract class's vtable slot points at; the compiler drops calls it can prove reach it.
extern "C" void __cxa_pure_virtual();

TEST(CrashSignalsDeathTest, PureCallsReachTheirHook)
{
  // The hook is reached by an ordinary call without a fault signal, so this test also runs in
  // sanitizer builds.
  EXPECT_EXIT(
      {
        osdbg::set_pure_call_handler([] {
          osdbg::write_stderr("pure call hook\n");
          osdbg::exit_now(13);
        });
        __cxa_pure_virtual();
      },
      ::testing::ExitedWithCode(13), "pure call hook");
}
