/*
 * Checks reading the log file back through a stream while the file output is paused.
 * Log::open_log_file_stream hands out a stream on the file and switches the output off; deleting
 * the stream switches it on again, so notes written in between do not reach the file. Each stream
 * takes a block from a fixed pool, which limits how many can live at once. The fixture points
 * XDG_STATE_HOME into a temporary folder and closes the log before and after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"
#include "Core/dbg_LogFileStream.h"
#include "Core/mem_BlockPool.h"
#include "tests/support/support_Env.h"
#include "tests/support/support_Streams.h"
#include "tests/support/support_TempDir.h"

namespace {

class LogFileStreamTest : public support::InTempDirTest {
protected:
  // The base goes first because it prepares the folder used in the next line. Closing the log then
  // drops outputs an earlier test may have left.
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
    Log::close();
  }
  void TearDown() override
  {
    // Closed ahead of the base teardown, so no log file is still open when the folder goes.
    Log::close();
    support::InTempDirTest::TearDown();
  }
  // The cast relies on the class hash picking the FileLogOutput factory. The log owns the result
  // and destroys it on close, so callers must not delete it.
  FileLogOutput* open_file_log()
  {
    FileLogOutput* out = static_cast<FileLogOutput*>(Log::add_output(FileLogOutput::class_hash_value()));
    Log::enable_output(FileLogOutput::class_hash_value(), true);
    Log::open();
    return out;
  }
  support::SavedEnv _env{"XDG_STATE_HOME"};
};

TEST_F(LogFileStreamTest, StreamShowsTheFileAndPausesItsOutput)
{
  FileLogOutput* out = open_file_log();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out->user_file(), nullptr);
  Log::note("Core", "before the report\n");

  LogFileStream* s = Log::open_log_file_stream();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(out->is_enabled());
  std::string seen = support::read_all(s);
  EXPECT_NE(seen.find("before the report\n"), std::string::npos) << seen;
  Log::note("Core", "while reporting\n");
  delete s;
  EXPECT_TRUE(out->is_enabled());
  Log::note("Core", "after the report\n");

  // The first stream is gone, so this one starts afresh and must show the later note but not the
  // paused one.
  s = Log::open_log_file_stream();
  ASSERT_NE(s, nullptr);
  std::string later = support::read_all(s);
  delete s;
  EXPECT_EQ(later.find("while reporting"), std::string::npos);
  EXPECT_NE(later.find("after the report\n"), std::string::npos);
}

TEST_F(LogFileStreamTest, NullWithoutAnEnabledFileOutputOrAFreeBlock)
{
  // No output has been added yet; the second null below comes from an output that exists but is
  // switched off.
  EXPECT_EQ(Log::open_log_file_stream(), nullptr);
  FileLogOutput* out = open_file_log();
  ASSERT_NE(out, nullptr);
  Log::enable_output(FileLogOutput::class_hash_value(), false);
  EXPECT_EQ(Log::open_log_file_stream(), nullptr);
  Log::enable_output(FileLogOutput::class_hash_value(), true);

  // The first stream switches the output off, so later ones need it back on to be made at all: take ten
  // blocks the way a reporter holding several would.
  std::vector<LogFileStream*> alive;
  for (uint32_t i = 0; i < FixedBlockStaticHolder::BlockCount; ++i) {
    out->set_enabled(true);
    LogFileStream* s = Log::open_log_file_stream();
    ASSERT_NE(s, nullptr) << i;
    alive.push_back(s);
  }
  // Enabled again, so the null that follows can come from nothing but the used-up pool.
  out->set_enabled(true);
  EXPECT_EQ(Log::open_log_file_stream(), nullptr);
  for (LogFileStream* s : alive) delete s;
  // Deleting a stream returns its block, so the pool must be full again and one more stream
  // possible.
  EXPECT_EQ(FixedBlockStaticHolder::pool()->free_count(), FixedBlockStaticHolder::BlockCount);
  LogFileStream* again = Log::open_log_file_stream();
  EXPECT_NE(again, nullptr);
  delete again;
}

} // namespace
