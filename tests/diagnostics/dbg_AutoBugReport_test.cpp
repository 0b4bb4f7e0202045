#include <gtest/gtest.h>

#include <cstring>

#include <expat.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>
#include <string>
#include <vector>

#include "Core/core_SystemInfo.h"
#include "Core/io_MemStream.h"
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"
#include "diagnostics/dbg_AutoBugReport.h"
#include "diagnostics/dbg_AutobugStream.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Env.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_ReportReceiver.h"
#include "tests/support/support_TempDir.h"

namespace {

bool well_formed(const std::string& doc, std::string* why = nullptr)
{
  XML_Parser p = XML_ParserCreate(nullptr);
  bool ok = XML_Parse(p, doc.data(), int(doc.size()), 1) == XML_STATUS_OK;
  if (!ok && why) *why = XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  return ok;
}

// The value of one attribute of the first element of that name, as expat reads it.
std::string xml_attribute(const std::string& doc, const char* element, const char* attribute)
{
  struct Find {
    const char *element, *attribute;
    std::string value;
    bool found = false;
  } find{element, attribute, {}, false};
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &find);
  XML_SetStartElementHandler(p, [](void* data, const XML_Char* name, const XML_Char** atts) {
    Find* f = static_cast<Find*>(data);
    if (f->found || std::strcmp(name, f->element) != 0) return;
    for (int i = 0; atts[i]; i += 2)
      if (std::strcmp(atts[i], f->attribute) == 0) {
        f->value = atts[i + 1];
        f->found = true;
      }
  });
  XML_Parse(p, doc.data(), int(doc.size()), 1);
  XML_ParserFree(p);
  return find.found ? find.value : "<none>";
}

bool has(const std::string& doc, const std::string& part) { return doc.find(part) != std::string::npos; }

void attach_two_files(AutoBugReport& r)
{
  r.begin_attachment("a<1>.txt");
  r.content->write("abc", 3);
  r.end_attachment();
  r.begin_attachment("b.txt");
  r.content2->write("\xff", 1);
  r.end_attachment();
}

int g_nested_result = -1;
int file_again(const char* e, const char* m, const char* f, int l, bool, BugReportHooks* hooks)
{
  BugReportHooks none;
  g_nested_result = AutoBugReport::file_assert(e, m, f, l, false, &none) ? 1 : 0;
  (void)hooks;
  return 7;
}

class BugReportTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    _limits = AutobugStream::limits();
    AutobugStream::clear_servers();
    AutoBugReport::reset_session();
    BuildInfo::set_title_id("QW-TEST", 5);
  }
  void TearDown() override
  {
    AutobugStream::clear_servers();
    AutobugStream::set_limits(_limits);
    AutoBugReport::reset_session();
  }
  void use(uint16_t port)
  {
    BugReportLimits l;
    l.port = port;
    l.connect_ms = 1000;
    l.io_ms = 2000;
    l.report_ms = 10000;
    AutobugStream::set_limits(l);
    AutoBugReport::init("127.0.0.1");
  }
  BugReportLimits _limits;
};

// An XML reader turns raw tabs and line breaks inside an attribute value into spaces: a message's
// lines must arrive as they were sent.
TEST_F(BugReportTest, AttributeValuesKeepTabsAndLineBreaksForAnXmlReader)
{
  const char* const messages[] = {"first line\nsecond line", "\tindented\tcolumns\t", "crlf\r\nend\r",
                                  "mixed \"quotes\" &\t<tags>\n"};
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    AutoBugReport::reset_session();
    AutobugStream::clear_servers();
    support::ReportReceiver server;
    use(server.port());
    BugReportHooks hooks;
    support::CaptureLog log(5);
    EXPECT_TRUE(AutoBugReport::file_assert("a\tb", message, "game/file.cpp", 7, false, &hooks));
    ASSERT_TRUE(server.wait_closed(1, 5000));
    std::vector<std::string> docs = server.documents();
    ASSERT_FALSE(docs.empty());
    EXPECT_EQ(xml_attribute(docs[0], "Verify", "message"), message);
    EXPECT_EQ(xml_attribute(docs[0], "Verify", "failure"), "a\tb");
  }
}

