/*
 * Turns command line texts into options and plain arguments and compares whole results, then times
 * a stopwatch on replaceable clocks. parse() flattens a CommandLine into a Parsed value, so one
 * comparison covers both lists, their order and their values, and operator<< prints that value
 * when it differs. Response files are real files in a TempDir and must be written before the
 * CommandLine that names them is built.
 */
#include "Core/core_CommandLine.h"
#include "Core/core_Stopwatch.h"
#include "tests/support/support_FakeClock.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Options as "name=value" and plain arguments, in order, for whole-result comparisons.
struct Parsed {
  std::vector<std::string> options;
  std::vector<std::string> plain;
  bool operator==(const Parsed&) const = default;
};

// Name and value are joined with "=", whichever separator the text used: "-x:" reads "x=", while a
// bare "-x" reads "x=true".
Parsed parse(CommandLine& c)
{
  Parsed p;
  for (int i = 0; i < c.option_count(); ++i) p.options.push_back(std::string(c.option_name(i)) + "=" + c.option_value(i));
  for (int i = 0; i < c.argument_count(); ++i) p.plain.push_back(c.argument(i));
  return p;
}

std::ostream& operator<<(std::ostream& o, const Parsed& p)
{
  o << "options[";
  for (auto& s : p.options) o << "<" << s << ">";
  o << "] plain[";
  for (auto& s : p.plain) o << "<" << s << ">";
  return o << "]";
}

