#include "Platform/os/os_Mutex.h"

#include <new>
#include <pthread.h>

namespace os {

static_assert(sizeof(pthread_mutex_t) <= 64, "mutex storage too small");

static pthread_mutex_t* native(unsigned char* s) { return std::launder(reinterpret_cast<pthread_mutex_t*>(s)); }

RecursiveMutex::RecursiveMutex()
{
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (_storage) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(native(_storage)); }

void RecursiveMutex::lock() { pthread_mutex_lock(native(_storage)); }
bool RecursiveMutex::try_lock() { return pthread_mutex_trylock(native(_storage)) == 0; }
void RecursiveMutex::unlock() { pthread_mutex_unlock(native(_storage)); }

} // namespace os
