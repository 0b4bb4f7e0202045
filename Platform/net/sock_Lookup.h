#pragma once
// Host names to IPv4 socket addresses through the system resolver; nothing is cached.
#include <netinet/in.h>

namespace sock {

// With the loopback-only switch on, only numeric addresses and "localhost" are looked up, so no query
// leaves the machine.
// The first IPv4 answer of the resolver for the name (any family asked, the given socket type), copied
// whole; false when resolution fails or yields no IPv4 address.
bool lookup_ipv4(const char* name, int socket_type, sockaddr_in* out);

} // namespace sock
