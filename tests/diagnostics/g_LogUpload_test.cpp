#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Core/core_Application.h"
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "diagnostics/g_LogUpload.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Env.h"
#include "tests/support/support_Loopback.h"
#include "tests/support/support_TempDir.h"

namespace {

const char* const Ok200 = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string Boundary = "----WebKitFormBoundary9Aza2DNBjEXo0lFK";
const char* const Description = "[AUTO-SENT]  Quillwind Store  build#77  Linux";

// The request as the upload server expects it, written out from the form's description.
std::string golden_body(const std::string& file_name, const std::string& content)
{
  return "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"build\"\r\n\r\n77\r\n" + "--" + Boundary +
         "\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\n" + Description + "\r\n" + "--" + Boundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + Boundary +
         "\r\nContent-Disposition: form-data; name=\"submit\"\r\n\r\nSubmit" + "\r\n--" + Boundary + "--\r\n";
}

// The form's fields as a reader following RFC 2046 splits them: every delimiter is CR LF, "--" and
// the boundary (the first may stand at the start), a field's value follows its blank header line.
std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body)
{
  std::vector<std::pair<std::string, std::string>> fields;
  const std::string delimiter = "\r\n--" + Boundary;
  std::string text = "\r\n" + body;
  size_t at = text.find(delimiter);
  while (at != std::string::npos) {
    size_t start = at + delimiter.size();
    if (text.compare(start, 2, "--") == 0) break; // the close delimiter
    size_t next = text.find(delimiter, start);
    if (next == std::string::npos) break;
    std::string part = text.substr(start + 2, next - start - 2); // after the delimiter's own CR LF
    size_t blank = part.find("\r\n\r\n");
    size_t name_at = part.find("name=\"");
    if (blank == std::string::npos || name_at == std::string::npos) break;
    std::string name = part.substr(name_at + 6, part.find('"', name_at + 6) - name_at - 6);
    fields.emplace_back(name, part.substr(blank + 4));
    at = next;
  }
  return fields;
}

std::string golden_head(uint16_t port, size_t body_size)
{
  return "POST /quillwind/submit_error.php HTTP/1.1\r\n"
         "Host: 127.0.0.1:" +
         std::to_string(port) +
         "\r\n"
         "User-Agent: Mozilla/5.0 (Windows NT 6.3; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/42.0.2311.135 Safari/537.36\r\n"
         "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8\r\n"
         "Content-Type: multipart/form-data; boundary=----WebKitFormBoundary9Aza2DNBjEXo0lFK\r\n"
         "Content-Length: " +
         std::to_string(body_size) + "\r\n\r\n";
}

std::string target(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

class LogUploadTest : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    _saved_limits = log_upload_limits();
  }
  void TearDown() override
  {
    set_log_upload_limits(_saved_limits);
    support::InTempDirTest::TearDown();
  }
  bool no_temp_copy() const
  {
    io::PathList left(&mem::tmp_mem());
    io::get_file_system(0)->list_files("*.tmp", &left);
    return left.count() == 0;
  }
  LogUploadLimits _saved_limits;
};

struct GoldenCase {
  const char* what;
  std::string content;
};

TEST_F(LogUploadTest, RequestIsByteForByteTheForm)
{
  const GoldenCase cases[] = {
    {"log", "0000[i] main            > starting up...\n0001[E] wininet         > oops\n"},
    {"no final line break", "0000[i] main            > last line without end"},
    {"empty", ""},
    {"binary bytes", std::string("a\0b\r\n--\xff", 8)},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.what);
    tmp.write("Tarnis[box].log", c.content);
    support::HttpReceiver server(Ok200);
    support::CaptureLog log(5);
    EXPECT_TRUE(Application::upload_log(target(server.port()).c_str(), "quillwind", 77, Description));
    ASSERT_TRUE(server.wait_request(2000));
    std::string body = golden_body("Tarnis[box].log", c.content);
    EXPECT_EQ(server.head(), golden_head(server.port(), body.size()));
    EXPECT_EQ(server.body(), body);
    // A standard form reader gets the file's bytes back whole, its last line break included.
    auto fields = form_fields(server.body());
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], std::make_pair(std::string("build"), std::string("77")));
    EXPECT_EQ(fields[1].second, Description);
    EXPECT_EQ(fields[2], std::make_pair(std::string("file"), c.content));
    EXPECT_EQ(fields[3], std::make_pair(std::string("submit"), std::string("Submit")));
    EXPECT_TRUE(log.contains("sending log...\n"));
    EXPECT_TRUE(log.contains("log-files found : 1\n"));
    EXPECT_TRUE(log.contains("log sent [OK]\n"));
    EXPECT_TRUE(no_temp_copy());
  }
}

TEST_F(LogUploadTest, OnlyA2xxReplyCountsAsSent)
{
  tmp.write("Tarnis[box].log", "line\n");
  const char* replies[] = {
    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
    "HTTP/1.1 404 Not Found\r\n\r\n",
    "garbage\r\n\r\n",
  };
  for (const char* reply : replies) {
    support::HttpReceiver server(reply);
    support::CaptureLog log(5);
    EXPECT_FALSE(Application::upload_log(target(server.port()).c_str(), "quillwind", 1, "d")) << reply;
    EXPECT_TRUE(server.wait_request(2000));
    EXPECT_FALSE(log.contains("log sent [OK]"));
    EXPECT_TRUE(no_temp_copy());
  }
  support::HttpReceiver server("HTTP/1.0 201 Created\r\n\r\n");
  EXPECT_TRUE(Application::upload_log(target(server.port()).c_str(), "quillwind", 1, "d"));
}

