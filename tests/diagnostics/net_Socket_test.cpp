/*
 * Exercises the socket layer against real loopback connections: connecting, accepting, sending,
 * receiving, polling, time-outs and the errors these log. A StreamSocket is driven either directly
 * or through the SocketImpl it hands out, while plain system calls or the loopback helpers play
 * the other side. Where a call has to block, a second thread does one side, and it is joined
 * before the plain variables it wrote are read. The signal tests at the end share a fixture that
 * interrupts such a thread again and again. Time limits are loose on purpose, with bounds on both
 * sides where the length of a wait matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/net/sock_Socket.h"
#include "diagnostics/net_Socket.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t ms_since(Clock::time_point t)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

SocketAddress loopback(uint16_t port) { return make_ipv4_socket_address("127.0.0.1", port); }

std::string address_text(const SocketAddress& a)
{
  char buf[SocketAddress::TextSize];
  a.to_string(buf, sizeof buf);
  return buf;
}

// Asks the kernel for the descriptor's flags, so that the real mode can be set against the one
// get_blocking() has recorded.
bool fd_is_nonblocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// A linear congruential generator with a fixed seed, so the same length gives the same bytes on
// each run. Bits 16 to 23 are taken because the low bits of such a generator repeat after a few
// steps. The unsigned product wraps, which is well defined.
std::vector<char> pattern_bytes(size_t n)
{
  std::vector<char> v(n);
  uint32_t x = 12345;
  for (char& c : v) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return v;
}

size_t error_count(const support::CaptureLog& log)
{
  size_t n = 0;
  for (const support::CapturedLine& l : log.lines()) n += l.level == LogLevel::Error;
  return n;
}

TEST(Socket, RefusedConnectNamesTheAddress)
{
  uint16_t port = support::unused_loopback_port();
  support::CaptureLog log(5);
  StreamSocket s;
  EXPECT_FALSE(s.impl()->connect(loopback(port)));
  std::string want = "Connection refused 127.0.0.1:" + std::to_string(port) + "\n";
  EXPECT_TRUE(log.contains(LogLevel::Error, "ConnectionRefusedError", want)) << log.text();

  // The raw form makes an IPv4 stream handle itself and keeps it for the next try.
  StreamSocket raw;
  // Making a socket object opens no descriptor yet; the first connect does.
  EXPECT_EQ(raw.impl()->sockfd(), SocketImpl::InvalidSocket);
  SocketAddress a = loopback(port);
  EXPECT_FALSE(raw.connect(a.addr(), a.length()));
  int fd = raw.impl()->sockfd();
  ASSERT_GE(fd, 0);
  int type = 0;
  socklen_t len = sizeof type;
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len), 0);
  EXPECT_EQ(type, SOCK_STREAM);
  EXPECT_FALSE(raw.connect(a.addr(), a.length()));
  EXPECT_EQ(raw.impl()->sockfd(), fd);
  // The raw form puts a fixed phrase where the other form names the address.
  EXPECT_TRUE(log.contains("Connection refused failed to connect to sockaddr\n"));
}

TEST(Socket, ServerAndClientThroughTheLayer)
{
  StreamSocket server;
  SocketImpl* srv = server.impl();
  // Port 0 lets the kernel choose a free port; the real number is read back from the bound address
  // below.
  ASSERT_TRUE(srv->bind(loopback(0), true));
  ASSERT_TRUE(srv->listen(4));
  SocketAddress local = srv->address();
  // The port is held in network byte order, so it has to be converted before it goes to loopback()
  // or into text.
  uint16_t port = ntohs(local.port());
  ASSERT_NE(port, 0);

  StreamSocket client;
  ASSERT_TRUE(client.impl()->connect(loopback(port), Timespan(2 * Timespan::OneSecond)));
  // A connect with a time-out has to hand back a blocking socket. The recorded mode and the
  // kernel's flag are checked separately because they could disagree.
  EXPECT_TRUE(client.impl()->get_blocking());
  EXPECT_FALSE(fd_is_nonblocking(client.impl()->sockfd()));

  SocketAddress from = default_socket_address();
  // No second thread is needed: the kernel completes the handshake into the listen queue, so the
  // client's connect returned before this accept. The result belongs to the caller, who releases
  // it at the end.
  SocketImpl* conn = srv->accept(&from);
  ASSERT_TRUE(conn);
  EXPECT_STREQ(conn->rtti()->name(), "StreamSocketImpl");
  EXPECT_EQ(conn->rtti()->parent(), &SocketImpl::class_rtti());
  EXPECT_EQ(address_text(from), address_text(client.impl()->address()));
  EXPECT_EQ(address_text(client.impl()->peer_address()), "127.0.0.1:" + std::to_string(port));

  EXPECT_EQ(client.send_bytes("hello", 5), 5);
  // The bytes may not have arrived yet when send returns, so available() is asked only after the
  // poll.
  EXPECT_TRUE(conn->poll(Timespan(Timespan::OneSecond), SocketImpl::SelectRead));
  EXPECT_EQ(conn->available(), 5);
  char buf[16] = {};
  EXPECT_EQ(conn->receive_bytes(buf, sizeof buf, 0), 5);
  EXPECT_STREQ(buf, "hello");

  // Stream sockets ignore the address of send_to and name no sender.
  EXPECT_EQ(conn->send_to("ab", 2, loopback(port), 0), 2);
  SocketAddress sender = default_socket_address();
  EXPECT_EQ(client.impl()->receive_from(buf, 2, &sender, 0), 2);
  // The length is needed: the buffer still holds the rest of the first message and would read
  // "abllo".
  EXPECT_EQ(std::string(buf, 2), "ab");

  EXPECT_TRUE(client.shutdown());
  // After the other side's shutdown, 0 means the end of the stream.
  EXPECT_EQ(conn->receive_bytes(buf, sizeof buf, 0), 0);
  conn->release();
}

TEST(Socket, TimedConnectToAFullBacklogTimesOutInBoundAndStaysBlocking)
{
  support::LoopbackListener full(0);
  ASSERT_TRUE(full.ok());
  // Fill the accept queue; nobody ever accepts.
  std::vector<int> pending;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, so that connect returns at once even when the queue has no room. Its result is
    // not looked at, since an unfinished connect is what is wanted here.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    // Copied out because the address object is a temporary that is gone after this statement.
    std::memcpy(&a, loopback(full.port()).addr(), sizeof a);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pending.push_back(fd);
  }
  // Gives the loopback handshakes time to settle, so the queue is full before the timed connect
  // starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  support::CaptureLog log(5);
  StreamSocket s;
  auto t0 = Clock::now();
  // Timespan counts microseconds, so this is 300 ms. The lower bound of 290 leaves some room for
  // rounding, the upper one for a busy machine.
  EXPECT_FALSE(s.impl()->connect(loopback(full.port()), Timespan(300 * 1000)));
  int64_t took = ms_since(t0);
  EXPECT_GE(took, 290);
  EXPECT_LT(took, 1500);
  std::string want = "connect 127.0.0.1:" + std::to_string(full.port()) + " timed out";
  EXPECT_TRUE(log.contains(LogLevel::Error, "NetTimeoutError", want)) << log.text();
  EXPECT_FALSE(s.impl()->status());
  EXPECT_TRUE(s.impl()->get_blocking());
  EXPECT_FALSE(fd_is_nonblocking(s.impl()->sockfd()));
  for (int fd : pending) close(fd);
}

TEST(Socket, NonBlockingConnectStaysNonBlocking)
{
  support::LoopbackListener l;
  StreamSocket s;
  // True here means the connect was started or done, not that it has finished. The end of a
  // non-blocking connect shows as the socket becoming writable, which the poll below waits for.
  EXPECT_TRUE(s.impl()->connect_nb(loopback(l.port())));
  EXPECT_FALSE(s.impl()->get_blocking());
  EXPECT_TRUE(fd_is_nonblocking(s.impl()->sockfd()));
  EXPECT_TRUE(s.impl()->poll(Timespan(Timespan::OneSecond), SocketImpl::SelectWrite));
}

TEST(Socket, OneMegabyteThroughTinyBuffersArrivesWhole)
{
  support::LoopbackListener l;
  std::vector<char> data = pattern_bytes(1 << 20);
  std::string received;
  std::thread reader([&] {
    int fd = l.accept(5000);
    if (fd < 0) return;
    // Slow at first, so the sender meets a full buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    received = support::read_until_closed(fd, 5000);
    close(fd);
  });
  StreamSocket s;
  // Makes the handle ahead of connect, because the buffer size has to be set on an existing
  // descriptor.
  s.impl()->init(AF_INET);
  ASSERT_TRUE(s.impl()->set_send_buffer_size(4096));
  ASSERT_TRUE(s.impl()->connect(loopback(l.port())));
  // The whole megabyte is reported as sent, far more than the small send buffer holds, so callers
  // need no loop of their own.
  EXPECT_EQ(s.send_bytes(data.data(), int(data.size())), int(data.size()));
  // The reader runs until the stream ends, so the close must come before the join; otherwise it
  // would sit out its time-out.
  s.impl()->close();
  reader.join();
  ASSERT_EQ(received.size(), data.size());
  EXPECT_TRUE(std::memcmp(received.data(), data.data(), data.size()) == 0);
}

TEST(Socket, ZeroLengthSendCallsNothing)
{
  support::AssertProbe probe;
  StreamSocket s;
  // The socket has no handle at this point, and a zero length must still give 0 without an
  // assertion.
  EXPECT_EQ(s.send_bytes("x", 0), 0);
  EXPECT_EQ(probe.count(), 0u);
}

// Writing to a reset connection raises SIGPIPE by default, which would end the test program.
// Getting as far as the checks shows that the signal was kept away.
TEST(Socket, PeerResetMidTransferIsReportedAndTheProcessLives)
{
  support::LoopbackListener l;
  std::thread peer([&] {
    int fd = l.accept(5000);
    if (fd < 0) return;
    char buf[1024];
    recv(fd, buf, sizeof buf, 0);
    // Linger switched on with zero seconds makes close drop the connection with a reset instead of
    // the usual orderly end.
    linger lg{1, 0}; // close with a reset
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
  });
  support::CaptureLog log(5);
  StreamSocket s;
  ASSERT_TRUE(s.impl()->connect(loopback(l.port())));
  // 8 MB against a peer that reads at most 1 KB, so the sender should still be at work when the
  // reset comes.
  std::vector<char> data = pattern_bytes(8 << 20);
  int r = s.send_bytes(data.data(), int(data.size()));
  peer.join();
  if (r > 0) r = s.send_bytes(data.data(), int(data.size())); // the reset may land between two sends
  EXPECT_LT(r, 0);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ConnectionResetError", "Connection reset\n")) << log.text();
}

TEST(Socket, ReceiveTimeoutAndOrderlyCloseBothGiveZero)
{
  support::LoopbackListener l;
  StreamSocket s;
  ASSERT_TRUE(s.impl()->connect(loopback(l.port())));
  int peer = l.accept(5000);
  ASSERT_GE(peer, 0);

  // Whole milliseconds, truncated (40 ms is a whole number of kernel ticks at any tick rate).
  ASSERT_TRUE(s.impl()->set_receive_timeout(Timespan(40999)));
  // 40999 microseconds are cut to 40 ms and read back as 40000. The send time-out below goes the
  // same way: 999 microseconds over two seconds are lost.
  EXPECT_EQ(s.impl()->get_receive_timeout(), Timespan(40000));
  ASSERT_TRUE(s.impl()->set_receive_timeout(Timespan(100 * 1000)));
  EXPECT_EQ(s.impl()->get_receive_timeout(), Timespan(100 * 1000));
  ASSERT_TRUE(s.impl()->set_send_timeout(Timespan(2 * Timespan::OneSecond + 999)));
  EXPECT_EQ(s.impl()->get_send_timeout(), Timespan(2 * Timespan::OneSecond));

  char buf[8];
  {
    support::CaptureLog log(5);
    auto t0 = Clock::now();
    // The return value alone does not tell a time-out from an orderly close. The time-out also
    // logs an error and drops status(), while the close in the next block logs no error.
    EXPECT_EQ(s.receive_bytes(buf, sizeof buf), 0);
    EXPECT_GE(ms_since(t0), 90);
    EXPECT_TRUE(log.contains(LogLevel::Error, "NetTimeoutError", "receive bytes timed out")) << log.text();
    EXPECT_FALSE(s.impl()->status());
  }
  {
    support::CaptureLog log(5);
    // Nothing was sent to the peer, so it closes with no unread data and the kernel ends the
    // stream in order rather than with a reset.
    close(peer);
    EXPECT_EQ(s.receive_bytes(buf, sizeof buf), 0);
    EXPECT_EQ(error_count(log), 0u) << log.text();
  }
}

TEST(Socket, HandleLifecycleAndFailedQueries)
{
  StreamSocket s;
  // Closing a socket that has no handle must be harmless, and init must work after it as well as
  // after a real close.
  s.impl()->close(); // nothing to close
  s.impl()->init(AF_INET);
  int fd = s.impl()->sockfd();
  EXPECT_GE(fd, 0);
  {
    support::AssertProbe probe;
    s.impl()->init(AF_INET); // asserted, and the handle stays
    EXPECT_TRUE(probe.reported("_sockfd == InvalidSocket"));
    // Had init put a new descriptor in place of the old one, nobody would be left to close the old
    // one.
    EXPECT_EQ(s.impl()->sockfd(), fd);
  }
  s.impl()->close();
  EXPECT_EQ(s.impl()->sockfd(), SocketImpl::InvalidSocket);
  s.impl()->init(AF_INET);
  EXPECT_GE(s.impl()->sockfd(), 0);

  // A handle that is not a socket: the queries report and fall back.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[1]);
  // The new object takes over the pipe's read end and closes it on release; only the write end is
  // closed by hand.
  SocketImpl* not_socket = new StreamSocketImpl(pipe_fds[0]);
  {
    support::CaptureLog log(5);
    EXPECT_EQ(address_text(not_socket->address()), "255.255.255.255:0");
    EXPECT_TRUE(log.contains(LogLevel::Error, "NetError", "Socket operation attempted on non-socket\n"));
  }
  not_socket->release();

  // A failed mode change leaves the recorded mode alone.
  SocketImpl* closed = new StreamSocketImpl(pipe_fds[0]); // closed by the release above
  {
    support::CaptureLog log(5);
    closed->set_blocking(false);
    EXPECT_TRUE(closed->get_blocking());
    EXPECT_EQ(error_count(log), 1u);
    // Closed while the capture is still open, so that anything this logs lands there; the errors
    // were counted before it.
    closed->close();
  }
  closed->release();
}

// select() can only watch descriptors below FD_SETSIZE, commonly 1024, and writes outside its set
// for higher ones. This test keeps the poll working beyond that limit.
TEST(Socket, PollsRightOnHandlesAbove1024)
{
  rlimit lim;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  const int high = 1500;
  // The limit is one more than the highest descriptor allowed, so 1500 itself needs a limit of at
  // least 1501.
  if (lim.rlim_cur <= rlim_t(high)) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (lim.rlim_max <= rlim_t(high) || setrlimit(RLIMIT_NOFILE, &raised) != 0) GTEST_SKIP() << "no descriptors above 1500";
  }
  support::LoopbackListener l;
  int client = support::connect_loopback(l.port());
  ASSERT_GE(client, 0);
  int peer = l.accept(5000);
  ASSERT_GE(peer, 0);
  // Moves the client end to number 1500. With the old number closed, that is its only descriptor,
  // and the socket object made below owns it.
  ASSERT_EQ(dup2(client, high), high);
  close(client);
  SocketImpl* s = new StreamSocketImpl(high);
  // Nothing has been sent yet, so the read wait runs out, while an idle connection can be written
  // to at once.
  EXPECT_FALSE(s->poll(Timespan(20 * 1000), SocketImpl::SelectRead));
  EXPECT_TRUE(s->poll(Timespan(20 * 1000), SocketImpl::SelectWrite));
  ASSERT_TRUE(support::write_all(peer, "z", 1));
  EXPECT_TRUE(s->poll(Timespan(Timespan::OneSecond), SocketImpl::SelectRead | SocketImpl::SelectError));
  char c = 0;
  EXPECT_EQ(s->receive_bytes(&c, 1, 0), 1);
  EXPECT_EQ(c, 'z');
  s->release(); // closes descriptor 1500
  close(peer);
  // F_GETFD fails on a closed descriptor, which shows that the release really closed it.
  EXPECT_EQ(fcntl(high, F_GETFD), -1);
  setrlimit(RLIMIT_NOFILE, &lim);
}

TEST(Socket, LoopbackOnlyRefusesOtherAddressesAtOnce)
{
  // A precondition: without this mode the connects below would go out to the network.
  ASSERT_TRUE(sock::loopback_only());
  support::CaptureLog log(5);
  StreamSocket s;
  auto t0 = Clock::now();
  EXPECT_FALSE(s.impl()->connect(make_ipv4_socket_address("10.0.0.7", 31430), Timespan(5 * Timespan::OneSecond)));
  // Far below the five seconds allowed, so the refusal did not come from waiting for an answer.
  EXPECT_LT(ms_since(t0), 100);
  EXPECT_TRUE(log.contains(LogLevel::Error, "NetError", "Permission denied\n")) << log.text();
  StreamSocket b;
  EXPECT_FALSE(b.impl()->connect(make_ipv4_socket_address("10.0.0.7", 31430)));
  StreamSocket c;
  EXPECT_FALSE(c.impl()->connect_nb(make_ipv4_socket_address("192.168.1.20", 31430)));
  // One line each from the timed, the plain and the non-blocking connect.
  EXPECT_EQ(log.count("Permission denied"), 3u);
}

// Interrupted system calls: a signal without SA_RESTART is fired at the thread while it is blocked.
class SocketSignalTest : public ::testing::Test {
protected:
  // Does nothing, but has to be installed: the default action of SIGUSR1 ends the process, and an
  // ignored signal would not interrupt a blocked call.
  static void on_signal(int) {}

  void SetUp() override
  {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = &on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &_saved), 0);
  }
  void TearDown() override { sigaction(SIGUSR1, &_saved, nullptr); }

  // Interrupts the thread every 20 ms for the given time.
  static void pester(std::thread& t, int ms)
  {
    for (int waited = 0; waited < ms; waited += 20) {
      pthread_kill(t.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  struct sigaction _saved;
};

TEST_F(SocketSignalTest, AcceptAndReceiveGoOnAfterSignals)
{
  StreamSocket server;
  ASSERT_TRUE(server.impl()->bind(loopback(0), true));
  ASSERT_TRUE(server.impl()->listen(4));
  uint16_t port = ntohs(server.impl()->address().port());

  std::atomic<SocketImpl*> accepted{nullptr};
  // -2 is a start value that stands apart from a byte count, an end of stream and the usual -1.
  // The character needs no atomic because it is read only after the join.
  std::atomic<int> received{-2};
  char got = 0;
  std::thread t([&] {
    SocketImpl* c = server.impl()->accept(nullptr);
    accepted = c;
    if (c) received = c->receive_bytes(&got, 1, 0);
  });
  // No client has connected yet, so these signals hit the accept. The second round comes before
  // any byte is sent and hits the receive.
  pester(t, 200);
  int client = support::connect_loopback(port);
  ASSERT_GE(client, 0);
  // Waits up to one second (100 times 10 ms) for the accept, so that the next signals do not fall
  // on the wrong call.
  for (int i = 0; i < 100 && !accepted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pester(t, 200);
  ASSERT_TRUE(support::write_all(client, "k", 1));
  t.join();
  ASSERT_TRUE(accepted.load());
  EXPECT_EQ(received.load(), 1);
  EXPECT_EQ(got, 'k');
  accepted.load()->release();
  close(client);
}

TEST_F(SocketSignalTest, SendCompletesAfterSignals)
{
  support::LoopbackListener l;
  StreamSocket s;
  ASSERT_TRUE(s.impl()->connect(loopback(l.port())));
  int peer = l.accept(5000);
  ASSERT_GE(peer, 0);
  std::vector<char> data = pattern_bytes(4 << 20);
  std::atomic<int> sent{-2};
  std::thread t([&] {
    sent = s.send_bytes(data.data(), int(data.size()));
    // Ends the stream while keeping the handle, so that the peer's read_until_closed can return.
    s.impl()->shutdown_send();
  });
  pester(t, 200); // the peer reads nothing yet: the sender is blocked
  std::string received = support::read_until_closed(peer, 5000);
  t.join();
  // An interrupted send may have taken a part of the data; the count must cover all the parts, and
  // the bytes below must be neither lost nor doubled.
  EXPECT_EQ(sent.load(), int(data.size()));
  ASSERT_EQ(received.size(), data.size());
  EXPECT_TRUE(std::memcmp(received.data(), data.data(), data.size()) == 0);
  close(peer);
}

TEST_F(SocketSignalTest, PollWaitsItsTimeOutInTotal)
{
  support::LoopbackListener l;
  StreamSocket s;
  ASSERT_TRUE(s.impl()->connect(loopback(l.port())));
  std::atomic<bool> result{true};
  std::atomic<int64_t> took{0};
  std::thread t([&] {
    auto t0 = Clock::now();
    // Time already spent has to count. Starting the full wait again after each signal would end it
    // half a second after the last signal, and giving up at the first would end it far too early;
    // 500 ms in all is wanted.
    result = s.impl()->poll(Timespan(500 * 1000), SocketImpl::SelectRead);
    took = ms_since(t0);
  });
  pester(t, 400);
  t.join();
  EXPECT_FALSE(result.load());
  EXPECT_GE(took.load(), 480);
  EXPECT_LT(took.load(), 900);
  // A zero time-out returns at once.
  auto t0 = Clock::now();
  EXPECT_FALSE(s.impl()->poll(Timespan(0), SocketImpl::SelectRead));
  EXPECT_LT(ms_since(t0), 50);
}

TEST_F(SocketSignalTest, InterruptedBlockingConnectFinishes)
{
  support::LoopbackListener full(0);
  std::vector<int> pending;
  for (int i = 0; i < 2; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    std::memcpy(&a, loopback(full.port()).addr(), sizeof a);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pending.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  StreamSocket s;
  std::atomic<int> ok{-1};
  // A connect broken off by a signal goes on in the kernel, so its end has to be waited for rather
  // than the call simply counted as failed. The value stays -1 until the thread has its answer.
  std::thread t([&] { ok = s.impl()->connect(loopback(full.port())) ? 1 : 0; });
  pester(t, 200);
  // Make room in the queue: the kernel's next try of the connect gets through.
  std::vector<int> accepted;
  // Goes on accepting until the connect is through, up to 300 rounds, because the kernel repeats a
  // dropped connection request only after a pause of about a second.
  for (int i = 0; i < 300 && ok.load() < 0; ++i) {
    int fd = full.accept(10);
    if (fd >= 0) accepted.push_back(fd);
  }
  t.join();
  EXPECT_EQ(ok.load(), 1);
  for (int fd : pending) close(fd);
  for (int fd : accepted) close(fd);
}

} // namespace
