#include "Platform/os/os_Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace os {

int last_error() { return errno; }
void set_last_error(int code) { errno = code; }

void error_text(int code, char* buffer, size_t size)
{
  if (!buffer || !size) return;
  buffer[0] = 0;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* t = strerror_r(code, buffer, size); // the GNU form may return a static text instead
  if (t != buffer) std::snprintf(buffer, size, "%s", t);
#else
  if (strerror_r(code, buffer, size) != 0) std::snprintf(buffer, size, "error %d", code);
#endif
}

} // namespace os