TEST_F(BugReportTest, AssertReportDocumentsAreWellFormedAndCarryTheFailure)
{
  support::ReportReceiver server;
  use(server.port());
  BugReportHooks hooks;
  hooks.attachments = &attach_two_files;
  support::CaptureLog log(5);
  EXPECT_TRUE(AutoBugReport::file_assert("x < 1 && y", "say \"hi\" & <bye>", "game/file.cpp", 42, false, &hooks));
  ASSERT_TRUE(server.wait_closed(1, 5000));
  std::vector<std::string> docs = server.documents();
  ASSERT_EQ(docs.size(), 4u); // report, log, two attachments
  for (const std::string& d : docs) {
    std::string why;
    EXPECT_TRUE(well_formed(d, &why)) << why << "\n" << d.substr(0, 2000);
  }
  const std::string& r = docs[0];
  EXPECT_EQ(r.rfind("<root><document><BugReport><ProgramInfo\n", 0), 0u);
  EXPECT_TRUE(has(r, "platform=\"PC\"\n"));
  EXPECT_TRUE(has(r, "codeVersion=\"QW-TEST.5\"\n"));
  EXPECT_TRUE(has(r, "resourceVersion=\"00.00.00.0000\"\n"));
  EXPECT_TRUE(has(r, "application=\"Game\"\n/>\n<ReproSteps></ReproSteps>\n<Verify\n"));
  EXPECT_TRUE(has(r, "failure=\"x &lt; 1 &amp;&amp; y\"\n"));
  EXPECT_TRUE(has(r, "message=\"say &quot;hi&quot; &amp; &lt;bye&gt;\"\n"));
  EXPECT_TRUE(has(r, "line=\"42\"\nsilent=\"false\"\n />\n"));
  // The comment's lines reach a reader as written: "Repro steps: " and then an empty line.
  EXPECT_TRUE(has(r, "Repro steps: &#10;"));
  EXPECT_NE(xml_attribute(r, "comment", "str").find("\n\nRepro steps: \n"), std::string::npos);
  EXPECT_TRUE(has(r, "<module\nplatform=\"Linux\"\n"));
  EXPECT_TRUE(has(r, "</BugReport>\n</document>\n</root>\n"));
  EXPECT_EQ(docs[1].rfind("<root><document><BugDetail><Log>\n", 0), 0u);
  EXPECT_EQ(docs[2], "<root><document><BugDetail><Attachment filename=\"a&lt;1&gt;.txt\"\n>bgcgdg</Attachment>\n"
                     "</BugDetail>\n</document>\n</root>\n");
  EXPECT_TRUE(has(docs[3], ">pp</Attachment>"));
  EXPECT_EQ(server.acks(), 4);

  // Delivered: the rest of the run sends nothing, whatever kind.
  EXPECT_TRUE(AutoBugReport::file_assert("again", "", "f", 1, false, &hooks));
  EXPECT_FALSE(AutoBugReport::file_assert("silent", "", "f", 1, true, &hooks));
  AutoBugReport::file_exception("ACCESS_VIOLATION", "d", nullptr, 0, nullptr, false, &hooks);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(BugReportTest, ExceptionReportCarriesItsAddresses)
{
  support::ReportReceiver server;
  use(server.port());
  const uintptr_t addresses[] = {0x1234, 0x5678};
  AutoBugReport::file_exception("ACCESS_VIOLATION", "read of 0x0", addresses, 2, nullptr, true, nullptr);
  ASSERT_TRUE(server.wait_closed(1, 5000));
  std::vector<std::string> docs = server.documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_TRUE(well_formed(docs[0]));
  EXPECT_TRUE(has(docs[0], "<RuntimeException\nsummary=\"ACCESS_VIOLATION\"\ndescription=\"read of 0x0\"\n"
                           "appendCrashLocationToSummary=\"true\"\n />\n"));
  EXPECT_TRUE(has(docs[0], "callstack_size=\"2\"\ncallstack_data=\"4660, 22136\"/>\n"));
}

TEST_F(BugReportTest, UndeliveredReportLeavesTheNextOneItsChance)
{
  use(support::unused_loopback_port());
  support::CaptureLog log(5);
  EXPECT_TRUE(AutoBugReport::file_assert("a", "", "f", 1, false, nullptr));
  EXPECT_TRUE(log.contains("Failed to connect to bugsubmitter. Submission failed.\n"));

  support::ReportReceiver server;
  AutobugStream::clear_servers();
  use(server.port());
  EXPECT_TRUE(AutoBugReport::file_assert("b", "", "f", 1, false, nullptr));
  ASSERT_TRUE(server.wait_closed(1, 5000));
  EXPECT_EQ(server.documents().size(), 2u);
}

TEST_F(BugReportTest, NoServerOrNoTitleIdWritesNothingButChainedHooksRun)
{
  support::ReportReceiver server;
  BugReportLimits l;
  l.port = server.port();
  AutobugStream::set_limits(l);
  AutoBugReport::init(""); // no server set
  BugReportHooks hooks;
  hooks.chained_assert = [](const char*, const char*, const char*, int, bool, BugReportHooks*) { return 0; };
  support::CaptureLog log(5);
  EXPECT_FALSE(AutoBugReport::file_assert("a", "", "f", 1, false, &hooks));
  EXPECT_FALSE(log.contains("Failed to connect"));
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(BugReportTest, NestedFilingIsRefused)
{
  support::ReportReceiver server;
  use(server.port());
  BugReportHooks hooks;
  hooks.chained_assert = &file_again;
  support::CaptureLog log(5);
  EXPECT_TRUE(AutoBugReport::file_assert("outer", "", "f", 1, false, &hooks));
  EXPECT_EQ(g_nested_result, 1);
  EXPECT_TRUE(log.contains("Bug report filing from inside another bug report filing is not supported.\n"));
  ASSERT_TRUE(server.wait_closed(1, 5000));
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(BugReportTest, SilentReportsStopAfterTheLimit)
{
  support::ReportReceiver server;
  use(server.port());
  BugReportLimits l = AutobugStream::limits();
  support::CaptureLog log(5);
  // Only the last reports need a server: the first ones are counted the same when it is gone.
  for (uint32_t i = 0; i < AutoBugReport::SilentLimit - 1; ++i) {
    l.port = support::unused_loopback_port();
    if (i == 0) AutobugStream::set_limits(l);
    EXPECT_FALSE(AutoBugReport::file_assert("s", "", "f", 1, true, nullptr));
  }
  l.port = server.port();
  AutobugStream::set_limits(l);
  EXPECT_FALSE(AutoBugReport::file_assert("s", "", "f", 1, true, nullptr)); // the 1000th goes out
  EXPECT_FALSE(AutoBugReport::file_assert("s", "", "f", 1, true, nullptr));
  EXPECT_TRUE(log.contains("Bug not submitted because this session has already sent 1001, which is above the limit: 1000\n"));
  ASSERT_TRUE(server.wait_closed(1, 5000));
  EXPECT_EQ(server.connections(), 1);
}

std::string escape_for_xml(const std::string& in)
{
  std::string out;
  for (unsigned char c : in) {
    switch (c) {
    case '"': out += "&quot;"; break;
    case '&': out += "&amp;"; break;
    case '\'': out += "&#39;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '\t':
    case '\n':
    case '\r': out += char(c); break;
    default: out += (c < 32 || c >= 0x80) ? '.' : char(c);
    }
  }
  return out;
}

class BugReportLogTest : public BugReportTest {
protected:
  void SetUp() override
  {
    BugReportTest::SetUp();
    setenv("XDG_STATE_HOME", (_tmp / "state").c_str(), 1);
  }
  support::TempDir _tmp;
  support::SavedEnv _env{"XDG_STATE_HOME"};
};

TEST_F(BugReportLogTest, LongLogsKeepTheirEndsBehindAnEscapedMarker)
{
  support::CaptureLog capture(5);
  FileLogOutput* out = static_cast<FileLogOutput*>(Log::add_output(FileLogOutput::class_hash_value()));
  ASSERT_TRUE(out);
  Log::enable_output(FileLogOutput::class_hash_value(), true);
  ASSERT_TRUE(out->user_file());
  const std::string path = out->user_file_path();
  const std::string marker = "\n\n<-- Some log contents omitted in bug report due to length limit -->\n\n";
  for (uint32_t total : {0u, AutoBugReport::LogWholeLimit, AutoBugReport::LogWholeLimit + 1}) {
    SCOPED_TRACE(total);
    AutoBugReport::reset_session();
    FILE* f = out->user_file();
    long now = std::ftell(f);
    ASSERT_GE(now, 0);
    if (total == 0) {
      ASSERT_EQ(ftruncate(fileno(f), 0), 0);
      std::rewind(f);
    } else {
      std::string filler(size_t(total - uint32_t(now)), 'q');
      for (size_t i = 0; i < filler.size(); i += 97) filler[i] = '<';
      ASSERT_EQ(std::fwrite(filler.data(), 1, filler.size(), f), filler.size());
    }
    std::fflush(f);
    std::string file = support::read_file(path);
    ASSERT_EQ(file.size(), total);

    support::ReportReceiver server;
    AutobugStream::clear_servers();
    use(server.port());
    AutoBugReport::file_assert("log", "", "f", 1, false, nullptr);
    ASSERT_TRUE(server.wait_closed(1, 20000));
    std::vector<std::string> docs = server.documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_TRUE(well_formed(docs[1]));
    std::string expect;
    if (total <= AutoBugReport::LogWholeLimit)
      expect = escape_for_xml(file);
    else
      expect = escape_for_xml(file.substr(0, AutoBugReport::LogPartSize)) + escape_for_xml(marker) +
               escape_for_xml(file.substr(file.size() - AutoBugReport::LogPartSize));
    std::string want = "<root><document><BugDetail><Log>\n" + expect + "</Log>\n</BugDetail>\n</document>\n</root>\n";
    EXPECT_EQ(docs[1].size(), want.size());
    EXPECT_TRUE(docs[1] == want);
  }
  Log::enable_output(FileLogOutput::class_hash_value(), false);
}

TEST(BugReportDocuments, HostileTextsStayWellFormed)
{
  const char* texts[] = {
    "plain", "<tag attr=\"v\">&amp;</tag>", "]]> <!-- --> <?pi?>", "\x01\x02\x1f\x7f", "\xc3\xa9\xff\xfe",
    "line\nbreak\ttab\rreturn", "'single' \"double\"", "",
  };
  for (const char* t : texts) {
    OutMemStream out;
    const uintptr_t addresses[] = {1, 2};
    AutoBugReport::write_assert_documents(&out, t, t, t, -5, false, t, addresses, 2);
    const char* bytes = reinterpret_cast<const char*>(out.data());
    std::vector<std::string> docs(1);
    for (uint32_t i = 0; i < out.size(); ++i) {
      if (bytes[i] == 0)
        docs.emplace_back();
      else
        docs.back().push_back(bytes[i]);
    }
    EXPECT_TRUE(docs.back().empty()) << "bytes after the last zero";
    docs.pop_back();
    ASSERT_EQ(docs.size(), 2u);
    for (const std::string& d : docs) {
      std::string why;
      EXPECT_TRUE(well_formed(d, &why)) << why << " for " << t;
    }
    EXPECT_NE(docs[0].find("line=\"-5\""), std::string::npos);
  }
}

TEST(BugReportPlatform, NamesTable)
{
  EXPECT_STREQ(AutoBugReport::platform_name(1), "Win32");
  EXPECT_STREQ(AutoBugReport::platform_name(9), "iOS");
  EXPECT_STREQ(AutoBugReport::platform_name(777), "Any");
  EXPECT_STREQ(AutoBugReport::platform_name(AutoBugReport::PlatformLinux), "Linux");
  EXPECT_STREQ(AutoBugReport::platform_name(0), "<unknown platform>");
}

} // namespace
