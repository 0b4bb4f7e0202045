/*
 * Checks how the first line of an HTTP reply is judged from the bytes received so far: complete
 * with a status, incomplete so that more may be read, or malformed. One test runs a table of
 * replies, the other tries the length limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/net/http_Reply.h"

namespace {

struct StatusCase {
  const char* reply;
  http::StatusLine expect;
  int status;
};

TEST(HttpReply, StatusLineTable)
{
  const StatusCase cases[] = {
    {"HTTP/1.1 200 OK\r\n", http::StatusLine::Complete, 200},
    {"HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", http::StatusLine::Complete, 500},
    {"HTTP/1.1 204\r\n", http::StatusLine::Complete, 204},
    {"HTTP/1.1 302 Found\n", http::StatusLine::Complete, 302},
    {"", http::StatusLine::Incomplete, 0},
    {"HTTP/1.", http::StatusLine::Incomplete, 0},
    {"HTTP/1.1 404 Not Fou", http::StatusLine::Incomplete, 0},
    {"HTTP/1.1 200 OK\r", http::StatusLine::Incomplete, 0},
    {"HTTP/1.1 200", http::StatusLine::Incomplete, 0},
    {"http/1.1 200 OK\r\n", http::StatusLine::Malformed, 0},
    {"HTTP/1.1 20x OK\r\n", http::StatusLine::Malformed, 0},
    {"HTTP/1.1 2000 OK\r\n", http::StatusLine::Malformed, 0},
    {"HTTP/1.1 200 OK\rX", http::StatusLine::Malformed, 0},
    {"HTTP/1.1 200 O\x01K\r\n", http::StatusLine::Malformed, 0},
    {"SSH-2.0-x\r\n", http::StatusLine::Malformed, 0},
  };
  for (const StatusCase& c : cases) {
    int status = 0;
    EXPECT_EQ(http::parse_status_line(c.reply, std::char_traits<char>::length(c.reply), &status), c.expect) << c.reply;
    // The status is compared only for a complete line; in the other rows the 0 is a filler.
    if (c.expect == http::StatusLine::Complete) {
      EXPECT_EQ(status, c.status) << c.reply;
    }
  }
}

TEST(HttpReply, EndlessFirstLineIsRefused)
{
  // The prefix adds 13 characters, so the line is over the limit with no line end. One byte below
  // the limit, the same text still counts as incomplete.
  std::string line = "HTTP/1.1 200 " + std::string(http::MaxStatusLine, 'x');
  int status = 0;
  EXPECT_EQ(http::parse_status_line(line.data(), line.size(), &status), http::StatusLine::Malformed);
  EXPECT_EQ(http::parse_status_line(line.data(), http::MaxStatusLine - 1, &status), http::StatusLine::Incomplete);
}

} // namespace
