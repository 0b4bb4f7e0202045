/*
 * Exercises a growing text buffer through its visible state: used count, capacity, modified flag
 * and the bytes behind data(). The growth and append tests build the same text in a std::string
 * alongside and compare the two after appending. The zero tail is checked as well, because the
 * text is read back as a C string and relies on a terminator after each append.
 */
#include "Core/core_CharBuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/mem_Allocator.h"
#include "tests/support/support_AssertProbe.h"

namespace {

// Starts at used(), so the terminator itself is covered. With used() == capacity() the loop would
// not run and the result would be true, so a full buffer needs its own check.
bool tail_is_zero(const CharBuffer& b)
{
  for (int32_t i = b.used(); i < b.capacity(); ++i)
    if (b.data()[i] != 0) return false;
  return true;
}

TEST(CharBuffer, GrowsByCapacityPlusNeedPlusStep)
{
  struct Case {
    int32_t capacity, step, first, append, expected;
  } cases[] = {
    {16, 0, 0, 20, 44},   // 16 + 20 + 16 / 2
    {16, 5, 0, 20, 41},   // 16 + 20 + 5
    {16, 0, 10, 6, 30},   // exactly the rest: the terminator needs room, so it grows
    {16, 0, 10, 5, 16},   // fits with its terminator
    {0, 0, 0, 7, 8},      // nothing to take half of: still room for the terminator
  };
  for (const Case& c : cases) {
    CharBuffer b(c.capacity, c.step, &mem::tmp_mem());
    std::string expected(size_t(c.first), 'a');
    ASSERT_TRUE(b.append(expected.c_str()));
    std::string more(size_t(c.append), 'b');
    ASSERT_TRUE(b.append(more.c_str()));
    expected += more;
    EXPECT_EQ(b.capacity(), c.expected) << c.capacity << "/" << c.step << "/" << c.append;
    EXPECT_EQ(b.used(), int32_t(expected.size()));
    EXPECT_EQ(std::string(b.data()), expected);
    EXPECT_TRUE(tail_is_zero(b));
  }
}

TEST(CharBuffer, ManyAppendsKeepTheTextTerminated)
{
  CharBuffer b(8, 0, &mem::tmp_mem());
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    std::string piece = std::to_string(i) + ",";
    ASSERT_TRUE(b.append(piece.c_str()));
    expected += piece;
    ASSERT_LT(b.used(), b.capacity());
    ASSERT_TRUE(tail_is_zero(b));
  }
  EXPECT_EQ(std::string(b.data()), expected);
}

TEST(CharBuffer, EmptyAppendOnlySetsModified)
{
  CharBuffer b(16, 0, &mem::tmp_mem());
  EXPECT_FALSE(b.modified());
  EXPECT_TRUE(b.append(""));
  EXPECT_TRUE(b.modified());
  EXPECT_EQ(b.used(), 0);
  EXPECT_EQ(b.capacity(), 16);
  b.set_modified(false);
  // The flag was cleared just before, so reserve itself must set it, although 3 bytes already fit
  // in 16.
  EXPECT_TRUE(b.reserve(3));
  EXPECT_TRUE(b.modified());
}

TEST(CharBuffer, WithoutAllocatorAsserts)
{
  support::AssertProbe probe;
  CharBuffer b(16, 0, nullptr);
  EXPECT_TRUE(probe.reported("_alloc"));
  EXPECT_FALSE(b.append("x"));
  EXPECT_STREQ(b.data(), "");
}

} // namespace
