/*
 * Checks folder creation, process exit, the replaceable error box and the counting semaphore. The
 * tests share no state, but the error box handler is global to the process and has to be put back
 * after use.
 */
#include "Platform/os/os_MessageBox.h"
#include "Platform/os/os_Process.h"
#include "Platform/os/os_Semaphore.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

bool is_dir(const std::string& p)
{
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

using MakeDirs = support::TempDirTest;

TEST_F(MakeDirs, CreatesParentsAndRefusesFiles)
{
  EXPECT_TRUE(os::make_dirs((tmp / "a/b/c").c_str()));
  EXPECT_TRUE(is_dir(tmp / "a/b/c"));
  EXPECT_TRUE(os::make_dirs((tmp / "a/b").c_str())) << "an existing folder is success";
  tmp.write("f", "x");
  // A plain file is refused both as the folder itself and as a parent of one.
  EXPECT_FALSE(os::make_dirs((tmp / "f").c_str()));
  EXPECT_FALSE(os::make_dirs((tmp / "f/sub").c_str()));
  EXPECT_FALSE(os::make_dirs(""));
}

TEST(ProcessDeathTest, ExitCodeIsKeptAndStreamsAreFlushed)
{
  // The block runs in a child process, whose exit code and standard error are then matched.
  EXPECT_EXIT(
      {
        std::fputs("half a line", stderr);
        os::exit_process(13);
      },
      testing::ExitedWithCode(13), "half a line");
}

TEST(MessageBox, DefaultWritesTitleAndTextToStandardErrorAndCanBeReplaced)
{
  testing::internal::CaptureStderr();
  os::error_box("FATAL ERROR", "text");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL ERROR\ntext\n");
  // Static, because a lambda without captures is needed for a plain function pointer and it can
  // still reach this.
  static std::string seen;
  os::MessageBoxFn prev = os::set_error_box([](const char* t, const char* x) { seen = std::string(t) + "|" + x; });
  os::error_box("T", "X");
  EXPECT_EQ(seen, "T|X");
  os::set_error_box(prev);
}

TEST(Semaphore, CountsStayWithinTheMaximum)
{
  os::Semaphore s;
  EXPECT_FALSE(s.create(3, 2));
  EXPECT_FALSE(s.create(0, 0));
  ASSERT_TRUE(s.create(1, 2));
  // The count goes from 1 to 2; a second signal would make 3, so it is refused and changes
  // nothing. Two takes then bring it to 0, and the next wait times out.
  EXPECT_TRUE(s.signal(1));
  EXPECT_FALSE(s.signal(1));
  EXPECT_EQ(s.count(), 2);
  EXPECT_EQ(s.wait_for(0), os::Semaphore::WaitResult::Taken);
  EXPECT_TRUE(s.wait());
  EXPECT_EQ(s.wait_for(1), os::Semaphore::WaitResult::TimedOut);
  s.destroy();
  EXPECT_EQ(s.wait_for(1), os::Semaphore::WaitResult::Failed);
}

} // namespace
