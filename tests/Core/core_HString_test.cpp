/*
 * Checks a string that owns a copy of its text and keeps a hash beside it, both renewed by set.
 * The allocator's live count shows that copies have their own storage and give it back.
 */
#include "Core/core_HString.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/core_Hash.h"
#include "Core/mem_Allocator.h"

namespace {

TEST(HString, SetStoresCopyAndHash)
{
  // Length 0 means the whole text. Padding zeros do not enter the hash: "ab" with length 6 hashes
  // like "ab".
  struct Case {
    const char* text;
    uint32_t length;
    const char* stored;
  } cases[] = {
      {"resource/name", 0, "resource/name"},
      {"resource/name", 8, "resource"},
      {"ab", 6, "ab"}, // a length past the text pads with zeros
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    HString h;
    EXPECT_EQ(h.set(c.text, c.length), calc_hash(c.stored)) << c.text << "/" << c.length;
    EXPECT_STREQ(h.c_str(), c.stored);
    EXPECT_EQ(h.hash(), calc_hash(c.stored));
    EXPECT_TRUE(h.owned());
  }
}

TEST(HString, LongerTextReplacesShorter)
{
  HString h;
  h.set("a");
  std::string longer(5000, 'x');
  EXPECT_EQ(h.set(longer.c_str()), calc_hash(longer.c_str()));
  EXPECT_EQ(h.c_str(), longer);
  h.set("short again");
  EXPECT_STREQ(h.c_str(), "short again");
  // The source lies inside the string's own storage, so set must not release or overwrite it
  // before copying.
  h.set(h.c_str() + 6); // its own text
  EXPECT_STREQ(h.c_str(), "again");
}

TEST(HString, NullClearsOnlyTheHash)
{
  HString h;
  EXPECT_EQ(h.hash(), 0u);
  EXPECT_STREQ(h.c_str(), "");
  h.set("kept");
  // Afterwards text and hash no longer belong together: "kept" remains with hash 0.
  EXPECT_EQ(h.set(nullptr), 0u);
  EXPECT_EQ(h.hash(), 0u);
  EXPECT_STREQ(h.c_str(), "kept");
}

TEST(HString, CopiesOwnTheirText)
{
  int32_t live = mem::hstr_mem().stats().live;
  {
    // The inner scope destroys all three strings before the final count.
    HString a("one");
    HString b(a);
    HString c;
    c = a;
    a.set("two, longer than before");
    EXPECT_STREQ(b.c_str(), "one");
    EXPECT_STREQ(c.c_str(), "one");
    EXPECT_EQ(b.hash(), calc_hash("one"));
    EXPECT_EQ(mem::hstr_mem().stats().live, live + 3);
  }
  EXPECT_EQ(mem::hstr_mem().stats().live, live);
}

} // namespace
