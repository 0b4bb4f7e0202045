/*
 * Wraps an IPv4 address and port in a shared, counted implementation, and builds such addresses
 * from raw sockaddr data or dotted text. Bad input still yields an object: raw data of the wrong
 * length gives an all-zero address, unreadable text the address 255.255.255.255.
 */
#include "diagnostics/net_SocketAddress.h"

#include <arpa/inet.h>
#include <cstring>

#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"
#include "Platform/net/sock_Lookup.h"

SocketAddressImpl::~SocketAddressImpl() {}

// The four bytes are copied, so the result does not depend on this object's life.
IPAddress IPv4SocketAddressImpl::host() const { return IPAddress(&_addr.sin_addr, int(sizeof _addr.sin_addr)); }

SocketAddress::SocketAddress(const sockaddr* addr, int length)
{
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  if (length == int(sizeof(sockaddr_in)) && addr)
    std::memcpy(&a, addr, sizeof a);
  else
    TASSERT_MSG(false, "Invalid address length passed to SocketAddress()");
  _impl = new IPv4SocketAddressImpl(a);
}

SocketAddress::SocketAddress(const SocketAddress& other) : NetErrorReporter(), _impl(other._impl)
{
  if (_impl) _impl->add_ref();
}

SocketAddress& SocketAddress::operator=(const SocketAddress& other)
{
  // With the same implementation on both sides there is nothing to count; otherwise the new
  // reference is taken before the old one goes.
  if (other._impl != _impl) {
    if (other._impl) other._impl->add_ref();
    if (_impl) _impl->release();
    _impl = other._impl;
  }
  return *this;
}

SocketAddress::~SocketAddress()
{
  if (_impl) _impl->release();
}

const sockaddr* SocketAddress::addr() const { return _impl ? _impl->addr() : nullptr; }
int SocketAddress::length() const { return _impl ? _impl->length() : 0; }
int SocketAddress::af() const { return _impl ? _impl->af() : 0; }
uint16_t SocketAddress::port() const { return _impl ? _impl->port() : 0; }

IPAddress SocketAddress::host() const
{
  if (_impl) return _impl->host();
  return IPAddress(nullptr, 0);
}

void SocketAddress::to_string(char* buffer, uint32_t size) const
{
  if (!buffer || size == 0) return;
  IPAddress h = host();
  char host_text[IPAddress::TextSize];
  h.to_string(host_text, sizeof host_text);
  bool v6 = h.family() == 1;
  format_string(buffer, size, "%s%s%s:%u", v6 ? "[" : "", host_text, v6 ? "]" : "", unsigned(ntohs(port())));
}

const SocketAddress& default_socket_address()
{
  static const SocketAddress address = [] {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = 0xFFFFFFFFu;
    return SocketAddress(reinterpret_cast<const sockaddr*>(&a), int(sizeof a));
  }();
  return address;
}

SocketAddress make_ipv4_socket_address(const char* dotted, uint16_t port)
{
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (!dotted || inet_pton(AF_INET, dotted, &a.sin_addr) != 1) a.sin_addr.s_addr = 0xFFFFFFFFu;
  return SocketAddress(reinterpret_cast<const sockaddr*>(&a), int(sizeof a));
}

bool lookup_host(const char* name, int socket_type, sockaddr_in* out)
{
  return sock::lookup_ipv4(name, socket_type, out);
}
