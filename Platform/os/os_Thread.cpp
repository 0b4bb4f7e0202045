#include "Platform/os/os_Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace os {

uint32_t current_thread_id()
{
  static thread_local uint32_t id = uint32_t(syscall(SYS_gettid));
  return id;
}

uint32_t current_process_id() { return uint32_t(getpid()); }

} // namespace os
