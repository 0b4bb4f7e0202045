/*
 * Holds MessageLog to its contract: messages are kept with their kind until a flush writes them in
 * the order they were added, after which the log is empty and can be used again. Each test creates
 * a CaptureLog before the MessageLog, so whatever a flush or a destructor writes is recorded. The
 * number given to the capture sets the verbosity the flush is filtered by.
 */
#include "Core/dbg_MessageLog.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/support_CaptureLog.h"

namespace {

TEST(MessageLog, FlushWritesInOrderAtEachKindsLevelThenEmpties)
{
  support::CaptureLog cap(5);
  MessageLog log;
  log.add("plain %d\n", 1);
  log.add_kind(MessageLog::PlainToo, "also plain\n");
  log.add_kind(MessageLog::Warning, "careful %s\n", "there");
  EXPECT_FALSE(log.has_errors());
  log.add_error("broken %u\n", 7u);
  EXPECT_TRUE(log.has_errors());
  EXPECT_TRUE(cap.lines().empty());  // nothing reaches the log before the flush

  log.flush("Material");
  ASSERT_EQ(cap.lines().size(), 4u);
  const auto& l = cap.lines();
  EXPECT_EQ(l[0].level, LogLevel::Print);
  EXPECT_EQ(l[0].text, "plain 1\n");
  EXPECT_EQ(l[1].level, LogLevel::Print);
  EXPECT_EQ(l[1].text, "also plain\n");
  EXPECT_EQ(l[2].level, LogLevel::Warning);
  EXPECT_EQ(l[2].channel, "Material");
  EXPECT_EQ(l[2].text, "careful there\n");
  EXPECT_EQ(l[3].level, LogLevel::Error);
  EXPECT_EQ(l[3].channel, "Material");
  EXPECT_EQ(l[3].text, "broken 7\n");

  // The flush resets the error state along with the entries, so flushing again has nothing to
  // repeat.
  EXPECT_FALSE(log.has_errors());
  EXPECT_EQ(log.entries().count(), 0u);
  cap.clear();
  log.flush("Material");
  EXPECT_TRUE(cap.lines().empty());

  // Ready for the next batch.
  log.add("next\n");
  log.flush("Material");
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0].text, "next\n");
}

TEST(MessageLog, WarningsAndErrorsHonourTheVerbosity)
{
  support::CaptureLog cap(2);  // errors only
  MessageLog log;
  log.add("plain\n");
  log.add_kind(MessageLog::Warning, "warned\n");
  log.add_error("failed\n");
  log.flush("Shaders");
  // Plain text still appears at 2, where the warning is dropped.
  EXPECT_TRUE(cap.contains("plain\n"));
  EXPECT_FALSE(cap.contains("warned"));
  EXPECT_TRUE(cap.contains(LogLevel::Error, "Shaders", "failed\n"));
}

TEST(MessageLog, LongMessagesAreCutTo1023Characters)
{
  support::CaptureLog cap(5);
  MessageLog log;
  std::string text(3000, 'm');
  log.add("%s", text.c_str());
  ASSERT_EQ(log.entries().count(), 1u);
  // The entry is read without a flush, so the cut happens while adding.
  EXPECT_EQ(std::string(log.entries()[0].text), std::string(1023, 'm'));
}

TEST(MessageLog, DestructionForgetsWithoutWriting)
{
  support::CaptureLog cap(5);
  {
    MessageLog log;
    log.add_error("never shown\n");
  }
  EXPECT_FALSE(cap.contains("never shown"));
}

} // namespace
