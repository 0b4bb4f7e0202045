/*
 * Checks the exact text that the debugger, standard stream, file and console forms make of a log
 * line, and where the file output puts its files. The forms table holds the expected texts by
 * level, and one test runs each row through a member function pointer on the outputs and through
 * format_console_line. Debugger text arrives in one global string by way of debug_sink, so tests
 * clear it before they look. The file tests work in a fresh folder and set XDG_STATE_HOME and HOME
 * to steer where the user's copy lands.
 */
#include "Core/dbg_DebugLogOutput.h"
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"
#include "Core/dbg_StdLogOutput.h"
#include "tests/support/support_Env.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Op = void (LogOutput::*)(const char*, const char*);

// op points to a member of the base class, so one row can be applied to any output and still reach
// its override. An empty std_out text means that the stream output ignores that level.
struct Form {
  const char* level;
  Op op;
  const char* debug;
  const char* std_out;
  const char* file;
  const char* console;
  LogLevel console_level;
};

// One row per level: what each output makes of channel "Core" and the text "up 1\n" at frame 7.
const Form forms[] = {
    {"note", &LogOutput::note, "Note(Core) > up 1\n", "", "0007[i] Core            > up 1\n",
     "[i] Core            > up 1\n", LogLevel::Note},
    {"warning", &LogOutput::warning, "Warning(Core) > up 1\n", "", "0007[W] Core            > up 1\n",
     "[W] Core            > up 1\n", LogLevel::Warning},
    {"error", &LogOutput::error, "ERROR(Core) > up 1\n", "ERROR(Core) > up 1\n", "0007[E] Core            > up 1\n",
     "[E] Core            > up 1\n", LogLevel::Error},
    {"fatal", &LogOutput::fatal, "FATAL!!!(Core) > up 1\n", "FATAL!!!(Core) > up 1\n",
     "0007[F] Core            > up 1\n", "[F] Core            > up 1\n", LogLevel::Fatal},
};

// Global because DebugLogOutput takes its sink as a plain function pointer. The sink appends, so
// text stays here until a test clears it.
std::string g_debug_text;
void debug_sink(const char* t) { g_debug_text += t; }
// attached and detached are the two answers to the output's question whether a debugger is
// listening.
bool attached() { return true; }
bool detached() { return false; }

