#pragma once
// A bug-report server on 127.0.0.1: takes one connection after the other, splits what arrives at zero
// bytes into documents and answers each zero byte at once with one byte while reading on. Variants
// misbehave the ways a real server can. Every wait is bounded.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support_Loopback.h"

namespace support {

class ReportReceiver {
public:
  enum class Mode { Answer, CloseWithoutAnswer, NeverAnswer, ReadSlowly };

  explicit ReportReceiver(Mode mode = Mode::Answer);
  ~ReportReceiver();
  ReportReceiver(const ReportReceiver&) = delete;
  ReportReceiver& operator=(const ReportReceiver&) = delete;

  uint16_t port() const { return _listener.port(); }
  // Until that many connections have ended (true) or the time is up (false).
  bool wait_closed(int connections, int timeout_ms) const;
  // Until at least that many bytes came in.
  bool wait_bytes(size_t count, int timeout_ms) const;

  int connections() const { return _connections.load(); }
  int closed() const { return _closed.load(); }
  int acks() const { return _acks.load(); }
  size_t bytes() const { return _bytes.load(); }
  // Finished documents of every connection, in order (without their zero bytes).
  std::vector<std::string> documents() const;
  // What came after the last zero byte of each ended connection, when anything did.
  std::vector<std::string> leftovers() const;

private:
  void run();
  void serve(int fd);

  Mode _mode;
  LoopbackListener _listener;
  std::atomic<bool> _stop{false};
  std::atomic<int> _connections{0};
  std::atomic<int> _closed{0};
  std::atomic<int> _acks{0};
  std::atomic<size_t> _bytes{0};
  mutable std::mutex _lock;
  std::vector<std::string> _documents;
  std::vector<std::string> _leftovers;
  std::thread _thread;
};

} // namespace support
