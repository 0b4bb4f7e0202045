/*
 * Wraps the system's socket calls, mostly one to one, and keeps their convention of -1 with the
 * reason in errno. A process-wide switch limits outgoing targets to this machine: connect_fd and
 * send_to_fd test the address before the system call. Callers should fetch last_error right after
 * a failure, before another call overwrites errno, and sort it with the is_ functions.
 */
#include "Platform/net/sock_Socket.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sock {

namespace {
// Relaxed order is enough because the flag guards no other data.
std::atomic<bool> g_loopback_only{false};

// A null address is left to the system call, since a send on a connected socket names no target.
// Unix sockets pass because they stay on the machine.
bool refused_target(const sockaddr* addr, socklen_t length)
{
  if (!g_loopback_only.load(std::memory_order_relaxed) || !addr) return false;
  if (addr->sa_family == AF_UNIX) return false;
  return !is_loopback_address(addr, length);
}
} // namespace

int last_error() { return errno; }
bool is_interrupted(int code) { return code == EINTR; }
// POSIX lets the two codes differ, so both are tested.
bool is_would_block(int code) { return code == EAGAIN || code == EWOULDBLOCK; }
bool is_in_progress(int code) { return code == EINPROGRESS; }
bool is_timed_out(int code) { return code == ETIMEDOUT; }

void set_loopback_only(bool on) { g_loopback_only.store(on, std::memory_order_relaxed); }
bool loopback_only() { return g_loopback_only.load(std::memory_order_relaxed); }

// Any IPv4 address whose first byte is 127 counts: 0x7F000005 >> 24 is 127. An address too short
// for its family gives false, so the switch refuses it.
bool is_loopback_address(const sockaddr* addr, socklen_t length)
{
  if (!addr) return false;
  if (addr->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
    // Copied into a local so that the alignment of the caller's bytes does not matter.
    sockaddr_in a;
    std::memcpy(&a, addr, sizeof a);
    return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
  }
  if (addr->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
    sockaddr_in6 a;
    std::memcpy(&a, addr, sizeof a);
    if (IN6_IS_ADDR_LOOPBACK(&a.sin6_addr)) return true;
    // A mapped address holds the IPv4 one in its last four bytes, so byte 12 is the first of them.
    return IN6_IS_ADDR_V4MAPPED(&a.sin6_addr) && a.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

int open_stream(int family) { return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int close_fd(int fd) { return ::close(fd); }

int connect_fd(int fd, const sockaddr* addr, socklen_t length)
{
  if (refused_target(addr, length)) {
    // Set by hand so that last_error reports the refusal like a failure of the system call.
    errno = EACCES;
    return -1;
  }
  return ::connect(fd, addr, length);
}

// Blocks without a time limit until a connect already begun on the descriptor ends, then returns
// its outcome.
int finish_connect(int fd)
{
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    break;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return -1;
  if (err == 0) return 0;
  // SO_ERROR hands the code over as a value; storing it in errno lets last_error find it.
  errno = err;
  return -1;
}

int bind_fd(int fd, const sockaddr* addr, socklen_t length) { return ::bind(fd, addr, length); }
int listen_fd(int fd, int backlog) { return ::listen(fd, backlog); }
// On Linux an accepted socket does not inherit close-on-exec, so it is asked for here again.
int accept_fd(int fd, sockaddr* addr, socklen_t* length) { return ::accept4(fd, addr, length, SOCK_CLOEXEC); }
int shutdown_fd(int fd, int how) { return ::shutdown(fd, how); }

long send_fd(int fd, const void* data, size_t length, int flags)
{
  // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE, which ends the process by
  // default; with it the call fails with EPIPE.
  return long(::send(fd, data, length, flags | MSG_NOSIGNAL));
}

long receive_fd(int fd, void* buffer, size_t length, int flags) { return long(::recv(fd, buffer, length, flags)); }

long send_to_fd(int fd, const void* data, size_t length, int flags, const sockaddr* addr, socklen_t addr_length)
{
  if (refused_target(addr, addr_length)) {
    errno = EACCES;
    return -1;
  }
  return long(::sendto(fd, data, length, flags | MSG_NOSIGNAL, addr, addr_length));
}

long receive_from_fd(int fd, void* buffer, size_t length, int flags, sockaddr* addr, socklen_t* addr_length)
{
  return long(::recvfrom(fd, buffer, length, flags, addr, addr_length));
}

int set_option_fd(int fd, int level, int option, const void* value, socklen_t length)
{
  return ::setsockopt(fd, level, option, value, length);
}

int get_option_fd(int fd, int level, int option, void* value, socklen_t* length)
{
  return ::getsockopt(fd, level, option, value, length);
}

int local_address(int fd, sockaddr* addr, socklen_t* length) { return ::getsockname(fd, addr, length); }
int peer_address(int fd, sockaddr* addr, socklen_t* length) { return ::getpeername(fd, addr, length); }

int set_nonblocking(int fd, bool on)
{
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted == flags) return 0;
  return ::fcntl(fd, F_SETFL, wanted);
}

int readable_bytes(int fd)
{
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) < 0) return -1;
  return count;
}

int poll_fd(int fd, int mode, int timeout_ms)
{
  if (fd < 0) {
    // poll skips negative descriptors and would just sleep; a bad handle is an error, as select has it.
    errno = EBADF;
    return -1;
  }
  short events = 0;
  if (mode & PollRead) events |= POLLIN;
  if (mode & PollWrite) events |= POLLOUT;
  if (mode & PollError) events |= POLLPRI;
  pollfd p{fd, events, 0};
  // poll reports errors and hang-ups even when not asked for, so a positive result does not
  // promise that the next read or write succeeds.
  return ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
}

int64_t monotonic_us()
{
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // 2 s and 5000999 ns give 2005000 us. The clock's starting point is arbitrary, so only
  // differences between two readings mean anything.
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

} // namespace sock