// Flushes first so that buffered writes are seen, then returns the whole content from the start.
// Reading up to the end leaves the position there, so the caller may go on writing and the next
// call returns old and new text together.
std::string read_stream(FILE* f)
{
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

using support::read_file;

// Leaves out names with a leading dot, which covers "." and ".." too. A folder that cannot be
// opened gives an empty list, and the order is whatever readdir yields.
std::vector<std::string> list_dir(const std::string& path)
{
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(LogOutputForms, EachLevelOnEachOutput)
{
  for (const Form& f : forms) {
    SCOPED_TRACE(f.level);

    g_debug_text.clear();
    DebugLogOutput dbg(&debug_sink, &attached);
    dbg.open();
    // Drops anything open may have written, so the check below sees the message alone.
    g_debug_text.clear();
    (dbg.*f.op)("Core", "up 1\n");
    EXPECT_EQ(g_debug_text, "") << "disabled";
    dbg.set_enabled(true);
    (dbg.*f.op)("Core", "up 1\n");
    EXPECT_EQ(g_debug_text, f.debug);

    FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    StdLogOutput std_out(tmp);
    (std_out.*f.op)("Core", "up 1\n");
    // Nothing may be written while the output is off. The later read returns the full content, so
    // it would also show a line that slipped in here.
    EXPECT_EQ(read_stream(tmp), "") << "disabled";
    std_out.set_enabled(true);
    (std_out.*f.op)("Core", "up 1\n");
    EXPECT_EQ(read_stream(tmp), f.std_out);
    std::fclose(tmp);

    char line[256];
    format_console_line(line, sizeof line, f.console_level, "Core", "up 1\n");
    EXPECT_STREQ(line, f.console);
  }
}

// Channels are padded to 16 columns but not cut: the one with 20 characters pushes the ">" to the
// right. A null channel becomes 16 blanks, and the Print level drops both tag and channel.
TEST(LogOutputForms, ConsoleFormKeepsLongChannelsAndCutsToTheBuffer)
{
  char line[64];
  format_console_line(line, sizeof line, LogLevel::Trace, "AVeryLongChannelName", "t\n");
  EXPECT_STREQ(line, "[i] AVeryLongChannelName> t\n");
  format_console_line(line, sizeof line, LogLevel::Print, "ignored", "plain\n");
  EXPECT_STREQ(line, "plain\n");
  format_console_line(line, sizeof line, LogLevel::Error, nullptr, "x\n");
  EXPECT_STREQ(line, "[E]                 > x\n");
  std::string big(100, 'z');
  // The result is the length actually written, 15 in a buffer of 16, and not the length the full
  // line would have had. The cut falls inside the padding: 4 for the tag, 1 for the channel, 10
  // blanks.
  size_t n = format_console_line(line, 16, LogLevel::Note, "C", big.c_str());
  EXPECT_EQ(n, 15u);
  EXPECT_EQ(std::string(line), "[i] C          ");
}

// The clear command goes out at open and needs a debugger, just as messages do. Opening the loud
// output twice must still send it once.
TEST(DebugLogOutput, WritesNothingWithoutADebuggerAndClearsTheViewerOnce)
{
  g_debug_text.clear();
  DebugLogOutput quiet(&debug_sink, &detached);
  quiet.set_enabled(true);
  quiet.open();
  quiet.note("C", "n\n");
  quiet.print("p\n");
  EXPECT_EQ(g_debug_text, "");

  DebugLogOutput loud(&debug_sink, &attached);
  loud.set_enabled(true);
  loud.open();
  loud.open();
  loud.print("p\n");
  EXPECT_EQ(g_debug_text, "DBGVIEWCLEAR\np\n");
}

TEST(DebugLogOutput, CutsLinesAt4095)
{
  g_debug_text.clear();
  DebugLogOutput dbg(&debug_sink, &attached);
  dbg.set_enabled(true);
  dbg.open();
  g_debug_text.clear();
  std::string big(5000, 'y');
  dbg.warning("C", big.c_str());
  // The limit covers the whole line: 13 characters of prefix leave room for 4082 of the 5000.
  EXPECT_EQ(g_debug_text.size(), 4095u);
  EXPECT_EQ(g_debug_text.substr(0, 13), "Warning(C) > ");
}

// The three quiet levels are checked before the error, since read_stream returns all that was
// written so far. The cut includes the prefix, so 11 of the 1023 characters belong to "ERROR(C) >
// ".
TEST(StdLogOutput, IgnoresPrintsNotesAndWarningsAndCutsAt1023)
{
  FILE* tmp = std::tmpfile();
  StdLogOutput out(tmp);
  out.set_enabled(true);
  out.print("p\n");
  out.note("C", "n\n");
  out.warning("C", "w\n");
  EXPECT_EQ(read_stream(tmp), "");
  std::string big(3000, 'e');
  out.error("C", big.c_str());
  std::string got = read_stream(tmp);
  EXPECT_EQ(got.size(), 1023u);
  EXPECT_EQ(got.substr(0, 12), "ERROR(C) > e");
  std::fclose(tmp);
}

// Runs in a fresh working folder with the user folders pointed into it; restores both afterwards.
class FileLogOutputTest : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    // The log is process-wide, so outputs left by an earlier test are dropped before this one adds
    // its own.
    Log::close();
  }
  void TearDown() override
  {
    Log::close();
    support::InTempDirTest::TearDown();
  }

  // Rebuilds the name the local file should get. A host "box" gives "Tarnis[box].log"; a host name
  // longer than 15 characters is left out altogether and gives "Tarnis[].log".
  static std::string local_name()
  {
    char host[256] = {};
    // One byte less than the buffer, which starts zeroed, so the name is terminated even if
    // gethostname cuts it without doing so.
    gethostname(host, sizeof host - 1);
    std::string h = strlen(host) <= 15 ? host : "";
    return "Tarnis[" + h + "].log";
  }

  support::SavedEnv _env{"XDG_STATE_HOME", "HOME"};
};

