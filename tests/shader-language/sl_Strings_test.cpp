/*
 * Checks the translator's string helpers and its message function: comparisons that accept null,
 * the table that keeps one pointer per text, number conversion, and the length limit on messages.
 * Text equality by pointer rests on the table, so its pointers must stay the same while it grows.
 */
#include "shader-language/sl_Messages.h"
#include "shader-language/sl_Strings.h"

#include "sl_TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SlStrings, NullSafeComparisons)
{
  const char* same = "x";
  EXPECT_TRUE(sl::str_equal(nullptr, nullptr));
  // Null equals only null; an empty string is a different value.
  EXPECT_FALSE(sl::str_equal(nullptr, ""));
  EXPECT_FALSE(sl::str_equal("", nullptr));
  EXPECT_TRUE(sl::str_equal(same, same));
  EXPECT_TRUE(sl::str_equal(std::string("abc").c_str(), "abc"));
  EXPECT_FALSE(sl::str_equal("abc", "abd"));
  EXPECT_FALSE(sl::str_equal("Abc", "abc"));
  EXPECT_TRUE(sl::str_equal_nocase("Position", "POSITION"));
  EXPECT_FALSE(sl::str_equal_nocase(nullptr, "a"));
  EXPECT_TRUE(sl::str_equal_nocase(nullptr, nullptr));
  EXPECT_FALSE(sl::str_equal_nocase("POSITION0", "position"));
}

TEST(SlStrings, InterningGivesOnePointerPerText)
{
  sl::StringTable table;
  std::string a = "texcoord", b = "texcoord";
  const char* p = table.add(a.c_str());
  // The table returns its own copy, so the caller's buffer may go away.
  EXPECT_NE(p, a.c_str());
  EXPECT_EQ(table.add(b.c_str()), p);
  EXPECT_STREQ(p, "texcoord");
  EXPECT_NE(table.add("texcoord1"), p);
  // Many names survive the table's growth and stay distinct.
  std::vector<const char*> first;
  // Each name is a temporary that is gone after the call, so the later comparisons hold only if
  // the table copied it.
  for (int i = 0; i < 3000; ++i) first.push_back(table.add(("n" + std::to_string(i)).c_str()));
  for (int i = 0; i < 3000; ++i) {
    EXPECT_EQ(table.add(("n" + std::to_string(i)).c_str()), first[i]);
    EXPECT_EQ(std::string(first[i]), "n" + std::to_string(i));
  }
  EXPECT_EQ(table.add(nullptr), nullptr);
}

TEST(SlStrings, NumberHelpers)
{
  char buffer[64];
  EXPECT_EQ(sl::format_float(buffer, sizeof(buffer), 0.5f), 8);
  EXPECT_STREQ(buffer, "0.500000");
  char small[4];
  sl::format_float(small, sizeof(small), 123.5f);
  // Four bytes hold three characters and the terminator: the text is cut, not rounded.
  EXPECT_STREQ(small, "123");
  char* end;
  const char* t = "12abc";
  EXPECT_EQ(sl::str_to_int(t, &end), 12);
  EXPECT_EQ(end, t + 2);
  EXPECT_DOUBLE_EQ(sl::str_to_double("1.25e1x", &end), 12.5);
  EXPECT_EQ(*end, 'x');
}

TEST(SlMessages, GoToTheCollectorCutAndUnformatted)
{
  sltest::Collector collector;
  std::string big(5000, 'm');
  sl::message("%s", big.c_str());
  sl::message("%s", "100% sure %d");
  ASSERT_EQ(collector.messages.size(), 2u);
  // The 5000 characters are cut to 4095.
  EXPECT_EQ(collector.messages[0].size(), 4095u);
  // Percent signs in an argument must not be formatted a second time.
  EXPECT_EQ(collector.messages[1], "100% sure %d");
}

} // namespace
