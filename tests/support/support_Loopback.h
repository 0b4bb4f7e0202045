#pragma once
// Real peers for network tests, on 127.0.0.1 only, written straight on the system's sockets so they do
// not share code with what they test. Every wait is bounded.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace support {

// A listening TCP socket on 127.0.0.1 with a port the kernel picks.
class LoopbackListener {
public:
  explicit LoopbackListener(int backlog = 8);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool ok() const { return _fd >= 0; }
  int fd() const { return _fd; }
  uint16_t port() const { return _port; }
  // One connection accepted within the time limit, or -1.
  int accept(int timeout_ms) const;

private:
  int _fd = -1;
  uint16_t _port = 0;
};

// A blocking client socket connected to 127.0.0.1:port, or -1.
int connect_loopback(uint16_t port);
// A port on 127.0.0.1 that nothing listens on (bound once, then released).
uint16_t unused_loopback_port();
// Reads until the peer closes, the limit is reached or no byte came for timeout_ms.
std::string read_until_closed(int fd, int timeout_ms, size_t limit = size_t(64) << 20);
bool write_all(int fd, const void* data, size_t size);
void close_fd(int fd);

// A one-request HTTP server: accepts a connection, reads the head up to the blank line and then
// Content-Length bytes of body, and answers with the reply given; an empty reply means it keeps the
// connection open without a word until it is destroyed.
class HttpReceiver {
public:
  explicit HttpReceiver(std::string reply);
  ~HttpReceiver();
  HttpReceiver(const HttpReceiver&) = delete;
  HttpReceiver& operator=(const HttpReceiver&) = delete;

  uint16_t port() const { return _listener.port(); }
  // After the caller is done: true when a whole request came in.
  bool wait_request(int timeout_ms);
  int connections() const { return _connections.load(); }
  std::string head() const;
  std::string body() const;

private:
  void run();

  LoopbackListener _listener;
  std::string _reply;
  std::atomic<bool> _stop{false};
  std::atomic<bool> _complete{false};
  std::atomic<int> _connections{0};
  mutable std::mutex _lock;
  std::string _head;
  std::string _body;
  std::thread _thread;
};

} // namespace support