// The temporary stream closes at the end of the statement, so the text is on disk before a
// CommandLine reads it. Binary mode keeps "\r\n" as two bytes on each platform.
void write_file(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(CommandLine, SplitsOptionsAndPlainArguments)
{
  // Quotes group blanks only in an option's value, and they are removed there: -b="x y"z gives "x
  // yz". In a plain word they are ordinary characters, so the word still ends at the blank.
  // Options without a name are dropped.
  struct Case {
    const char* text;
    Parsed expected;
  } cases[] = {
      {"-smoketest", {{"smoketest=true"}, {}}},
      {"-startup_script:\"a=1 b=2\"", {{"startup_script=a=1 b=2"}, {}}},
      {"-level=5 -level=6", {{"level=5", "level=6"}, {}}},
      {"-x: next", {{"x="}, {"next"}}},
      {"-=3 -:4 - plain", {{}, {"plain"}}},
      {"C:\\games\\qw /dir", {{"dir=true"}, {"C:\\games\\qw"}}},
      {"\tgame.exe\r\n-a\t-b=\"x y\"z  ", {{"a=true", "b=x yz"}, {"game.exe"}}},
      {"word\"with quotes\" after", {{}, {"word\"with", "quotes\"", "after"}}},
      {"-name=\"unterminated value", {{"name=unterminated value"}, {}}},
      {"   ", {{}, {}}},
      {"", {{}, {}}},
  };
  for (const Case& c : cases) {
    CommandLine line(c.text);
    EXPECT_EQ(parse(line), c.expected) << "text: " << c.text;
  }
}

TEST(CommandLine, NamesIgnoreCaseAndTheFirstOptionWins)
{
  CommandLine line("-SmokeTest -Level=5 -level=6 -empty=");
  EXPECT_TRUE(line.has_option("smoketest"));
  EXPECT_TRUE(line.has_option("SMOKETEST"));
  EXPECT_FALSE(line.has_option("smoke"));
  EXPECT_STREQ(line.get_option("LEVEL"), "5");
  EXPECT_STREQ(line.get_option("empty"), "");
  // A missing option gives null and an option with an empty value gives "", so the caller can tell
  // them apart.
  EXPECT_EQ(line.get_option("missing"), nullptr);
  EXPECT_EQ(line.get_option(nullptr), nullptr);

  CommandLine none(nullptr);
  EXPECT_FALSE(none.has_option("smoketest"));
  EXPECT_EQ(none.argument_count(), 0);
}

TEST(CommandLine, ResponseFilesAreExpandedOnceAndInPlace)
{
  support::TempDir dir;
  std::string two_lines = dir.path() + "/two.rsp";
  std::string no_line_end = dir.path() + "/tail.rsp";
  std::string nested = dir.path() + "/nested.rsp";
  write_file(two_lines, "-a=1\r\n-b=2\n");
  write_file(no_line_end, "-c=3 tail");
  write_file(nested, "@" + two_lines + "\n");

  CommandLine line(("first @" + two_lines + " -after @" + no_line_end + " joined @missing.rsp").c_str());
  // The blank that ends an @word is swallowed with it. The first file ends in a line break that
  // takes its place, so "-b=2" and "-after" stay apart; the second has none, so "tail" runs into
  // "joined". A file that cannot be found leaves its @word as a plain argument.
  EXPECT_EQ(parse(line), (Parsed{{"a=1", "b=2", "after=true", "c=3"}, {"first", "tailjoined", "@missing.rsp"}}));
  // Each line-end character becomes one space, so "\r\n" leaves two of them after "-a=1".
  EXPECT_STREQ(line.text(), "first -a=1  -b=2 -after -c=3 tailjoined @missing.rsp");

  // A response file naming another response file is not expanded again.
  CommandLine twice(("@" + nested).c_str());
  EXPECT_EQ(parse(twice), (Parsed{{}, {"@" + two_lines}}));

  // A folder is not a response file.
  CommandLine folder(("@" + dir.path()).c_str());
  EXPECT_EQ(parse(folder), (Parsed{{}, {"@" + dir.path()}}));
}

TEST(CommandLine, OverlongTextAndWordsAreCut)
{
  std::string word(3000, 'w');
  std::string text = "-name=" + word + " " + word;
  text += std::string(20000, ' ') + "-lost";
  CommandLine line(text.c_str());
  // The rest of an overlong word is dropped rather than started as a new word, so exactly one
  // option and one argument come out.
  ASSERT_EQ(line.option_count(), 1);
  EXPECT_EQ(std::string(line.option_value(0)), std::string(CommandLine::MaxWordLength, 'w'));
  ASSERT_EQ(line.argument_count(), 1);
  EXPECT_EQ(std::string(line.argument(0)).size(), CommandLine::MaxWordLength);
  EXPECT_FALSE(line.has_option("lost")); // beyond the text limit
  EXPECT_LE(std::string(line.text()).size(), CommandLine::MaxTextLength);
}

TEST(CommandLine, CopyTakesTheExpandedResult)
{
  support::TempDir dir;
  std::string rsp = dir.path() + "/x.rsp";
  write_file(rsp, "-from_file=yes\n");
  CommandLine original(("-a @" + rsp + " plain").c_str());
  CommandLine copy(nullptr);
  copy.copy(original);
  EXPECT_EQ(parse(copy), parse(original));
  EXPECT_STREQ(copy.get_option("from_file"), "yes");
  EXPECT_STREQ(copy.text(), original.text());
  // The copy does not go back to the file.
  std::remove(rsp.c_str());
  CommandLine again(nullptr);
  again.copy(copy);
  EXPECT_STREQ(again.get_option("from_file"), "yes");
}

TEST(Stopwatch, MeasuresOnTheInjectableClock)
{
  support::FakeClock clock;
  Stopwatch w;
  w.start();
  clock.advance_us(2500);
  EXPECT_FLOAT_EQ(w.running_ms(), 2.5f);
  EXPECT_EQ(w.elapsed_us(), 2500u);
  w.stop();
  clock.advance_us(1000);
  // stop() fixes elapsed_ms at 2.5, while elapsed_us goes on reading the clock: 2500 + 1000 =
  // 3500.
  EXPECT_DOUBLE_EQ(w.elapsed_ms(), 2.5);
  EXPECT_EQ(w.elapsed_us(), 3500u);
}

TEST(Stopwatch, ClockWithoutFrequencyReadsZero)
{
  // Start and stop both read tick 42, and the frequency is 0, so an unguarded division would be 0
  // / 0.
  struct StoppedClock final : os::Clock {
    uint64_t ticks() const override { return 42; }
    uint64_t frequency() const override { return 0; }
    int64_t wall_time_us() const override { return 0; }
  } stopped;
  os::Clock* prev = os::set_clock(&stopped);
  Stopwatch w;
  w.start();
  w.stop();
  EXPECT_EQ(w.elapsed_ms(), 0.0);
  EXPECT_EQ(w.running_ms(), 0.0f);
  EXPECT_EQ(w.elapsed_us(), 0u);
  // The stopped clock lives on this stack frame and must be taken out before the test returns.
  os::set_clock(prev == &os::system_clock() ? nullptr : prev);
}
