/*
 * Runs one system socket and turns its error codes into reported errors and simple results. The
 * handle is opened by init, which the connect calls and bind use when there is none, or adopted
 * from accept; close or the destructor gives it back. Calls that accept, send or receive buffers
 * start over when a signal interrupts them. The timed connect combines several other methods:
 * set_blocking, poll and get_option. StreamSocketImpl builds on the base send to push out a whole
 * buffer.
 */
#include "diagnostics/net_SocketImpl.h"

#include <cstring>

#include <sys/time.h>

#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Platform/net/sock_Socket.h"

namespace {

const Rtti g_socket_impl_rtti("SocketImpl", calc_hash("SocketImpl"), nullptr, sizeof(SocketImpl),
                              calc_hash("Socket"));
const Rtti g_stream_socket_impl_rtti("StreamSocketImpl", calc_hash("StreamSocketImpl"), &g_socket_impl_rtti,
                                     sizeof(StreamSocketImpl), calc_hash("Socket"));

void socket_address_text(const SocketAddress& a, char* buffer, uint32_t size) { a.to_string(buffer, size); }

} // namespace

const Rtti& SocketImpl::class_rtti() { return g_socket_impl_rtti; }
const Rtti& StreamSocketImpl::class_rtti() { return g_stream_socket_impl_rtti; }

SocketImpl::SocketImpl() {}

// From here on the destructor closes the handle, so the caller must not.
SocketImpl::SocketImpl(int sockfd) : _sockfd(sockfd) {}

// Calls close_fd itself, because from a destructor the virtual close could not reach a derived
// override.
SocketImpl::~SocketImpl()
{
  if (_sockfd != InvalidSocket) sock::close_fd(_sockfd);
}

// On failure the member goes back to InvalidSocket, so the next connect or bind tries to open
// again.
void SocketImpl::init(int family)
{
  TASSERT(_sockfd == InvalidSocket);
  // A second handle would leak the first.
  if (_sockfd != InvalidSocket) return;
  _sockfd = sock::open_stream(family);
  if (_sockfd < 0) {
    int code = sock::last_error();
    _sockfd = InvalidSocket;
    report_socket_error(code, "");
  }
}

// The new StreamSocketImpl owns the accepted handle, and this socket goes on listening. client may
// be null when the address is not wanted.
SocketImpl* SocketImpl::accept(SocketAddress* client)
{
  TASSERT(_sockfd != InvalidSocket);
  sockaddr_in buf;
  std::memset(&buf, 0, sizeof buf);
  for (;;) {
    // Set again on each pass: the call reads the buffer's size here and overwrites it with the
    // address's.
    socklen_t len = sizeof buf;
    int fd = sock::accept_fd(_sockfd, reinterpret_cast<sockaddr*>(&buf), &len);
    if (fd >= 0) {
      if (client) *client = SocketAddress(reinterpret_cast<const sockaddr*>(&buf), int(len));
      SocketImpl* s = new StreamSocketImpl(fd);
      if (!s) sock::close_fd(fd);
      return s;
    }
    int code = sock::last_error();
    if (sock::is_interrupted(code)) continue;
    report_socket_error(code, "");
    return nullptr;
  }
}

bool SocketImpl::connect_blocking(const sockaddr* addr, int length, const char* address_text)
{
  if (sock::connect_fd(_sockfd, addr, socklen_t(length)) == 0) return true;
  int code = sock::last_error();
  // An interrupted connect goes on in the kernel; calling connect again would only say "already".
  if (sock::is_interrupted(code)) {
    if (sock::finish_connect(_sockfd) == 0) return true;
    // The code to report is now why the pending connect failed, not the interruption.
    code = sock::last_error();
  }
  report_socket_error(code, address_text);
  return false;
}

bool SocketImpl::connect(const SocketAddress& address)
{
  if (_sockfd == InvalidSocket) init(address.af());
  char text[SocketAddress::TextSize];
  socket_address_text(address, text, sizeof text);
  return connect_blocking(address.addr(), address.length(), text);
}

// With no socket open yet, the raw address is taken to be IPv4.
bool SocketImpl::connect(const sockaddr* addr, int length)
{
  if (_sockfd == InvalidSocket) init(AF_INET);
  return connect_blocking(addr, length, "failed to connect to sockaddr\n");
}

