/*
 * Checks the small "key = value" text format and the scratch pad file built on it. Texts are
 * parsed into an ordered list of entries, where a section name becomes a prefix of the key, and
 * are then looked up by that full key. The scratch pad test drives one shared instance through a
 * sequence of file versions; each step depends on the value and file time left by the one before.
 * File times are set explicitly, so the test need not wait for the clock.
 */
#include "Core/core_SimpleConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/core_Core.h"
#include "Core/core_ScratchPad.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the entries into strings of their own, because the parsed config is destroyed on return.
// Entry order is kept, so the comparisons check it as well.
Pairs read(const char* text)
{
  SimpleConfig c;
  EXPECT_TRUE(c.parse(text));
  Pairs out;
  for (uint32_t i = 0; i < c.count(); ++i) out.emplace_back(c.entry(i).key.c_str(), c.entry(i).value.c_str());
  return out;
}

TEST(SimpleConfig, Texts)
{
  // A repeated key keeps its place and first spelling but takes the last value: "X = 1, x = 3"
  // gives X with 3. A value may start on the next line, yet an immediate ";" leaves it empty.
  const struct {
    const char* text;
    Pairs want;
  } cases[] = {
      {"a = 1; b = \"two words\"; c = yes", {{"a", "1"}, {"b", "two words"}, {"c", "yes"}}},
      {"cam { fov = 60 }", {{"cam.fov", "60"}}},
      {"cam { fov = 60; near=0.1 } far = 9", {{"cam.fov", "60"}, {"cam.near", "0.1"}, {"far", "9"}}},
      {"x = 1\nx = 2", {{"x", "2"}}},
      {"X = 1, x = 3", {{"X", "3"}}},
      {"a = ; b = 2", {{"a", ""}, {"b", "2"}}},
      {"a =\n   5", {{"a", "5"}}},
      {"a = 1 // one\nb = 2", {{"a", "1"}, {"b", "2"}}},
      {"a = 1// glued comment\nb = 2", {{"a", "1"}, {"b", "2"}}},
      {"// only a comment", {}},
      {"s = \"line one\nline two\"\nt = 1", {{"s", "line one\nline two"}, {"t", "1"}}},
      {"q = \"say \\\"hi\\\"\"", {{"q", "say \"hi\""}}},
      {"a = 1\nb = 2\nc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"one { a = 1 } two { a = 2 }", {{"one.a", "1"}, {"two.a", "2"}}},
      {"tail = 7", {{"tail", "7"}}},
      {"level=5 speed=fast", {{"level", "5"}, {"speed", "fast"}}},
      {"s = \"quoted\" t = 2", {{"s", "quoted"}, {"t", "2"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.want) << c.text;
}

TEST(SimpleConfig, Lookups)
{
  SimpleConfig c;
  EXPECT_FALSE(c.parse(nullptr));
  // Mixed-case YES and True check that truth words ignore case, as the CAM.FOV lookup does for
  // keys.
  ASSERT_TRUE(c.parse("a = 1.5; on = YES; t = True; f = no; cam { fov = 60 }"));
  EXPECT_TRUE(c.has("CAM.FOV"));
  EXPECT_STREQ(c.get_string("CAM.FOV"), "60");
  EXPECT_FLOAT_EQ(c.get_float("a"), 1.5f);
  EXPECT_TRUE(c.get_bool("on"));
  EXPECT_TRUE(c.get_bool("t"));
  EXPECT_FALSE(c.get_bool("f"));
  EXPECT_STREQ(c.get_string("missing"), "");
  // Plain equality is enough, since a missing key must give exactly zero.
  EXPECT_EQ(c.get_float("missing"), 0.0f);
  EXPECT_FALSE(c.get_bool("missing"));
  ASSERT_EQ(c.section_count(), 1u);
  EXPECT_STREQ(c.section(0), "cam");
  // A new text replaces everything.
  ASSERT_TRUE(c.parse("b = 2"));
  EXPECT_FALSE(c.has("a"));
  EXPECT_EQ(c.section_count(), 0u);
}

TEST(SimpleConfig, LongTextsAreReadWholeAndLongPiecesCut)
{
  std::string text;
  // The lines add up to 10 * 7 + 90 * 9 + 200 * 11 = 3080 characters, just over the 3000 asserted
  // next.
  for (int i = 0; i < 300; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  ASSERT_GT(text.size(), 3000u);
  SimpleConfig c;
  ASSERT_TRUE(c.parse(text.c_str()));
  EXPECT_EQ(c.count(), 300u);
  EXPECT_STREQ(c.get_string("k299"), "299");

  std::string long_value(400, 'v');
  std::string long_key(100, 'k');
  ASSERT_TRUE(c.parse((long_key + " = " + long_value).c_str()));
  ASSERT_EQ(c.count(), 1u);
  // Overlong pieces are shortened rather than refused: the 100-character key keeps 59 and the
  // 400-character value 251.
  EXPECT_EQ(c.entry(0).key.length(), 59u);
  EXPECT_EQ(c.entry(0).value.length(), 251u);
}

TEST(ScratchPad, LoadsBesideTheProgramAndReloadsWhenTheFileTimeChanges)
{
  support::TempDir tmp;
  support::CaptureLog log(5);
  // File times in the future: later than whatever version the pad may already hold.
  const time_t base = time(nullptr) + 100000;
  std::string pad = tmp.write("scratchpad.txt", "speed = 3");
  ASSERT_TRUE(support::set_mtime(pad, base));
  Core::instance().set_pin_main_thread(false);
  // No such program file is created; the path serves to name the directory in which the pad is
  // found.
  std::string exe = tmp / "game";
  Core::instance().initialize(nullptr, exe.c_str(), nullptr);

  SimpleConfig& sp = ScratchPad::instance();
  EXPECT_STREQ(sp.get_string("speed"), "3");
  EXPECT_TRUE(log.contains("scratchpas loaded from \"" + pad + "\"\n"));
  ScratchPad::check_reload(2.0f); // finish any countdown left from before

  // A change within the second is seen only when the second has run out.
  tmp.write("scratchpad.txt", "speed = 4");
  ASSERT_TRUE(support::set_mtime(pad, base + 100));
  // The elapsed times add up: 0.5 leaves the second unfinished, and the 0.6 after it brings the
  // sum to 1.1, so the file is looked at.
  ScratchPad::check_reload(0.5f);
  EXPECT_STREQ(sp.get_string("speed"), "3");
  ScratchPad::check_reload(0.6f);
  EXPECT_STREQ(sp.get_string("speed"), "4");
  EXPECT_TRUE(log.contains(LogLevel::Note, "ScratchPad", "re-loaded from \"" + pad + "\"\n"));

  // Same time: not read again, even though the bytes differ.
  tmp.write("scratchpad.txt", "speed = 5");
  // Writing changed the file time, so it is put back to the value already seen; otherwise this
  // would count as a change.
  ASSERT_TRUE(support::set_mtime(pad, base + 100));
  ScratchPad::check_reload(1.5f);
  EXPECT_STREQ(sp.get_string("speed"), "4");

  // A file beyond 4095 bytes is read up to that length.
  std::string big = "first = 1\n" + std::string(5000, ' ') + "late = 2\n";
  // The first line takes 10 bytes and the blanks 5000, so "late" begins at offset 5010, well past
  // the limit.
  tmp.write("scratchpad.txt", big);
  ASSERT_TRUE(support::set_mtime(pad, base + 200));
  ScratchPad::check_reload(1.5f);
  EXPECT_STREQ(sp.get_string("first"), "1");
  EXPECT_FALSE(sp.has("late"));

  // Driven by the core while auto-reload is on.
  tmp.write("scratchpad.txt", "speed = 6");
  ASSERT_TRUE(support::set_mtime(pad, base + 300));
  Core::instance().set_autoreload(true);
  EXPECT_TRUE(log.contains("auto-reload enabled\n"));
  // No direct check_reload call here: the new value can arrive only through the core's update.
  Core::instance().update(1100.0f);
  // The core is shared by the process, so polling is switched off before later tests use it.
  Core::instance().set_autoreload(false);
  EXPECT_STREQ(sp.get_string("speed"), "6");
  Core::instance().uninitialize();
}

} // namespace
