/*
 * Defines the interface for address tests and its IPv4 form, which stores the address in network
 * order and converts it only for range tests. IPAddress forwards text and family queries to the
 * implementation and copes with having none, while other queries go through impl(), which a caller
 * must check for null.
 */
#pragma once
// Host addresses: a handle over a shared, reference-counted implementation. Only IPv4 exists.
#include <cstdint>

#include <netinet/in.h>

#include "Core/core_RefCounted.h"
#include "diagnostics/net_NetError.h"

class IPAddressImpl : public RefCounted {
public:
  virtual void to_string(char* buffer, uint32_t size) const = 0;
  virtual int length() const = 0;
  // Points into this object at length() bytes in network order; the pointer is good only while the
  // object lives.
  virtual const void* addr() const = 0;
  virtual int family() const = 0;
  virtual int af() const = 0;
  virtual bool is_wildcard() const = 0;
  virtual bool is_broadcast() const = 0;
  virtual bool is_loopback() const = 0;
  virtual bool is_multicast() const = 0;
  virtual bool is_link_local() const = 0;
  virtual bool is_site_local() const = 0;
  virtual bool is_ipv4_compatible() const = 0;
  virtual bool is_ipv4_mapped() const = 0;
  virtual bool is_well_known_mc() const = 0;
  virtual bool is_node_local_mc() const = 0;
  virtual bool is_link_local_mc() const = 0;
  virtual bool is_site_local_mc() const = 0;
  virtual bool is_org_local_mc() const = 0;
  virtual bool is_global_mc() const = 0;
  // This address becomes (address AND mask) OR (NOT mask AND set).
  virtual void mask(const IPAddressImpl* mask, const IPAddressImpl* set) = 0;
  // Returns a new object with the same address; the caller owns it and must release it.
  virtual IPAddressImpl* clone() const = 0;

protected:
  // Protected, so code holding an IPAddressImpl pointer has to give up its reference instead of
  // deleting the object.
  ~IPAddressImpl() override;
};

class IPv4AddressImpl : public IPAddressImpl {
public:
  // IPAddress::family also gives 0 when there is no implementation, so 0 alone does not prove an
  // IPv4 address.
  static constexpr int Family = 0;

  explicit IPv4AddressImpl(const in_addr& a) : _addr(a) {}

  void to_string(char* buffer, uint32_t size) const override;
  int length() const override { return int(sizeof _addr); }
  const void* addr() const override { return &_addr; }
  int family() const override { return Family; }
  int af() const override { return AF_INET; }
  bool is_wildcard() const override;
  bool is_broadcast() const override;
  bool is_loopback() const override;
  bool is_multicast() const override;
  bool is_link_local() const override;
  bool is_site_local() const override;
  bool is_ipv4_compatible() const override { return true; }
  bool is_ipv4_mapped() const override { return true; }
  bool is_well_known_mc() const override;
  bool is_node_local_mc() const override { return false; }
  bool is_link_local_mc() const override;
  bool is_site_local_mc() const override;
  bool is_org_local_mc() const override;
  bool is_global_mc() const override;
  void mask(const IPAddressImpl* mask, const IPAddressImpl* set) override;
  IPAddressImpl* clone() const override;

private:
  uint32_t host_order() const { return ntohl(_addr.s_addr); }
  in_addr _addr;
};

class IPAddress : public NetErrorReporter {
public:
  static constexpr uint32_t TextSize = 64;

  // length must be 4; any other leaves the address without an implementation.
  IPAddress(const void* addr, int length);
  IPAddress(const IPAddress& other);
  IPAddress& operator=(const IPAddress& other);
  ~IPAddress() override;

  // 0 without an implementation.
  int family() const;
  // "<invalid_ip_address>" without an implementation.
  void to_string(char* buffer, uint32_t size) const;
  // Neither form of impl() adds a reference, so a caller that keeps the pointer beyond the handle
  // needs its own.
  const IPAddressImpl* impl() const { return _impl; }
  IPAddressImpl* impl() { return _impl; }

private:
  IPAddressImpl* _impl = nullptr;
};
