#include "Platform/os/os_Affinity.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace os {

namespace {

// A processor set sized for every processor the system may report, not a fixed word.
struct CpuSet {
  int count = 0;
  size_t size = 0;
  cpu_set_t* set = nullptr;

  CpuSet()
  {
    long n = sysconf(_SC_NPROCESSORS_CONF);
    count = n > CPU_SETSIZE ? int(n) : CPU_SETSIZE;
    set = CPU_ALLOC(count);
    size = CPU_ALLOC_SIZE(count);
    if (set) CPU_ZERO_S(size, set);
  }
  ~CpuSet() { CPU_FREE(set); }
  CpuSet(const CpuSet&) = delete;
  CpuSet& operator=(const CpuSet&) = delete;

  // The calling thread's set: the process's as long as nobody narrowed this thread.
  bool read_process()
  {
    if (!set) return errno = ENOMEM, false;
    return sched_getaffinity(0, size, set) == 0;
  }
};

} // namespace

int allowed_processor_count()
{
  CpuSet s;
  if (!s.read_process()) return 0;
  return CPU_COUNT_S(s.size, s.set);
}

int current_processor() { return sched_getcpu(); }

int pin_current_thread()
{
  CpuSet all;
  if (!all.read_process()) return -1;
  int cpu = sched_getcpu();
  if (cpu < 0 || cpu >= all.count || !CPU_ISSET_S(size_t(cpu), all.size, all.set)) {
    cpu = -1;
    for (int i = 0; i < all.count; ++i)
      if (CPU_ISSET_S(size_t(i), all.size, all.set)) {
        cpu = i;
        break;
      }
    if (cpu < 0) return errno = EINVAL, -1;
  }
  CpuSet one;
  if (!one.set) return errno = ENOMEM, -1;
  CPU_SET_S(size_t(cpu), one.size, one.set);
  int rc = pthread_setaffinity_np(pthread_self(), one.size, one.set);
  if (rc != 0) return errno = rc, -1;
  return cpu;
}

bool unpin_current_thread()
{
  CpuSet all;
  if (!all.set) return false;
  long n = sysconf(_SC_NPROCESSORS_CONF);
  for (long i = 0; i < n && i < all.count; ++i) CPU_SET_S(size_t(i), all.size, all.set);
  int rc = pthread_setaffinity_np(pthread_self(), all.size, all.set);
  if (rc != 0) return errno = rc, false;
  return true;
}

} // namespace os
