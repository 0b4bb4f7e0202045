/*
 * Wraps the Linux calls for ids, yielding and the processor count, caching the thread id per
 * thread and the count per process.
 */
#include "Platform/os/os_Thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

uint32_t current_thread_id()
{
  static thread_local uint32_t id = uint32_t(syscall(SYS_gettid));
  return id;
}

uint32_t current_process_id() { return uint32_t(getpid()); }

void yield_thread() { sched_yield(); }

uint32_t processor_count()
{
  static const uint32_t n = [] {
    cpu_set_t set;
    // Affinity comes first because a process may be confined to fewer processors than are online.
    // Later changes are not noticed.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      int c = CPU_COUNT(&set);
      if (c > 0) return uint32_t(c);
    }
    long c = sysconf(_SC_NPROCESSORS_ONLN);
    return c > 0 ? uint32_t(c) : 1u;
  }();
  return n;
}

} // namespace os
