#pragma once
// A host address with a port, in the raw form the socket calls take; copies share one implementation.
#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>

#include "Core/core_RefCounted.h"
#include "diagnostics/net_IPAddress.h"
#include "diagnostics/net_NetError.h"

class SocketAddressImpl : public RefCounted {
public:
  virtual IPAddress host() const = 0;
  // Network byte order.
  virtual uint16_t port() const = 0;
  virtual int length() const = 0;
  virtual const sockaddr* addr() const = 0;
  virtual int af() const = 0;

protected:
  ~SocketAddressImpl() override;
};

class IPv4SocketAddressImpl : public SocketAddressImpl {
public:
  explicit IPv4SocketAddressImpl(const sockaddr_in& a) : _addr(a) {}

  IPAddress host() const override;
  uint16_t port() const override { return _addr.sin_port; }
  int length() const override { return int(sizeof _addr); }
  const sockaddr* addr() const override { return reinterpret_cast<const sockaddr*>(&_addr); }
  int af() const override { return int(int16_t(_addr.sin_family)); }

private:
  sockaddr_in _addr;
};

class SocketAddress : public NetErrorReporter {
public:
  static constexpr uint32_t TextSize = 80;

  // length must be 16; with any other the address holds zeros (no family), so a socket made from it
  // fails instead of reaching anywhere.
  SocketAddress(const sockaddr* addr, int length);
  SocketAddress(const SocketAddress& other);
  SocketAddress& operator=(const SocketAddress& other);
  ~SocketAddress() override;

  const sockaddr* addr() const;
  int length() const;
  int af() const;
  IPAddress host() const;
  uint16_t port() const;
  // "a.b.c.d:port" ("[host]:port" for IPv6 hosts).
  void to_string(char* buffer, uint32_t size) const;
  const SocketAddressImpl* impl() const { return _impl; }

private:
  SocketAddressImpl* _impl = nullptr;
};

// The process-wide fallback address 255.255.255.255, port 0, that sockets return when they cannot read one.
const SocketAddress& default_socket_address();

// A socket address from an IPv4 text and a port in host order, for callers that build one by hand.
SocketAddress make_ipv4_socket_address(const char* dotted, uint16_t port);

// The first IPv4 address of the host name (socket type as for the resolver, 1 for streams). The port is
// what the resolver gave (0); the caller sets family and port. Reports nothing.
bool lookup_host(const char* name, int socket_type, sockaddr_in* out);
