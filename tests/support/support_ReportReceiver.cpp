/*
 * Runs a small server on its own thread that takes one connection at a time, cuts the incoming
 * bytes into documents at each zero byte, and answers each with a single byte of value 1 unless
 * the mode says otherwise. Tests wait on the atomic counters and then take copies of the results
 * under the lock.
 */
#include "tests/support/support_ReportReceiver.h"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

ReportReceiver::ReportReceiver(Mode mode) : _mode(mode), _listener(8)
{
  // Started in the body, once the members that run() uses have been initialised.
  _thread = std::thread([this] { run(); });
}

ReportReceiver::~ReportReceiver()
{
  _stop = true;
  if (_thread.joinable()) _thread.join();
}

void ReportReceiver::run()
{
  // At most a minute of waiting for connections, in steps the destructor can cut short.
  for (int i = 0; i < 600 && !_stop; ++i) {
    int fd = _listener.accept(100);
    if (fd < 0) continue;
    ++_connections;
    serve(fd);
    ::close(fd);
    // Raised after serve() has stored its leftovers, so once wait_closed succeeds the results of
    // that connection are complete.
    ++_closed;
  }
}

void ReportReceiver::serve(int fd)
{
  std::string current;
  char buf[65536];
  size_t piece = _mode == Mode::ReadSlowly ? 256 : sizeof buf;
  // Idle polls add up over the whole connection, to about 30 seconds in total.
  for (int idle = 0; idle < 300 && !_stop;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ++idle;
      continue;
    }
    ssize_t n = ::recv(fd, buf, piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    _bytes += size_t(n);
    bool close_now = false;
    // A document may span several reads: "ab", zero, "cd" followed by "e", zero gives "ab" and
    // "cde".
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != 0) {
        current.push_back(buf[i]);
        continue;
      }
      {
        std::lock_guard<std::mutex> g(_lock);
        _documents.push_back(current);
      }
      current.clear();
      if (_mode == Mode::CloseWithoutAnswer) {
        close_now = true;
        break;
      }
      if (_mode == Mode::NeverAnswer) continue;
      char ack = 1;
      // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would
      // end the process.
      if (::send(fd, &ack, 1, MSG_NOSIGNAL) == 1) ++_acks;
    }
    if (close_now) break;
    if (_mode == Mode::ReadSlowly) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Holds the socket open until the destructor, so the sender meets silence and not a closed
  // connection.
  if (_mode == Mode::NeverAnswer)
    while (!_stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard<std::mutex> g(_lock);
  if (!current.empty()) _leftovers.push_back(current);
}

bool ReportReceiver::wait_closed(int connections, int timeout_ms) const
{
  for (int waited = 0; waited < timeout_ms && _closed.load() < connections; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return _closed.load() >= connections;
}

bool ReportReceiver::wait_bytes(size_t count, int timeout_ms) const
{
  for (int waited = 0; waited < timeout_ms && _bytes.load() < count; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return _bytes.load() >= count;
}

std::vector<std::string> ReportReceiver::documents() const
{
  std::lock_guard<std::mutex> g(_lock);
  return _documents;
}

std::vector<std::string> ReportReceiver::leftovers() const
{
  std::lock_guard<std::mutex> g(_lock);
  return _leftovers;
}

} // namespace support
