/*
 * Checks how network error reports become log lines and what a reporter does when nothing takes
 * its report. The tests that look at the log open a CaptureLog first, make the report, and read it
 * back through only_error, which compares nothing itself but insists on a single error line. The
 * kind of error arrives as the channel and the formatted message as the text. The last test lets a
 * fatal report end a child process and checks its exit code.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Core/core_ExitCode.h"
#include "diagnostics/net_NetError.h"
#include "tests/support/support_CaptureLog.h"

namespace {

// The one error line a report leaves in the log: channel (the kind's name) and text.
struct NetErrorLine {
  std::string channel;
  std::string text;
};

// With several errors the last one is returned, with none both strings stay empty. EXPECT_EQ does
// not stop the test, so the caller's own checks still run and show what was found.
NetErrorLine only_error(const support::CaptureLog& log)
{
  NetErrorLine out;
  int errors = 0;
  for (const support::CapturedLine& l : log.lines())
    if (l.level == LogLevel::Error) {
      ++errors;
      out = {l.channel, l.text};
    }
  EXPECT_EQ(errors, 1);
  return out;
}

struct SocketErrorCase {
  int code;
  const char* address;
  const char* channel;
  std::string text;
};

TEST(NetError, SocketErrorCodesBecomeKindAndMessage)
{
  // The two unknown codes build their text with std::to_string because errno numbers differ
  // between platforms. An empty address leaves the separator in place, so EDOM ends in a colon, a
  // space and the newline.
  const SocketErrorCase cases[] = {
    {ECONNREFUSED, "10.0.0.7:31430", "ConnectionRefusedError", "Connection refused 10.0.0.7:31430\n"},
    {EADDRINUSE, "127.0.0.1:80", "NetError", "Address 127.0.0.1:80 already in use\n"},
    {EADDRNOTAVAIL, "1.2.3.4:5", "NetError", "Cannot assign requested address 1.2.3.4:5\n"},
    {ENETRESET, "", "NetError", "Network dropped connection on _reset\n"},
    {ECONNRESET, "", "ConnectionResetError", "Connection reset\n"},
    {EPIPE, "", "ConnectionResetError", "Connection reset\n"},
    {ECONNABORTED, "", "ConnectionAbortedError", "Connection aborted\n"},
    {ETIMEDOUT, "", "NetTimeoutError", "Timeout\n"},
    {EINTR, "", "NetError", "Interrupted\n"},
    {EWOULDBLOCK, "", "NetError", "Operation would block\n"},
    {EINPROGRESS, "", "NetError", "Operation now in progress\n"},
    {EHOSTUNREACH, "", "NetError", "No route to host\n"},
    {ESHUTDOWN, "", "NetError", "Cannot send after socket shutdown\n"},
    {EBADF, "", "NetError", "Socket operation attempted on non-socket\n"},
    {EDOM, "", "NetError", "Unknown error #" + std::to_string(EDOM) + ": \n"},
    {ENOENT, "x:1", "NetError", "Unknown error #" + std::to_string(ENOENT) + ": x:1\n"},
  };
  for (const SocketErrorCase& c : cases) {
    // A new capture for each case, so that only_error counts just the line of this report.
    support::CaptureLog log(5);
    report_socket_error(c.code, c.address);
    NetErrorLine l = only_error(log);
    EXPECT_EQ(l.channel, c.channel) << c.code;
    EXPECT_EQ(l.text, c.text) << c.code;
  }
}

TEST(NetError, KindNamesAreSingleBitsOnly)
{
  EXPECT_STREQ(net_error_kind_name(NetTimeoutError), "NetTimeoutError");
  EXPECT_STREQ(net_error_kind_name(HTTPError), "HTTPError");
  EXPECT_STREQ(net_error_kind_name(3), "");
  // 8192 is a single bit (1 << 13) but has no name, so it gives the same empty string as the mixed
  // value 3, not a null pointer.
  EXPECT_STREQ(net_error_kind_name(8192), "");

  // A mixed kind still reaches the log handler (it takes every bit), under the empty name.
  support::CaptureLog log(5);
  report_net_error(3, "both %d", 3);
  NetErrorLine l = only_error(log);
  EXPECT_EQ(l.channel, "");
  EXPECT_EQ(l.text, "both 3");
}

TEST(NetError, LongMessagesAreCut)
{
  support::CaptureLog log(5);
  report_net_error(NetError, "%s", std::string(5000, 'a').c_str());
  // The text kept is one character shorter than NetMessageSize. The temporary string lives until
  // the report call has returned, so its c_str() stays valid for the formatting.
  EXPECT_EQ(only_error(log).text.size(), NetMessageSize - 1);
}

TEST(NetError, ReporterStatusDropsWhenNoHandlerTakesTheReport)
{
  NetErrorReporter r;
  EXPECT_TRUE(r.status());
  support::CaptureLog log(5);
  r.error(ConnectionResetError, "lost %s", "peer");
  // The status falls although the line does reach the log, as the next check shows.
  EXPECT_FALSE(r.status());
  EXPECT_EQ(only_error(log).channel, "ConnectionResetError");
}

TEST(NetErrorDeathTest, FatalWithoutMatchingHandlerExits13)
{
  // EXPECT_EXIT runs the block in a child process, so the exit does not take the test program with
  // it. Kind 0 has no bit set, so no mask of kinds can match it. The empty pattern accepts any
  // error output.
  EXPECT_EXIT(
    {
      NetErrorReporter r;
      r.fatal(0, "nobody takes kind 0");
    },
    ::testing::ExitedWithCode(exit_code::Fatal), "");
}

} // namespace
