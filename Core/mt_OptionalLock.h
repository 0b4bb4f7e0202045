#pragma once
// A lock that turns into a no-op once destroyed, so code running during static destruction after it may
// still call it.
#include "Platform/os/os_Mutex.h"

class OptionalLock {
public:
  // The name is for the reader of the code only; it is not kept.
  explicit OptionalLock(const char* name);
  ~OptionalLock();
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;

  void lock();
  void unlock();

private:
  os::RecursiveMutex _section;
  os::RecursiveMutex* _active = nullptr;
};
