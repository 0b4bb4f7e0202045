/*
 * Tests two registries used through static functions: da::Enum ties item names to numbers, and
 * da::TagSet gives a tag one bit of a 32-bit mask. EnumValue and TagSetValue find their type by
 * the hash of its name and fall back to Default when it is not registered. A type has to be
 * registered before its items or tags, or these are refused with an error. Much of the behaviour
 * shows only in the log, so the tests compare captured messages word for word. Registrations are
 * shared by the tests, which is why type names differ from one to the next.
 */
#include "Core/da_Enum.h"
#include "Core/da_TagSet.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/core_Hash.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using support::CaptureLog;

TEST(Enum, UnknownTypeFallsBackToDefault)
{
  CaptureLog log(5);
  da::EnumValue v(calc_hash("NoSuchEnum.X"));
  // An unknown hash still gives a usable type, so callers can read type() without a null check.
  ASSERT_NE(v.type(), nullptr);
  EXPECT_STREQ(v.type()->name(), "Default");
  char expected[64];
  snprintf(expected, sizeof expected, "unknown type [%08X], using Default\n", calc_hash("NoSuchEnum.X"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "Enum", expected));
  v.set_value(0);
  EXPECT_STREQ(v.name(), "defaultDefault");
  // A number that no item has is kept, and its name reads "<unknown>".
  v.set_value(3);
  EXPECT_STREQ(v.name(), "<unknown>");

  da::EnumValue d;
  EXPECT_EQ(d.type(), da::Enum::default_type());
  EXPECT_TRUE(da::Enum::is_registered("Default"));
}

TEST(Enum, RegistrationMessagesAndCaseRules)
{
  CaptureLog log(5);
  da::Enum::register_enum("T.Body");
  char reg[64];
  snprintf(reg, sizeof reg, "\"T.Body\" registered (%08X)\n", calc_hash("T.Body"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "Enum", reg)); // traces arrive as notes
  da::Enum::register_enum("T.Body");
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Enum", "\"T.Body\" already registered, ignoring registration\n"));

  da::Enum::register_item("T.Body", 2, "bodyDynamic");
  da::Enum::register_item("T.Body", 1, "bodyStatic");
  EXPECT_TRUE(log.contains("registered 2 as \"bodyDynamic\" in \"T.Body\"\n"));

  // A second definition keeps the first number, warns, and still traces the offered one.
  log.clear();
  da::Enum::register_item("T.Body", 7, "BODYDYNAMIC");
  ASSERT_EQ(log.lines().size(), 2u);
  // The two spellings count as one item because item names are matched without regard to case. The
  // first number, 2, stays in force.
  EXPECT_EQ(log.lines()[0].text, "ignoring re-definition of \"BODYDYNAMIC\" in \"T.Body\" (from 2 to 7)\n");
  EXPECT_EQ(log.lines()[1].text, "registered 7 as \"BODYDYNAMIC\" in \"T.Body\"\n");

  da::EnumValue v(calc_hash("T.Body"));
  v.set("BODYDYNAMIC");
  EXPECT_EQ(v.value(), 2);
  EXPECT_STREQ(v.name(), "bodyDynamic");
  // Type names keep their case: "t.body" is another (unknown) type.
  EXPECT_FALSE(da::Enum::is_registered("t.body"));

  log.clear();
  v.set("bodyFloating");
  // A failed set changes nothing: the value is still 2 from the assignment before.
  EXPECT_EQ(v.value(), 2);
  EXPECT_TRUE(log.contains(LogLevel::Error, "Enum", "unknown item \"bodyFloating\" of \"T.Body\", ignoring assignment\n"));

  da::Enum::register_item("T.NotThere", 1, "x");
  EXPECT_TRUE(log.contains(LogLevel::Error, "Enum", "unknown enum \"T.NotThere\", ignoring item \"x\" registration\n"));

  // set_type keeps the number.
  v.set_type(calc_hash("Default"));
  EXPECT_EQ(v.value(), 2);
  EXPECT_STREQ(v.type()->name(), "Default");
}

TEST(Enum, ItemNamesAreCutTo31CharactersForMatching)
{
  CaptureLog log;
  da::Enum::register_enum("T.Long");
  // The 26 letters and "01234" make 31 characters, so "_first" plays no part in the match. The
  // other spelling below has the same 31 apart from case and finds this item.
  da::Enum::register_item("T.Long", 5, "abcdefghijklmnopqrstuvwxyz01234_first");
  da::EnumValue v(calc_hash("T.Long"));
  v.set("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_other");
  EXPECT_EQ(v.value(), 5);
}

