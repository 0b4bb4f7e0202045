/*
 * Checks a property set that holds at most 15 typed records, each with a key, a shortened name and
 * a value. A setter overwrites the record of its key, type included, or appends a new one. A
 * getter returns the value, or a zero or null default when the key is absent, and reports an
 * assert when the type differs. The by-name setters use the hash of the full name as key, and
 * records stay in the order they were added.
 */
#include "Engine/Game/g_PropSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/core_Hash.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

TEST(PropSet, FifteenKeysFitAndTheSixteenthIsRefused)
{
  support::CaptureLog log;
  game::PropSet s;
  for (int i = 0; i < 15; ++i) s.set_int(uint32_t(100 + i), ("k" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(s.count(), 15u);
  s.set_float(999, "sixteenth", 1.0f);
  EXPECT_EQ(s.count(), 15u);
  EXPECT_FALSE(s.has(999));
  EXPECT_EQ(log.count("cant add't more than 15 props, ignoring \"sixteenth\"\n"), 1u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "game.PropSet", "cant add't"));
  // Existing keys still update in place, keeping their position and first name.
  s.set_int(107, "renamed", 70);
  // Key 107 was the eighth added, so it sits at index 7. A full set must still accept this update,
  // and the log count staying at 1 shows that it was not refused.
  EXPECT_EQ(s.get_int(107), 70);
  EXPECT_STREQ(s.prop(7).name, "k7");
  EXPECT_EQ(log.count("cant add't"), 1u);
}

TEST(PropSet, NamesAndTextsAreCutButKeepTheirFullHashes)
{
  game::PropSet s;
  const char* long_name = "abcdefghijklmnopqrst"; // 20 characters
  const std::string text(40, 'x');
  // The text has 40 characters, of which 33 are kept, and the name 20, of which 15 are kept. Key
  // and text hash come from the uncut strings, so long names with the same first 15 characters can
  // still be told apart.
  s.set_string_by_name(long_name, (text.substr(0, 7) + "y" + text.substr(8)).c_str());
  ASSERT_EQ(s.count(), 1u);
  EXPECT_STREQ(s.prop(0).name, "abcdefghijklmno");
  EXPECT_EQ(s.prop(0).key, calc_hash(long_name));
  EXPECT_EQ(std::strlen(s.get_string(calc_hash(long_name))), 33u);
  EXPECT_EQ(std::string(s.get_string(calc_hash(long_name))), (text.substr(0, 7) + "y" + text.substr(8)).substr(0, 33));
  EXPECT_EQ(s.prop(0).value.s.hash, calc_hash((text.substr(0, 7) + "y" + text.substr(8)).c_str()));
  s.set_string_by_name(long_name, nullptr);
  // A null text is stored as an empty string, so a key that was set this way differs from an
  // absent one, for which get_string returns null.
  EXPECT_STREQ(s.get_string(calc_hash(long_name)), "");
}

TEST(PropSet, AbsentKeysGiveDefaults)
{
  game::PropSet s;
  s.set_float(1, "f", 2.5f);
  EXPECT_EQ(s.get_float(2), 0.0f);
  EXPECT_EQ(s.get_int(2), 0);
  EXPECT_EQ(s.get_string(2), nullptr);
  EXPECT_EQ(s.get_handle(2), 0u); // not InvalidHandle
  EXPECT_EQ(s.get_user_data(2), nullptr);
  Vector3 v = s.get_vector3f(2);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  s.clear();
  EXPECT_FALSE(s.has(1));
  EXPECT_EQ(s.count(), 0u);
}

TEST(PropSet, EveryTypeRoundTripsAndSurvivesAByteCopy)
{
  int anchor = 0;
  game::PropSet s;
  s.set_float(1, "f", 2.5f);
  s.set_int(2, "i", -7);
  s.set_vector3f(3, "v", 1, 2, 3);
  s.set_handle(4, "h", 0x01100005);
  s.set_user_data(5, "u", &anchor);
  s.set_handle_by_name("entity", 0x01200001);
  s.set_float_by_name("speed", 9.0f);
  game::PropSet copy;
  // The copy is read in place of the original from here on, so the records must not depend on the
  // address of the set. User data is only a pointer: what comes back is the address of anchor,
  // which the caller has to keep alive.
  std::memcpy(static_cast<void*>(&copy), &s, sizeof s);
  EXPECT_EQ(copy.get_float(1), 2.5f);
  EXPECT_EQ(copy.get_int(2), -7);
  EXPECT_EQ(copy.get_vector3f(3).z, 3.0f);
  EXPECT_EQ(copy.get_handle(4), 0x01100005u);
  EXPECT_EQ(copy.get_user_data(5), &anchor);
  EXPECT_EQ(copy.get_handle(calc_hash("entity")), 0x01200001u);
  EXPECT_EQ(copy.get_float(calc_hash("speed")), 9.0f);

  Array<uint32_t> keys, types;
  keys.add(3); // replaced, not appended to
  EXPECT_EQ(copy.get_keys_and_types(keys, types), 7u);
  ASSERT_EQ(keys.count(), 7u);
  ASSERT_EQ(types.count(), 7u);
  // The types follow the order of the setter calls, so the two by-name records come last, at
  // indexes 5 and 6.
  const uint32_t want_types[] = {game::propFloat, game::propInt, game::propVector3f, game::propHandle,
                                 game::propUserData, game::propHandle, game::propFloat};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(types[i], want_types[i]) << i;
  EXPECT_EQ(keys[0], 1u);
  EXPECT_EQ(keys[5], calc_hash("entity"));
}

TEST(PropSet, AWrongTypeReadIsReportedAndGivesTheDefault)
{
  game::PropSet s;
  s.set_float(1, "x", 4.0f);
  s.set_int(1, "x", 3); // the record changes its type
  struct Case {
    const char* expression;
    bool (*read)(const game::PropSet&);
  };
  const Case cases[] = {
      {"prop->type == propFloat", [](const game::PropSet& p) { return p.get_float(1) == 0.0f; }},
      {"prop->type == propString", [](const game::PropSet& p) { return p.get_string(1) == nullptr; }},
      {"prop->type == propVector3f", [](const game::PropSet& p) { return p.get_vector3f(1).x == 0.0f; }},
      {"prop->type == propHandle", [](const game::PropSet& p) { return p.get_handle(1) == 0; }},
      {"prop->type == propUserData", [](const game::PropSet& p) { return p.get_user_data(1) == nullptr; }},
  };
  for (const Case& c : cases) {
    // A new probe for each case starts its count at zero, which lets the check demand exactly one
    // report per wrong read.
    support::AssertProbe probe;
    EXPECT_TRUE(c.read(s)) << c.expression;
    EXPECT_EQ(probe.count(), 1u) << c.expression;
    EXPECT_TRUE(probe.reported(c.expression)) << c.expression;
  }
  // Key 1 now holds an int, so get_int cannot fail on it; a float under key 2 supplies the missing
  // wrong read. The last check shows that the failed reads left the 3 under key 1 untouched.
  support::AssertProbe probe;
  s.set_float(2, "y", 1.0f);
  EXPECT_EQ(s.get_int(2), 0);
  EXPECT_TRUE(probe.reported("prop->type == propInt"));
  EXPECT_EQ(s.get_int(1), 3);
}

} // namespace
