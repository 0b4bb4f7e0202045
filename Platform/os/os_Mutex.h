#pragma once
// A re-entrant mutex over the system's threads, usable before any allocator exists.
#include <cstdint>

namespace os {

class RecursiveMutex {
public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

private:
  // Storage for the system mutex, so this header pulls in no system header.
  alignas(16) unsigned char _storage[64];
};

} // namespace os
