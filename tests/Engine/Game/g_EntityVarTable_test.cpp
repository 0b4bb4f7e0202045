/*
 * Checks the table that stores number and string variables by name hash and entity index. The
 * tests set, overwrite and remove values, then read them back after removals and growth, and
 * compare the printed form of one entity's variables. Names are registered apart from values and
 * are needed just for printing.
 */
#include "Engine/Game/g_EntityVarTable.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/core_Hash.h"
#include "tests/support/support_CaptureLog.h"

namespace {

TEST(EntityVarTable, NumbersAndStringsPerEntity)
{
  game::EntityVarTable t("EntityVar");
  const uint32_t hp = calc_hash("hp"), name = calc_hash("name");
  float f = -1.0f;
  // A failed read must not touch the output, so callers can preset a default.
  EXPECT_FALSE(t.get_number(5, hp, &f));
  EXPECT_EQ(f, -1.0f); // untouched
  t.set_number(5, hp, 10.0f);
  t.set_number(5, hp, 25.0f);
  t.set_number(6, hp, 3.0f);
  EXPECT_TRUE(t.get_number(5, hp, &f));
  EXPECT_EQ(f, 25.0f);
  // A null output is allowed and turns the read into a plain test for presence.
  EXPECT_TRUE(t.get_number(5, hp, nullptr));
  EXPECT_EQ(t.count(5), 1u);

  struct Case {
    const char* text;
    const char* stored;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxyz0"}, // 30 characters keep 27
      {nullptr, ""},
      {"", ""},
      {"pilot", "pilot"},
  };
  for (const Case& c : cases) {
    t.set_string(5, name, c.text);
    const char* got = nullptr;
    ASSERT_TRUE(t.get_string(5, name, &got));
    EXPECT_STREQ(got, c.stored);
  }
  // Numbers and strings count together. Setting "name" four times left one entry, so "hp" and
  // "name" make 2.
  EXPECT_EQ(t.count(5), 2u);
  // Entity index 0 is a real entity: (hash, 0) is a valid key.
  t.set_number(0, hp, 1.0f);
  EXPECT_TRUE(t.get_number(0, hp, &f));
  EXPECT_EQ(f, 1.0f);

  // Removal goes by entity index, so entities 6 and 0 keep their values under the same name.
  t.remove_all(5);
  EXPECT_EQ(t.count(5), 0u);
  EXPECT_FALSE(t.get_number(5, hp, nullptr));
  EXPECT_FALSE(t.get_string(5, name, nullptr));
  EXPECT_TRUE(t.get_number(6, hp, &f));
  EXPECT_EQ(f, 3.0f);
  EXPECT_EQ(t.count(0), 1u);
}

TEST(EntityVarTable, VariablesBehindRemovedEntriesAreStillFound)
{
  game::EntityVarTable t("EntityVar");
  const uint32_t hp = calc_hash("hp");
  // Every entity's "hp" shares one home bucket: entity 1's lies behind entity 0's and so on.
  for (uint32_t e = 0; e < 6; ++e) t.set_number(e, hp, float(e));
  // Leaves gaps at the start and in the middle of the shared chain. A look-up that stopped at an
  // emptied entry would lose 1, 3, 4 and 5.
  t.remove_all(2);
  t.remove_all(0);
  for (uint32_t e : {1u, 3u, 4u, 5u}) {
    float f = -1;
    EXPECT_TRUE(t.get_number(e, hp, &f)) << e;
    EXPECT_EQ(f, float(e));
  }
  // Re-entering a removed pair and growing the table keep everything reachable.
  for (uint32_t e = 6; e < 200; ++e) t.set_number(e, hp, float(e));
  t.set_number(2, hp, 22.0f);
  // Starts at 1 because entity 0 was removed and not entered again; the check after the loop
  // covers it.
  for (uint32_t e = 1; e < 200; ++e) {
    float f = -1;
    EXPECT_TRUE(t.get_number(e, hp, &f)) << e;
    EXPECT_EQ(f, e == 2 ? 22.0f : float(e));
  }
  EXPECT_FALSE(t.get_number(0, hp, nullptr));
}

TEST(EntityVarTable, NamesRegisterOnceAndDumpInBothForms)
{
  support::CaptureLog log(5);
  game::EntityVarTable t("EntityVar");
  EXPECT_EQ(t.register_number_var("hp"), calc_hash("hp"));
  EXPECT_EQ(t.register_number_var("hp"), calc_hash("hp"));
  t.register_number_var("callsign");
  // The second registration returns the same hash but logs nothing.
  EXPECT_EQ(log.count("\"hp\" number-var registered\n"), 1u);
  EXPECT_TRUE(log.contains(LogLevel::Note, "EntityVar", "\"callsign\" number-var registered\n"));

  t.set_number(9, calc_hash("hp"), 12.5f);
  // No name is registered for this hash, so the dump has to show it as eight hex digits in
  // brackets.
  t.set_number(9, 0x00ABCDEFu, 3.0f);
  t.set_string(9, calc_hash("callsign"), "Kestrel");
  t.set_string(9, 0x1234ABCDu, "raw");
  t.set_number(8, calc_hash("hp"), 1.0f); // another entity's: not printed
  log.clear();
  t.dump(9, 4);
  std::string printed;
  for (const auto& l : log.lines())
    if (l.level == LogLevel::Print) printed += l.text;
  // Numbers come before strings; within each, bucket order.
  const std::string numbers_a = "      hp           = 12.50\n", numbers_b = "      [00ABCDEF] = 3.00\n";
  const std::string strings_a = "      callsign     = \"Kestrel\"\n", strings_b = "      [1234ABCD] = \"raw\"\n";
  for (const std::string& line : {numbers_a, numbers_b, strings_a, strings_b})
    EXPECT_NE(printed.find(line), std::string::npos) << line << "in\n" << printed;
  // The later of the two number lines has to stand before the earlier of the two string lines. The
  // order inside a group is left open, as it depends on the buckets.
  EXPECT_LT(std::max(printed.find(numbers_a), printed.find(numbers_b)),
            std::min(printed.find(strings_a), printed.find(strings_b)));
  // The 1.00 belongs to entity 8, and neither 12.50 nor 3.00 contains that text.
  EXPECT_EQ(printed.find("1.00"), std::string::npos);
}

} // namespace
