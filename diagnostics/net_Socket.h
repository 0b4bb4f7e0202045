#pragma once
// The handle objects over a socket implementation: a Socket holds one reference to it, and the handle
// closes when the last reference goes.
#include "diagnostics/net_NetError.h"
#include "diagnostics/net_SocketImpl.h"

class Socket : public NetErrorReporter {
public:
  // Takes over the caller's reference.
  explicit Socket(SocketImpl* impl);
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() override;

  bool connect(const sockaddr* addr, int length) { return _impl->connect(addr, length); }
  bool shutdown() { return _impl->shutdown(); }
  int send_bytes(const void* data, int length, int flags = 0) { return _impl->send_bytes(data, length, flags); }
  int receive_bytes(void* buffer, int length, int flags = 0) { return _impl->receive_bytes(buffer, length, flags); }

  SocketImpl* impl() const { return _impl; }

protected:
  SocketImpl* _impl;
};

class StreamSocket : public Socket {
public:
  StreamSocket();
  ~StreamSocket() override;
};
