#include "Core/core_FixedName.h"
#include "Core/core_FixedString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const Forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

TEST(FixedString, AssignCutsSilently)
{
  struct Case {
    const char* text;
    uint32_t start;
    const char* want;
  } cases[] = {
      {"hello", 0, "hello"},
      {Forty, 0, Forty}, // cut to 27
      {Forty, 30, "uvwxyzABCD"},
      {"abc", 7, ""},  // offset past the end
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    FixedString<27> s("previous");
    s.assign(c.text, c.start);
    std::string want = std::string(c.want).substr(0, 27);
    EXPECT_EQ(s.c_str(), want) << c.text << "@" << c.start;
    EXPECT_EQ(s.length(), want.size());
  }
}

TEST(FixedString, NullLeavesContentsAndConstructionGivesEmpty)
{
  FixedString<59> s("keep");
  s.assign(nullptr);
  EXPECT_STREQ(s.c_str(), "keep");
  EXPECT_EQ(s.length(), 4u);
  EXPECT_EQ(FixedString<59>(nullptr).length(), 0u);
  EXPECT_STREQ(FixedString<59>("").c_str(), "");
  EXPECT_STREQ(FixedString<59>().c_str(), "");
}

TEST(FixedString, SetFormsReturnTheString)
{
  FixedString<27> s;
  EXPECT_STREQ(s.set("abc").c_str(), "abc");
  EXPECT_STREQ(s.set_256("pc-%x", 0xbeefu).c_str(), "pc-beef");
  s.set_256("%s", Forty);
  EXPECT_EQ(s.length(), 27u);
  FixedString<4> tiny;
  EXPECT_STREQ(tiny.set("abcdef").c_str(), "abcd");
  FixedString<27> copy = s; // plain value
  EXPECT_STREQ(copy.c_str(), s.c_str());
}

TEST(FixedName, HashIsOfTheWholeText)
{
  FixedName n(Forty);
  EXPECT_EQ(std::string(n.c_str()), std::string(Forty, 27));
  EXPECT_EQ(n.hash(), calc_hash(Forty));
  EXPECT_NE(n.hash(), calc_hash(n.c_str()));

  EXPECT_EQ(FixedName().hash(), 0u);
  EXPECT_EQ(FixedName(nullptr).hash(), 0u);
  FixedName assigned("x");
  assigned.assign(nullptr);
  EXPECT_EQ(assigned.hash(), calc_hash(""));
  EXPECT_STREQ(assigned.c_str(), "");
}

} // namespace
