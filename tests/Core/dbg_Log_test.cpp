/*
 * Checks the Log front end: what passes at which verbosity, what outputs are told during a
 * session, how lines are cut, serialized and dumped, and how a fatal error ends the process.
 * JournalOutput puts the calls it receives into one static journal, which tests compare with the
 * expected order; CaptureLog serves where the lines themselves matter. An output class is
 * registered as a factory under its hash, then added by that hash, enabled, and opened with the
 * session. Outputs, verbosity and hooks are shared by the whole process, so the LogTest fixture
 * resets them around each test.
 */
#include "Core/dbg_CrashHooks.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Platform/os/os_Thread.h"
#include "tests/support/support_CaptureLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records every call the log makes on it, enabled or not, in one journal shared by all instances.
class JournalOutput : public LogOutput {
public:
  // Static so that it outlives the outputs, whose destruction by Log::close is itself an entry to
  // be checked.
  static inline std::vector<std::string> journal;
  // Goes up in the constructor and down in the destructor. TearDown expects zero, which catches an
  // output that nobody destroyed.
  static inline int live = 0;
  static uint32_t hash() { return log_output_class_hash("JournalOutput"); }
  static LogOutput* create() { return mem::tmp_mem().make<JournalOutput>(); }

  JournalOutput() { ++live; }
  ~JournalOutput() override
  {
    --live;
    journal.push_back("destroy");
  }
  // The comma records the call first and then returns true.
  bool open() override { return add("open"), true; }
  bool close() override { return add("close"), true; }
  void set_frame(uint32_t f) override { add("frame " + std::to_string(f)); }
  void on_exit() override { add("exit"); }
  // Does not look at its own enabled state, so a missing entry proves that the log held the
  // message back.
  void print(const char* t) override { add(std::string("print ") + t); }
  void note(const char* c, const char* t) override { add(std::string("note ") + c + "|" + t); }
  void warning(const char* c, const char* t) override { add(std::string("warning ") + c + "|" + t); }
  void error(const char* c, const char* t) override { add(std::string("error ") + c + "|" + t); }
  void fatal(const char* c, const char* t) override { add(std::string("fatal ") + c + "|" + t); }

private:
  static void add(const std::string& s) { journal.push_back(s); }
};

// Every test starts and ends with no session and no outputs.
class LogTest : public testing::Test {
protected:
  // The journal is cleared last, since closing an old session may still add entries. Registering
  // anew each time also undoes a factory replaced by an earlier test.
  void SetUp() override
  {
    Log::close();
    Log::set_verbosity(4);
    Log::register_output_class(JournalOutput::hash(), &JournalOutput::create);
    JournalOutput::journal.clear();
  }
  void TearDown() override
  {
    // Has to come before the count at the end, because closing is what destroys the registered
    // outputs.
    Log::close();
    Log::set_verbosity(4);
    Log::set_trace_call_stack_on_error(false);
    Log::set_trace_call_stack_on_warning(false);
    dbg::set_call_stack_printers(nullptr, nullptr);
    EXPECT_EQ(JournalOutput::live, 0);
  }
};

using Level = void (*)(const char*, const char*, ...);

// Each level has a lowest verbosity at which it passes: at 3, errors and warnings arrive while
// notes and traces do not. Traces reach the output as notes, so their expected level differs from
// their name. print and printf have no threshold and must arrive even at 0.
TEST_F(LogTest, VerbosityGatesEachLevelAtItsThreshold)
{
  struct L {
    const char* name;
    Level fn;
    uint32_t threshold;
    LogLevel arrives_as;
  } levels[] = {
      {"error", &Log::error, 2, LogLevel::Error},
      {"warning", &Log::warning, 3, LogLevel::Warning},
      {"note", &Log::note, 4, LogLevel::Note},
      {"trace", &Log::trace, 5, LogLevel::Note},
  };
  for (uint32_t v = 0; v <= 5; ++v) {
    support::CaptureLog log{int(v)};
    for (const L& l : levels) {
      l.fn("Chan", "%s at %u\n", l.name, v);
      std::string want = std::string(l.name) + " at " + std::to_string(v) + "\n";
      EXPECT_EQ(log.contains(l.arrives_as, "Chan", want), v >= l.threshold) << l.name << " at verbosity " << v;
    }
    Log::print("plain %u\n", v);
    Log::printf("printf %u\n", v);
    EXPECT_TRUE(log.contains(LogLevel::Print, "", "plain " + std::to_string(v)));
    EXPECT_TRUE(log.contains(LogLevel::Print, "", "printf " + std::to_string(v)));
  }
}

