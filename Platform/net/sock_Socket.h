#pragma once
// The system's socket calls, one thin function each: descriptors are ints (-1 for none), failures return
// -1 (or a negative count) and leave their code in last_error(). Every descriptor is close-on-exec, and no
// send raises SIGPIPE. A process-wide switch keeps every connection and datagram on this machine.
#include <cstddef>
#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>

namespace sock {

constexpr int InvalidFd = -1;

// Bits of the poll mode: readable, writable, exceptional (urgent data).
enum PollMode : int { PollRead = 1, PollWrite = 2, PollError = 4 };

// The code of the last failed call on this thread.
int last_error();
bool is_interrupted(int code);
// A receive or send that ran out of its time-out, or found nothing on a non-blocking socket.
bool is_would_block(int code);
bool is_in_progress(int code);
bool is_timed_out(int code);

// With the switch on, connect and send_to refuse any address outside the loopback range
// (127.0.0.0/8, ::1) with "permission denied"; nothing leaves the machine. Off at start.
void set_loopback_only(bool on);
bool loopback_only();
bool is_loopback_address(const sockaddr* addr, socklen_t length);

int open_stream(int family);
int close_fd(int fd);
int connect_fd(int fd, const sockaddr* addr, socklen_t length);
// After a blocking connect was interrupted: the kernel goes on connecting, so wait for it to finish
// (interruptions included) and return 0, or -1 with the connection's own error.
int finish_connect(int fd);
int bind_fd(int fd, const sockaddr* addr, socklen_t length);
int listen_fd(int fd, int backlog);
int accept_fd(int fd, sockaddr* addr, socklen_t* length);
int shutdown_fd(int fd, int how);
long send_fd(int fd, const void* data, size_t length, int flags);
long receive_fd(int fd, void* buffer, size_t length, int flags);
long send_to_fd(int fd, const void* data, size_t length, int flags, const sockaddr* addr, socklen_t addr_length);
long receive_from_fd(int fd, void* buffer, size_t length, int flags, sockaddr* addr, socklen_t* addr_length);
int set_option_fd(int fd, int level, int option, const void* value, socklen_t length);
int get_option_fd(int fd, int level, int option, void* value, socklen_t* length);
int local_address(int fd, sockaddr* addr, socklen_t* length);
int peer_address(int fd, sockaddr* addr, socklen_t* length);
int set_nonblocking(int fd, bool on);
// Bytes waiting to be read, or -1.
int readable_bytes(int fd);
// One wait for the mode's conditions; >0 ready, 0 timed out, -1 failed. A negative time-out waits forever.
int poll_fd(int fd, int mode, int timeout_ms);

// Microseconds of a clock that never jumps, for measuring waits.
int64_t monotonic_us();

} // namespace sock
