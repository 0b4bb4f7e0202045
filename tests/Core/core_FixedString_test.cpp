/*
 * Checks strings of fixed capacity, a splitter with a token limit, and a name that carries a hash.
 * Input beyond a bound is cut without an error, and the length must match what was kept. Null is
 * treated differently by each: assigning it leaves a plain string as it was but empties a name,
 * and splitting it gives no tokens.
 */
#include "Core/core_FixedName.h"
#include "Core/core_FixedString.h"
#include "Core/core_Tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Longer than the 27 characters most strings here can hold, so it forces a cut.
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
    // Starts with text so that an empty result proves assign replaced it.
    FixedString<27> s("previous");
    s.assign(c.text, c.start);
    // Applies the capacity here, so the table can list uncut text.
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
  // set_256 can fill all 27 characters, whereas format stops at 26.
  s.set_256("%s", Forty);
  EXPECT_EQ(s.length(), 27u);
  FixedString<4> tiny;
  EXPECT_STREQ(tiny.set("abcdef").c_str(), "abcd");
  FixedString<27> copy = s; // plain value
  EXPECT_STREQ(copy.c_str(), s.c_str());
}

TEST(FixedString, FormatKeepsTheLengthOfWhatItWrote)
{
  FixedString<27> s;
  EXPECT_STREQ(s.format("rock_type_%u", 3u), "rock_type_3");
  EXPECT_EQ(s.length(), 11u);
  // Cut at 26 characters and the terminator, the length says 26, not the bound.
  EXPECT_EQ(std::string(s.format("%s", Forty)), std::string(Forty, 26));
  EXPECT_EQ(s.length(), 26u);
  EXPECT_EQ(std::strlen(s.c_str()), 26u);
  const char* no_format = nullptr;
  // A null format empties the string, unlike assign(nullptr), which keeps the old text.
  EXPECT_STREQ(s.format(no_format), "");
  EXPECT_EQ(s.length(), 0u);
  EXPECT_TRUE(s.empty());
}

TEST(Tokenizer, SplitsAtDelimitersAndBlanksUpToItsLimit)
{
  // Neighbouring delimiters give no empty tokens, and an index equal to the count reads as "".
  const Tokenizer t("rb-a,rb-b; rb-c  rb-d,,", ",; ");
  ASSERT_EQ(t.count(), 4u);
  EXPECT_STREQ(t.token(0), "rb-a");
  EXPECT_STREQ(t.token(3), "rb-d");
  EXPECT_STREQ(t.token(4), "");
  std::string many;
  for (int i = 0; i < 40; ++i) many += "t" + std::to_string(i) + ",";
  const Tokenizer cut(many.c_str(), ",");
  EXPECT_EQ(cut.count(), Tokenizer::MaxTokens);
  EXPECT_STREQ(cut.token(31), "t31");
  EXPECT_EQ(Tokenizer(nullptr, ",").count(), 0u);
}

TEST(FixedName, HashIsOfTheWholeText)
{
  // Only 27 characters are stored but all forty are hashed, so the hash of a cut name cannot be
  // recomputed from c_str().
  FixedName n(Forty);
  EXPECT_EQ(std::string(n.c_str()), std::string(Forty, 27));
  EXPECT_EQ(n.hash(), calc_hash(Forty));
  EXPECT_NE(n.hash(), calc_hash(n.c_str()));

  // A name constructed empty or from null has hash 0, while assign(nullptr) stores the hash of the
  // empty text.
  EXPECT_EQ(FixedName().hash(), 0u);
  EXPECT_EQ(FixedName(nullptr).hash(), 0u);
  FixedName assigned("x");
  assigned.assign(nullptr);
  EXPECT_EQ(assigned.hash(), calc_hash(""));
  EXPECT_STREQ(assigned.c_str(), "");
}

} // namespace