// Starts a connect without waiting for it. True means connected or still under way, so the caller
// must poll and then read SO_ERROR to learn the outcome. The socket is left non-blocking.
bool SocketImpl::connect_nb(const SocketAddress& address)
{
  if (_sockfd == InvalidSocket) init(address.af());
  set_blocking(false);
  if (sock::connect_fd(_sockfd, address.addr(), socklen_t(address.length())) == 0) return true;
  int code = sock::last_error();
  if (sock::is_in_progress(code) || sock::is_would_block(code)) return true;
  char text[SocketAddress::TextSize];
  socket_address_text(address, text, sizeof text);
  report_socket_error(code, text);
  return false;
}

// Starts a non-blocking connect and polls for its end. Each way out switches back to blocking
// mode, whatever the mode was on entry.
bool SocketImpl::connect(const SocketAddress& address, Timespan timeout)
{
  if (_sockfd == InvalidSocket) init(address.af());
  set_blocking(false);
  if (sock::connect_fd(_sockfd, address.addr(), socklen_t(address.length())) == 0) {
    set_blocking(true);
    return true;
  }
  int code = sock::last_error();
  char text[SocketAddress::TextSize];
  socket_address_text(address, text, sizeof text);
  // Only these codes mean the connect goes on; after another one there is no outcome to wait for.
  if (!sock::is_in_progress(code) && !sock::is_would_block(code)) {
    report_socket_error(code, text);
    set_blocking(true);
    return false;
  }
  if (!poll(timeout, SelectRead | SelectWrite)) {
    set_blocking(true);
    error(NetTimeoutError, "connect %s timed out", text);
    return false;
  }
  // Readiness shows that the attempt is over, not how it ended. SO_ERROR holds the result, 0 for
  // success, and reading it clears it, so the report below uses this copy.
  int pending = 0;
  int len = sizeof pending;
  get_option(SOL_SOCKET, SO_ERROR, &pending, &len);
  if (pending != 0) {
    set_blocking(true);
    report_socket_error(pending, "");
    return false;
  }
  set_blocking(true);
  return true;
}

