/*
 * Exercises InputDiskFile and OutputDiskFile on small files in a temporary folder. Reading tests
 * write known bytes, open them and check the values, the position and the logged messages. Writing
 * tests call finish() before the file's content is examined. Out-of-range reads and seeks are
 * expected to yield zeros, short counts or a clamped position together with a log entry.
 */
#include <gtest/gtest.h>

#include "Core/io_DiskFile.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

using DiskFileTest = support::TempDirTest;

TEST_F(DiskFileTest, ShortFileRefusesWideReadsButKeepsPosition)
{
  support::CaptureLog log;
  InputDiskFile f;
  ASSERT_TRUE(f.open(tmp.write("three", "abc").c_str()));
  EXPECT_EQ(f.size(), 3u);
  // Four bytes are wanted and three exist, so the read gives 0 and consumes nothing. That is why
  // the single-byte reads below still find a, b and c.
  EXPECT_EQ(f.read_uint32(), 0u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "InputDiskFile", "attempt to read udword beyond of file, returning 0\n"));
  EXPECT_EQ(f.tell(), 0u);
  EXPECT_EQ(f.read_uint8(), 'a');
  EXPECT_EQ(f.read_uint8(), 'b');
  EXPECT_EQ(f.read_uint8(), 'c');
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(f.read_uint64(), 0u);
  EXPECT_TRUE(log.contains("attempt to read int64 beyond of file"));
}

TEST_F(DiskFileTest, PositionsClampWithTheirWarnings)
{
  support::CaptureLog log;
  InputDiskFile f;
  ASSERT_TRUE(f.open(tmp.write("five", "12345").c_str()));
  f.seek(5);
  EXPECT_TRUE(f.eof());
  f.seek(6);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "InputDiskFile", "attempt to set position beyond file, forcing to file end\n"));
  uint8_t rest[8];
  // The clamp from seek(6) lands on the last byte, position 4, and not on position 5, which
  // seek(5) reaches. One byte is therefore left to read.
  EXPECT_EQ(f.read(8, rest), 1u);
  EXPECT_EQ(rest[0], '5');
  f.seek(3);
  f.back(10);
  EXPECT_TRUE(log.contains("skipping set pos before file, forcing to begin\n"));
  EXPECT_EQ(f.tell(), 0u);
  // skip is unchecked; the next read reports the overrun and nothing outside the view is touched.
  f.skip(100);
  EXPECT_EQ(f.read_uint16(), 0u);
  EXPECT_EQ(f.read(4, rest), 0u);
}

TEST_F(DiskFileTest, LinesEndAtOneBreakOfEitherKind)
{
  // Two adjacent break characters are consumed together, so "\r\n" and "\n\n" each end just one
  // line. A break at the end of the file is followed by one empty line.
  struct Case {
    const char* bytes;
    // Counts the terminating zero: a limit of 3 returns two characters per call, so "abcdef"
    // arrives as ab, cd, ef.
    uint32_t max_len;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\ncd", 64, {"ab", "cd"}},
      {"ab\n", 64, {"ab", ""}},
      {"ab\nc", 64, {"ab", "c"}},
      {"ab\n\ncd", 64, {"ab", "cd"}},
      {"abcdef", 3, {"ab", "cd", "ef"}},
  };
  for (const Case& c : cases) {
    InputDiskFile f;
    ASSERT_TRUE(f.open(tmp.write("lines", c.bytes).c_str()));
    char buf[64];
    for (const std::string& want : c.lines) {
      f.read_line(c.max_len, buf);
      EXPECT_EQ(want, buf) << c.bytes;
    }
  }
}

TEST_F(DiskFileTest, DataAtNeedsMoreThanTheRequest)
{
  InputDiskFile f;
  ASSERT_TRUE(f.open(tmp.write("four", "wxyz").c_str()));
  // The request must be smaller than what remains, so asking for all four bytes gives null. On
  // success the pointer is to the current position, hence 'w' and not the byte at offset 3.
  EXPECT_EQ(f.data_at(4), nullptr);
  ASSERT_NE(f.data_at(3), nullptr);
  EXPECT_EQ(*f.data_at(3), 'w');
}

