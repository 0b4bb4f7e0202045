/*
 * Builds a bounded counter from a mutex and a condition variable. signal raises the count under
 * the mutex and wakes sleepers; wait and wait_for test the count again after waking, since a wake
 * can be spurious or another thread may have taken the unit first. Until create succeeds the
 * operations fail at once. The created flag is read outside the mutex, so create and destroy must
 * not overlap other calls.
 */
#include "Platform/os/os_Semaphore.h"

#include <cerrno>
#include <ctime>

namespace os {

Semaphore::~Semaphore() { destroy(); }

bool Semaphore::create(int32_t count, int32_t max)
{
  destroy();
  if (count < 0 || max <= 0 || count > max)
    return false;
  if (pthread_mutex_init(&_mutex, nullptr) != 0)
    return false;
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Time-outs must not jump with the wall clock.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  int rc = pthread_cond_init(&_cond, &attr);
  pthread_condattr_destroy(&attr);
  if (rc != 0) {
    pthread_mutex_destroy(&_mutex);
    return false;
  }
  _count = count;
  _max = max;
  _created = true;
  return true;
}

void Semaphore::destroy()
{
  if (!_created) return;
  pthread_cond_destroy(&_cond);
  pthread_mutex_destroy(&_mutex);
  _created = false;
}

bool Semaphore::signal(int32_t n)
{
  if (!_created || n <= 0) return false;
  pthread_mutex_lock(&_mutex);
  // Written as a difference so that no sum can overflow: with a maximum of 5 and a count of 3, 2
  // passes and 3 fails.
  bool ok = n <= _max - _count;
  if (ok) {
    _count += n;
    // One unit serves one waiter; several units may serve several, so all wake and compete for
    // them.
    if (n == 1)
      pthread_cond_signal(&_cond);
    else
      pthread_cond_broadcast(&_cond);
  }
  pthread_mutex_unlock(&_mutex);
  return ok;
}

bool Semaphore::wait()
{
  if (!_created) return false;
  pthread_mutex_lock(&_mutex);
  while (_count == 0)
    pthread_cond_wait(&_cond, &_mutex);
  --_count;
  pthread_mutex_unlock(&_mutex);
  return true;
}

Semaphore::WaitResult Semaphore::wait_for(uint32_t milliseconds)
{
  if (!_created) return WaitResult::Failed;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += time_t(milliseconds / 1000);
  deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
  // The nanoseconds must stay below one second: 1500 ms added at .7 s gives 1200000000, carried as
  // one more second and 200000000.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  WaitResult result = WaitResult::Taken;
  pthread_mutex_lock(&_mutex);
  while (_count == 0) {
    int rc = pthread_cond_timedwait(&_cond, &_mutex, &deadline);
    if (rc == ETIMEDOUT) {
      // A unit may arrive just as the time runs out; it is then still taken.
      if (_count == 0) result = WaitResult::TimedOut;
      break;
    }
    if (rc != 0) {
      result = WaitResult::Failed;
      break;
    }
  }
  if (result == WaitResult::Taken)
    --_count;
  pthread_mutex_unlock(&_mutex);
  return result;
}

int32_t Semaphore::count() const
{
  if (!_created) return 0;
  pthread_mutex_lock(&_mutex);
  int32_t c = _count;
  pthread_mutex_unlock(&_mutex);
  return c;
}

} // namespace os
