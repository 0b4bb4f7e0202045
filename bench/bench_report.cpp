// One silent-assert bug report carrying a 1 MB and a 10 MB log, to a loopback server that answers every
// zero byte, against the same log bytes sent raw over a plain socket: the report's own cost (escaping,
// 1024-byte sends, acknowledgments) is the ratio of the two.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Core/core_SystemInfo.h"
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"
#include "diagnostics/dbg_AutoBugReport.h"
#include "diagnostics/dbg_AutobugStream.h"

namespace {

// Accepts connections one after the other and answers every zero byte; runs until stopped.
class AnsweringServer {
public:
  // The port stays zero from the memset, so bind lets the system pick a free one and getsockname
  // reads it back for port(). The socket is already listening before the thread starts, so a
  // client that connects at once waits in the backlog instead of being refused.
  AnsweringServer()
  {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(_fd, 4);
    getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len);
    _port = ntohs(a.sin_port);
    _thread = std::thread([this] {
      std::vector<char> buf(1 << 16);
      while (!_stop) {
        pollfd p{_fd, POLLIN, 0};
        // The 50 ms limit lets the loop look at _stop again while no client comes; a bare accept
        // would block and the destructor's join with it. During a connection the flag isn't read,
        // so stopping waits for that client to close.
        if (poll(&p, 1, 50) <= 0) continue;
        int c = accept(_fd, nullptr, nullptr);
        if (c < 0) continue;
        for (;;) {
          ssize_t n = recv(c, buf.data(), buf.size(), 0);
          if (n <= 0) break;
          // Zeros are counted byte by byte, so the answers don't depend on how TCP cuts the
          // stream: a chunk with three zeros gets three answers, and a message split over two
          // chunks gets one.
          for (ssize_t i = 0; i < n; ++i)
            if (buf[size_t(i)] == 0) {
              char ack = 1;
              // MSG_NOSIGNAL turns a send to a client that has gone into an error return; SIGPIPE
              // would end the whole benchmark.
              send(c, &ack, 1, MSG_NOSIGNAL);
            }
        }
        close(c);
      }
    });
  }
  ~AnsweringServer()
  {
    // The thread polls _fd until it has been joined, so the descriptor is closed last.
    _stop = true;
    _thread.join();
    close(_fd);
  }
  uint16_t port() const { return _port; }

private:
  int _fd = -1;
  uint16_t _port = 0;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

AnsweringServer& bench_server()
{
  static AnsweringServer s;
  return s;
}

// A log session whose user file holds exactly `size` bytes; the folder is a fresh temporary one.
FileLogOutput* bench_log(size_t size)
{
  static FileLogOutput* out = nullptr;
  if (!out) {
    char dir[] = "/tmp/bench_report.XXXXXX";
    if (!mkdtemp(dir)) return nullptr;
    setenv("XDG_STATE_HOME", dir, 1);
    if (chdir(dir) != 0) return nullptr;
    out = static_cast<FileLogOutput*>(Log::add_output(FileLogOutput::class_hash_value()));
    Log::enable_output(FileLogOutput::class_hash_value(), true);
    Log::set_verbosity(0);
  }
  if (!out || !out->user_file()) return nullptr;
  FILE* f = out->user_file();
  // Truncating doesn't move the stream's position. Without the rewind, a refill after an earlier
  // run could start at the old offset and leave a gap of zeros in front.
  if (ftruncate(fileno(f), 0) != 0) return nullptr;
  std::rewind(f);
  std::string line = "0001[i] Bench           > a line of the log as the game writes it, more or less\n";
  for (size_t done = 0; done < size; done += line.size()) {
    // The last line is cut to what is left, which keeps the total exact even when size is no
    // multiple of the line length.
    size_t n = size - done < line.size() ? size - done : line.size();
    std::fwrite(line.data(), 1, n, f);
  }
  // Bytes still in the stdio buffer would be missing for a reader that opens the file separately.
  std::fflush(f);
  return out;
}

void BM_SilentReport(benchmark::State& state)
{
  size_t size = size_t(state.range(0)) << 20;
  if (!bench_log(size)) {
    state.SkipWithError("no log file");
    return;
  }
  BuildInfo::set_title_id("QW-BENCH", 1);
  BugReportLimits l;
  l.port = bench_server().port();
  l.report_ms = 60000;
  AutobugStream::set_limits(l);
  AutobugStream::clear_servers();
  AutoBugReport::init("127.0.0.1");
  for (auto _ : state) {
    AutoBugReport::reset_session();
    AutoBugReport::file_assert("bench", "", "bench.cpp", 1, true, nullptr);
  }
  // Only the log bytes count, not what the report adds to them, so the rate compares directly with
  // BM_RawLogSend.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_RawLogSend(benchmark::State& state)
{
  size_t size = size_t(state.range(0)) << 20;
  std::string bytes(size, 'q');
  // The single zero sits at the very end, so the server answers once, after it has received
  // everything.
  bytes.back() = 0;
  for (auto _ : state) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(bench_server().port());
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
      if (n <= 0) break;
      p += n;
      left -= size_t(n);
    }
    char ack;
    // Waiting for the answer puts delivery inside the timing; without it the loop could end with
    // data still in the socket buffers.
    recv(fd, &ack, 1, 0);
    close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

} // namespace

// The arguments are megabytes. Real time is used because part of the work runs on the server's
// thread, which the CPU time of this thread would leave out.
BENCHMARK(BM_SilentReport)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawLogSend)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
