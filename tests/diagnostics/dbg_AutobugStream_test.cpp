#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Core/io_MemStream.h"
#include "diagnostics/dbg_AutobugStream.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_ReportReceiver.h"

namespace {

const char* const AckMissing = "We couldn't read an acknowledgment byte. The bug may be incomplete on the server.\n";

std::string mem_text(const OutMemStream& m) { return std::string(reinterpret_cast<const char*>(m.data()), m.size()); }

class ReportStreamTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    _saved = AutobugStream::limits();
    AutobugStream::clear_servers();
  }
  void TearDown() override
  {
    AutobugStream::clear_servers();
    AutobugStream::set_limits(_saved);
  }
  void use(const support::ReportReceiver& r, int io_ms = 2000, int report_ms = 10000)
  {
    BugReportLimits l;
    l.port = r.port();
    l.connect_ms = 1000;
    l.io_ms = io_ms;
    l.report_ms = report_ms;
    AutobugStream::set_limits(l);
    AutobugStream::add_server("127.0.0.1");
  }
  BugReportLimits _saved;
};

TEST(EncodedStream, BytesBecomeLetterPairs)
{
  struct EncodeCase {
    std::string in;
    std::string out;
  };
  const EncodeCase cases[] = {
    {std::string(1, '\0'), "aa"},
    {"\xff", "pp"},
    {"abc", "bgcgdg"},
    {"", ""},
    {"\x10\x01", "abba"},
  };
  for (const EncodeCase& c : cases) {
    OutMemStream inner;
    io::OutStream* e = AutobugStream::encoded(&inner);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->write(c.in.data(), uint32_t(c.in.size())), c.in.size());
    delete e;
    EXPECT_EQ(mem_text(inner), c.out) << c.out;
  }
  // Longer than the letter buffer: still every byte, in order.
  std::string in(1500, '\0');
  for (size_t i = 0; i < in.size(); ++i) in[i] = char(i * 7);
  OutMemStream inner;
  io::OutStream* e = AutobugStream::encoded(&inner);
  e->write(in.data(), uint32_t(in.size()));
  delete e;
  std::string got = mem_text(inner);
  ASSERT_EQ(got.size(), 3000u);
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t b = uint8_t(in[i]);
    ASSERT_EQ(got[2 * i], char('a' + (b & 15))) << i;
    ASSERT_EQ(got[2 * i + 1], char('a' + (b >> 4))) << i;
  }
}

TEST_F(ReportStreamTest, DocumentsAndAcknowledgmentsMatch)
{
  support::ReportReceiver server;
  use(server);
  support::CaptureLog log(5);
  BasicStream* s = AutobugStream::open();
  ASSERT_TRUE(s) << log.text();
  std::string three = std::string("one") + '\0' + "two" + '\0' + "three" + '\0';
  s->write(three.data(), uint32_t(three.size()));
  s->write("tail", 4);
  s->write_uint8(0);
  delete s;
  ASSERT_TRUE(server.wait_closed(1, 3000));
  std::vector<std::string> docs = server.documents();
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[0], "one");
  EXPECT_EQ(docs[3], "tail");
  EXPECT_EQ(server.acks(), 4);
  EXPECT_TRUE(server.leftovers().empty());
  EXPECT_FALSE(log.contains(AckMissing));
}

TEST_F(ReportStreamTest, BufferSendsExactlyWhenItsLastByteIsWritten)
{
  support::ReportReceiver server;
  use(server);
  BasicStream* s = AutobugStream::open();
  ASSERT_TRUE(s);
  std::string bytes(1023, 'x');
  s->write(bytes.data(), uint32_t(bytes.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.bytes(), 0u);
  s->write("y", 1);
  ASSERT_TRUE(server.wait_bytes(1024, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(server.bytes(), 1024u);
  s->write_uint8(0);
  delete s;
  ASSERT_TRUE(server.wait_closed(1, 3000));
  EXPECT_EQ(server.bytes(), 1025u);
  ASSERT_EQ(server.documents().size(), 1u);
  EXPECT_EQ(server.documents()[0], bytes + "y");
}

TEST_F(ReportStreamTest, ServersAreTriedInOrderAndEmptyNamesIgnored)
{
  support::ReportReceiver server;
  use(server);
  AutobugStream::clear_servers();
  AutobugStream::add_server("");
  AutobugStream::add_server(nullptr);
  EXPECT_EQ(AutobugStream::server_count(), 0u);
  EXPECT_EQ(AutobugStream::open(), nullptr);

  AutobugStream::add_server("::1"); // resolves, but to no IPv4 address
  AutobugStream::add_server("localhost");
  support::CaptureLog log(5);
  for (int report = 0; report < 2; ++report) {
    BasicStream* s = AutobugStream::open();
    ASSERT_TRUE(s);
    s->write("r", 1);
    s->write_uint8(0);
    delete s;
  }
  ASSERT_TRUE(server.wait_closed(2, 3000));
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.documents().size(), 2u);
  EXPECT_EQ(log.lines().size(), 0u) << log.text();
}

TEST_F(ReportStreamTest, NoServerListeningGivesNoStream)
{
  uint16_t port = support::unused_loopback_port();
  BugReportLimits l;
  l.port = port;
  AutobugStream::set_limits(l);
  AutobugStream::add_server("127.0.0.1");
  EXPECT_EQ(AutobugStream::open(), nullptr);
}

TEST_F(ReportStreamTest, MisbehavingServersCostAtMostTheTimeLimits)
{
  struct MisbehaviourCase {
    support::ReportReceiver::Mode mode;
    const char* what;
  };
  const MisbehaviourCase cases[] = {
    {support::ReportReceiver::Mode::CloseWithoutAnswer, "closes without answering"},
    {support::ReportReceiver::Mode::NeverAnswer, "never answers"},
  };
  for (const MisbehaviourCase& c : cases) {
    SCOPED_TRACE(c.what);
    AutobugStream::clear_servers();
    support::ReportReceiver server(c.mode);
    use(server, 300, 1500);
    support::CaptureLog log(5);
    auto t0 = std::chrono::steady_clock::now();
    BasicStream* s = AutobugStream::open();
    ASSERT_TRUE(s);
    // Many documents, each ended by a zero byte: one missing answer must not be retried per write.
    std::string doc(200, 'd');
    doc.push_back('\0');
    for (int i = 0; i < 200; ++i) s->write(doc.data(), uint32_t(doc.size()));
    delete s;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 2500);
    EXPECT_EQ(log.count("We couldn't read an acknowledgment byte"), 1u) << log.text();
  }
}

TEST_F(ReportStreamTest, SlowReaderGetsEverything)
{
  support::ReportReceiver server(support::ReportReceiver::Mode::ReadSlowly);
  use(server);
  BasicStream* s = AutobugStream::open();
  ASSERT_TRUE(s);
  std::string doc(100000, 'q');
  s->write(doc.data(), uint32_t(doc.size()));
  s->write_uint8(0);
  delete s;
  ASSERT_TRUE(server.wait_closed(1, 5000));
  ASSERT_EQ(server.documents().size(), 1u);
  EXPECT_EQ(server.documents()[0], doc);
}

} // namespace
