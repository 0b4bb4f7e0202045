#include "Platform/net/sock_Lookup.h"

#include "Platform/net/sock_Socket.h"

#include <cstring>

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

namespace sock {

bool lookup_ipv4(const char* name, int socket_type, sockaddr_in* out)
{
  if (!name || !out) return false;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_socktype = socket_type;
  // Kept on this machine, a name may not reach a name server either: only numbers and "localhost".
  if (loopback_only() && strcasecmp(name, "localhost") != 0) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &list) != 0) return false;
  bool found = false;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_addrlen == 0 || !a->ai_addr || a->ai_family != AF_INET) continue;
    std::memset(out, 0, sizeof *out);
    std::memcpy(out, a->ai_addr, a->ai_addrlen < sizeof *out ? a->ai_addrlen : sizeof *out);
    found = true;
    break;
  }
  ::freeaddrinfo(list);
  return found;
}

} // namespace sock
