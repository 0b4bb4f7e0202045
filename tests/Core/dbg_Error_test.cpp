/*
 * Checks how a raised error travels through the list of handlers and what it does to the validity
 * of the object it was raised on. An Installed guard puts a RecordingHandler into the list for one
 * scope; raise_error then asks the handlers whose mask holds the kind, and their results decide
 * whether the object stays valid and whether later handlers are asked. The names of the kinds, the
 * cut of long texts and the end of the process on a fatal error are checked too.
 */
#include "Core/dbg_Error.h"
#include "Core/mt_Object.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Raiser : public mt::Object {};

// Gives the same answer to every error and keeps "kind:text" of each, so a test can see both who
// was asked and with what. Fatal calls are answered but not recorded.
class RecordingHandler : public ErrorHandler {
public:
  explicit RecordingHandler(int result) : _result(result) {}
  int error(const char* kind_name, const char* text) override
  {
    calls.push_back(std::string(kind_name) + ":" + text);
    return _result;
  }
  int fatal(const char*, const char*) override { return _result; }
  std::vector<std::string> calls;

private:
  int _result;
};

// Keeps a handler in the list for one test.
struct Installed {
  // The handler has to outlive this guard, so declare it first: locals are destroyed in reverse,
  // which removes it from the list while it still exists.
  Installed(uint32_t mask, ErrorHandler* h) : handler(h) { add_error_handler(mask, h); }
  ~Installed() { remove_error_handler(handler); }
  ErrorHandler* handler;
};

// The lookup takes the exact value, not single bits: 0x300 is SystemError and IOError together and
// has no name. Values without a name give an empty string, never null.
TEST(ErrorKind, NamesAreTheKindNamesAndUnlistedValuesAreEmpty)
{
  struct Case {
    uint32_t kind;
    const char* name;
  } cases[] = {
      {0x1, "UnknownError"},          {0x40, "NotFoundError"},        {0x80, "TimeoutError"},
      {0x100, "SystemError"},         {0x200, "IOError"},             {0x400, "FileError"},
      {0x800, "FileExistsError"},     {0x1000, "FileNotFoundError"},  {0x2000, "PathNotFoundError"},
      {0x4000, "FileReadOnlyError"},  {0x8000, "FileAccessDeniedError"}, {0x10000, "CreateFileError"},
      {0x20000, "OpenFileError"},     {0x40000, "WriteFileError"},    {0x80000, "ReadFileError"},
      {0x100000, "NoThreadAvailableError"}, {0x200000, "DataError"}, {0x400000, "SyntaxError"},
      {0x800000, "DataFormatError"},  {0x2, ""},                      {0x20, ""},
      {0x300, ""},                    {0, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(mt::error_kind_name(c.kind), c.name) << std::hex << c.kind;
}

TEST(ErrorDispatch, DefaultHandlerLogsOnTheKindChannelAndInvalidates)
{
  support::CaptureLog log;
  Raiser r;
  EXPECT_TRUE(r.is_valid());
  r.raise_error(mt::SystemError, "cannot create %s", "event");
  EXPECT_FALSE(r.is_valid());
  // The text carries no line end of its own, so the default handler follows it with a separate
  // plain print of one.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
  EXPECT_EQ(log.lines()[0].channel, "SystemError");
  EXPECT_EQ(log.lines()[0].text, "cannot create event");
  EXPECT_EQ(log.lines()[1].level, LogLevel::Print);
  EXPECT_EQ(log.lines()[1].text, "\n");
}

// Handled ends the search and keeps the object valid. NotHandled passes the error on, and as the
// later handler declines too, the object turns invalid. Stop ends the search like Handled but
// leaves the object invalid.
TEST(ErrorDispatch, HandlerResultsDecideValidityAndWhoIsAsked)
{
  struct Case {
    int first_result;
    bool valid_after;
    size_t later_calls;
  } cases[] = {
      {ErrorHandler::Handled, true, 0},
      {ErrorHandler::NotHandled, false, 1},
      {ErrorHandler::Stop, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_result);
    support::CaptureLog log;
    RecordingHandler first(c.first_result), later(ErrorHandler::NotHandled);
    // Added in this order, so first is asked before later, whose full mask would let it see any
    // kind.
    Installed a(mt::SystemError, &first), b(0xFFFFFFFFu, &later);
    Raiser r;
    r.raise_error(mt::SystemError, "wait for event failed");
    EXPECT_EQ(r.is_valid(), c.valid_after);
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0], "SystemError:wait for event failed");
    EXPECT_EQ(later.calls.size(), c.later_calls);
    // The log handler stands first in the list, so it reports in every case.
    EXPECT_TRUE(log.contains(LogLevel::Error, "SystemError", "wait for event failed"));
  }
}

TEST(ErrorDispatch, HandlersSeeOnlyKindsInTheirMask)
{
  support::CaptureLog log;
  RecordingHandler files(ErrorHandler::Handled);
  Installed a(mt::FileError | mt::FileNotFoundError, &files);
  Raiser r;
  r.raise_error(mt::SystemError, "x");
  EXPECT_TRUE(files.calls.empty());
  EXPECT_FALSE(r.is_valid());
  // The object is already invalid from the first error; a handled error makes it valid again.
  r.raise_error(mt::FileNotFoundError, "y");
  EXPECT_EQ(files.calls.size(), 1u);
  EXPECT_TRUE(r.is_valid());
}

TEST(ErrorDispatch, LongTextsAreCut)
{
  support::CaptureLog log;
  std::string big(3000, 'q');
  // The free function needs no object. Of 3000 characters 2047 arrive, as fits a buffer of 2048
  // with its terminator.
  mt::raise_error(mt::DataError, "%s", big.c_str());
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0].text, std::string(2047, 'q'));
  EXPECT_EQ(log.lines()[0].channel, "DataError");
}

// The first child has a log session and a named kind, the second has neither; the message must
// reach standard error and the exit code must be 13 in both.
TEST(ErrorDispatchDeathTest, FatalEndsTheProcessWithThirteen)
{
  EXPECT_EXIT(
      {
        support::CaptureLog log;
        Raiser r;
        r.raise_fatal(mt::SystemError, "cannot create thread-context slot");
      },
      testing::ExitedWithCode(13), "FATAL ERROR\nFATAL error occured :\ncannot create thread-context slot");
  // Without a session and for a kind that has no name, the process still ends.
  EXPECT_EXIT(mt::raise_fatal(0x2, "odd kind"), testing::ExitedWithCode(13), "odd kind");
}

} // namespace