TEST_F(LogUploadTest, NothingToSendOrNowhereToSendMakesNoConnection)
{
  support::HttpReceiver server(Ok200);
  {
    support::CaptureLog log(5);
    EXPECT_FALSE(Application::upload_log(target(server.port()).c_str(), "quillwind", 1, "d"));
    EXPECT_TRUE(log.contains("log-files found : 0\n"));
  }
  tmp.write("Tarnis[box].log", "line\n");
  const char* hosts[] = {"", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "a b", "evil\r\nX-Injected: 1",
                         "user@127.0.0.1", "127.0.0.1/x"};
  for (const char* h : hosts) {
    support::CaptureLog log(5);
    EXPECT_FALSE(Application::upload_log(h, "quillwind", 1, "d")) << h;
    EXPECT_TRUE(log.contains(LogLevel::Error, "wininet", "")) << h;
  }
  const char* folders[] = {"", "..", ".", "a/b", "q w", "x?y=1", "quillwind\r\n"};
  for (const char* f : folders) EXPECT_FALSE(Application::upload_log(target(server.port()).c_str(), f, 1, "d")) << f;
  EXPECT_FALSE(Application::upload_log(nullptr, nullptr, 1, "d"));
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(no_temp_copy());
}

TEST_F(LogUploadTest, TheLogOfThisRunIsSentEvenWhenAnOlderOneIsListedFirst)
{
  support::SavedEnv env{"XDG_STATE_HOME"};
  setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  support::CaptureLog capture(5);
  FileLogOutput* out = static_cast<FileLogOutput*>(Log::add_output(FileLogOutput::class_hash_value()));
  ASSERT_TRUE(out);
  Log::enable_output(FileLogOutput::class_hash_value(), true);
  ASSERT_TRUE(out->local_file());
  std::string current = out->local_file_name();
  Log::note("Test", "this run\n");

  // Older logs until one of them comes first in the listing.
  io::PathList names(&mem::tmp_mem());
  for (int i = 0; i < 32; ++i) {
    tmp.write("Tarnis[old-" + std::to_string(i) + "].log", "old run\n");
    io::get_file_system(0)->list_files("Tarnis*.log", &names);
    if (std::string(names[0].begin()).find("old-") != std::string::npos) break;
  }
  ASSERT_NE(std::string(names[0].begin()).find("old-"), std::string::npos);

  support::HttpReceiver server(Ok200);
  EXPECT_TRUE(Application::upload_log(target(server.port()).c_str(), "quillwind", 77, Description));
  ASSERT_TRUE(server.wait_request(2000));
  EXPECT_NE(server.body().find("filename=\"" + current + "\""), std::string::npos);
  EXPECT_NE(server.body().find("this run\n"), std::string::npos);
  EXPECT_EQ(server.body().find("old run"), std::string::npos);
  Log::enable_output(FileLogOutput::class_hash_value(), false);
  EXPECT_TRUE(no_temp_copy());
}

TEST_F(LogUploadTest, SilentOrAbsentServerEndsTheUploadInTime)
{
  tmp.write("Tarnis[box].log", "line\n");
  LogUploadLimits limits;
  limits.connect_ms = 300;
  limits.send_ms = 300;
  limits.reply_ms = 300;
  set_log_upload_limits(limits);
  {
    support::HttpReceiver silent("");
    support::CaptureLog log(5);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(Application::upload_log(target(silent.port()).c_str(), "quillwind", 1, "d"));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 2000);
    // The receiver reads on a thread of its own, which a loaded machine may not have run yet.
    EXPECT_TRUE(silent.wait_request(5000));
    EXPECT_TRUE(log.contains(LogLevel::Error, "wininet", "no reply to the log upload\n"));
  }
  {
    support::CaptureLog log(5);
    uint16_t port = support::unused_loopback_port();
    EXPECT_FALSE(Application::upload_log(target(port).c_str(), "quillwind", 1, "d"));
    EXPECT_TRUE(log.contains(LogLevel::Error, "wininet", "connect to 127.0.0.1 failed\n"));
  }
  {
    // Not on this machine: refused before anything is sent.
    support::CaptureLog log(5);
    EXPECT_FALSE(Application::upload_log("10.0.0.7:8080", "quillwind", 1, "d"));
    EXPECT_TRUE(log.contains("connect to 10.0.0.7 failed\n"));
  }
  EXPECT_TRUE(no_temp_copy());
}

TEST(LogUploadTarget, HostAndPortTable)
{
  struct HostCase {
    const char* text;
    bool ok;
    const char* name;
    uint16_t port;
  };
  const HostCase cases[] = {
    {"reports.example.org", true, "reports.example.org", 80}, {"127.0.0.1:8080", true, "127.0.0.1", 8080},
    {"h:65535", true, "h", 65535}, {"h:65536", false, "", 0}, {":80", false, "", 0},
    {"h:8o", false, "", 0},       {"h::1", false, "", 0},     {"h_x", false, "", 0},
  };
  for (const HostCase& c : cases) {
    char name[256] = {};
    uint16_t port = 0;
    EXPECT_EQ(parse_upload_host(c.text, name, sizeof name, &port), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(port, c.port);
  }
  EXPECT_TRUE(is_upload_folder("quillwind"));
  EXPECT_TRUE(is_upload_folder("qw-2.test_x"));
}

} // namespace