TEST_F(LogTest, VerbosityIsClampedToFive)
{
  Log::set_verbosity(9);
  EXPECT_EQ(Log::verbosity(), 5u);
  // The largest unsigned value, which would read as -1 in a signed comparison and escape the upper
  // limit.
  Log::set_verbosity(0xFFFFFFFFu);
  EXPECT_EQ(Log::verbosity(), 5u);
  Log::set_verbosity(0);
  EXPECT_EQ(Log::verbosity(), 0u);
}

// Without a session, notes and errors are dropped whatever the verbosity, while a plain print
// passes if the output is enabled. The output must have been opened before it gets that print,
// although Log::open is not called.
TEST_F(LogTest, BeforeTheSessionOnlyPlainPrintsReachEnabledOutputs)
{
  ASSERT_NE(Log::add_output(JournalOutput::hash()), nullptr);
  Log::note("Core", "dropped\n");
  Log::error("Core", "dropped\n");
  Log::print("before %d\n", 1);
  EXPECT_TRUE(JournalOutput::journal.empty()) << "disabled output got something";
  Log::enable_output(JournalOutput::hash(), true);
  Log::note("Core", "dropped\n");
  Log::print("before %d\n", 2);
  std::vector<std::string> want = {"open", "print before 2\n"};
  EXPECT_EQ(JournalOutput::journal, want);
}

// Being disabled holds back messages alone, including the lines the session writes at its start.
// Opening, frame, exit and closing still arrive, so the output can keep its state right for when
// it is switched on.
TEST_F(LogTest, DisabledOutputsGetLifeCycleCallsButNoMessages)
{
  Log::add_output(JournalOutput::hash());
  Log::open();
  Log::set_frame(7);
  Log::warning("W", "x\n");
  Log::print("y\n");
  Log::notify_exit();
  Log::close();
  std::vector<std::string> want = {"open", "frame 7", "exit", "close", "destroy"};
  EXPECT_EQ(JournalOutput::journal, want);
}

TEST_F(LogTest, SessionOpensWithItsLineAndEndsDestroyingOutputs)
{
  Log::add_output(JournalOutput::hash());
  Log::enable_output(JournalOutput::hash(), true);
  // Leaves out whatever enabling has recorded, so the three entries below come from Log::open
  // alone.
  JournalOutput::journal.clear();
  Log::open();
  EXPECT_TRUE(Log::is_open());
  ASSERT_EQ(JournalOutput::journal.size(), 3u);
  EXPECT_EQ(JournalOutput::journal[0], "open");
  const std::string& line = JournalOutput::journal[1];
  // "[dev] session open at 21:04:05'123 on 2026-12-16\n"
  EXPECT_THAT(line, testing::MatchesRegex(
      "note Log\\|\\[dev\\] session open at [0-9]{2}:[0-9]{2}:[0-9]{2}'[0-9]{3} on [0-9]{4}-[0-9]{2}-[0-9]{2}\n"))
      << line;
  EXPECT_EQ(JournalOutput::journal[2], "print Tarnis alive and kicking!\n");

  JournalOutput::journal.clear();
  Log::close();
  EXPECT_FALSE(Log::is_open());
  // The closing note must come first, while the output can still take it; then the output is
  // closed and finally destroyed.
  ASSERT_EQ(JournalOutput::journal.size(), 3u);
  EXPECT_THAT(
      JournalOutput::journal[0], testing::MatchesRegex("note Log\\|closed at [0-9]{2}:[0-9]{2}:[0-9]{2}'[0-9]{3}\n"));
  EXPECT_EQ(JournalOutput::journal[1], "close");
  EXPECT_EQ(JournalOutput::journal[2], "destroy");
  // Starts at 99, so a zero afterwards must have been written by the call. A null array is allowed
  // when just the count is wanted.
  uint32_t n = 99;
  Log::get_outputs(nullptr, &n);
  EXPECT_EQ(n, 0u);

  // A new session may start with new outputs.
  Log::add_output(JournalOutput::hash());
  Log::enable_output(JournalOutput::hash(), true);
  Log::open();
  Log::note("again", "yes\n");
  EXPECT_EQ(JournalOutput::journal.back(), "note again|yes\n");
}