TEST(Enum, SixtyFifthItemIsRefusedAndEqualNumbersNameTheFirstInTableOrder)
{
  CaptureLog log;
  da::Enum::register_enum("T.Full");
  // Static storage keeps the names valid after the test ends, as the items stay registered.
  static char names[65][8];
  // Items 0 to 63 fill the table; the one numbered 64 is the 65th and is refused.
  for (int i = 0; i < 65; ++i) {
    snprintf(names[i], sizeof names[i], "i%d", i);
    da::Enum::register_item("T.Full", i, names[i]);
  }
  EXPECT_TRUE(log.contains(LogLevel::Error, "Enum", "failed to register 64 as \"i64\" in \"T.Full\"\n"));
  EXPECT_EQ(da::Enum::find("T.Full")->find_item("i64"), nullptr);

  da::Enum::register_enum("T.Same");
  da::Enum::register_item("T.Same", 1, "one");
  da::Enum::register_item("T.Same", 1, "uno");
  const da::Enum* e = da::Enum::find("T.Same");
  const char* first = nullptr;
  for (uint32_t i = 0; i < da::Enum::MaxItems && !first; ++i) { // table order decides, not registration order
    const auto& s = e->items().slots()[i];
    // A slot with a zero key is empty and is passed over. The first slot in use that holds 1 gives
    // the name that v.name() must return.
    if (s.key && s.value.value == 1) first = s.value.name;
  }
  da::EnumValue v(e->hash());
  v.set_value(1);
  EXPECT_STREQ(v.name(), first);
}

TEST(Enum, NullNamesAreAsserted)
{
  // The probe records the failed checks, so the test can go on after a null name and look for the
  // argument's name in the reports.
  support::AssertProbe probe;
  da::Enum::register_enum(nullptr);
  da::Enum::register_item("Default", 1, nullptr);
  EXPECT_TRUE(probe.reported("type_name"));
  EXPECT_TRUE(probe.reported("item_name"));
}

// Loading many values of a set nobody registered says so once for that set, not once per value.
TEST(TagSet, UnknownSetIsReportedOncePerSet)
{
  CaptureLog log(5);
  // A new value is made in each round, so the memory of what was reported must lie outside the
  // value objects.
  for (int i = 0; i < 1024; ++i) {
    da::TagSetValue v(calc_hash("T.NeverRegistered"));
    EXPECT_EQ(v.type(), da::TagSet::default_set());
  }
  // A second missing set must still be reported, so the rule is once per set and not once overall.
  da::TagSetValue other(calc_hash("T.AlsoMissing"));
  char first[64], second[64];
  snprintf(first, sizeof first, "unknown type [%08X], using Default\n", calc_hash("T.NeverRegistered"));
  snprintf(second, sizeof second, "unknown type [%08X], using Default\n", calc_hash("T.AlsoMissing"));
  EXPECT_EQ(log.count(first), 1u);
  EXPECT_EQ(log.count(second), 1u);
  EXPECT_EQ(log.count("unknown type ["), 2u);
}

TEST(TagSet, BitsParsingAndWriting)
{
  CaptureLog log(5);
  da::TagSet::register_set("T.Groups");
  // Bits follow the order of registration: a is 1, b is 2 and c is 4, which the trace prints in
  // hexadecimal.
  for (const char* t : {"a", "b", "c"}) da::TagSet::register_tag("T.Groups", t);
  EXPECT_TRUE(log.contains("registered tag \"c\" (00000004) in \"T.Groups\"\n"));

  // The table shows that ';', ',' and '|' separate alike and that blanks around them are ignored.
  // Unknown tags add nothing ("a, x, y" gives 1), '*' sets all 32 bits, and case counts, so "A"
  // gives 0.
  struct Case {
    const char* list;
    uint32_t mask;
  } cases[] = {{"a", 1}, {"b", 2}, {"c", 4}, {"a;c", 5}, {"c,a", 5}, {"b | c", 6}, {"a, x, y", 1},
               {"x;y", 0}, {"", 0}, {"*", 0xFFFFFFFFu}, {"A", 0}};
  for (const Case& c : cases) EXPECT_EQ(da::TagSet::parse("T.Groups", c.list), c.mask) << c.list;
  EXPECT_EQ(da::TagSet::parse("T.NoGroups", "a"), 0u);

  da::TagSetValue v(calc_hash("T.Groups"));
  v.set("c;a");
  EXPECT_EQ(v.mask(), 5u);
  EXPECT_STREQ(v.to_string(), "a,c"); // table order
  // add_list keeps what is there: 5 with bit 2 added is 7.
  v.add_list("b");
  EXPECT_EQ(v.mask(), 7u);
  v.set("*");
  EXPECT_EQ(v.mask(), 0xFFFFFFFFu);
  v.set("b");
  // set replaced the full mask with 2, but set_mask adds its bits to the present ones: 2 | 1 is 3.
  v.set_mask(1);
  EXPECT_EQ(v.mask(), 3u);
  EXPECT_TRUE(v.has(2));
  EXPECT_FALSE(v.has(4));
  da::TagSetValue w;
  w.copy(v);
  EXPECT_EQ(w.mask(), 3u);
  EXPECT_EQ(w.type(), v.type());
  EXPECT_STREQ(da::TagSetValue(calc_hash("T.Groups"), 0).to_string(), "");

  EXPECT_TRUE(da::TagSet::has_tag("T.Groups", "b"));
  // '*' passes as a tag of a registered set, but not of an unknown one, as the last of these
  // checks shows.
  EXPECT_TRUE(da::TagSet::has_tag("T.Groups", "*"));
  EXPECT_FALSE(da::TagSet::has_tag("T.Groups", "B"));
  EXPECT_FALSE(da::TagSet::has_tag("T.NoGroups", "*"));

  log.clear();
  // Registering b again warns and keeps its bit, so masks made earlier still mean the same.
  da::TagSet::register_tag("T.Groups", "b");
  EXPECT_TRUE(log.contains(LogLevel::Warning, "TagSet", "re-definition of \"b\" in \"T.Groups\"\n"));
  EXPECT_TRUE(log.contains("registered tag \"b\" (00000002) in \"T.Groups\"\n"));
  EXPECT_EQ(da::TagSet::parse("T.Groups", "b"), 2u);
}

