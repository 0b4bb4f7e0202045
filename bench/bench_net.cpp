// 10 MB over loopback in 1024-byte pieces: the socket layer's full send against a plain send loop on the
// same kind of connection, so the layer's own cost shows as the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "diagnostics/net_Socket.h"

namespace {

// Compares two ways of pushing the same bytes through a loopback TCP connection. Each iteration
// builds a fresh DrainServer and connects to it with the clock paused, then sends TotalBytes /
// Piece = 10240 pieces with it running. The sender has to be closed before the server is
// destroyed, because that ends the drain thread's recv loop and lets the destructor's join return.
// That join comes after timing has resumed, so both benchmarks include the wait for the receiver
// to finish.
constexpr size_t TotalBytes = 10u << 20;
constexpr int Piece = 1024;

// A listener on 127.0.0.1 whose one connection is drained by a thread until it closes.
class DrainServer {
public:
  DrainServer()
  {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is still zero here, so the kernel picks a free one; getsockname below reads it back
    // for addr().
    bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(_fd, 1);
    getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len);
    _addr = a;
    _thread = std::thread([this] {
      pollfd p{_fd, POLLIN, 0};
      // Gives up after 5 seconds without a connection, so the join in the destructor cannot wait
      // forever on accept.
      if (poll(&p, 1, 5000) <= 0) return;
      int c = accept(_fd, nullptr, nullptr);
      if (c < 0) return;
      std::vector<char> buf(1 << 16);
      while (recv(c, buf.data(), buf.size(), 0) > 0) {
      }
      close(c);
    });
  }
  ~DrainServer()
  {
    // Joined before the close because the thread polls and accepts on _fd.
    if (_thread.joinable()) _thread.join();
    close(_fd);
  }
  const sockaddr_in& addr() const { return _addr; }

private:
  int _fd = -1;
  sockaddr_in _addr{};
  std::thread _thread;
};

void BM_StreamSocketSend(benchmark::State& state)
{
  std::vector<char> data(Piece, 'q');
  for (auto _ : state) {
    state.PauseTiming();
    DrainServer server;
    StreamSocket s;
    s.impl()->connect(SocketAddress(reinterpret_cast<const sockaddr*>(&server.addr()), int(sizeof(sockaddr_in))));
    state.ResumeTiming();
    for (size_t sent = 0; sent < TotalBytes; sent += Piece) s.send_bytes(data.data(), Piece);
    state.PauseTiming();
    s.impl()->close();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes));
}

void BM_PlainSendLoop(benchmark::State& state)
{
  std::vector<char> data(Piece, 'q');
  for (auto _ : state) {
    state.PauseTiming();
    DrainServer server;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<const sockaddr*>(&server.addr()), sizeof(sockaddr_in));
    state.ResumeTiming();
    for (size_t sent = 0; sent < TotalBytes; sent += Piece) {
      const char* p = data.data();
      int left = Piece;
      while (left > 0) {
        // send may take fewer bytes than asked, so the loop advances by n; MSG_NOSIGNAL turns a
        // broken connection into an error return instead of SIGPIPE.
        ssize_t n = send(fd, p, size_t(left), MSG_NOSIGNAL);
        if (n <= 0) break;
        p += n;
        left -= int(n);
      }
    }
    state.PauseTiming();
    close(fd);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes));
}

} // namespace

BENCHMARK(BM_StreamSocketSend)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlainSendLoop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