TEST_F(FileLogOutputTest, ShortRunLeavesBothFilesWithFrameNumberedLines)
{
  setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  setenv("HOME", (tmp / "home").c_str(), 1);
  const uint32_t file_class = log_output_class_hash("FileLogOutput");
  LogOutput* out = Log::add_output(file_class);
  ASSERT_NE(out, nullptr);
  Log::enable_output(file_class, true);
  Log::open();
  // Frame numbers are padded to four digits but not cut: 7 is written as "0007", 123456 in full.
  Log::set_frame(7);
  Log::note("Core", "up 1\n");
  Log::set_frame(123456);
  Log::error("Core", "late\n");
  Log::print("plain\n");
  // Copied into a string before the close, because closing the log destroys the output that holds
  // the path.
  std::string user_path = static_cast<FileLogOutput*>(out)->user_file_path();
  Log::close();

  // Read after the close, when everything written has reached the file. The plain print must stand
  // at the start of its line, without frame number or tag.
  std::string local = read_file(tmp / local_name());
  EXPECT_NE(local.find("[i] Log             > [dev] session open at "), std::string::npos) << local;
  EXPECT_NE(local.find("0007[i] Core            > up 1\n"), std::string::npos) << local;
  EXPECT_NE(local.find("123456[E] Core            > late\n"), std::string::npos) << local;
  EXPECT_NE(local.find("\nplain\n"), std::string::npos) << local;
  EXPECT_NE(local.find("Tarnis alive and kicking!\n"), std::string::npos);

  std::vector<std::string> user = list_dir(tmp / "state/tarnis");
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(tmp / ("state/tarnis/" + user[0]), user_path);
  // "<exe>--YYYY-MM-DD--hh-mm-ss'mmm.log", the executable being this test binary.
  EXPECT_THAT(user[0], testing::MatchesRegex(
      "core_tests--[0-9]{4}-[0-9]{2}-[0-9]{2}--[0-9]{2}-[0-9]{2}-[0-9]{2}'[0-9]{3}\\.log"))
      << user[0];
  // Both files get the same lines, so the local file stands for the user's copy in the checks
  // above.
  EXPECT_EQ(read_file(user_path), local);
}

// A relative XDG_STATE_HOME is passed over in favour of HOME. With neither variable there is no
// user file and its path is an empty string, yet open still succeeds, because the local file is
// enough.
TEST_F(FileLogOutputTest, UserFolderFallsBackToHomeAndIsOptional)
{
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder; // where the user file lands, or null for none
  } cases[] = {
      {nullptr, "h1", "h1/.local/state/tarnis"},
      {"relative/state", "h2", "h2/.local/state/tarnis"},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "no home");
    if (c.xdg) setenv("XDG_STATE_HOME", c.xdg, 1); else unsetenv("XDG_STATE_HOME");
    if (c.home) setenv("HOME", (tmp / c.home).c_str(), 1); else unsetenv("HOME");
    FileLogOutput out;
    out.set_enabled(true);
    EXPECT_TRUE(out.open());
    out.note("C", "x\n");
    if (c.folder) {
      EXPECT_NE(out.user_file(), nullptr);
      EXPECT_EQ(list_dir(tmp / c.folder).size(), 1u);
    } else {
      EXPECT_EQ(out.user_file(), nullptr);
      EXPECT_STREQ(out.user_file_path(), "");
    }
    out.close();
    // The local name is the same in all rounds, so an exact match also shows that each round
    // started a new file and did not append.
    EXPECT_EQ(read_file(tmp / local_name()), "0000[i] C               > x\n");
  }
}