// add_output gives null for an unknown hash but a real object when the list is full, so the result
// alone does not tell whether the log took it. An output missing from get_outputs is not destroyed
// on close.
TEST_F(LogTest, OutputsAreFoundByClassHashAndCappedAtEight)
{
  EXPECT_EQ(Log::add_output(log_output_class_hash("NoSuchOutput")), nullptr);
  LogOutput* first = Log::add_output(JournalOutput::hash());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->class_hash(), JournalOutput::hash());
  EXPECT_FALSE(first->is_enabled());
  // Starts at 1 because the first output is already in the list, which this loop fills up to
  // eight.
  for (int i = 1; i < 8; ++i) ASSERT_NE(Log::add_output(JournalOutput::hash()), nullptr);
  LogOutput* ninth = Log::add_output(JournalOutput::hash());
  ASSERT_NE(ninth, nullptr);
  LogOutput* all[Log::MaxOutputs];
  uint32_t n = 0;
  Log::get_outputs(all, &n);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(all[0], first);
  for (uint32_t i = 0; i < n; ++i) EXPECT_NE(all[i], ninth);
  // The ninth output was never registered, so it is the caller's.
  mem::tmp_mem().destroy(ninth);
}

TEST_F(LogTest, RegisteringAKnownHashReplacesItsFactory)
{
  // Static because a member function of a local struct cannot reach an ordinary local of the
  // enclosing test.
  static int made_by_second = 0;
  struct Second {
    static LogOutput* create()
    {
      ++made_by_second;
      return JournalOutput::create();
    }
  };
  Log::register_output_class(JournalOutput::hash(), &Second::create);
  EXPECT_NE(Log::add_output(JournalOutput::hash()), nullptr);
  EXPECT_EQ(made_by_second, 1);
  // Registrations outlast the test, so the usual factory is put back.
  Log::register_output_class(JournalOutput::hash(), &JournalOutput::create);
  // The built-in classes stay available beside added ones.
  EXPECT_NE(Log::add_output(log_output_class_hash("StdLogOutput")), nullptr);
}

// note, print and printf are tried separately, and each must cut at 4095 characters. The whole
// text is compared, so nothing may be added to mark the cut.
TEST_F(LogTest, ALongMessageIsCutToTheBuffer)
{
  support::CaptureLog log;
  std::string big(5000, 'x');
  Log::note("Big", "%s", big.c_str());
  Log::print("%s", big.c_str());
  Log::printf("%s", big.c_str());
  ASSERT_EQ(log.lines().size(), 3u);
  for (const support::CapturedLine& l : log.lines()) EXPECT_EQ(l.text, std::string(4095, 'x'));
}

TEST_F(LogTest, NullChannelIsEmpty)
{
  support::CaptureLog log;
  Log::warning(nullptr, "w\n");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].channel, "");
}

// A row holds eight bytes in two groups of four, and a short row is padded so that the "|" stays
// in its column. Nine bytes therefore take two rows. In the text part 0x20 shows as a dot like the
// unprintable bytes, while 0x7E is still printed. An empty line ends each dump.
TEST_F(LogTest, DumpHexLines)
{
  support::CaptureLog log;
  Log::dump_hex("Hello", 5);
  const unsigned char odd[] = {0x20, 0x41, 0xAF};
  Log::dump_hex(odd, 3);
  const unsigned char nine[] = {0, 1, 2, 3, 4, 5, 6, 7, 0x7E};
  Log::dump_hex(nine, 9);
  std::vector<std::string> want = {
      "48 65 6C 6C   6F           | Hello\n",
      "\n",
      "20 41 AF                   | .A.\n",
      "\n",
      "00 01 02 03   04 05 06 07  | ........\n",
      "7E                         | ~\n",
      "\n",
  };
  std::vector<std::string> got;
  for (const support::CapturedLine& l : log.lines()) got.push_back(l.text);
  EXPECT_EQ(got, want);
}

