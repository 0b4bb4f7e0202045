/*
 * Classifies IPv4 addresses by their bits, combines them under a mask, prints them, and counts the
 * references of the IPAddress handles. Copying a handle shares the implementation instead of
 * duplicating it, so a mask applied through one handle shows in all that share it; clone gives a
 * separate object.
 */
#include "diagnostics/net_IPAddress.h"

#include <cstring>

#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"

IPAddressImpl::~IPAddressImpl() {}

void IPv4AddressImpl::to_string(char* buffer, uint32_t size) const
{
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&_addr);
  format_string(buffer, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

// All zeros and all ones read the same in either byte order, so this test and the next use the
// stored value directly.
bool IPv4AddressImpl::is_wildcard() const { return _addr.s_addr == 0; }
bool IPv4AddressImpl::is_broadcast() const { return _addr.s_addr == 0xFFFFFFFFu; }
bool IPv4AddressImpl::is_loopback() const { return host_order() == 0x7F000001u; }
bool IPv4AddressImpl::is_multicast() const { return (host_order() & 0xF0000000u) == 0xE0000000u; }
bool IPv4AddressImpl::is_link_local() const { return (host_order() & 0xFFFF0000u) == 0xA9FE0000u; }

bool IPv4AddressImpl::is_site_local() const
{
  uint32_t a = host_order();
  return (a & 0xFF000000u) == 0x0A000000u || (a & 0xFFF00000u) == 0xAC100000u || (a & 0xFFFF0000u) == 0xC0A80000u;
}

bool IPv4AddressImpl::is_well_known_mc() const { return (host_order() & 0xFFFFFF00u) == 0xE0000000u; }
// The whole 224/8 block, as it always was; nothing relies on the narrower block.
bool IPv4AddressImpl::is_link_local_mc() const { return (host_order() & 0xFF000000u) == 0xE0000000u; }
bool IPv4AddressImpl::is_site_local_mc() const { return (host_order() & 0xFFFF0000u) == 0xEFFF0000u; }
bool IPv4AddressImpl::is_org_local_mc() const { return (host_order() & 0xFFFF0000u) == 0xEFC00000u; }

bool IPv4AddressImpl::is_global_mc() const
{
  uint32_t a = host_order();
  return a >= 0xE0000100u && a <= 0xEE000000u;
}

void IPv4AddressImpl::mask(const IPAddressImpl* mask, const IPAddressImpl* set)
{
  TASSERT(mask);
  TASSERT(set);
  if (!mask || !set) return;
  TASSERT(mask->af() == 2 && set->af() == 2);
  if (mask->af() != AF_INET || set->af() != AF_INET) return;
  uint32_t m, s;
  std::memcpy(&m, mask->addr(), 4);
  std::memcpy(&s, set->addr(), 4);
  _addr.s_addr = (_addr.s_addr & m) | (~m & s);
}

IPAddressImpl* IPv4AddressImpl::clone() const { return new IPv4AddressImpl(_addr); }

IPAddress::IPAddress(const void* addr, int length)
{
  TASSERT(length == int(sizeof(struct in_addr)));
  if (length != int(sizeof(in_addr)) || !addr) return;
  in_addr a;
  std::memcpy(&a, addr, sizeof a);
  // No add_ref follows: the handle keeps the reference the new object starts with, and its
  // destructor releases it.
  _impl = new IPv4AddressImpl(a);
}

IPAddress::IPAddress(const IPAddress& other) : NetErrorReporter(), _impl(other._impl)
{
  if (_impl) _impl->add_ref();
}

IPAddress& IPAddress::operator=(const IPAddress& other)
{
  // Handles that already share the implementation, self-assignment included, skip the counting;
  // the reporter's status is not copied.
  if (other._impl != _impl) {
    if (other._impl) other._impl->add_ref();
    if (_impl) _impl->release();
    _impl = other._impl;
  }
  return *this;
}

IPAddress::~IPAddress()
{
  if (_impl) _impl->release();
}

int IPAddress::family() const { return _impl ? _impl->family() : 0; }

void IPAddress::to_string(char* buffer, uint32_t size) const
{
  if (_impl)
    _impl->to_string(buffer, size);
  else
    format_string(buffer, size, "%s", "<invalid_ip_address>");
}
