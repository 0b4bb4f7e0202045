/*
 * Runs a small HTTP server on a thread that lives as long as the object, while get() plays the
 * client on the caller's thread. Connections are taken one at a time: serve() accepts, answer()
 * reads the head, looks up the handler and writes the reply, then serve() closes the socket, which
 * is what ends the client's read. A slow handler therefore holds up later requests and the
 * destructor.
 */
#pragma once
// The debugger as a tool reaches it over a socket: a loopback server this test starts takes
// "GET /json/<name>?a=1&b=2" (or /http/), turns the query into the handler's parameter text, calls the
// handler from the registries on its own thread, as a serving side would, and answers with its reply.
// Only 127.0.0.1; every wait is bounded.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "Core/core_SimpleConfig.h"
#include "Core/io_MemStream.h"
#include "diagnostics/net_RemoteRequest.h"
#include "tests/support/support_Loopback.h"

namespace scripttest {

class DebugPeer {
public:
  DebugPeer() : _thread([this] { serve(); }) {}
  // The flag is seen once the current accept or answer ends. The join has to finish before the
  // members go, since the thread uses them through this.
  ~DebugPeer()
  {
    _stop = true;
    _thread.join();
  }
  DebugPeer(const DebugPeer&) = delete;
  DebugPeer& operator=(const DebugPeer&) = delete;

  bool ok() const { return _listener.ok(); }
  int served() const { return _served.load(); }

  // The reply body of "GET <target>", or "<status N>" / "<no answer>".
  std::string get(const std::string& target) const
  {
    int fd = support::connect_loopback(_listener.port());
    if (fd < 0) return "<no connection>";
    // The target goes in unencoded, so callers write a space as %20 or +; a raw one would end the
    // target early in answer().
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    support::write_all(fd, req.data(), req.size());
    std::string reply = support::read_until_closed(fd, 5000);
    support::close_fd(fd);
    size_t body = reply.find("\r\n\r\n");
    if (body == std::string::npos) return "<no answer>";
    if (reply.compare(0, 15, "HTTP/1.1 200 OK") != 0) return "<status " + reply.substr(9, 3) + ">";
    return reply.substr(body + 4);
  }

private:
  // Returns whatever has arrived when the blank line, the size limit, a close, an error or 2000 ms
  // of silence ends the loop, so the head may be incomplete.
  static std::string read_head(int fd)
  {
    std::string head;
    char buf[512];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, size_t(n));
    }
    return head;
  }

  static int hex_value(char c)
  {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // "a=1&b=x%20y" -> "a = 1\nb = x y\n"
  static std::string params_of(const std::string& query)
  {
    std::string out;
    for (size_t i = 0; i < query.size(); ++i) {
      char c = query[i];
      if (c == '&') out += '\n';
      else if (c == '=') out += " = ";
      else if (c == '+') out += ' ';
      else if (c == '%' && i + 2 < query.size() && hex_value(query[i + 1]) >= 0 && hex_value(query[i + 2]) >= 0) {
        // "%20" gives 2 * 16 + 0 = 32, a space. A % without two hex digits after it is copied as
        // it is.
        out += char(hex_value(query[i + 1]) * 16 + hex_value(query[i + 2]));
        i += 2;
      } else out += c;
    }
    return out + "\n";
  }

  void answer(int fd)
  {
    std::string head = read_head(fd);
    std::string status = "404 Not Found", body;
    // Without any space sp1 is npos, sp1 + 1 wraps to 0 and sp2 is npos too, so testing sp2 covers
    // both.
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    if (head.compare(0, 4, "GET ") == 0 && sp2 != std::string::npos) {
      std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      size_t q = target.find('?');
      std::string path = target.substr(0, q);
      std::string query = q == std::string::npos ? "" : target.substr(q + 1);
      const RemoteRequest::Table* table = nullptr;
      // Both prefixes are six characters long, so path + 6 below is the handler's name. A name
      // found only in the other registry gets a 404.
      if (path.compare(0, 6, "/json/") == 0) table = &RemoteRequest::json_handlers();
      else if (path.compare(0, 6, "/http/") == 0) table = &RemoteRequest::http_handlers();
      const RemoteRequest::Table::Entry* e = table ? table->find(RemoteRequest::key_of(path.c_str() + 6)) : nullptr;
      if (e) {
        SimpleConfig params;
        params.parse(params_of(query).c_str());
        OutMemStream out;
        e->value(params, out);
        body.assign(reinterpret_cast<const char*>(out.data()), out.size());
        status = "200 OK";
      }
    }
    std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
    support::write_all(fd, reply.data(), reply.size());
    // Counts 404 replies too. It comes before serve() closes the socket, so a get() that read to
    // the close finds its own request counted.
    ++_served;
  }

  void serve()
  {
    while (!_stop) {
      int fd = _listener.accept(50);
      if (fd < 0) continue;
      answer(fd);
      support::close_fd(fd);
    }
  }

  support::LoopbackListener _listener;
  std::atomic<bool> _stop{false};
  std::atomic<int> _served{0};
  // Declared last so that the listener, flag and counter exist before serve() starts using them.
  std::thread _thread;
};

} // namespace scripttest