bool SocketImpl::bind(const SocketAddress& address, bool reuse_address)
{
  if (_sockfd == InvalidSocket) init(address.af());
  // Has to come before bind, which is where the system decides whether the address is free. A
  // failure here is reported but does not stop the bind.
  if (reuse_address) {
    int one = 1;
    set_option(SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  if (sock::bind_fd(_sockfd, address.addr(), socklen_t(address.length())) == 0) return true;
  int code = sock::last_error();
  char text[SocketAddress::TextSize];
  socket_address_text(address, text, sizeof text);
  report_socket_error(code, text);
  return false;
}

bool SocketImpl::listen(int backlog)
{
  TASSERT(_sockfd != InvalidSocket);
  if (sock::listen_fd(_sockfd, backlog) == 0) return true;
  report_socket_error(sock::last_error(), "");
  return false;
}

// Clearing the member makes a second close do nothing, keeps the destructor from closing a number
// the system may have reused, and lets connect or bind open a new socket.
void SocketImpl::close()
{
  if (_sockfd == InvalidSocket) return;
  sock::close_fd(_sockfd);
  _sockfd = InvalidSocket;
}

namespace {
// Ends one or both directions of the connection but keeps the handle, which still has to be
// closed.
bool socket_impl_shutdown(int fd, int how)
{
  TASSERT(fd != SocketImpl::InvalidSocket);
  if (sock::shutdown_fd(fd, how) == 0) return true;
  report_socket_error(sock::last_error(), "");
  return false;
}
} // namespace

bool SocketImpl::shutdown_receive() { return socket_impl_shutdown(_sockfd, SHUT_RD); }
bool SocketImpl::shutdown_send() { return socket_impl_shutdown(_sockfd, SHUT_WR); }
bool SocketImpl::shutdown() { return socket_impl_shutdown(_sockfd, SHUT_RDWR); }

// A single send, which may take fewer bytes than asked. A negative length counts as 0. On a
// non-blocking socket a full send buffer is reported as an error too.
int SocketImpl::send_bytes(const void* data, int length, int flags)
{
  TASSERT(_sockfd != InvalidSocket);
  for (;;) {
    long n = sock::send_fd(_sockfd, data, length > 0 ? size_t(length) : 0, flags);
    if (n >= 0) return int(n);
    int code = sock::last_error();
    if (sock::is_interrupted(code)) continue;
    report_socket_error(code, "");
    return int(n);
  }
}

// Returns what one call brought, possibly less than length. Both the peer's end of sending and a
// time-out give 0, but only the time-out reports NetTimeoutError.
int SocketImpl::receive_bytes(void* buffer, int length, int flags)
{
  TASSERT(_sockfd != InvalidSocket);
  for (;;) {
    long n = sock::receive_fd(_sockfd, buffer, length > 0 ? size_t(length) : 0, flags);
    if (n >= 0) return int(n);
    int code = sock::last_error();
    if (sock::is_interrupted(code)) continue;
    // An expired receive time-out can show up as would-block, so both codes are handled alike. A
    // non-blocking socket with no data also ends here.
    if (sock::is_would_block(code) || sock::is_timed_out(code)) {
      error(NetTimeoutError, "receive bytes timed out");
      return 0;
    }
    report_socket_error(code, "");
    return int(n);
  }
}

// One send to the given address. StreamSocketImpl does not override it, so a short count is not
// continued there either.
int SocketImpl::send_to(const void* data, int length, const SocketAddress& address, int flags)
{
  TASSERT(_sockfd != InvalidSocket);
  for (;;) {
    long n = sock::send_to_fd(_sockfd, data, length > 0 ? size_t(length) : 0, flags, address.addr(),
                              socklen_t(address.length()));
    if (n >= 0) return int(n);
    int code = sock::last_error();
    if (sock::is_interrupted(code)) continue;
    report_socket_error(code, "");
    return int(n);
  }
}

// *sender is written only when a full IPv4 address came back; otherwise it keeps its old value,
// even if bytes were received.
int SocketImpl::receive_from(void* buffer, int length, SocketAddress* sender, int flags)
{
  TASSERT(_sockfd != InvalidSocket);
  sockaddr_in from;
  std::memset(&from, 0, sizeof from);
  for (;;) {
    socklen_t len = sizeof from;
    long n = sock::receive_from_fd(_sockfd, buffer, length > 0 ? size_t(length) : 0, flags,
                                   reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 0) {
      // A connected stream socket names no sender.
      if (sender && len == sizeof from) *sender = SocketAddress(reinterpret_cast<const sockaddr*>(&from), int(len));
      return int(n);
    }
    int code = sock::last_error();
    if (sock::is_interrupted(code)) continue;
    if (sock::is_would_block(code) || sock::is_timed_out(code)) {
      error(NetTimeoutError, "receive from timed out");
      return 0;
    }
    report_socket_error(code, "");
    return int(n);
  }
}

bool SocketImpl::send_urgent(uint8_t byte)
{
  long n = sock::send_fd(_sockfd, &byte, 1, MSG_OOB);
  if (n >= 0) return true;
  report_socket_error(sock::last_error(), "");
  return false;
}

int SocketImpl::available()
{
  int n = sock::readable_bytes(_sockfd);
  if (n >= 0) return n;
  report_socket_error(sock::last_error(), "");
  return 0;
}

// True as soon as the socket is ready in a way that mode asks for. False means the time ran out or
// the poll failed, and only the failure is reported here. A zero or negative time-out checks once
// without waiting.
bool SocketImpl::poll(Timespan timeout, int mode)
{
  // Counted in microseconds, while poll_fd takes milliseconds: 1500 becomes a wait of 2 ms.
  int64_t remaining = timeout.value() > 0 ? timeout.value() : 0;
  for (;;) {
    // Rounded up: a wait shorter than asked would report a time-out that has not happened.
    int ms = int((remaining + 999) / 1000);
    int64_t start = sock::monotonic_us();
    int r = sock::poll_fd(_sockfd, mode, ms);
    if (r > 0) return true;
    if (r == 0) return false;
    int code = sock::last_error();
    if (sock::is_interrupted(code)) {
      // Only the rest of the time is waited again: with 5000 asked and 2000 spent, 3000 remain.
      // Without this, repeated signals could stretch the wait without end.
      int64_t spent = sock::monotonic_us() - start;
      remaining = spent < remaining ? remaining - spent : 0;
      continue;
    }
    report_socket_error(code, "");
    return false;
  }
}

bool SocketImpl::set_send_buffer_size(int size) { return set_option(SOL_SOCKET, SO_SNDBUF, &size, sizeof size); }

// The kernel may keep another size than the one set. A failed query gives 0.
int SocketImpl::get_send_buffer_size()
{
  int v = 0;
  int len = sizeof v;
  get_option(SOL_SOCKET, SO_SNDBUF, &v, &len);
  return v;
}

bool SocketImpl::set_receive_buffer_size(int size) { return set_option(SOL_SOCKET, SO_RCVBUF, &size, sizeof size); }

int SocketImpl::get_receive_buffer_size()
{
  int v = 0;
  int len = sizeof v;
  get_option(SOL_SOCKET, SO_RCVBUF, &v, &len);
  return v;
}

// Splits the time as timeval needs it: 1500000 us are 1500 ms, which give tv_sec 1 and tv_usec
// 500000. Negative times are held at 0.
bool SocketImpl::set_timeout_option(int option, Timespan timeout)
{
  int64_t ms = timeout.value() / 1000;
  if (ms < 0) ms = 0;
  timeval tv;
  tv.tv_sec = time_t(ms / 1000);
  tv.tv_usec = suseconds_t((ms % 1000) * 1000);
  return set_option(SOL_SOCKET, option, &tv, sizeof tv);
}

// Joins the parts again: 1 s and 500000 us give 1500 ms, so a Timespan of 1500000. tv starts at
// zero, so a failed query reads as no time-out.
Timespan SocketImpl::get_timeout_option(int option)
{
  timeval tv{0, 0};
  int len = sizeof tv;
  get_option(SOL_SOCKET, option, &tv, &len);
  int64_t ms = int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
  return Timespan(ms * 1000);
}

bool SocketImpl::set_send_timeout(Timespan timeout) { return set_timeout_option(SO_SNDTIMEO, timeout); }
Timespan SocketImpl::get_send_timeout() { return get_timeout_option(SO_SNDTIMEO); }
bool SocketImpl::set_receive_timeout(Timespan timeout) { return set_timeout_option(SO_RCVTIMEO, timeout); }
Timespan SocketImpl::get_receive_timeout() { return get_timeout_option(SO_RCVTIMEO); }

// After a bind to port 0 this tells which port the system chose.
SocketAddress SocketImpl::address()
{
  TASSERT(_sockfd != InvalidSocket);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  socklen_t len = sizeof a;
  if (sock::local_address(_sockfd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && len == sizeof a)
    return SocketAddress(reinterpret_cast<const sockaddr*>(&a), int(len));
  report_socket_error(sock::last_error(), "");
  return default_socket_address();
}

SocketAddress SocketImpl::peer_address()
{
  TASSERT(_sockfd != InvalidSocket);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  socklen_t len = sizeof a;
  if (sock::peer_address(_sockfd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && len == sizeof a)
    return SocketAddress(reinterpret_cast<const sockaddr*>(&a), int(len));
  report_socket_error(sock::last_error(), "");
  return default_socket_address();
}

bool SocketImpl::set_option(int level, int option, const void* value, int length)
{
  TASSERT(_sockfd != InvalidSocket);
  if (sock::set_option_fd(_sockfd, level, option, value, socklen_t(length)) == 0) return true;
  report_socket_error(sock::last_error(), "");
  return false;
}

// length brings the buffer's size in and takes the option's size out; on failure it is left alone.
// The getters above preset their value, since they ignore the result and return that preset on
// failure.
bool SocketImpl::get_option(int level, int option, void* value, int* length)
{
  TASSERT(_sockfd != InvalidSocket);
  socklen_t len = length ? socklen_t(*length) : 0;
  if (sock::get_option_fd(_sockfd, level, option, value, &len) == 0) {
    if (length) *length = int(len);
    return true;
  }
  report_socket_error(sock::last_error(), "");
  return false;
}

void SocketImpl::set_blocking(bool on)
{
  if (sock::set_nonblocking(_sockfd, !on) == 0) {
    _blocking = on;
    return;
  }
  report_socket_error(sock::last_error(), "");
}

StreamSocketImpl::~StreamSocketImpl() {}

// Repeats the base send until length bytes are out. A zero or negative count ends the loop and is
// returned as it is, even when earlier rounds sent part of the buffer, so it does not tell how
// much went out. With length 0 or less nothing is sent and the result is 0.
int StreamSocketImpl::send_bytes(const void* data, int length, int flags)
{
  const char* p = static_cast<const char*>(data);
  int remaining = length;
  while (remaining > 0) {
    // The class name is needed: a plain send_bytes would call this override again.
    int n = SocketImpl::send_bytes(p, remaining, flags);
    if (n <= 0) return n;
    remaining -= n;
    p += n;
  }
  return length > 0 ? length : 0;
}