// Runs at verbosity 0 and without a session, so the dump has to travel as plain prints. The three
// entries are the opening, the row and the closing line end.
TEST_F(LogTest, DumpHexIsNotGated)
{
  Log::add_output(JournalOutput::hash());
  Log::enable_output(JournalOutput::hash(), true);
  Log::set_verbosity(0);
  Log::dump_hex("A", 1);
  ASSERT_EQ(JournalOutput::journal.size(), 3u);
  EXPECT_EQ(JournalOutput::journal[1], "print 41                         | A\n");
}

// Static storage for a hook that is a plain function pointer. It keeps the requested depth of each
// call, so the size of the list is also the number of stacks printed.
struct StackCalls {
  static inline std::vector<uint32_t> frames;
  static void print(uint32_t max_frames, uint32_t, bool locals)
  {
    frames.push_back(max_frames);
    EXPECT_TRUE(locals);
  }
};

TEST_F(LogTest, CallStacksFollowErrorsAndWarningsOnlyWhenSwitchedOn)
{
  dbg::set_call_stack_printers(&StackCalls::print, nullptr);
  StackCalls::frames.clear();
  support::CaptureLog log(5);
  Log::error("E", "e\n");
  Log::warning("W", "w\n");
  EXPECT_TRUE(StackCalls::frames.empty());
  Log::set_trace_call_stack_on_error(true);
  Log::error("E", "e\n");
  Log::warning("W", "w\n");
  // The braces make a list with the one element 16, not sixteen zeros. It shows that the warning
  // printed no stack while just the error switch was on.
  EXPECT_EQ(StackCalls::frames, std::vector<uint32_t>{16});
  Log::set_trace_call_stack_on_warning(true);
  // Verbosity 2 is below the threshold of 3 for warnings, so the message is dropped and must not
  // leave a stack without its line.
  Log::set_verbosity(2);
  Log::warning("W", "gated, so no stack either\n");
  Log::set_verbosity(3);
  Log::warning("W", "w\n");
  EXPECT_EQ(StackCalls::frames, (std::vector<uint32_t>{16, 16}));
}

TEST_F(LogTest, ConcurrentLinesNeverInterleave)
{
  support::CaptureLog log;
  constexpr int Threads = 4, Lines = 3000;
  // Holds the threads back until all have been started, so that their writing really overlaps.
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < Threads; ++t) {
    pool.emplace_back([t, &go] {
      // Each thread writes its own letter; a line mixing letters or of the wrong length was torn.
      std::string body(100 + 37 * t, char('a' + t));
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < Lines; ++i) {
        if (i % 3 == 0)
          Log::print("%d %d %s\n", t, i, body.c_str());
        else
          Log::note("T", "%d %d %s\n", t, i, body.c_str());
      }
    });
  }
  go.store(true);
  for (auto& th : pool) th.join();

  ASSERT_EQ(log.lines().size(), size_t(Threads * Lines));
  std::vector<int> next(Threads, 0);
  for (const support::CapturedLine& l : log.lines()) {
    int t = -1, i = -1, used = 0;
    // %n is not counted in the result of sscanf, hence 2. It stores where the body begins, after
    // the space.
    ASSERT_EQ(sscanf(l.text.c_str(), "%d %d %n", &t, &i, &used), 2) << l.text;
    ASSERT_TRUE(t >= 0 && t < Threads) << l.text;
    EXPECT_EQ(l.text.substr(size_t(used)), std::string(100 + 37 * t, char('a' + t)) + "\n");
    // The writer chose between print and note by i % 3, so the number in the text tells which
    // level the line must have.
    EXPECT_EQ(l.level, i % 3 == 0 ? LogLevel::Print : LogLevel::Note);
    // Lines of different threads may mix freely, but those of one thread must come out in the
    // order written, without gaps.
    EXPECT_EQ(i, next[t]) << "lines of one thread out of order";
    next[t] = i + 1;
  }
}