TEST(TagSet, ThirtyThirdTagIsRefusedInsteadOfSharingABit)
{
  CaptureLog log;
  da::TagSet::register_set("T.Many");
  static char names[33][8];
  // A mask has 32 bits: t0 to t31 take them, t31 the topmost, and nothing is left for t32.
  for (int i = 0; i < 33; ++i) {
    snprintf(names[i], sizeof names[i], "t%d", i);
    da::TagSet::register_tag("T.Many", names[i]);
  }
  EXPECT_EQ(da::TagSet::parse("T.Many", "t31"), 0x80000000u);
  EXPECT_FALSE(da::TagSet::has_tag("T.Many", "t32"));
  EXPECT_EQ(da::TagSet::parse("T.Many", "t32"), 0u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "TagSet", "ignoring tag \"t32\" registration"));
  da::TagSetValue v(calc_hash("T.Many"));
  v.set("t0");
  // Had t32 been given bit 0 again, its name could turn up beside t0 here.
  EXPECT_STREQ(v.to_string(), "t0");
}

TEST(TagSet, UnregisterStartsNumberingAgainAndUnknownSetsFallBack)
{
  CaptureLog log(5);
  da::TagSet::register_set("T.Re");
  da::TagSet::register_tag("T.Re", "x");
  da::TagSet::register_tag("T.Re", "y");
  // The set itself stays registered and just loses its tags. y had bit 2 before and gets bit 1
  // when it is added again, so a mask kept from before would now mean something else.
  da::TagSet::unregister_tags("T.Re");
  EXPECT_TRUE(log.contains("un-registered tags in \"T.Re\"\n"));
  EXPECT_FALSE(da::TagSet::has_tag("T.Re", "x"));
  da::TagSet::register_tag("T.Re", "y");
  EXPECT_EQ(da::TagSet::parse("T.Re", "y"), 1u);

  da::TagSet::unregister_tags("T.Gone");
  EXPECT_TRUE(log.contains(LogLevel::Error, "TagSet", "unknown tag-set \"T.Gone\", ignoring tags un-registration\n"));
  da::TagSet::register_tag("T.Gone", "z");
  EXPECT_TRUE(log.contains(LogLevel::Error, "TagSet", "unknown tag-set \"T.Gone\", ignoring tag \"z\" registration\n"));

  // The mask is stored as given even though the set is unknown. Default has no tag for the bits of
  // 6, so the text is empty.
  da::TagSetValue v(calc_hash("T.Gone"), 6);
  EXPECT_EQ(v.type(), da::TagSet::default_set());
  EXPECT_EQ(v.mask(), 6u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "TagSet", "using Default"));
  EXPECT_STREQ(v.to_string(), "");
  // Changing the set leaves the mask alone, though its bits may now stand for other tags.
  v.set_type(calc_hash("T.Re"));
  EXPECT_EQ(v.mask(), 6u);
  EXPECT_STREQ(v.type()->name(), "T.Re");
}

TEST(TagSet, LongListsAreCutNotOverrun)
{
  CaptureLog log;
  da::TagSet::register_set("T.Cut");
  da::TagSet::register_tag("T.Cut", "k");
  // 370 characters plus ",k" make 372, so k is still read; the long unknown tag before it is
  // skipped.
  std::string list(370, 'q');
  list += ",k"; // fits within 380 characters
  EXPECT_EQ(da::TagSet::parse("T.Cut", list.c_str()), 1u);
  std::string far(400, 'q');
  far += ",k"; // beyond the 380 characters read
  EXPECT_EQ(da::TagSet::parse("T.Cut", far.c_str()), 0u);
}

} // namespace
