/*
 * Sends one HTTP POST over a fresh non-blocking TCP socket and reads until the reply's status line
 * is complete. post runs lookup, connect, send and reply in that order and sets the stage before
 * each, so an early return names the step it stopped in. Connect, send and reply each work against
 * an absolute deadline, so repeated waits do not restart the clock.
 */
#include "Platform/net/http_Post.h"

#include <cstdio>

#include "Platform/net/http_Reply.h"
#include "Platform/net/sock_Lookup.h"
#include "Platform/net/sock_Socket.h"

namespace http {

namespace {

// Milliseconds left until the deadline, rounded up so a wait never ends early; 0 once it passed.
int post_ms_left(int64_t deadline_us)
{
  int64_t left = deadline_us - sock::monotonic_us();
  if (left <= 0) return 0;
  // 1500 us left become 2 ms and 1 us becomes 1 ms; cutting down to 0 would report a time-out
  // before the deadline.
  return int((left + 999) / 1000);
}

// Waits for the mode until the deadline; >0 ready, 0 timed out, -1 failed.
int post_wait(int fd, int mode, int64_t deadline_us)
{
  // The time left is computed anew after each interruption, so signals cannot lengthen the wait.
  for (;;) {
    int r = sock::poll_fd(fd, mode, post_ms_left(deadline_us));
    if (r < 0 && sock::is_interrupted(sock::last_error())) continue;
    return r;
  }
}

// Waits until the socket takes more bytes; a time-out or a failed wait is recorded in the result.
bool post_wait_writable(int fd, int64_t deadline, PostResult* r)
{
  int w = post_wait(fd, sock::PollWrite, deadline);
  if (w > 0) return true;
  r->timed_out = w == 0;
  r->error = w == 0 ? 0 : sock::last_error();
  return false;
}

// Owns the descriptor, so every early return of post closes it. Copying is deleted because two
// owners would close the same number twice.
class PostSocket {
public:
  PostSocket() : fd(sock::open_stream(AF_INET)) {}
  ~PostSocket()
  {
    if (fd >= 0) sock::close_fd(fd);
  }
  PostSocket(const PostSocket&) = delete;
  PostSocket& operator=(const PostSocket&) = delete;
  int fd;
};

bool post_connect(int fd, const sockaddr_in& addr, int timeout_ms, PostResult* r)
{
  r->stage = PostStage::Connect;
  // Must precede the connect, which would otherwise block past the time limit. The socket stays
  // non-blocking for the send and reply loops.
  if (sock::set_nonblocking(fd, true) < 0) {
    r->error = sock::last_error();
    return false;
  }
  int64_t deadline = sock::monotonic_us() + int64_t(timeout_ms) * 1000;
  if (sock::connect_fd(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  int code = sock::last_error();
  // An interrupted connect carries on in the background, so it is waited for like one in progress
  // and not started again.
  if (!sock::is_in_progress(code) && !sock::is_interrupted(code)) {
    r->error = code;
    return false;
  }
  if (!post_wait_writable(fd, deadline, r)) return false;
  // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
  int err = 0;
  socklen_t len = sizeof err;
  if (sock::get_option_fd(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = sock::last_error();
  r->error = err;
  return err == 0;
}

// A send may take only part of the data: if 4000 of 10000 bytes go out, the loop moves on by 4000
// and offers the other 6000, waiting only when the socket takes none.
bool post_send_all(int fd, const char* data, size_t size, int64_t deadline, PostResult* r)
{
  while (size > 0) {
    long n = sock::send_fd(fd, data, size, 0);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    int code = n < 0 ? sock::last_error() : 0;
    if (n < 0 && sock::is_interrupted(code)) continue;
    if (n < 0 && !sock::is_would_block(code)) {
      r->error = code;
      return false;
    }
    if (!post_wait_writable(fd, deadline, r)) return false;
  }
  return true;
}

} // namespace

size_t format_request_head(const Post& post, char* buffer, size_t size)
{
  if (!buffer || size == 0 || !post.host) return 0;
  char port[16] = "";
  if (post.port != 80) std::snprintf(port, sizeof port, ":%u", unsigned(post.port));
  int n = std::snprintf(buffer, size,
                        "POST %s HTTP/1.1\r\n"
                        "Host: %s%s\r\n"
                        "User-Agent: %s\r\n"
                        "Accept: %s\r\n"
                        "Content-Type: %s\r\n"
                        "Content-Length: %zu\r\n"
                        "\r\n",
                        post.path, post.host, port, post.agent, post.accept, post.content_type, post.body_size);
  // snprintf returns the length it wanted to write, so a value of size or more means the head was
  // cut; it is refused rather than sent incomplete.
  if (n <= 0 || size_t(n) >= size) return 0;
  return size_t(n);
}

PostResult post(const Post& p)
{
  PostResult r;
  sockaddr_in addr;
  // The result starts out at stage Lookup, so a failed lookup returns it unchanged, with error 0.
  if (!sock::lookup_ipv4(p.host, SOCK_STREAM, &addr)) return r;
  addr.sin_family = AF_INET;
  addr.sin_port = htons(p.port);

  PostSocket s;
  if (s.fd < 0) {
    r.stage = PostStage::Connect;
    r.error = sock::last_error();
    return r;
  }
  if (!post_connect(s.fd, addr, p.connect_timeout_ms, &r)) return r;

  r.stage = PostStage::Send;
  char head[8192];
  size_t head_size = format_request_head(p, head, sizeof head);
  if (head_size == 0) return r;
  // One deadline covers both head and body.
  int64_t send_deadline = sock::monotonic_us() + int64_t(p.send_timeout_ms) * 1000;
  if (!post_send_all(s.fd, head, head_size, send_deadline, &r)) return r;
  if (!post_send_all(s.fd, static_cast<const char*>(p.body), p.body ? p.body_size : 0, send_deadline, &r)) return r;

  r.stage = PostStage::Reply;
  int64_t reply_deadline = sock::monotonic_us() + int64_t(p.reply_timeout_ms) * 1000;
  char reply[MaxStatusLine + 1];
  size_t got = 0;
  for (;;) {
    // The line is parsed from its start after each receive. On the first pass got is 0, so none of
    // the unset buffer is read.
    StatusLine line = parse_status_line(reply, got, &r.status);
    if (line == StatusLine::Complete) {
      r.stage = PostStage::Done;
      return r;
    }
    // Stopping on a full buffer also avoids a receive of length 0, whose result 0 would look like
    // a closed connection.
    if (line == StatusLine::Malformed || got == sizeof reply) {
      r.status = 0;
      return r;
    }
    long n = sock::receive_fd(s.fd, reply + got, sizeof reply - got, 0);
    if (n > 0) {
      got += size_t(n);
      continue;
    }
    if (n == 0) return r; // closed before a whole status line
    int code = sock::last_error();
    if (sock::is_interrupted(code)) continue;
    if (!sock::is_would_block(code)) {
      r.error = code;
      return r;
    }
    int w = post_wait(s.fd, sock::PollRead, reply_deadline);
    if (w <= 0) {
      r.timed_out = w == 0;
      r.error = w == 0 ? 0 : sock::last_error();
      return r;
    }
  }
}

} // namespace http
