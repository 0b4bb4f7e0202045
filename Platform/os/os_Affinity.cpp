/*
 * Narrows the calling thread to one processor and keeps that pin from spreading to the rest of the
 * process. pin_current_thread saves the set it read before narrowing, then publishes the thread's
 * kernel id. pinned_free_set hands out a copy of that saved set, and release_other_threads applies
 * it to threads that inherited the pin. An id of 0 means no pin, and both then return early. The
 * mutex in PinState guards the saved set and processor number; the id is atomic and can be read
 * without it.
 */
#include "Platform/os/os_Affinity.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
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
    // Never below CPU_SETSIZE, so a sysconf failure (-1) or a small machine still gets a full-size
    // set.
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

// The process's set from before the pin, and who holds the pin.
struct PinState {
  std::mutex lock;
  cpu_set_t* free_set = nullptr;
  size_t size = 0;
  std::atomic<int> pinned_tid{0};
  int pinned_cpu = -1;
};

PinState& pin_state()
{
  // Never deleted, so the mutex stays valid for threads still running while static objects are
  // destroyed.
  static PinState* s = new PinState;
  return *s;
}

// The kernel's thread id, not the pthread handle, because it has to match the entry names in
// /proc/self/task.
int own_tid() { return int(syscall(SYS_gettid)); }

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
  // Falls back to the lowest allowed processor: with a set of {2, 3} and a current processor of 0,
  // the loop picks 2.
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
  // pthread_setaffinity_np returns its error code instead of setting errno, so it is copied there.
  if (rc != 0) return errno = rc, -1;
  PinState& p = pin_state();
  std::lock_guard<std::mutex> hold(p.lock);
  if (!p.free_set || p.size != all.size) {
    std::free(p.free_set);
    p.free_set = static_cast<cpu_set_t*>(std::malloc(all.size));
    p.size = p.free_set ? all.size : 0;
  }
  if (p.free_set) std::memcpy(p.free_set, all.set, all.size);
  p.pinned_cpu = cpu;
  // Stored last, with release order: a reader that sees the id also finds the set and processor
  // written above.
  p.pinned_tid.store(own_tid(), std::memory_order_release);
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
  int self = own_tid();
  // Clears the record only if this thread holds it; a pin recorded for another thread stays.
  pin_state().pinned_tid.compare_exchange_strong(self, 0, std::memory_order_acq_rel);
  return true;
}

int pinned_thread_id() { return pin_state().pinned_tid.load(std::memory_order_acquire); }

bool pinned_free_set(void* set, size_t size)
{
  PinState& p = pin_state();
  if (p.pinned_tid.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> hold(p.lock);
  if (!p.free_set || size < p.size) return false;
  std::memset(set, 0, size);
  std::memcpy(set, p.free_set, p.size);
  return true;
}

int release_other_threads()
{
  const int pinned = pinned_thread_id();
  if (pinned == 0) return 0;
  CpuSet free_set;
  if (!free_set.set || !pinned_free_set(free_set.set, free_set.size)) return 0;
  int cpu;
  {
    // pinned_free_set has already let go of this mutex, which is not recursive; the two must not
    // be nested.
    std::lock_guard<std::mutex> hold(pin_state().lock);
    cpu = pin_state().pinned_cpu;
  }
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  CpuSet now;
  int changed = 0;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long tid = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which do not parse as numbers, and the pinned thread itself.
    if (end == e->d_name || *end != 0 || tid <= 0 || tid == pinned) continue;
    // A thread that narrowed itself on purpose keeps its choice; only the pin's inheritance is undone.
    if (!now.set || sched_getaffinity(pid_t(tid), now.size, now.set) != 0) continue;
    // Only a thread whose set is exactly the pinned processor is changed. With the pin on 3 and a
    // saved set of 0 to 7, a thread on {3} is widened, while {5} or {2, 3} is kept. If the saved
    // set was itself {3}, there is nothing to give back.
    if (CPU_COUNT_S(now.size, now.set) != 1 || !CPU_ISSET_S(size_t(cpu), now.size, now.set) ||
        CPU_EQUAL_S(now.size, now.set, free_set.set))
      continue;
    if (sched_setaffinity(pid_t(tid), free_set.size, free_set.set) == 0) ++changed;
  }
  closedir(dir);
  return changed;
}

} // namespace os
