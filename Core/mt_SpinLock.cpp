/*
 * Takes the lock in two steps, first swapping the free value for a marker, then storing the
 * thread's own id so nested calls are recognised. The depth needs no atomic, since only the holder
 * touches it.
 */
#include "Core/mt_SpinLock.h"

#include "Core/dbg_Assert.h"
#include "Platform/os/os_Thread.h"
#include "Platform/os/os_Time.h"

namespace {
constexpr uint32_t SpinsBeforeYield = 30;
}

void SpinLock::lock()
{
  const uint32_t me = os::current_thread_id();
  // Only this thread ever stores its own id, so reading it back means the lock is ours.
  if (_state.load(std::memory_order_relaxed) == me) {
    ++_depth;
    return;
  }
  uint32_t spins = 0;
  for (;;) {
    uint32_t expected = FreeValue;
    if (_state.compare_exchange_strong(expected, TakenMarker, std::memory_order_acquire)) {
      _state.store(me, std::memory_order_relaxed);
      _depth = 1;
      return;
    }
    // Waits on plain reads and tries the exchange again only once the lock looks free; after each
    // 30 rounds it gives up the processor.
    while (_state.load(std::memory_order_relaxed) != FreeValue) {
      if (spins >= SpinsBeforeYield) {
        os::sleep_ms(0);
        spins = 0;
        os::yield_thread();
      }
      ++spins;
      if (os::processor_count() == 1)
        os::yield_thread();
      else
        os::spin_pause();
    }
  }
}

void SpinLock::unlock()
{
  const uint32_t me = os::current_thread_id();
  const uint32_t owner = _state.load(std::memory_order_relaxed);
  TASSERT(owner == me);
  if (owner != me) return;
  // After three nested locks the depth goes 2, 1, 0, and only the third unlock frees the lock.
  if (--_depth > 0) return;
  uint32_t expected = me;
  _state.compare_exchange_strong(expected, FreeValue, std::memory_order_release);
}

uint32_t SpinLock::owner() const
{
  uint32_t s = _state.load(std::memory_order_relaxed);
  return s == TakenMarker ? 0 : s;
}