// Switching the output off loses the message but keeps the files. A second open without a close
// must return the same FILE pointers and set the frame back, so the line after it carries 0000 and
// not 0042.
TEST_F(FileLogOutputTest, ReopeningKeepsTheFilesAndRestartsTheCounter)
{
  setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  FileLogOutput out;
  out.set_enabled(true);
  ASSERT_TRUE(out.open());
  FILE* local = out.local_file();
  FILE* user = out.user_file();
  out.set_frame(42);
  out.warning("C", "a\n");
  out.set_enabled(false);
  out.warning("C", "paused\n");
  out.set_enabled(true);
  EXPECT_TRUE(out.open());
  EXPECT_EQ(out.local_file(), local);
  EXPECT_EQ(out.user_file(), user);
  EXPECT_EQ(out.frame(), 0u);
  out.warning("C", "b\n");
  out.close();
  EXPECT_EQ(read_file(tmp / local_name()), "0042[W] C               > a\n0000[W] C               > b\n");
  EXPECT_EQ(list_dir(tmp / "state/tarnis").size(), 1u);
}

// Each run starts a new local file; the one before is kept as "Tarnis[host].1.log", and only that one.
TEST_F(FileLogOutputTest, TheLastRunsLocalFileIsKeptAsOneNumberedCopy)
{
  setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  const std::string local = local_name();
  // Takes off the four characters of ".log" and puts the number in front of it: "Tarnis[box].log"
  // becomes "Tarnis[box].1.log".
  const std::string copy = local.substr(0, local.size() - 4) + ".1.log";
  // Three runs are the fewest that show the copy being replaced: after the third, "second" is in
  // the copy and "first" is gone.
  for (const char* run : {"first\n", "second\n", "third\n"}) {
    FileLogOutput out;
    out.set_enabled(true);
    ASSERT_TRUE(out.open());
    out.note("C", run);
    out.close();
  }
  EXPECT_EQ(read_file(tmp / local), "0000[i] C               > third\n");
  EXPECT_EQ(read_file(tmp / copy), "0000[i] C               > second\n");
  size_t logs = 0;
  // rfind with position 0 tests the prefix, and each match adds one. Two means the current file
  // and its single copy.
  for (const std::string& f : list_dir(tmp.path())) logs += f.rfind("Tarnis[", 0) == 0;
  EXPECT_EQ(logs, 2u);
}

TEST_F(FileLogOutputTest, AFolderThatCannotBeMadeLeavesOnlyTheLocalFile)
{
  // A file where the state folder should be.
  tmp.write("blocked", "x");
  // A regular file cannot hold a folder, so making the one for the user file fails. open must
  // still return true with the local file in use.
  setenv("XDG_STATE_HOME", (tmp / "blocked").c_str(), 1);
  FileLogOutput out;
  EXPECT_TRUE(out.open());
  EXPECT_NE(out.local_file(), nullptr);
  EXPECT_EQ(out.user_file(), nullptr);
}

// Just the last part of the path counts, split at "/" or "\", so the dot in "a.b" or "dir.x" cuts
// nothing. The last dot ends the name, "archive.tar.gz" giving "archive.tar", but a leading dot
// does not.
TEST(LogBaseName, IsTheFileNameWithoutItsExtension)
{
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {
      {"/home/a.b/game", "game"},
      {"/opt/quillwind/quillwind.exe", "quillwind"},
      {"C:\\games\\dir.x\\tolloway.bin", "tolloway"},
      {"/x/archive.tar.gz", "archive.tar"},
      {"/x/.hidden", ".hidden"},
      {"plain", "plain"},
      {"", "(null)"},
  };
  for (const Case& c : cases) {
    char buf[64];
    log_file_base_name(c.path, buf, sizeof buf);
    EXPECT_STREQ(buf, c.base) << c.path;
  }
}

} // namespace

namespace {
// Fixed numbers pin the hash itself; comparing two of its results would pass for any function that
// tells names apart.
TEST(LogOutputClassHash, IsTheEngineNameHash)
{
  EXPECT_EQ(log_output_class_hash(""), 0xbd49d10du);
  EXPECT_EQ(log_output_class_hash("abc"), 0x251e4793u);
  EXPECT_NE(log_output_class_hash("FileLogOutput"), log_output_class_hash("StdLogOutput"));
}
} // namespace
