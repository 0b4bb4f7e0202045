/*
 * Writes small string tables to a temporary directory, loads them into Localization and checks
 * selection, lookup, variable expansion and the logged messages. Localization keeps its locales in
 * static state, so the fixture shuts it down after each test to stop tables leaking into the next.
 * A table has to be loaded before its locale can become current, and lookups then go to that
 * locale and its fallback.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/core_Localization.h"
#include "Core/core_Utf.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

// Makes UTF-16 text comparable with plain literals. A null lookup result becomes "(null)", so a
// missing text shows up as a failed comparison and not as a crash.
std::string narrow(const char16_t* text)
{
  if (!text) return "(null)";
  char buf[1024];
  utf16_to_utf8(text, sizeof buf - 1, buf);
  return buf;
}

class LocalizationTest : public support::TempDirTest {
protected:
  void TearDown() override { Localization::shutdown(); }
  std::string table(const std::string& name, const std::string& body) { return tmp.write(name, body); }
};

TEST_F(LocalizationTest, NothingBeforeASelection)
{
  EXPECT_STREQ(Localization::current_locale().code, "??");
  EXPECT_EQ(Localization::get("ANY"), nullptr);
  char16_t out[64];
  // A variable with no text loses its dollar sign and keeps its name.
  Localization::expand_vars_utf8("Press $BTN_A!", out, 64);
  EXPECT_EQ(narrow(out), "Press BTN_A!");
}

TEST_F(LocalizationTest, TablesLoadTheirCountAndLaterTextsWin)
{
  support::CaptureLog log;
  // The body mixes CRLF and LF, a lower-case section name, a blank line, indentation and trailing
  // spaces, all of which must load. The count of 2 ends reading after BTN_A, so IGNORED is never
  // stored.
  std::string en = table("en.inf",
                         "[strings]\r\nIDI_STRINGCOUNT = 2\r\n\r\n  TITLE = \"Quillwind\"  \n"
                         "BTN_A = \"A\"\nIGNORED = \"past the count\"\n");
  ASSERT_TRUE(Localization::load_string_table("EN", nullptr, en.c_str()));
  EXPECT_TRUE(log.contains(LogLevel::Note, "Localization", "loaded 2 string(s) for locale \"EN\"\n"));
  Localization::set_locale("EN", nullptr);
  EXPECT_TRUE(log.contains("\"EN\" locale selected\n"));
  EXPECT_STREQ(Localization::current_locale().code, "EN");
  EXPECT_EQ(narrow(Localization::get("TITLE")), "Quillwind");
  EXPECT_EQ(Localization::get("IGNORED"), nullptr);

  // A second load into the same locale merges: TITLE is replaced and BTN_A survives. The line
  // without a quote does not fail the load.
  std::string more = table("more.inf", "[Strings]\nIDI_STRINGCOUNT = 2\nTITLE = \"Quillwind II\"\nbad-line-without-quote\n");
  ASSERT_TRUE(Localization::load_string_table("EN", nullptr, more.c_str()));
  EXPECT_EQ(narrow(Localization::get("TITLE")), "Quillwind II");
  EXPECT_EQ(narrow(Localization::get("BTN_A")), "A");
}

TEST_F(LocalizationTest, RegionFallsBackToItsLanguage)
{
  support::CaptureLog log;
  ASSERT_TRUE(Localization::load_string_table("EN", nullptr, table("en.inf", "[Strings]\nIDI_STRINGCOUNT = 2\nA = \"en a\"\nB = \"en b\"\n").c_str()));
  // Selecting a region that is not loaded makes its language the fallback and keeps the current locale.
  Localization::set_locale("EN", "GB");
  EXPECT_STREQ(Localization::current_locale().code, "??");
  EXPECT_FALSE(log.contains("ignoring"));
  ASSERT_TRUE(Localization::load_string_table("EN", "GB", table("gb.inf", "[Strings]\nIDI_STRINGCOUNT = 1\nA = \"gb a\"\n").c_str()));
  EXPECT_TRUE(log.contains("loaded 1 string(s) for locale \"EN.GB\"\n"));
  Localization::set_locale("EN", "GB");
  EXPECT_TRUE(log.contains("\"EN.GB\" locale selected\n"));
  EXPECT_EQ(narrow(Localization::get("A")), "gb a");
  // B is not in the EN.GB table, so the lookup goes on to EN.
  EXPECT_EQ(narrow(Localization::get("B")), "en b");

  // Neither FR nor a region of it is loaded, so the selection is refused and EN.GB stays current.
  Localization::set_locale("FR", nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "Localization", "ignoring unknown locale \"FR\"\n"));
  EXPECT_EQ(narrow(Localization::get("A")), "gb a");
}

TEST_F(LocalizationTest, VariablesExpandAndLongResultsAreCut)
{
  ASSERT_TRUE(Localization::load_string_table("EN", nullptr, table("en.inf", "[Strings]\nIDI_STRINGCOUNT = 2\nBTN_A = \"A\"\nLONG = \"0123456789\"\n").c_str()));
  Localization::set_locale("EN", nullptr);
  char16_t out[64];
  Localization::expand_vars_utf8("Press $BTN_A! to start", out, 64);
  EXPECT_EQ(narrow(out), "Press A! to start");
  Localization::expand_vars_utf8("Press $BTN_B! to start", out, 64);
  EXPECT_EQ(narrow(out), "Press BTN_B! to start");
  // The full expansion has 21 characters. A size of 8 counts the terminator, which leaves room for
  // 7.
  Localization::expand_vars_utf8("$LONG.$LONG", out, 8);
  EXPECT_EQ(narrow(out), "0123456");
  // Here the variable name is ended by the end of the text and not by punctuation.
  Localization::expand_vars_utf8("end $BTN_A", out, 64);
  EXPECT_EQ(narrow(out), "end A");
}

TEST_F(LocalizationTest, BadFilesFailWithTheirMessages)
{
  // The first body is valid, so only its file extension can cause the refusal. The other two have
  // the right extension and fail on their contents.
  struct Case {
    const char* name;
    const char* body;
    const char* message;
  } cases[] = {
      {"t.txt", "[Strings]\nIDI_STRINGCOUNT = 1\nA = \"a\"\n", "unsupported string-table format (txt)\n"},
      {"t.inf", "[Other]\nIDI_STRINGCOUNT = 1\n", "missing \"[Strings]\" line\n"},
      {"u.inf", "[Strings]\nCOUNT = 1\n", "missing IDI_STRINGCOUNT line\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps an earlier case's messages from satisfying this one.
    support::CaptureLog log;
    std::string path = table(c.name, c.body);
    EXPECT_FALSE(Localization::load_string_table("DE", nullptr, path.c_str())) << c.name;
    EXPECT_TRUE(log.contains(LogLevel::Error, "Localization", c.message)) << c.name;
    // A failure logs twice: first the specific reason, then this general line with locale and
    // path.
    EXPECT_TRUE(log.contains("failed to load string(s) for locale \"DE\" from file \"" + path + "\"\n"));
  }
  support::CaptureLog log;
  // A file that does not exist fails the same way, by returning false.
  EXPECT_FALSE(Localization::load_string_table("DE", nullptr, (tmp / "missing.inf").c_str()));
  // The failed loads left no locale behind.
  Localization::set_locale("DE", nullptr);
  EXPECT_TRUE(log.contains("ignoring unknown locale \"DE\"\n"));
}

} // namespace
