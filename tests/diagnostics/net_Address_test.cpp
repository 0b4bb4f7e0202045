#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

#include "diagnostics/net_IPAddress.h"
#include "diagnostics/net_SocketAddress.h"
#include "tests/support/support_AssertProbe.h"

namespace {

IPAddress ipv4(const char* dotted)
{
  in_addr a;
  EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
  return IPAddress(&a, 4);
}

std::string text_of(const IPAddress& a)
{
  char buf[IPAddress::TextSize];
  a.to_string(buf, sizeof buf);
  return buf;
}

std::string text_of(const SocketAddress& a)
{
  char buf[SocketAddress::TextSize];
  a.to_string(buf, sizeof buf);
  return buf;
}

// Columns: loopback, multicast, link local, site local, well-known mc, link-local mc, site-local mc,
// org-local mc, global mc, wildcard, broadcast.
struct PredicateCase {
  const char* address;
  const char* expect;
};

TEST(IPAddress, PredicatesTable)
{
  const PredicateCase cases[] = {
    {"127.0.0.1", "L----------"},    {"127.0.0.2", "-----------"},   {"0.0.0.0", "---------W-"},
    {"255.255.255.255", "----------B"}, {"10.1.2.3", "---S-------"}, {"172.15.255.255", "-----------"},
    {"172.16.0.0", "---S-------"},   {"172.31.255.255", "---S-------"}, {"172.32.0.0", "-----------"},
    {"192.168.7.1", "---S-------"},  {"169.254.0.1", "--K--------"},  {"169.255.0.1", "-----------"},
    {"224.0.0.0", "-M--wl-----"},    {"224.0.0.255", "-M--wl-----"},  {"224.0.1.0", "-M---l--g--"},
    {"238.0.0.0", "-M------g--"},    {"238.0.0.1", "-M---------"},   {"239.255.0.1", "-M----s----"},
    {"239.192.3.4", "-M-----o---"},  {"225.1.1.1", "-M------g--"},   {"240.0.0.1", "-----------"},
  };
  for (const PredicateCase& c : cases) {
    IPAddress a = ipv4(c.address);
    const IPAddressImpl* i = a.impl();
    ASSERT_TRUE(i);
    std::string got;
    got += i->is_loopback() ? 'L' : '-';
    got += i->is_multicast() ? 'M' : '-';
    got += i->is_link_local() ? 'K' : '-';
    got += i->is_site_local() ? 'S' : '-';
    got += i->is_well_known_mc() ? 'w' : '-';
    got += i->is_link_local_mc() ? 'l' : '-';
    got += i->is_site_local_mc() ? 's' : '-';
    got += i->is_org_local_mc() ? 'o' : '-';
    got += i->is_global_mc() ? 'g' : '-';
    got += i->is_wildcard() ? 'W' : '-';
    got += i->is_broadcast() ? 'B' : '-';
    EXPECT_EQ(got, c.expect) << c.address;
    EXPECT_FALSE(i->is_node_local_mc());
    EXPECT_EQ(text_of(a), c.address);
  }
}

TEST(IPAddress, WrongLengthLeavesNoImplementation)
{
  support::AssertProbe probe;
  unsigned char bytes[16] = {};
  IPAddress a(bytes, 16);
  EXPECT_TRUE(probe.reported("sizeof(struct in_addr)"));
  EXPECT_EQ(a.impl(), nullptr);
  EXPECT_EQ(a.family(), 0);
  EXPECT_EQ(text_of(a), "<invalid_ip_address>");
}

TEST(IPAddress, MaskKeepsMaskedBitsAndTakesTheRestFromSet)
{
  IPAddress a = ipv4("192.168.7.9");
  IPAddress m = ipv4("255.255.0.0");
  IPAddress s = ipv4("10.20.30.40");
  a.impl()->mask(m.impl(), s.impl());
  EXPECT_EQ(text_of(a), "192.168.30.40");
  IPAddressImpl* c = a.impl()->clone();
  char buf[32];
  c->to_string(buf, sizeof buf);
  EXPECT_STREQ(buf, "192.168.30.40");
  c->release();
}

TEST(SocketAddress, TextFormsAndDefault)
{
  EXPECT_EQ(text_of(default_socket_address()), "255.255.255.255:0");
  EXPECT_EQ(default_socket_address().af(), AF_INET);
  EXPECT_EQ(text_of(make_ipv4_socket_address("192.168.1.20", 31430)), "192.168.1.20:31430");
  SocketAddress a = make_ipv4_socket_address("10.0.0.7", 31430);
  EXPECT_EQ(a.length(), 16);
  EXPECT_EQ(ntohs(a.port()), 31430);
  EXPECT_EQ(text_of(a.host()), "10.0.0.7");
}

TEST(SocketAddress, CopiesShareOneImplementation)
{
  SocketAddress a = make_ipv4_socket_address("127.0.0.1", 1);
  const SocketAddressImpl* impl = a.impl();
  int32_t count = impl->ref_count();
  {
    SocketAddress b(a);
    EXPECT_EQ(b.impl(), impl);
    EXPECT_EQ(impl->ref_count(), count + 1);
  }
  EXPECT_EQ(impl->ref_count(), count);
  SocketAddress& self = a;
  a = self;
  EXPECT_EQ(a.impl(), impl);
  EXPECT_EQ(impl->ref_count(), count);

  SocketAddress c = make_ipv4_socket_address("127.0.0.2", 2);
  c = a;
  EXPECT_EQ(c.impl(), impl);
  EXPECT_EQ(impl->ref_count(), count + 1);
  EXPECT_EQ(text_of(c), "127.0.0.1:1");
}

TEST(SocketAddress, WrongLengthIsAssertedAndHoldsNoFamily)
{
  support::AssertProbe probe;
  sockaddr_in6 six;
  std::memset(&six, 0, sizeof six);
  SocketAddress a(reinterpret_cast<const sockaddr*>(&six), int(sizeof six));
  EXPECT_TRUE(probe.reported("Invalid address length passed to SocketAddress()"));
  EXPECT_EQ(a.af(), 0);
}

TEST(LookupHost, LocalhostIsIPv4LoopbackAndIPv6OnlyIsRefused)
{
  sockaddr_in out;
  std::memset(&out, 0xAB, sizeof out);
  ASSERT_TRUE(lookup_host("localhost", SOCK_STREAM, &out));
  EXPECT_EQ(out.sin_family, AF_INET);
  EXPECT_EQ(ntohl(out.sin_addr.s_addr), 0x7F000001u);

  EXPECT_TRUE(lookup_host("127.0.0.1", SOCK_STREAM, &out));
  EXPECT_FALSE(lookup_host("::1", SOCK_STREAM, &out));
  EXPECT_FALSE(lookup_host("", SOCK_STREAM, &out));
  // With the loopback-only switch on, a name no local file knows is not asked of any name server.
  EXPECT_FALSE(lookup_host("reports.example.org", SOCK_STREAM, &out));
}

} // namespace
