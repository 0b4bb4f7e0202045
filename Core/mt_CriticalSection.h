#pragma once
// The engine's re-entrant lock: spins 4000 rounds, then blocks.
#include "Platform/os/os_Mutex.h"

class CriticalSection {
public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // Always returns holding the lock; the owner may lock again and unlocks as often. Inline: the pools
  // take it for every allocation and release.
  void lock()
  {
    if (!_section.lock()) lock_refused();
  }
  void unlock() { _section.unlock(); }

private:
  // Returning without the lock would let the caller run unprotected: a refused wait is retried.
  void lock_refused();

  os::RecursiveMutex _section;
};
