#pragma once
// A re-entrant mutex: an owner-and-count word with an atomic fast path, a short read-only spin, then a
// sleep on a futex. Unlocking never hands the lock to a sleeper: a running thread may take it first, so
// a busy lock cannot form a convoy of threads that each wake only to pass it on.
#include <atomic>
#include <cstdint>

namespace os {

class RecursiveMutex {
public:
  explicit RecursiveMutex(uint32_t spin_count = 0) : _spin_count(spin_count) {}
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  // Always returns holding the lock; the result is kept for callers that test it.
  bool lock()
  {
    uintptr_t me = self();
    if (_owner.load(std::memory_order_relaxed) == me) {
      ++_count;
      return true;
    }
    uint32_t free_state = 0;
    if (!_state.compare_exchange_strong(free_state, 1, std::memory_order_acquire, std::memory_order_relaxed))
      lock_contended();
    _owner.store(me, std::memory_order_relaxed);
    _count = 1;
    return true;
  }
  bool try_lock();
  void unlock()
  {
    if (--_count) return;
    _owner.store(0, std::memory_order_relaxed);
    if (_state.exchange(0, std::memory_order_release) == 2) wake_one();
  }

private:
  // An address unique to the calling thread while it lives.
  static uintptr_t self()
  {
    static thread_local char marker;
    return reinterpret_cast<uintptr_t>(&marker);
  }
  void lock_contended();
  void wake_one();

  // 0 free, 1 held, 2 held and a thread may sleep on it.
  std::atomic<uint32_t> _state{0};
  std::atomic<uintptr_t> _owner{0};
  uint32_t _count = 0;
  uint32_t _spin_count;
};

} // namespace os
