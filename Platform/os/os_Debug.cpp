/*
 * Detects a tracer by reading the process's own status from /proc, and uses that answer to decide
 * whether debug_output passes its text on to standard error.
 */
#include "Platform/os/os_Debug.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace os {

bool debugger_attached()
{
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  const char* at = std::strstr(buf, "TracerPid:");
  if (!at) return false;
  // The 10 steps over "TracerPid:" and strtol skips the blank after it; a pid of 0 means no
  // tracer.
  return std::strtol(at + 10, nullptr, 10) != 0;
}

void debug_write(const char* text)
{
  if (!text) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void debug_output(const char* text)
{
  if (debugger_attached())
    debug_write(text);
}

void breakpoint() { std::raise(SIGTRAP); }

} // namespace os