// Counts calls that ran while another call was inside, and lines that are not one thread's own text.
class OverlapOutput : public LogOutput {
public:
  static inline std::atomic<int> overlaps{0}, torn{0}, lines{0};
  static uint32_t hash() { return log_output_class_hash("OverlapOutput"); }
  static LogOutput* create() { return mem::tmp_mem().make<OverlapOutput>(); }
  void print(const char* t) override { check(t); }
  void note(const char*, const char* t) override { check(t); }
  void warning(const char*, const char* t) override { check(t); }
  void error(const char*, const char* t) override { check(t); }
  void fatal(const char*, const char* t) override { check(t); }

private:
  // fetch_add returns the count from before, so anything but zero means another call is still
  // inside. A whole line is 80 equal letters and a line end, 81 in all. The length is tested
  // first, so t[80] is not read beyond a shorter text.
  void check(const char* t)
  {
    if (_inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    // Linger so that an unserialized writer would be caught inside, then look at the text again.
    for (int i = 0; i < 200; ++i) os::spin_pause();
    size_t n = std::strlen(t);
    if (n != 81 || t[80] != '\n' || std::strspn(t, t[0] == 'a' ? "a" : "b") != 80) torn.fetch_add(1);
    lines.fetch_add(1);
    _inside.fetch_sub(1);
  }
  std::atomic<int> _inside{0};
};

// Log::open is deliberately not called, because plain prints also pass without a session and must
// be serialized there too. Two threads with 5000 lines each must give 10000 calls, none lost,
// overlapping or torn.
TEST_F(LogTest, PlainPrintsAreSerializedEvenWithoutASession)
{
  Log::register_output_class(OverlapOutput::hash(), &OverlapOutput::create);
  Log::add_output(OverlapOutput::hash());
  Log::enable_output(OverlapOutput::hash(), true);
  OverlapOutput::overlaps = OverlapOutput::torn = OverlapOutput::lines = 0;
  std::vector<std::thread> pool;
  for (char c : {'a', 'b'})
    pool.emplace_back([c] {
      std::string body(80, c);
      for (int i = 0; i < 5000; ++i) Log::print("%s\n", body.c_str());
    });
  for (auto& t : pool) t.join();
  EXPECT_EQ(OverlapOutput::lines.load(), 10000);
  EXPECT_EQ(OverlapOutput::overlaps.load(), 0);
  EXPECT_EQ(OverlapOutput::torn.load(), 0);
}

// At verbosity 1 and 0 even errors are held back, and without a session leveled messages are
// dropped; neither may stop the box text or the exit. The formatted message ends in a line end of
// its own, which gives the blank line ahead of the closing sentence.
TEST_F(LogTest, FatalAtLowVerbosityIsStillShownAndStillEnds)
{
  // Each case: (verbosity, session) -> the process always ends with 13 and the box text.
  struct Case {
    uint32_t verbosity;
    bool session;
  } cases[] = {{4, true}, {1, true}, {0, true}, {4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.verbosity << " " << c.session);
    EXPECT_EXIT(
        {
          Log::set_verbosity(c.verbosity);
          if (c.session) Log::open();
          Log::fatal("Core", "out of %s %d\n", "luck", 7);
        },
        testing::ExitedWithCode(13),
        "FATAL ERROR\nFATAL error occured :\nout of luck 7\n\nProgram will be terminated, see log for more "
        "details.\ncall stack:\n");
  }
}

// The pattern also fixes the order: the output's line has to come before the box text, since
// nothing can be written once the process has ended.
TEST_F(LogTest, FatalReachesTheOutputsBeforeTheProcessEnds)
{
  EXPECT_EXIT(
      {
        Log::register_output_class(log_output_class_hash("StdLogOutput"), nullptr);
        Log::add_output(log_output_class_hash("StdLogOutput"));
        Log::enable_output(log_output_class_hash("StdLogOutput"), true);
        Log::open();
        // Standard output goes to the same place as the box here.
        dup2(2, 1);
        Log::fatal_noreturn("Core", "disk on fire\n");
      },
      testing::ExitedWithCode(13), "FATAL!!!\\(Core\\) > disk on fire\nFATAL ERROR\n");
}

} // namespace
