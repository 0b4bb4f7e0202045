#include "Platform/os/os_Mutex.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/os/os_Thread.h"

namespace os {

namespace {
// Rounds of a read-only wait before a locker sleeps, whatever the caller asked: a section of a few
// hundred nanoseconds ends well within them, and only a failed wait costs a system call.
constexpr uint32_t kMinSpin = 64;

void futex_wait(std::atomic<uint32_t>* word, uint32_t expected)
{
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
} // namespace

bool RecursiveMutex::try_lock()
{
  uintptr_t me = self();
  if (_owner.load(std::memory_order_relaxed) == me) {
    ++_count;
    return true;
  }
  uint32_t free_state = 0;
  if (!_state.compare_exchange_strong(free_state, 1, std::memory_order_acquire, std::memory_order_relaxed))
    return false;
  _owner.store(me, std::memory_order_relaxed);
  _count = 1;
  return true;
}

void RecursiveMutex::lock_contended()
{
  uint32_t spins = _spin_count > kMinSpin ? _spin_count : kMinSpin;
  for (uint32_t i = 0; i < spins; ++i) {
    // Read until it looks free, so waiting threads do not pull the line from the holder.
    if (_state.load(std::memory_order_relaxed) == 0) {
      uint32_t free_state = 0;
      if (_state.compare_exchange_weak(free_state, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
    spin_pause();
  }
  // From here on the lock is marked as having sleepers; whoever takes it this way keeps the mark, so
  // its unlock wakes the next one.
  while (_state.exchange(2, std::memory_order_acquire) != 0) futex_wait(&_state, 2);
}

void RecursiveMutex::wake_one()
{
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace os
