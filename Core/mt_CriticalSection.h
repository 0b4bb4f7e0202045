#pragma once
// The engine's re-entrant lock: spins 4000 rounds, then blocks.
#include "Platform/os/os_Mutex.h"

class CriticalSection {
public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // Always returns holding the lock; the owner may lock again and unlocks as often.
  void lock();
  void unlock();

private:
  os::RecursiveMutex _section;
};
