#include "tests/support/support_Loopback.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

namespace {

sockaddr_in loopback_sockaddr(uint16_t port)
{
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int wait_readable(int fd, int timeout_ms)
{
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

} // namespace

LoopbackListener::LoopbackListener(int backlog)
{
  _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_fd < 0) return;
  sockaddr_in a = loopback_sockaddr(0);
  socklen_t len = sizeof a;
  // Port 0 asks the kernel for a free port, and getsockname then overwrites the address with the
  // one really bound. If a step fails, _fd goes back to -1, which is what ok() tests.
  if (::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_fd, backlog) != 0 ||
      ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(_fd);
    _fd = -1;
    return;
  }
  _port = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener()
{
  if (_fd >= 0) ::close(_fd);
}

int LoopbackListener::accept(int timeout_ms) const
{
  // poll gives 0 on a timeout and a negative value on an error; both become -1 here.
  if (_fd < 0 || wait_readable(_fd, timeout_ms) <= 0) return -1;
  return ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

int connect_loopback(uint16_t port)
{
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback_sockaddr(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t unused_loopback_port()
{
  LoopbackListener l(1);
  return l.port();
}

// The timeout restarts with each wait, so a slow but steady peer can take longer in total. The
// limit is tested before each recv, so the last block may run past it.
std::string read_until_closed(int fd, int timeout_ms, size_t limit)
{
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    if (wait_readable(fd, timeout_ms) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

bool write_all(int fd, const void* data, size_t size)
{
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // end the test process. send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

void close_fd(int fd)
{
  if (fd >= 0) ::close(fd);
}

HttpReceiver::HttpReceiver(std::string reply) : _listener(4), _reply(std::move(reply))
{
  // The listener is already bound here, so port() is valid at once and an early client waits in
  // the backlog.
  _thread = std::thread([this] { run(); });
}

HttpReceiver::~HttpReceiver()
{
  // The thread uses the members, so it must end before they are destroyed; its waits are at most
  // 100 ms long, so it soon sees the flag.
  _stop = true;
  if (_thread.joinable()) _thread.join();
}

void HttpReceiver::run()
{
  // Waits as long as the receiver lives, in steps the destructor cuts short: a peer on a loaded machine
  // may connect long after the receiver was made (a whole program run first), and a fixed limit here
  // turned that into a lost request.
  int fd = -1;
  while (!_stop && fd < 0) fd = _listener.accept(100);
  if (fd < 0) return;
  ++_connections;
  std::string data;
  size_t head_end = std::string::npos;
  size_t need = 0;
  char buf[65536];
  // idle counts 100 ms waits without data and is not reset when bytes arrive: 300 of them give
  // about 30 seconds of silence in total.
  for (int idle = 0; idle < 300 && !_stop;) {
    if (head_end != std::string::npos && data.size() >= head_end + need) break;
    int r = wait_readable(fd, 100);
    if (r <= 0) {
      ++idle;
      continue;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, size_t(n));
    if (head_end == std::string::npos) {
      size_t blank = data.find("\r\n\r\n");
      if (blank != std::string::npos) {
        head_end = blank + 4;
        // The leading line break ties the match to the start of a header line, and the test
        // against head_end ignores the same text in a body. With a 60-byte head and a length of 5,
        // reading stops at 65 bytes; without the header need stays 0 and the head alone is a whole
        // request.
        const char* key = "\r\nContent-Length: ";
        size_t at = data.find(key);
        if (at != std::string::npos && at < head_end) need = size_t(std::strtoul(data.c_str() + at + strlen(key), nullptr, 10));
      }
    }
  }
  {
    std::lock_guard<std::mutex> g(_lock);
    if (head_end != std::string::npos) {
      _head = data.substr(0, head_end);
      _body = data.substr(head_end);
    } else {
      _head = data;
    }
  }
  // Set only after head and body are stored, so a caller who sees true from wait_request reads the
  // finished strings.
  if (head_end != std::string::npos && data.size() >= head_end + need) _complete = true;
  if (!_reply.empty()) {
    write_all(fd, _reply.data(), _reply.size());
  } else {
    while (!_stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
}

bool HttpReceiver::wait_request(int timeout_ms)
{
  for (int waited = 0; waited < timeout_ms && !_complete; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return _complete;
}

std::string HttpReceiver::head() const
{
  std::lock_guard<std::mutex> g(_lock);
  return _head;
}

std::string HttpReceiver::body() const
{
  std::lock_guard<std::mutex> g(_lock);
  return _body;
}

} // namespace support
