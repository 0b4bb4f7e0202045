/*
 * Wraps pthreads in a heap record that the creator and the new thread own together by a reference
 * count. thread_create returns once the new thread has published its kernel id, because the
 * priority calls address the thread by that id, while naming and affinity go through the pthread
 * handle. The creator must end its use of a handle with exactly one thread_release or thread_join,
 * and not touch it afterwards. The pthread calls return their error instead of setting errno, so
 * the wrappers copy it there.
 */
#include "Platform/os/os_NativeThread.h"

#include "Platform/os/os_Affinity.h"
#include "Platform/os/os_Thread.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace os {

// Shared by the creator and the thread itself; whoever lets go last frees it, so a released thread never
// touches freed memory.
struct NativeThread {
  pthread_t thread{};
  ThreadEntry entry = nullptr;
  void* arg = nullptr;
  // Zero means the thread has not begun; thread_create sleeps on this word until it changes.
  std::atomic<uint32_t> tid{0};
  std::atomic<bool> running{true};
  // One reference for the creator and one for the trampoline, counted before the thread can start.
  std::atomic<int> refs{2};
  // Nice value the thread started with. It is written before tid is published, so whoever has seen
  // the id may read it without a lock.
  int base_nice = 0;
};

namespace {

constexpr int HighNiceStep = 5;

// Release makes each side's last writes visible, and acquire lets the side that deletes see them.
void unref(NativeThread* t)
{
  if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete t;
}

void* trampoline(void* p)
{
  NativeThread* t = static_cast<NativeThread*>(p);
  // On Linux the nice value belongs to the single thread, and 0 here means the caller, so this
  // must run on the new thread.
  t->base_nice = getpriority(PRIO_PROCESS, 0);
  t->tid.store(current_thread_id(), std::memory_order_release);
  t->tid.notify_all();
  t->entry(t->arg);
  // Must come before unref, which may free the record.
  t->running.store(false, std::memory_order_release);
  unref(t);
  return nullptr;
}

// Raises the size to the system minimum, then up to a whole page: with 4096-byte pages, 20000
// becomes 5 pages, 20480.
size_t round_stack(size_t bytes)
{
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  if (bytes < size_t(PTHREAD_STACK_MIN)) bytes = PTHREAD_STACK_MIN;
  return (bytes + page - 1) / page * page;
}

} // namespace

NativeThread* thread_create(ThreadEntry entry, void* arg, size_t stack_size)
{
  NativeThread* t = new (std::nothrow) NativeThread;
  if (!t) {
    errno = ENOMEM;
    return nullptr;
  }
  t->entry = entry;
  t->arg = arg;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = stack_size ? pthread_attr_setstacksize(&attr, round_stack(stack_size)) : 0;
  // Not the pinned creator's one processor: the set the process had before the pin.
  cpu_set_t free_set;
  if (err == 0 && pinned_free_set(&free_set, sizeof free_set))
    err = pthread_attr_setaffinity_np(&attr, sizeof free_set, &free_set);
  if (err == 0) err = pthread_create(&t->thread, &attr, trampoline, t);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    // No thread started, so nobody holds the second reference and the record is deleted directly.
    delete t;
    errno = err;
    return nullptr;
  }
  // The kernel id is what priorities are set through; it is known once the thread has begun.
  t->tid.wait(0, std::memory_order_acquire);
  return t;
}

void thread_release(NativeThread* t)
{
  if (!t) return;
  // Detaching lets the system reclaim the thread's resources at its end without a join.
  pthread_detach(t->thread);
  unref(t);
}

void thread_join(NativeThread* t)
{
  if (!t) return;
  pthread_join(t->thread, nullptr);
  // After the join the trampoline has already dropped its reference, so this one frees the record.
  unref(t);
}

// Acquire pairs with the store in trampoline: a caller that sees false also sees what entry wrote.
bool thread_running(const NativeThread* t) { return t && t->running.load(std::memory_order_acquire); }

bool thread_is_current(const NativeThread* t) { return t && t->tid.load() == current_thread_id(); }

uint32_t thread_id(const NativeThread* t) { return t ? t->tid.load() : 0; }

bool thread_set_name(NativeThread* t, const char* name)
{
  if (!t || !name) return false;
  // The kernel's limit of 16 bytes includes the terminator, and a longer name would be refused
  // rather than cut.
  char cut[16];
  std::strncpy(cut, name, 15);
  cut[15] = 0;
  int err = pthread_setname_np(t->thread, cut);
  errno = err;
  return err == 0;
}

bool thread_get_name(const NativeThread* t, char* out, size_t size)
{
  if (!t || !out || size == 0) return false;
  char buf[16] = {};
  int err = pthread_getname_np(t->thread, buf, sizeof buf);
  if (err != 0) {
    errno = err;
    return false;
  }
  std::strncpy(out, buf, size - 1);
  out[size - 1] = 0;
  return true;
}

bool thread_set_priority(NativeThread* t, int priority)
{
  if (!t) return false;
  pid_t tid = pid_t(t->tid.load());
  sched_param param{};
  // Both negative priorities select the batch policy, so -2 reads back as -1.
  int policy = priority < 0 ? SCHED_BATCH : SCHED_OTHER;
  if (sched_setscheduler(tid, policy, &param) != 0) return false;
  // Starting from nice 0, priority 2 gives -10. Starting from -15 it would give -25, which is held
  // at -20 and reads back as 1.
  int nice = t->base_nice - (priority > 0 ? priority * HighNiceStep : 0);
  if (nice < -20) nice = -20;
  return setpriority(PRIO_PROCESS, id_t(tid), nice) == 0;
}

int thread_get_priority(const NativeThread* t)
{
  if (!t) return 0;
  pid_t tid = pid_t(t->tid.load());
  if (sched_getscheduler(tid) == SCHED_BATCH) return -1;
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, id_t(tid));
  int steps = (t->base_nice - nice) / HighNiceStep;
  return steps > 2 ? 2 : steps < 0 ? 0 : steps;
}

bool process_affinity(uint64_t* mask)
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) m |= uint64_t(1) << i;
  *mask = m;
  return true;
}

bool thread_set_affinity(NativeThread* t, uint64_t mask)
{
  if (!t) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  // A mask of 0 leaves the set empty, which the kernel refuses with EINVAL.
  for (int i = 0; i < 64; ++i)
    if (mask & (uint64_t(1) << i)) CPU_SET(i, &set);
  int err = pthread_setaffinity_np(t->thread, sizeof set, &set);
  errno = err;
  return err == 0;
}

bool thread_get_affinity(const NativeThread* t, uint64_t* mask)
{
  if (!t || !mask) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  int err = pthread_getaffinity_np(t->thread, sizeof set, &set);
  if (err != 0) {
    errno = err;
    return false;
  }
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) m |= uint64_t(1) << i;
  *mask = m;
  return true;
}

} // namespace os
