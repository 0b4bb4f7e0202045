#pragma once
// A busy-waiting lock for very short sections; it records its owner thread and counts the owner's nested locks.
#include <atomic>
#include <cstdint>

class SpinLock {
public:
  SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  // Returns holding the lock; a thread that owns it already only counts one more level.
  void lock();
  // Releases one level; the last one frees the lock. Reported by assertion, and ignored, on a thread that
  // does not own it.
  void unlock();

  // The owner's thread id, or 0.
  uint32_t owner() const;

  // While a thread is between winning the lock and recording itself. Linux thread ids stay far below it.
  static constexpr uint32_t TakenMarker = 0xFFFFFFFFu;
  static constexpr uint32_t FreeValue = 0;

private:
  std::atomic<uint32_t> _state{FreeValue};
  uint32_t _depth = 0;
};
