#pragma once
// A re-entrant mutex that spins a while before it blocks in the kernel.
#include <cstdint>
#include <pthread.h>

namespace os {

class RecursiveMutex {
public:
  explicit RecursiveMutex(uint32_t spin_count = 0);
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  // False only when the system refused the lock; the caller does not hold it then.
  bool lock();
  bool try_lock();
  void unlock();

private:
  pthread_mutex_t _mutex;
  uint32_t _spin_count;
};

} // namespace os
