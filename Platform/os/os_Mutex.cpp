#include "Platform/os/os_Mutex.h"

#include "Platform/os/os_Thread.h"

namespace os {

RecursiveMutex::RecursiveMutex(uint32_t spin_count) : _spin_count(spin_count)
{
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(&_mutex); }

bool RecursiveMutex::lock()
{
  // Short sections are usually left within a few hundred rounds; spinning spares the sleep and wake-up.
  for (uint32_t i = 0; i < _spin_count; ++i) {
    if (pthread_mutex_trylock(&_mutex) == 0)
      return true;
    spin_pause();
  }
  return pthread_mutex_lock(&_mutex) == 0;
}

bool RecursiveMutex::try_lock() { return pthread_mutex_trylock(&_mutex) == 0; }

void RecursiveMutex::unlock() { pthread_mutex_unlock(&_mutex); }

} // namespace os