TEST_F(DiskFileTest, EmptyFileOpensAsEmptyStreamAndMissingFileFails)
{
  support::CaptureLog log;
  InputDiskFile empty;
  ASSERT_TRUE(empty.open(tmp.write("empty", "").c_str()));
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(empty.eof());
  EXPECT_EQ(empty.read_uint8(), 0u);
  // Even a request for zero bytes fails here, since the zero bytes remaining are not more than
  // zero.
  EXPECT_EQ(empty.data_at(0), nullptr);

  InputDiskFile missing;
  std::string path = tmp / "nothing";
  EXPECT_FALSE(missing.open(path.c_str()));
  EXPECT_TRUE(log.contains(LogLevel::Error, "InputDiskFile", "can't open \"" + path + "\" :\n"));
  InputDiskFile folder;
  // POSIX open() accepts a folder for reading, so a successful system call alone does not make a
  // usable file.
  EXPECT_FALSE(folder.open(tmp.path().c_str()));
}

TEST_F(DiskFileTest, WrittenValuesReadBackInTheOneByteOrder)
{
  std::string path = tmp / "out.bin";
  {
    OutputDiskFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    out.write_uint8(0x11);
    out.write_uint16(0x2233);
    out.write_uint32(0x44556677);
    out.write_uint16_be(0x8899);
    out.write_uint32_be(0xAABBCCDD);
    out.write_uint64(0x0102030405060708ull);
    out.write_uint64_be(0x1112131415161718ull);
    out.write_float(1.5f);
    out.write_float_be(-2.25f);
    EXPECT_EQ(out.printf("n=%d", 42), 4u);
    EXPECT_EQ(out.fill(3, 0xEE), 3u);
    // The sum is 44 bytes, with no padding between the values. The fill bytes at the end are
    // counted here but not read back below.
    EXPECT_EQ(out.size(), 1u + 2 + 4 + 2 + 4 + 8 + 8 + 4 + 4 + 4 + 3);
    EXPECT_TRUE(out.finish());
  }
  InputDiskFile in;
  ASSERT_TRUE(in.open(path.c_str()));
  EXPECT_EQ(in.read_uint8(), 0x11);
  EXPECT_EQ(in.read_uint16(), 0x2233);
  EXPECT_EQ(in.read_uint32(), 0x44556677u);
  EXPECT_EQ(in.read_uint16_be(), 0x8899);
  EXPECT_EQ(in.read_uint32_be(), 0xAABBCCDDu);
  EXPECT_EQ(in.read_uint64(), 0x0102030405060708ull);
  EXPECT_EQ(in.read_uint64_be(), 0x1112131415161718ull);
  EXPECT_EQ(in.read_float(), 1.5f);
  EXPECT_EQ(in.read_float_be(), -2.25f);
  // One element longer than the text, so the untouched last zero terminates it for the string
  // comparison.
  char text[5] = {};
  EXPECT_EQ(in.read(4, text), 4u);
  EXPECT_STREQ(text, "n=42");
}

TEST_F(DiskFileTest, OutputTruncatesAndAsksWithoutMoving)
{
  std::string path = tmp.write("old", std::string(100, 'x'));
  OutputDiskFile out;
  ASSERT_TRUE(out.open(path.c_str()));
  EXPECT_EQ(out.write("0123456789", 10), 10u);
  out.seek(4);
  // Asking for the size after seek(4) must report all 10 bytes and leave the position at 4.
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(out.tell(), 4u);
  EXPECT_TRUE(out.finish());
  // Nothing of the 100 old characters survives, and finishing at position 4 does not cut the new
  // content short.
  EXPECT_EQ(tmp.read("old"), "0123456789");

  support::CaptureLog log;
  OutputDiskFile bad;
  EXPECT_FALSE(bad.open((tmp / "no/such/dir/f").c_str()));
  EXPECT_TRUE(log.contains(LogLevel::Error, "OutputDiskFile", "FAILED to open"));
}

} // namespace
